#pragma once
// A private Samba server on 127.0.0.1 for one test: its configuration, account
// database, lock and state files and shared folders all live in a temporary
// folder, it listens on a port picked free at run time, and it is stopped by its
// process id. Needs root (smbd refuses to run otherwise) and the Debian samba
// package; where it cannot start, Start says why and the test skips.
//
// The account: smbpasswd adds only accounts of existing system users, and adding
// a system user would change the machine. The server's account database therefore
// holds the user the test runs as (root) with the test's password, and a user map
// of the server's own lets the client log on under the test's account name.
#include <QString>
#include <QTemporaryDir>

namespace testsupport {

class SambaServer {
public:
    // Share "Drover" holds: "iso/ubuntu/", "iso/readme.txt", "a b/", "Ärger ü/",
    // "file.txt". Share "Public" is empty; share "hidden$" is a hidden share.
    SambaServer(QString user, QString password);
    ~SambaServer();
    SambaServer(const SambaServer&) = delete;
    SambaServer& operator=(const SambaServer&) = delete;

    // Starts the server and waits until it accepts connections; false with a reason.
    bool Start(QString& reason);
    void Stop();

    quint16 Port() const { return m_port; }
    // Local folder of the share "Drover".
    QString ShareFolder() const;

private:
    bool Run(const QString& program, const QStringList& arguments, const QByteArray& input, QString& reason);
    bool Running();

    QString m_user, m_password;
    QTemporaryDir m_dir;
    quint16 m_port = 0;
    int m_smbd = -1; // process id
};

} // namespace testsupport

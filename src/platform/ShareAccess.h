#pragma once
// Connections to a server's shares with the server account, and opening folders
// on them. The program relies only on: 0 means connected, and once connected a
// folder "\\address\share" can be opened without asking for credentials.
#include <QString>
#include <QStringList>

class ShareAccess {
public:
    virtual ~ShareAccess() = default;
    // Connects to remoteName ("\\address"); 0 on success, otherwise an error code.
    virtual int AddConnection(const QString& remoteName, const QString& user, const QString& password) = 0;
    // Cancels the connection to remoteName, forcing it; 0 on success.
    virtual int CancelConnection(const QString& remoteName) = 0;

    // Whether networkPath ("\\address\share", optionally with folders) names a folder
    // that can be reached now. Backends without a share client reach nothing.
    virtual bool PathExists(const QString& networkPath)
    {
        (void)networkPath;
        return false;
    }
    // The names of the folders directly inside networkPath; for "\\address" the
    // server's shares. 0 on success, otherwise an error code.
    virtual int ListFolders(const QString& networkPath, QStringList& names)
    {
        (void)networkPath;
        names.clear();
        return 1222;
    }
};

// The backend in use until a real one exists: nothing is ever connected.
class NoShareAccess final : public ShareAccess {
public:
    // ERROR_NO_NETWORK: what a machine without a share client reports.
    static constexpr int kNotConnected = 1222;
    int AddConnection(const QString&, const QString&, const QString&) override { return kNotConnected; }
    int CancelConnection(const QString&) override { return kNotConnected; }
};

// The process's backend; records use it unless they are given another one.
ShareAccess& DefaultShareAccess();

#pragma once
// Connections to a server's shares with the server account, and opening folders
// on them. The program relies only on: 0 means connected, and once connected a
// folder "\\address\share" can be opened without asking for credentials.
#include <QString>
#include <QStringList>

// What a path on a server's share names, as far as the backend can tell.
enum class SharePathKind {
    Unknown, // the backend cannot look (not connected, no share client)
    Missing,
    Folder,
    File,
};

class ShareAccess {
public:
    virtual ~ShareAccess() = default;
    // Connects to remoteName ("\\address"); 0 on success, otherwise an error code.
    virtual int AddConnection(const QString& remoteName, const QString& user, const QString& password) = 0;
    // Cancels the connection to remoteName, forcing it; 0 on success.
    virtual int CancelConnection(const QString& remoteName) = 0;
    // What uncPath ("\\address\share\folder") names. Backends without a way to look
    // answer Unknown.
    virtual SharePathKind StatPath(const QString& uncPath)
    {
        Q_UNUSED(uncPath);
        return SharePathKind::Unknown;
    }
    // Shows the folder uncPath with the desktop's file manager; 0 on success. Never
    // runs what the path names: callers pass folders only.
    virtual int OpenFolder(const QString& uncPath)
    {
        Q_UNUSED(uncPath);
        return kNoShareClient;
    }

    // ERROR_NO_NETWORK: what a machine without a share client reports.
    static constexpr int kNoShareClient = 1222;

    // Whether networkPath ("\\address\share", optionally with folders) names a folder
    // that can be reached now. Backends without a share client reach nothing.
    virtual bool PathExists(const QString& networkPath)
    {
        return StatPath(networkPath) == SharePathKind::Folder;
    }
    // The names of the folders directly inside networkPath; for "\\address" the
    // server's shares. 0 on success, otherwise an error code.
    virtual int ListFolders(const QString& networkPath, QStringList& names)
    {
        (void)networkPath;
        names.clear();
        return kNoShareClient;
    }
};

// The backend in use until a real one exists: nothing is ever connected.
class NoShareAccess final : public ShareAccess {
public:
    static constexpr int kNotConnected = kNoShareClient;
    int AddConnection(const QString&, const QString&, const QString&) override { return kNotConnected; }
    int CancelConnection(const QString&) override { return kNotConnected; }
};

// The process's backend; records use it unless they are given another one. Until
// the program installs its own, it is a NoShareAccess.
ShareAccess& DefaultShareAccess();
// Makes backend the process's backend (null: back to NoShareAccess). The program
// installs it before any record or thread exists and keeps it alive until they
// are all gone.
void SetDefaultShareAccess(ShareAccess* backend);

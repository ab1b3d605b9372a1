#pragma once
// The main window's intake commands: "Add Download Task" (400), the torrent dialog
// (1100) and the queue of torrent files handed over by a second start, with the
// task-limit check that comes before every task dialog.
#include "intake/IntakeDialogSupport.h"
#include "intake/IntakeServers.h"

#include <QStringList>
#include <memory>

class CNasSvrView;
class QWidget;
class RemoteSite;

// The server list view as the task dialogs see it.
class NasSvrViewServers final : public IntakeServers {
public:
    explicit NasSvrViewServers(CNasSvrView& view)
        : m_view(view)
    {
    }
    RemoteSite* GetCurrentServer() const override;
    int CountAvailableServers() const override;
    void ListServers(QList<RemoteSite*>& out) const override;
    bool ServerChosenByUser() const override;

private:
    CNasSvrView& m_view;
};

// True unless the current server enforces its task limit (overwrite flag set) and
// its total task count has reached it; then string 756 is shown and false returned.
bool CheckTaskCeiling(QWidget* parent, const IntakeServers& servers);

class CIntakeCommands {
public:
    // context.servers may be left null: the view's adapter is used then.
    CIntakeCommands(CNasSvrView& view, IntakeContext context, QWidget* owner);
    // Without a server list view: context.servers must be set.
    CIntakeCommands(IntakeContext context, QWidget* owner);
    ~CIntakeCommands();

    // 400: by the current server's version class, the chooser (0, 1), the torrent
    // dialog (2) or nothing (3).
    void AddDownloadTask();
    // 1100 and dropped or handed-over files: the torrent dialog, path filled in.
    // Returns the dialog's result.
    int OpenTorrentDialog(const QString& path);
    // A dropped link: the HTTP/FTP dialog with the URL filled in. Returns the
    // dialog's result.
    int OpenUrlDialog(const QString& url);
    // A dropped or handed-over torrent file: the torrent dialog, path filled in; when
    // the service accepted the task, the total task count of the server it went to
    // is raised by 1 at once (skipped when that server's query thread holds the lock).
    int AddTorrentTask(const QString& path);
    // Works off queued torrent files while a server is available; a file whose
    // task limit is reached is dropped and the rest wait for the next call.
    void WorkOffTorrentQueue(QStringList& queue);

    const IntakeContext& Context() const { return m_context; }

private:
    std::unique_ptr<NasSvrViewServers> m_servers;
    IntakeContext m_context;
    QWidget* m_owner;
};

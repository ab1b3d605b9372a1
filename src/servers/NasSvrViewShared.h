#pragma once
// What the files of the server list view share: the entry data roles, the request
// helpers and the source name of its log lines. Private to CNasSvrView.
#include "net/CgiRequest.h"
#include "net/ServerEndpoint.h"
#include "servers/RemoteSite.h"

#include <QApplication>
#include <QString>
#include <QTreeWidgetItem>
#include <QVariant>

namespace nassvrview {

inline const QString kSource = QStringLiteral("NasSvrView");

inline constexpr char kEnablePath[]
    = "/cgi-bin/Drover/cfg.cgi?type=set&section=BTDownload&field=Enable&value=TRUE";
inline constexpr char kResetPath[] = "/cgi-bin/Drover/DL_Config_bt.cgi?todo=reset";

// What an entry carries besides its text: the record (server entry) or the worker
// (task-list entry), and the number of the icon it shows.
constexpr int kDataRole = Qt::UserRole + 1;
constexpr int kIconRole = Qt::UserRole + 2;

inline ServerEndpoint EndpointOf(const RemoteSite& record)
{
    ServerEndpoint server;
    server.address = record.Address();
    server.port = static_cast<quint16>(record.port.load());
    server.user = record.UserName();
    server.password = record.Password();
    server.serverName = record.ServerName();
    return server;
}

inline CgiRequest GetRequest(const char* objectPath)
{
    CgiRequest request;
    request.objectPath = QString::fromLatin1(objectPath);
    request.checkResult = false; // the reply's "result" is judged here, with lines of our own
    return request;
}

template <typename T> inline void SetEntryData(QTreeWidgetItem* entry, T* pointer)
{
    entry->setData(0, kDataRole, QVariant::fromValue(reinterpret_cast<quintptr>(pointer)));
}

inline quintptr EntryData(const QTreeWidgetItem* entry)
{
    return entry ? entry->data(0, kDataRole).value<quintptr>() : 0;
}

// Line feeds around a server's name come from some servers' name replies; they
// would break the entry's single line.
inline QString TrimLineFeeds(QString name)
{
    while (name.startsWith(QLatin1Char('\n')))
        name.remove(0, 1);
    while (name.endsWith(QLatin1Char('\n')))
        name.chop(1);
    return name;
}

// Waits with the wait cursor for as long as it lives.
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

} // namespace nassvrview

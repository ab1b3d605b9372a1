#pragma once
// The replies of the local command protocol, built as text and encoded for the
// wire. Pure functions: the command server feeds them the servers it reads
// from the server list view.
//
// Wire format (both directions): UTF-16 little-endian, no byte order mark. Lines
// end with a line feed followed by a carriage return, and every reply ends with
// one more such pair.
#include <QByteArray>
#include <QList>
#include <QString>

// What a reply tells about one server, read from its record on the GUI thread.
struct CommandServerItem {
    QString name; // "NASName"
    QString address; // "IP"
    QString user; // "User"
    QString password; // "Passwd"
    int port = 8080; // "SocketPort"
    bool shareConnected = false; // "CIFS": the stored share-connection result is 0
    int runListCount = 0; // "RunListCount"
    int totalJobs = 0; // "TotalJob" (dumpall only)
    int taskLimit = -1; // "TaskMaxCount" (dumpall only)
};

namespace commandreplies {

// Text values go out between angle brackets on lines of their own: a name holding
// "<", ">" or a line end would break the reply apart (and let a server's name
// forge elements), so those characters are left out.
QString StripMarkup(const QString& value);

QString CloseReply();
QString FailedReply();
// One item block per server with all nine fields; "NASCount" is the number of blocks.
QString DumpAllReply(const QList<CommandServerItem>& servers);
// One item block per server with the first seven fields; "NASCount" at the end.
QString DumpActiveReply(const QList<CommandServerItem>& servers);

// Two bytes per character, low byte first.
QByteArray ToWire(const QString& text);

} // namespace commandreplies

/*
 * Talks to the running Tarn over a local TCP command port. ReadListenPort finds the port in the
 * profile that main.ini names, Open connects, and Ask sends one command and collects the reply up
 * to its closing tag. ParseReply then turns that reply into fields and server entries, with
 * commands and replies travelling as UTF-16LE. ListServers asks for all servers, then the active
 * ones, and marks an entry available when the active list holds it. A failed call sets m_error,
 * which ErrorText turns into a sentence.
 */
#include "TarnSession.h"

#include "base/IniFile.h"
#include "base/Profile.h"
#include "servers/CommandReplies.h"

#include <QDir>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QRegularExpression>
#include <QTcpSocket>

namespace {

// Tarn's replies are a few hundred bytes per server; anything far beyond that is
// not Tarn talking.
constexpr qsizetype kMaxReplyBytes = 4 * 1024 * 1024;

// Reads each pair of bytes as one little-endian UTF-16 unit, low byte first, and drops a trailing
// odd byte; the bytes 34 12 give the unit 0x1234.
QString FromWire(const QByteArray& bytes)
{
    QString text;
    text.reserve(bytes.size() / 2);
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
        text += QChar(static_cast<char16_t>(
            static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    return text;
}

} // namespace

std::optional<int> ReadListenPort(const QString& programDir)
{
    const QString ini = QDir(programDir).filePath(QStringLiteral("Config/main.ini"));
    const Profile profile(MainIni::Read(ini).regRootPath);
    const QString section = QStringLiteral("NASView"), entry = QStringLiteral("ListenPort");
    // Only an integer entry counts; a missing or text value, or a port outside 1 to 65535, means
    // Tarn has published no usable port.
    if (profile.ValueKind(section, entry) != Profile::Kind::Int)
        return std::nullopt;
    const int port = profile.GetProfileInt(section, entry, 0);
    if (port <= 0 || port > 65535)
        return std::nullopt;
    return port;
}

bool ParseReply(const QString& text, ParsedReply& out)
{
    out = ParsedReply();
    // A field is one line, optionally indented by tabs, whose closing tag repeats the opening
    // name.
    static const QRegularExpression field(QStringLiteral("^\\t*<([A-Za-z]+)>(.*)</\\1>$"));
    static const QRegularExpression itemOpen(QStringLiteral("^\\t<NASItem(\\d+)>$"));
    static const QRegularExpression itemClose(QStringLiteral("^\\t</NASItem(\\d+)>$"));
    // Lines are separated by "\n\r" in that order, and the first must be exactly the opening
    // <IPCCmd> tag.
    const QStringList lines = text.split(QStringLiteral("\n\r"));
    if (lines.isEmpty() || lines.first() != QLatin1String("<IPCCmd>"))
        return false;
    bool closed = false;
    CompanionServer* item = nullptr;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString& line = lines[i];
        if (line == QLatin1String("</IPCCmd>")) {
            closed = true;
            break;
        }
        // An item's opening line starts a new server entry, and fields up to its closing line fill
        // that entry. Fields outside any item describe the reply itself.
        if (itemOpen.match(line).hasMatch()) {
            out.servers.append(CompanionServer());
            item = &out.servers.last();
            continue;
        }
        if (itemClose.match(line).hasMatch()) {
            item = nullptr;
            continue;
        }
        const QRegularExpressionMatch m = field.match(line);
        // Any line that is neither a field nor an item tag makes the whole reply unreadable;
        // unknown field names are ignored.
        if (!m.hasMatch())
            return false;
        const QString name = m.captured(1), value = m.captured(2);
        if (!item) {
            if (name == QLatin1String("Name"))
                out.name = value;
            else if (name == QLatin1String("Result"))
                out.result = value;
            else if (name == QLatin1String("NASCount"))
                out.count = value.toInt();
            continue;
        }
        if (name == QLatin1String("NASName"))
            item->name = value;
        else if (name == QLatin1String("IP"))
            item->address = value;
        else if (name == QLatin1String("User"))
            item->user = value;
        else if (name == QLatin1String("Passwd"))
            item->password = value;
        else if (name == QLatin1String("SocketPort"))
            item->port = value.toInt();
        else if (name == QLatin1String("CIFS"))
            item->shareConnected = value == QLatin1String("1");
        else if (name == QLatin1String("RunListCount"))
            item->runListCount = value.toInt();
        else if (name == QLatin1String("TotalJob"))
            item->totalJobs = value.toInt();
        else if (name == QLatin1String("TaskMaxCount"))
            item->taskLimit = value.toInt();
    }
    // The reply must reach </IPCCmd>, and a non-negative NASCount must equal the number of items,
    // so a count of 2 with one item fails.
    return closed && (out.count < 0 || out.count == out.servers.size());
}

struct TarnSession::Impl {
    QTcpSocket socket;
};

TarnSession::~TarnSession()
{
    delete d;
}

QString TarnSession::ErrorText() const
{
    switch (m_error) {
    case Error::None:
        return QString();
    case Error::NotRunning:
        return QStringLiteral("Tarn is not running (nothing answers on its command port %1).").arg(m_detail);
    case Error::Refused:
        return QStringLiteral("Tarn closed the connection without answering (it serves only the user it runs "
                              "as).");
    case Error::Timeout:
        return QStringLiteral("Tarn did not answer in time.");
    case Error::BadReply:
        return QStringLiteral("Tarn's answer could not be read.");
    }
    return QString();
}

bool TarnSession::Open(int port, int timeoutMs)
{
    // Opening again drops any earlier connection; m_detail keeps the port for the NotRunning
    // message.
    delete d;
    d = new Impl;
    m_detail = QString::number(port);
    d->socket.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
    if (!d->socket.waitForConnected(timeoutMs)) {
        m_error = Error::NotRunning;
        return false;
    }
    return true;
}

bool TarnSession::Ask(const QString& command, ParsedReply& reply, int timeoutMs)
{
    // Without a connected socket the command is not sent, and the failure reads as Tarn closing
    // the connection.
    if (!d || d->socket.state() != QAbstractSocket::ConnectedState) {
        m_error = Error::Refused;
        return false;
    }
    // The command in UTF-16LE, ended by the single unit 0x0A0D: the bytes 0D 0A.
    d->socket.write(commandreplies::ToWire(command) + QByteArray("\r\n", 2));
    const QByteArray end = commandreplies::ToWire(QStringLiteral("</IPCCmd>\n\r\n\r"));
    QByteArray received;
    QElapsedTimer clock;
    clock.start();
    // Reads until the buffer ends with the encoded end marker; the deadline covers the whole
    // reply, not each read.
    while (!received.endsWith(end)) {
        const qint64 left = timeoutMs - clock.elapsed();
        if (left <= 0) {
            m_error = Error::Timeout;
            return false;
        }
        if (d->socket.bytesAvailable() == 0 && !d->socket.waitForReadyRead(static_cast<int>(left))) {
            // A wait that fails while still connected is a timeout; one that fails after the
            // socket closed means Tarn hung up.
            m_error = d->socket.state() == QAbstractSocket::ConnectedState ? Error::Timeout : Error::Refused;
            return false;
        }
        // Each read is capped at the room left under kMaxReplyBytes, and a reply that reaches the
        // cap is rejected.
        received += d->socket.read(kMaxReplyBytes - received.size());
        if (received.size() >= kMaxReplyBytes) {
            m_error = Error::BadReply;
            return false;
        }
    }
    if (!ParseReply(FromWire(received), reply)) {
        m_error = Error::BadReply;
        return false;
    }
    return true;
}

void TarnSession::Close()
{
    if (!d)
        return;
    ParsedReply reply;
    // The close command is sent only on a live connection, with its own two-second limit, before
    // disconnecting.
    if (d->socket.state() == QAbstractSocket::ConnectedState)
        Ask(QStringLiteral("close"), reply, 2000);
    d->socket.disconnectFromHost();
    if (d->socket.state() != QAbstractSocket::UnconnectedState)
        d->socket.waitForDisconnected(1000);
}

bool TarnSession::ListServers(QList<CompanionServer>& servers)
{
    ParsedReply all, active;
    // Two round trips on one connection, dumpall for every server and dumpactive for the available
    // ones; if either fails, Ask's error stands.
    if (!Ask(QStringLiteral("dumpall"), all) || !Ask(QStringLiteral("dumpactive"), active))
        return false;
    if (all.result != QLatin1String("success") || active.result != QLatin1String("success")) {
        m_error = Error::BadReply;
        return false;
    }
    servers = all.servers;
    for (CompanionServer& server : servers) {
        for (const CompanionServer& a : std::as_const(active.servers)) {
            // A server is available only when an active entry matches it on name, address and port
            // together.
            if (a.address == server.address && a.port == server.port && a.name == server.name)
                server.available = true;
        }
    }
    return true;
}

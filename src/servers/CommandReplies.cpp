/*
 * Builds the replies of the local command protocol. Each reply is a tagged block whose lines end
 * in \n\r, and each reply ends with an empty \n\r line. DumpAllReply and DumpActiveReply both add
 * one ItemBlock per server, and the text values in those blocks go through StripMarkup first.
 * ToWire then turns a reply into the UTF-16LE units that CommandBuffer reads on the receive side.
 */
#include "servers/CommandReplies.h"

#include "base/StringFormat.h"

namespace commandreplies {
namespace {

const QString kIpcCmd = QStringLiteral("IPCCmd");
const QString kName = QStringLiteral("Name");
const QString kResult = QStringLiteral("Result");
const QString kSuccess = QStringLiteral("success");
const QString kNasCount = QStringLiteral("NASCount");
const QString kNasItem = QStringLiteral("NASItem");

QString TextField(const QString& element, const QString& value)
{
    // The value is stripped of angle brackets and line breaks, so a name or password can neither
    // open or close an element nor split the line layout of the reply.
    return FormatStr(QStringLiteral("\t\t<%s>%s</%s>\n\r"), element, StripMarkup(value), element);
}

QString NumberField(const QString& element, int value)
{
    return FormatStr(QStringLiteral("\t\t<%s>%d</%s>\n\r"), element, value, element);
}

QString CifsField(bool connected)
{
    const QString element = QStringLiteral("CIFS");
    return connected ? FormatStr(QStringLiteral("\t\t<%s>1</%s>\n\r"), element, element)
                     : FormatStr(QStringLiteral("\t\t<%s>0</%s>\n\r"), element, element);
}

QString ItemBlock(int number, const CommandServerItem& item, bool allFields)
{
    // The item number becomes part of the element name, counted from 0: the third server is
    // written as NASItem2, and the block is closed with the same numbered tag.
    QString block = FormatStr(QStringLiteral("\t<%s%d>\n\r"), kNasItem, number);
    block += TextField(QStringLiteral("NASName"), item.name);
    block += TextField(QStringLiteral("IP"), item.address);
    block += TextField(QStringLiteral("User"), item.user);
    block += TextField(QStringLiteral("Passwd"), item.password);
    block += NumberField(QStringLiteral("SocketPort"), item.port);
    block += CifsField(item.shareConnected);
    block += NumberField(QStringLiteral("RunListCount"), item.runListCount);
    // Only the dumpall reply carries the job total and the task limit; dumpactive leaves both out.
    if (allFields) {
        block += NumberField(QStringLiteral("TotalJob"), item.totalJobs);
        block += NumberField(QStringLiteral("TaskMaxCount"), item.taskLimit);
    }
    block += FormatStr(QStringLiteral("\t</%s%d>\n\r"), kNasItem, number);
    return block;
}

} // namespace

QString StripMarkup(const QString& value)
{
    QString out;
    out.reserve(value.size());
    for (const QChar c : value) {
        if (c != QLatin1Char('<') && c != QLatin1Char('>') && c != QLatin1Char('\r')
            && c != QLatin1Char('\n'))
            out += c;
    }
    return out;
}

QString CloseReply()
{
    return FormatStr(QStringLiteral("<%s>\n\r\t<%s>%s</%s>\n\r\t<%s>%s</%s>\n\r</%s>\n\r\n\r"), kIpcCmd,
        kName, QStringLiteral("close"), kName, kResult, kSuccess, kResult, kIpcCmd);
}

QString FailedReply()
{
    return FormatStr(QStringLiteral("<%s>\n\r\t<%s>%s</%s>\n\r</%s>\n\r\n\r"), kIpcCmd, kResult,
        QStringLiteral("failed"), kResult, kIpcCmd);
}

QString DumpAllReply(const QList<CommandServerItem>& servers)
{
    QString blocks;
    int count = 0;
    // The blocks are built before the header because NASCount comes ahead of them in this reply.
    // For example, two servers give NASCount 2, followed by NASItem0 and NASItem1.
    for (const CommandServerItem& item : servers)
        blocks += ItemBlock(count++, item, true);
    QString reply
        = FormatStr(QStringLiteral("<%s>\n\r\t<%s>%s</%s>\n\r\t<%s>%s</%s>\n\r\t<%s>%d</%s>\n\r"), kIpcCmd,
            kName, QStringLiteral("dumpall"), kName, kResult, kSuccess, kResult, kNasCount, count, kNasCount);
    reply += blocks;
    reply += FormatStr(QStringLiteral("</%s>\n\r\n\r"), kIpcCmd);
    return reply;
}

QString DumpActiveReply(const QList<CommandServerItem>& servers)
{
    QString reply = FormatStr(QStringLiteral("<%s>\n\r\t<%s>%s</%s>\n\r\t<%s>%s</%s>\n\r"), kIpcCmd, kName,
        QStringLiteral("dumpactive"), kName, kResult, kSuccess, kResult);
    // Here NASCount follows the items rather than preceding them, so each block can go straight
    // into the reply.
    int count = 0;
    for (const CommandServerItem& item : servers)
        reply += ItemBlock(count++, item, false);
    reply
        += FormatStr(QStringLiteral("\t<%s>%d</%s>\n\r</%s>\n\r\n\r"), kNasCount, count, kNasCount, kIpcCmd);
    return reply;
}

QByteArray ToWire(const QString& text)
{
    QByteArray bytes;
    bytes.reserve(text.size() * 2);
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        // The low byte goes first: 'A' (0x0041) becomes 41 00. No terminator is added, so the
        // reply's own trailing \n\r pair ends it.
        bytes.append(static_cast<char>(unit & 0xFF));
        bytes.append(static_cast<char>(unit >> 8));
    }
    return bytes;
}

} // namespace commandreplies

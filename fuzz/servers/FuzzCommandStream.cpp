// Feeds arbitrary bytes as what the companion sends on the local command port:
// cut into receives of 1 to 260 bytes the way the command server reads them, each
// appended to the command buffer, the complete commands taken and an overlong
// rest dropped. Checks what the buffer promises: its cap, commands free of the
// separator and of the zero unit, and the same commands however the stream is cut
// (where no zero unit and no overlong text make the cutting matter).
//
// Input: byte 0 seeds the receive lengths; the rest is the stream.
#include "FuzzTargets.h"

#include "servers/CommandBuffer.h"
#include "servers/CommandServer.h"

#include <QByteArray>
#include <QStringList>

namespace {

constexpr QChar kZeroUnit = QChar(0);
constexpr QChar kSeparatorUnit = QChar(0x0A0D); // the bytes 0D 0A

bool HasZeroUnit(const QByteArray& stream)
{
    for (qsizetype i = 0; i + 1 < stream.size(); i += 2) {
        if (stream[i] == '\0' && stream[i + 1] == '\0')
            return true;
    }
    return false;
}

} // namespace

int FuzzCommandStream(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const qsizetype receiveMax = qsizetype(CommandServer::kReceiveBytes);
    const QByteArray stream(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    uint32_t random = data[0];

    CommandBuffer buffer;
    QStringList commands;
    bool dropped = false;
    for (qsizetype at = 0; at < stream.size();) {
        random = random * 1103515245u + 12345u;
        const qsizetype length = qMin(qsizetype(1 + (random >> 16) % receiveMax), stream.size() - at);
        buffer.Append(stream.mid(at, length));
        at += length;
        QString command;
        while (buffer.TakeCommand(command)) {
            FUZZ_CHECK(!command.contains(kZeroUnit));
            FUZZ_CHECK(!command.contains(kSeparatorUnit));
            // Lower-casing may turn one unit into two.
            FUZZ_CHECK(command.size() <= CommandBuffer::kMaxPendingBytes + receiveMax);
            commands.append(command);
        }
        if (buffer.DropOverlong() > 0)
            dropped = true;
        FUZZ_CHECK(buffer.PendingBytes() <= CommandBuffer::kMaxPendingBytes);
    }

    if (dropped || HasZeroUnit(stream))
        return 0;
    CommandBuffer whole;
    whole.Append(stream);
    QStringList wholeCommands;
    QString command;
    while (whole.TakeCommand(command))
        wholeCommands.append(command);
    FUZZ_CHECK(wholeCommands == commands);
    FUZZ_CHECK(whole.PendingBytes() == buffer.PendingBytes());
    return 0;
}

#include "servers/CommandBuffer.h"

void CommandBuffer::Append(const QByteArray& received)
{
    const qsizetype firstNewUnit = m_bytes.size() & ~qsizetype(1);
    m_bytes += received;
    for (qsizetype i = firstNewUnit; i + 1 < m_bytes.size(); i += 2) {
        if (m_bytes[i] == '\0' && m_bytes[i + 1] == '\0') {
            m_bytes.truncate(i);
            break;
        }
    }
}

bool CommandBuffer::TakeCommand(QString& command)
{
    for (qsizetype i = 0; i + 1 < m_bytes.size(); i += 2) {
        if (m_bytes[i] != '\r' || m_bytes[i + 1] != '\n')
            continue;
        QString text;
        text.reserve(i / 2);
        for (qsizetype k = 0; k < i; k += 2) {
            text += QChar(static_cast<char16_t>(
                static_cast<unsigned char>(m_bytes[k]) | (static_cast<unsigned char>(m_bytes[k + 1]) << 8)));
        }
        m_bytes.remove(0, i + 2);
        command = text.toLower();
        return true;
    }
    return false;
}

qsizetype CommandBuffer::DropOverlong()
{
    const qsizetype pending = m_bytes.size();
    if (pending <= kMaxPendingBytes)
        return 0;
    // Units are counted from the start of the connection: an odd last byte is the
    // first half of the next unit and stays, or every later command would be read
    // one byte off and never found.
    const qsizetype dropped = pending & ~qsizetype(1);
    m_bytes.remove(0, dropped);
    return dropped;
}

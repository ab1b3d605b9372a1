#pragma once
// The receive side of the local command protocol: bytes as they arrive, cut into
// commands. A command is UTF-16LE text followed by the unit 0x0A0D, that is the
// bytes 0D 0A at an even offset; several commands may share a receive and one
// command may span several.
//
// Units are counted from the start of the connection, so a receive of an odd
// length leaves its last byte waiting for the first byte of the next one. A zero
// unit ends the text of the receive it arrives in: the rest of that receive is
// dropped.
#include <QByteArray>
#include <QString>

class CommandBuffer {
public:
    // A command is a short word; text beyond this without a separator is dropped.
    static constexpr qsizetype kMaxPendingBytes = 1024;

    void Append(const QByteArray& received);
    // The next complete command, lower-cased; false when none is complete.
    bool TakeCommand(QString& command);
    // Bytes waiting for their separator.
    qsizetype PendingBytes() const { return m_bytes.size(); }
    // Drops the waiting units once they have grown past kMaxPendingBytes (an odd
    // last byte, half a unit, stays); returns how many bytes went (0 while they
    // are within the cap).
    qsizetype DropOverlong();
    void Clear() { m_bytes.clear(); }

private:
    QByteArray m_bytes;
};

#include "servers/DiscoveryDatagram.h"

namespace discovery {

namespace {

quint16 Read16(const QByteArray& d, int at)
{
    return quint16(quint8(d[at]) | (quint8(d[at + 1]) << 8));
}

void Put16(QByteArray& d, int at, quint16 v)
{
    d[at] = char(v & 0xFF);
    d[at + 1] = char(v >> 8);
}

quint32 ReadLittleEndian(const QByteArray& value)
{
    quint32 v = 0;
    for (int i = value.size() - 1; i >= 0; --i)
        v = (v << 8) | quint8(value[i]);
    return v;
}

} // namespace

QByteArray SearchRequest()
{
    QByteArray d(kHeaderSize, '\0');
    Put16(d, 10, kTypeAnnouncement);
    return d;
}

QByteArray StatusRequest(const QByteArray& announcement)
{
    if (announcement.size() < kHeaderSize)
        return QByteArray();
    QByteArray d(kHeaderSize, '\0');
    for (int i = 0; i < 6; ++i)
        d[i] = announcement[i];
    d[6] = char(0x43);
    d[7] = char(0x6C);
    Put16(d, 8, quint16((Read16(announcement, 8) + 1) % 10000));
    Put16(d, 10, kTypeStatus);
    return d;
}

bool FindField(const QByteArray& datagram, quint8 tag, QByteArray& value)
{
    value.clear();
    const int size = datagram.size();
    int at = kHeaderSize;
    while (at < size) {
        const quint8 fieldTag = quint8(datagram[at]);
        if (fieldTag == kTagEnd)
            return false;
        if (at + 1 >= size)
            return false; // the length byte is missing
        const int length = quint8(datagram[at + 1]);
        const int valueAt = at + 2;
        if (valueAt + length > size)
            return false; // cut short: the value would run past the datagram
        if (fieldTag == tag) {
            value = datagram.mid(valueAt, length);
            return true;
        }
        at = valueAt + length;
    }
    return false;
}

bool ParseDatagram(const QByteArray& datagram, Datagram& out)
{
    out = Datagram();
    if (datagram.size() < kHeaderSize)
        return false;
    out.sequence = Read16(datagram, 8);
    out.type = Read16(datagram, 10);

    QByteArray value;
    if (FindField(datagram, kTagName, value)) {
        // The name is a C string in the servers' 8-bit code page: it ends at the first
        // NUL, and no more than 128 bytes of it are kept.
        value.truncate(kMaxNameBytes);
        const int nul = value.indexOf('\0');
        if (nul >= 0)
            value.truncate(nul);
        out.name = QString::fromLatin1(value);
    }
    if (FindField(datagram, kTagPort, value) && (value.size() == 2 || value.size() == 4)) {
        // A port of 0 or above 65535 cannot be connected to; the default serves better.
        const quint32 port = ReadLittleEndian(value);
        if (port >= 1 && port <= 65535)
            out.port = int(port);
    }
    if (FindField(datagram, kTagConfigured, value) && value.size() == 4) {
        const quint32 state = ReadLittleEndian(value);
        if (state == 0 || state == 1) {
            out.hasConfiguredState = true;
            out.configured = state == 1;
        }
    }
    return true;
}

} // namespace discovery

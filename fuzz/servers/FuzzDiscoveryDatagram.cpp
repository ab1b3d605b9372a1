// Feeds arbitrary bytes as a received discovery datagram (cut to the length the
// socket reads) to the datagram reader and the status request built from it, and
// checks what they promise: nothing is read beyond the datagram, and the fields
// keep their bounds.
#include "FuzzTargets.h"

#include "servers/DiscoveryDatagram.h"

#include <QByteArray>

int FuzzDiscoveryDatagram(const uint8_t* data, size_t size)
{
    const qsizetype length = qsizetype(qMin(size, size_t(discovery::kMaxDatagram)));
    // A copy of exactly the received bytes, so the sanitizer sees any read past them.
    const QByteArray datagram(reinterpret_cast<const char*>(data), length);

    discovery::Datagram fields;
    const bool parsed = discovery::ParseDatagram(datagram, fields);
    FUZZ_CHECK(parsed == (length >= discovery::kHeaderSize));
    FUZZ_CHECK(fields.name.size() <= discovery::kMaxNameBytes);
    FUZZ_CHECK(!fields.name.contains(QChar(0)));
    FUZZ_CHECK(fields.port >= 1 && fields.port <= 65535);
    FUZZ_CHECK(fields.hasConfiguredState || !fields.configured);

    // Every field found lies inside the datagram: the tags the program reads, the
    // end tag, and whatever tag the first field carries.
    const quint8 firstTag = length > discovery::kHeaderSize ? quint8(datagram[discovery::kHeaderSize]) : 0;
    for (const quint8 tag : { discovery::kTagEnd, discovery::kTagName, discovery::kTagConfigured,
             discovery::kTagPort, quint8(255), firstTag }) {
        QByteArray value;
        if (discovery::FindField(datagram, quint8(tag), value)) {
            FUZZ_CHECK(tag != discovery::kTagEnd);
            FUZZ_CHECK(value.size() <= length - discovery::kHeaderSize - 2);
            FUZZ_CHECK(datagram.indexOf(value, discovery::kHeaderSize + 2) >= 0);
        } else {
            FUZZ_CHECK(value.isEmpty());
        }
    }

    const QByteArray status = discovery::StatusRequest(datagram);
    if (!parsed) {
        FUZZ_CHECK(status.isEmpty());
        return 0;
    }
    FUZZ_CHECK(status.size() == discovery::kHeaderSize);
    FUZZ_CHECK(status.left(6) == datagram.left(6));
    discovery::Datagram request;
    FUZZ_CHECK(discovery::ParseDatagram(status, request));
    FUZZ_CHECK(request.type == discovery::kTypeStatus);
    FUZZ_CHECK(request.sequence == (fields.sequence + 1) % 10000);
    return 0;
}

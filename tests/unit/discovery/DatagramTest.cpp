// Reading discovery datagrams: the header, the field walk and its limits, and the
// bytes of the two requests the program sends.
#include "servers/SockBcast.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

namespace {

// Builds a 16-byte header: a six-byte id, two fixed bytes at offsets 6 and 7, the sequence
// little-endian at 8–9, the type little-endian at 10–11, and four zero bytes; sequence 1234
// (0x04D2) gives 0xD2 then 0x04.
QByteArray Header(quint16 type, quint16 sequence = 0)
{
    QByteArray d(16, '\0');
    const char id[6] = { 0x02, 0x11, 0x22, 0x33, 0x44, 0x55 };
    for (int i = 0; i < 6; ++i)
        d[i] = id[i];
    d[6] = char(0x43);
    d[7] = char(0x6C);
    d[8] = char(sequence & 0xFF);
    d[9] = char(sequence >> 8);
    d[10] = char(type & 0xFF);
    d[11] = char(type >> 8);
    return d;
}

// A field is one tag byte, one length byte and the value; callers keep values at most 255 bytes so
// the length byte holds the whole size.
QByteArray Field(quint8 tag, const QByteArray& value)
{
    QByteArray f;
    f.append(char(tag));
    f.append(char(value.size()));
    f.append(value);
    return f;
}

// Each int keeps only its low eight bits, so 0xD3 and 211 give the same byte.
QByteArray Bytes(std::initializer_list<int> values)
{
    QByteArray b;
    for (int v : values)
        b.append(char(v));
    return b;
}

// The datagram in a heap block of exactly its size, without the terminator that a
// QByteArray keeps behind its data: a read past the end is then an error that the
// address sanitizer reports.
class ExactBuffer {
public:
    // At least one byte is allocated so an empty datagram still has a real pointer; m_size stays
    // 0, so View is empty.
    explicit ExactBuffer(const QByteArray& bytes)
        : m_size(bytes.size())
        , m_data(new char[size_t(bytes.size() ? bytes.size() : 1)])
    {
        std::copy(bytes.begin(), bytes.end(), m_data.get());
    }
    // The view shares the block without copying, so it is usable only while this ExactBuffer
    // lives; Parse keeps it alive until ParseDatagram returns.
    QByteArray View() const { return QByteArray::fromRawData(m_data.get(), m_size); }

private:
    qsizetype m_size;
    std::unique_ptr<char[]> m_data;
};

// The Datagram is returned even when parsing fails; ok is written only if the caller passes it.
discovery::Datagram Parse(const QByteArray& bytes, bool* ok = nullptr)
{
    ExactBuffer exact(bytes);
    discovery::Datagram out;
    const bool parsed = discovery::ParseDatagram(exact.View(), out);
    if (ok)
        *ok = parsed;
    return out;
}

} // namespace

TEST(DiscoveryDatagram, ShorterThanHeaderIsRejected)
{
    bool ok = true;
    // Fifteen bytes is one short of the header.
    Parse(Header(1).left(15), &ok);
    EXPECT_FALSE(ok);
    Parse(QByteArray(), &ok);
    EXPECT_FALSE(ok);
}

TEST(DiscoveryDatagram, OwnSearchRequestHasNoName)
{
    const QByteArray search = discovery::SearchRequest();
    // The search request is a bare header with a zero id and sequence and type 1.
    EXPECT_EQ(search, Bytes({ 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0 }));
    bool ok = false;
    const discovery::Datagram d = Parse(search, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(d.type, discovery::kTypeAnnouncement);
    EXPECT_TRUE(d.name.isEmpty());
    // 8080 is what a datagram without a port field reports.
    EXPECT_EQ(d.port, 8080);
    EXPECT_FALSE(d.hasConfiguredState);
}

TEST(DiscoveryDatagram, StatusRequestAnswersAnnouncement)
{
    const QByteArray announcement = Header(1, 1234) + Field(1, "Garnet") + Bytes({ 0, 0 });
    // The reply copies the first eight bytes, adds one to the sequence (1234 + 1 = 1235 = 0x04D3,
    // giving 0xD3 0x04) and sets type 5.
    EXPECT_EQ(discovery::StatusRequest(announcement),
        Bytes({ 0x02, 0x11, 0x22, 0x33, 0x44, 0x55, 0x43, 0x6C, 0xD3, 0x04, 0x05, 0x00, 0, 0, 0, 0 }));
    // The sequence number wraps at 10000.
    const QByteArray last = Header(1, 9999);
    const QByteArray request = discovery::StatusRequest(last);
    // 9999 + 1 wraps to 0, giving bytes 0 0.
    EXPECT_EQ(request.mid(8, 2), Bytes({ 0, 0 }));
    // Ten bytes hold no type, so no request can be built.
    EXPECT_TRUE(discovery::StatusRequest(last.left(10)).isEmpty());
}

TEST(DiscoveryDatagram, NameIsKeptUpToItsCap)
{
    // The name is kMaxNameBytes − 1 'n's plus "zy": at the cap the last kept byte is 'z', and at
    // cap + 1 the 'y' must be dropped.
    for (const int length : { discovery::kMaxNameBytes, discovery::kMaxNameBytes + 1 }) {
        const QByteArray name = QByteArray(discovery::kMaxNameBytes - 1, 'n') + "zy";
        const discovery::Datagram d = Parse(Header(1) + Field(1, name.left(length)) + Bytes({ 0 }));
        EXPECT_EQ(d.name, QString::fromLatin1(name.left(discovery::kMaxNameBytes))) << length;
    }
}

TEST(DiscoveryDatagram, NameIsLatin1AndCutAt128Bytes)
{
    QByteArray longName(200, 'n');
    longName[0] = char(0xE9); // é in the servers' 8-bit code page
    const discovery::Datagram d = Parse(Header(1) + Field(1, longName) + Bytes({ 0 }));
    ASSERT_EQ(d.name.size(), 128);
    EXPECT_EQ(d.name.at(0), QChar(0xE9));
    EXPECT_EQ(d.name.mid(1), QString(127, QLatin1Char('n')));

    // A C string ends at its first NUL.
    EXPECT_EQ(Parse(Header(1) + Field(1, QByteArray("Ab\0cd", 5))).name, QStringLiteral("Ab"));
}

// hasState is the expected hasConfiguredState; configured is compared only when hasState is true.
struct FieldCase {
    const char* label;
    QByteArray fields; // everything after the header
    QString name;
    int port;
    bool hasState;
    bool configured;
};

// Lets gtest print a case by its label instead of dumping its bytes.
void PrintTo(const FieldCase& c, std::ostream* os)
{
    *os << c.label;
}

class DiscoveryFields : public ::testing::TestWithParam<FieldCase> { };

TEST_P(DiscoveryFields, ReadsWithinTheDatagram)
{
    const FieldCase& c = GetParam();
    bool ok = false;
    const discovery::Datagram d = Parse(Header(1) + c.fields, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(d.name, c.name);
    EXPECT_EQ(d.port, c.port);
    EXPECT_EQ(d.hasConfiguredState, c.hasState);
    if (c.hasState) {
        EXPECT_EQ(d.configured, c.configured);
    }
}

// Tag 1 with a six-byte value.
const QByteArray kName = Field(1, "Garnet");

// A two-byte port is little-endian (0x91 0x1F = 8081) and a four-byte one too (0x1770 = 6000).
// Three bytes, zero and 65536 keep 8080. A state needs exactly four bytes holding 0 or 1. Tag 0
// ends the walk, unknown tags are skipped by their length, and any field running past the end is
// absent. Each case is named by its label.
INSTANTIATE_TEST_SUITE_P(Table, DiscoveryFields,
    ::testing::Values(FieldCase { "NoPortTag", kName + Bytes({ 0, 0 }), "Garnet", 8080, false, false },
        FieldCase { "PortTwoBytes", kName + Field(53, Bytes({ 0x91, 0x1F })), "Garnet", 8081, false, false },
        FieldCase {
            "PortFourBytes", Field(53, Bytes({ 0x70, 0x17, 0, 0 })) + kName, "Garnet", 6000, false, false },
        FieldCase { "PortThreeBytesIgnored", kName + Field(53, Bytes({ 0x91, 0x1F, 0 })), "Garnet", 8080,
            false, false },
        FieldCase { "PortZeroIgnored", kName + Field(53, Bytes({ 0, 0 })), "Garnet", 8080, false, false },
        FieldCase {
            "PortOver65535Ignored", kName + Field(53, Bytes({ 0, 0, 1, 0 })), "Garnet", 8080, false, false },
        FieldCase { "ConfiguredOne", kName + Field(32, Bytes({ 1, 0, 0, 0 })), "Garnet", 8080, true, true },
        FieldCase { "ConfiguredZero", kName + Field(32, Bytes({ 0, 0, 0, 0 })), "Garnet", 8080, true, false },
        FieldCase {
            "ConfiguredOneByteIsAbsent", kName + Field(32, Bytes({ 1 })), "Garnet", 8080, false, false },
        FieldCase {
            "ConfiguredTwoIsAbsent", kName + Field(32, Bytes({ 2, 0, 0, 0 })), "Garnet", 8080, false, false },
        FieldCase { "FieldsAfterEndTagIgnored", kName + Bytes({ 0, 0 }) + Field(53, Bytes({ 0x91, 0x1F })),
            "Garnet", 8080, false, false },
        FieldCase { "UnknownTagsSkipped", Field(7, "xyz") + kName + Field(53, Bytes({ 0x91, 0x1F })),
            "Garnet", 8081, false, false },
        // Cut short: the declared length runs past the end of the datagram.
        FieldCase { "NameCutShort", Bytes({ 1, 40 }) + QByteArray("Garn"), "", 8080, false, false },
        FieldCase { "LengthByteMissing", kName + Bytes({ 53 }), "Garnet", 8080, false, false },
        FieldCase { "PortCutShort", kName + Bytes({ 53, 4, 0x91 }), "Garnet", 8080, false, false },
        FieldCase { "StateCutShortAtEnd", kName + Bytes({ 32, 4, 1, 0, 0 }), "Garnet", 8080, false, false },
        FieldCase { "NoFieldsAtAll", QByteArray(), "", 8080, false, false }),
    [](const ::testing::TestParamInfo<FieldCase>& info) { return std::string(info.param.label); });

TEST(DiscoveryDatagram, FindFieldStopsAtEndOfDatagram)
{
    // A name field claiming 255 bytes with only 3 present: absent, nothing read beyond.
    ExactBuffer exact(Header(1) + Bytes({ 1, 255, 'a', 'b', 'c' }));
    // Prefilled so the test shows that a failed FindField clears its output.
    QByteArray value("stale");
    EXPECT_FALSE(discovery::FindField(exact.View(), 1, value));
    EXPECT_TRUE(value.isEmpty());
}

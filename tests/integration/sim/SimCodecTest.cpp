// The simulator's own readers of client input: form escapes, multipart
// bodies, torrent files, settings parameters, control escapes.
#include "SimWire.h"

#include "stationsim/Bencode.h"
#include "stationsim/ControlCommands.h"
#include "stationsim/FormCodec.h"
#include "stationsim/Settings.h"

#include <gtest/gtest.h>

using namespace stationsim;

TEST(SimCodec, UnitEscapesDecodeToTheTextTheClientEncoded)
{
    const std::u16string cases[] = {
        u"\u4E2D", // the high byte is a letter: only a pair fits
        u"http://example.org/a b-c_d.e", // ASCII punctuation stays single
        u"\u00E9t\u00E9 -", // Latin-1 beside ASCII
        u"\u4E2D\u6587/\u65E5\u672C\u8A9E", // CJK beside a slash
        u"\u3042\u30A2 [x]", // kana, brackets
        u"\u0434\u043E\u043C", // Cyrillic: control high bytes
        u"\uD55C\uAD6D", // Hangul
        u"tab\there",
        u"\U0001F600", // a surrogate pair
    };
    for (const auto& text : cases) {
        // EncodeText yields the client's escape form; decoding it must give the same text as
        // UTF-8.
        const std::string wire = simtest::EncodeText(text);
        EXPECT_EQ(DecodeUnitEscapes(wire), simtest::Utf8(text)) << wire;
    }
    // Two escapes can be read together as one unit, giving three UTF-8 bytes, while %20%2D stays
    // two ASCII characters.
    EXPECT_EQ(DecodeUnitEscapes("%4E%2D"), "\xE4\xB8\xAD");
    EXPECT_EQ(DecodeUnitEscapes("%20%2D"), " -");
    EXPECT_EQ(DecodeUnitEscapes("100%"), "100%") << "a stray percent sign stays";
}

TEST(SimCodec, SaveToIsPercentEncodedUtf8)
{
    const std::string body = "saveto=%2FDrover%2F%E4%B8%AD-%5F&url=a%2Db";
    // Both fields are plain percent-encoded UTF-8: %2F is a slash, %5F an underscore and %2D a
    // minus.
    Params form = ParseTarnForm(body);
    EXPECT_EQ(ParamValue(form, "saveto"), "/Drover/\xE4\xB8\xAD-_");
    EXPECT_EQ(ParamValue(form, "url"), "a-b");
}

TEST(SimCodec, MultipartFollowsItsOwnFirstLine)
{
    std::vector<MultipartPart> parts;
    std::string error;
    // The content ends with CRLF and a line that starts like a boundary, which must not end the
    // part.
    const std::string body = simtest::UploadBody("C:\\dir\\x.torrent", "d4:infod4:name1:xee\r\n--almost");
    ASSERT_TRUE(ParseMultipart(body, parts, error)) << error;
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].name, "F_NAME");
    EXPECT_EQ(parts[0].filename, "C:\\dir\\x.torrent");
    EXPECT_EQ(parts[0].content, "d4:infod4:name1:xee\r\n--almost");

    const std::string two
        = "--b\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n--b\r\n"
          "Content-Disposition: form-data; name=\"F_NAME\"; filename=\"f\"\r\n\r\n22\r\n--b--\r\n";
    ASSERT_TRUE(ParseMultipart(two, parts, error)) << error;
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].content, "1");
    // A part without filename= reports hasFilename false.
    EXPECT_FALSE(parts[0].hasFilename);
    EXPECT_EQ(parts[1].content, "22");

    // Refused cases are empty input, headers with no blank line after them, a part with no closing
    // boundary, and a first line not starting with two dashes.
    for (const char* bad : { "", "--b\r\nno header end", "--b\r\nX: y\r\n\r\nno end", "-b\r\n" })
        EXPECT_FALSE(ParseMultipart(bad, parts, error)) << bad;
}

TEST(SimCodec, TorrentNameAndSize)
{
    TorrentInfo info;
    // A multi-file info dictionary whose lengths 10 and 5 add up to totalBytes 15; infoBytes is
    // the info dictionary exactly as it appears in the file.
    ASSERT_TRUE(ParseTorrent("d4:infod5:filesld6:lengthi10eed6:lengthi5eee4:name3:abcee", info));
    EXPECT_EQ(info.name, "abc");
    EXPECT_EQ(info.totalBytes, 15);
    EXPECT_EQ(info.infoBytes, "d5:filesld6:lengthi10eed6:lengthi5eee4:name3:abce");
    // Refused: empty or truncated input, an info value that is not a dictionary, an empty name, a
    // name longer than the remaining data, a negative length, a list at the top, and 200 nested
    // lists.
    const std::string bads[] = { "", "d", "d4:infoi3ee", "d4:infod4:name0:ee", "d4:infod4:name9:abcee",
        "d4:infod6:lengthi-1e4:name1:aee", "le", std::string(200, 'l') };
    for (const std::string& bad : bads)
        EXPECT_FALSE(ParseTorrent(bad, info)) << bad;
}

TEST(SimCodec, SettingsSetIsValidatedPerVariant)
{
    const std::string v00
        = "todo=set&maxnum=3&maxdownrate=0&maxuprate=0&portfrom=1&portto=2&upnpportforward=1";
    struct Case {
        std::string query;
        Dialect dialect;
        bool ok;
    };
    // Each dialect has its own template. A missing, unknown or repeated parameter, a maxnum of 0
    // or 11, a port of 65536, an empty value or an upnpportforward of 2 refuses the set. A
    // download rate of 5 is refused while 10 passes, and Dialect::Other accepts the V00 template.
    const Case cases[] = {
        { v00, Dialect::V00, true },
        { "todo=set&maxnum=3&maxdownrate=0&maxuprate=0&sharetime=5&upnpportforward=1", Dialect::V05, true },
        { v00, Dialect::V05, false }, // another variant's template
        { v00 + "&encrypt=1", Dialect::V00, false }, // unknown parameter
        { "todo=set&maxnum=3&maxdownrate=0&maxuprate=0&portfrom=1&upnpportforward=1", Dialect::V00, false },
        { "todo=set&maxnum=11&maxdownrate=0&maxuprate=0&portfrom=1&portto=2&upnpportforward=1", Dialect::V00,
            false },
        { "todo=set&maxnum=0&maxdownrate=0&maxuprate=0&portfrom=1&portto=2&upnpportforward=1", Dialect::V00,
            false },
        { "todo=set&maxnum=3&maxdownrate=5&maxuprate=0&portfrom=1&portto=2&upnpportforward=1", Dialect::V00,
            false },
        { "todo=set&maxnum=3&maxdownrate=10&maxuprate=5&portfrom=1&portto=2&upnpportforward=1", Dialect::V00,
            true },
        { "todo=set&maxnum=3&maxdownrate=0&maxuprate=0&portfrom=65536&portto=2&upnpportforward=1",
            Dialect::V00, false },
        { "todo=set&maxnum=3&maxdownrate=0&maxuprate=0&portfrom=65535&portto=2&upnpportforward=1",
            Dialect::V00, true },
        { "todo=set&maxnum=&maxdownrate=0&maxuprate=0&portfrom=1&portto=2&upnpportforward=1", Dialect::V00,
            false },
        { "todo=set&maxnum=3&maxdownrate=0&maxuprate=0&portfrom=1&portto=2&upnpportforward=2", Dialect::V00,
            false },
        { v00 + "&maxnum=3", Dialect::V00, false }, // twice
        { v00, Dialect::Other, true },
    };
    for (const auto& c : cases) {
        ServiceSettings s;
        // Starting at 7 shows that a refused set leaves the settings untouched.
        s.maxRunning = 7;
        std::string error;
        EXPECT_EQ(ApplySettingsSet(s, ParseQuery(c.query), c.dialect, error), c.ok) << c.query;
        if (!c.ok) {
            EXPECT_FALSE(error.empty());
            EXPECT_EQ(s.maxRunning, 7) << "a refused set changes nothing";
        }
    }
    // Schedule values of the 1.0 template.
    const std::string v10 = "todo=set&maxnum=3&overwritelist=0&maxdownrate=0&maxuprate=0&portfrom=1&portto=2"
                            "&upnpportforward=1&encrypt=0&schedule=2&s1=1&s2=0&s1_start_hr=%d&s1_start_min=%d"
                            "&s1_end_hr=7&s1_end_min=0&s2_start_hr=0&s2_start_min=0&s2_end_hr=0&s2_end_min=0";
    // A start time of 23:55 passes; hour 24 or minute 60 is refused.
    const std::tuple<int, int, bool> schedule[] = { { 23, 55, true }, { 24, 0, false }, { 0, 60, false } };
    for (const auto& [hour, minute, ok] : schedule) {
        char query[512];
        // The two %d in v10 fill s1_start_hr and s1_start_min.
        std::snprintf(query, sizeof query, v10.c_str(), hour, minute);
        ServiceSettings s;
        std::string error;
        EXPECT_EQ(ApplySettingsSet(s, ParseQuery(query), Dialect::V10, error), ok) << query;
    }
}

TEST(SimCodec, ControlEscapesRoundTrip)
{
    // Twelve bytes: "GET /", CR, LF, tab, backslash, space, 0x01 and 0xFF.
    const std::string bytes = std::string("GET /\r\n\t\\ \x01\xFF", 12);
    // CR, LF, tab, backslash and non-printable bytes become escapes; printable ASCII stays as it
    // is.
    EXPECT_EQ(EscapeBytes(bytes), "GET /\\r\\n\\t\\\\ \\x01\\xFF");
    EXPECT_EQ(UnescapeBytes(EscapeBytes(bytes)), bytes);
    // A backslash before x and non-hex characters is dropped and the rest is kept.
    EXPECT_EQ(UnescapeBytes("\\xZZ"), "xZZ") << "a bad escape is not fatal";
}

// Network paths and smb:// URLs: the one mapping between them.
#include "platform/SmbPath.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct MapCase {
    const char* name;
    const char* unc; // UTF-8
    quint16 port;
    const char* url; // fully encoded; empty: refused
};

// gtest prints the parameter through this, so a failing case shows its name instead of the raw
// struct.
void PrintTo(const MapCase& c, std::ostream* os)
{
    *os << c.name;
}

class SmbPathMapping : public ::testing::TestWithParam<MapCase> { };

TEST_P(SmbPathMapping, GivesTheEncodedUrl)
{
    const MapCase& c = GetParam();
    const QUrl url = smbpath::UrlFromUnc(QString::fromUtf8(c.unc), c.port);
    EXPECT_EQ(url.toString(QUrl::FullyEncoded).toStdString(), std::string(c.url));
    // A refused path has no URL to map back, so the reverse check runs only when an expected URL
    // is given.
    if (*c.url) {
        // Back again, minus the port and a trailing backslash.
        QString unc = QString::fromUtf8(c.unc);
        if (unc.endsWith(QLatin1Char('\\')))
            unc.chop(1);
        EXPECT_EQ(smbpath::UncFromUrl(url), unc);
    }
}

// Non-ASCII is escaped as UTF-8 bytes (Ä becomes %C3%84), and '%', '#' and '?' are escaped so they
// stay part of the path; '@' after the host is left as is. Refused rows are ones that would step
// out of the share ('.', '..', '/'), an empty folder name, a control character, user info in the
// host, or a single leading backslash.
const MapCase kMaps[] = {
    { "ServerOnly", "\\\\10.0.0.5", 0, "smb://10.0.0.5" },
    { "Share", "\\\\10.0.0.5\\Drover", 0, "smb://10.0.0.5/Drover" },
    { "ShareWithTrailingBackslash", "\\\\10.0.0.5\\Drover\\", 0, "smb://10.0.0.5/Drover" },
    { "Folders", "\\\\10.0.0.5\\Drover\\iso\\ubuntu", 0, "smb://10.0.0.5/Drover/iso/ubuntu" },
    { "Port", "\\\\127.0.0.1\\Drover\\iso", 4450, "smb://127.0.0.1:4450/Drover/iso" },
    { "Blank", "\\\\10.0.0.5\\Drover\\a b", 0, "smb://10.0.0.5/Drover/a%20b" },
    { "NonAscii", "\\\\10.0.0.5\\Drover\\Ärger ü", 0, "smb://10.0.0.5/Drover/%C3%84rger%20%C3%BC" },
    { "PercentAndHash", "\\\\10.0.0.5\\Drover\\100%#1?", 0, "smb://10.0.0.5/Drover/100%25%231%3F" },
    { "AtSignStaysInThePath", "\\\\10.0.0.5\\Drover\\me@home", 0, "smb://10.0.0.5/Drover/me@home" },
    { "OneBackslash", "\\10.0.0.5\\Drover", 0, "" },
    { "NoServer", "\\\\\\Drover", 0, "" },
    { "EmptyFolderName", "\\\\10.0.0.5\\Drover\\\\x", 0, "" },
    { "DotDot", "\\\\10.0.0.5\\Drover\\..\\etc", 0, "" },
    { "Dot", "\\\\10.0.0.5\\Drover\\.", 0, "" },
    { "Slash", "\\\\10.0.0.5\\Drover\\a/b", 0, "" },
    { "ControlCharacter", "\\\\10.0.0.5\\Drover\\a\nb", 0, "" },
    { "UserInfoInHost", "\\\\user:pw@10.0.0.5\\Drover", 0, "" },
    { "Empty", "", 0, "" },
};
INSTANTIATE_TEST_SUITE_P(Platform, SmbPathMapping, ::testing::ValuesIn(kMaps),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SmbPath, UrlsThatAreNoPlainLocationGiveNoNetworkPath)
{
    // Each URL holds something a plain share location cannot: user info, another scheme, a query,
    // a fragment, no host, or an encoded '..' or backslash; each gives an empty string.
    for (const char* text : { "smb://user:pw@10.0.0.5/Drover", "http://10.0.0.5/Drover",
             "smb://10.0.0.5/Drover?x=1", "smb://10.0.0.5/Drover#x", "smb:///Drover",
             "smb://10.0.0.5/Drover/%2E%2E/etc", "smb://10.0.0.5/a%5Cb" })
        EXPECT_EQ(smbpath::UncFromUrl(QUrl(QString::fromLatin1(text))), QString()) << text;
    // The port is dropped, %20 becomes a blank and the trailing slash goes, giving the share path
    // without a final backslash.
    EXPECT_EQ(smbpath::UncFromUrl(QUrl(QStringLiteral("smb://10.0.0.5:139/Drover/a%20b/"))),
        QStringLiteral("\\\\10.0.0.5\\Drover\\a b"));
}

TEST(SmbPath, HostIsTheFirstPart)
{
    EXPECT_EQ(smbpath::HostOf(QStringLiteral("\\\\10.0.0.5\\Drover\\x")), QStringLiteral("10.0.0.5"));
    EXPECT_EQ(smbpath::HostOf(QStringLiteral("\\\\10.0.0.5")), QStringLiteral("10.0.0.5"));
    // Forward slashes do not make a network path, so no host is found.
    EXPECT_EQ(smbpath::HostOf(QStringLiteral("//10.0.0.5/Drover")), QString());
}

} // namespace

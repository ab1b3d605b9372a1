// The parts of a request that CHttpClient builds before anything goes on the wire.
#include "net/HttpClient.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Fields are kept so that the last one added leads the body. Each value is text-encoded, so '-' in
// "p-w" becomes %2D and ':', '/' and ' ' become %3A, %2F and %20. The pairs are joined by '&' with
// no trailing separator.
TEST(FormBody, LastAddedFieldComesFirst)
{
    CHttpClient client;
    client.AddFormField(QStringLiteral("url"), QStringLiteral("http://h/a b"));
    client.AddFormField(QStringLiteral("user"), QStringLiteral("me"));
    client.AddFormField(QStringLiteral("pwd"), QStringLiteral("p-w"));
    EXPECT_EQ(client.FormBody(), QByteArray("pwd=p%2Dw&user=me&url=http%3A%2F%2Fh%2Fa%20b"));
}

// The save-to value arrives as UTF-8 bytes and is escaped byte by byte: '_' becomes %5F and the
// three bytes of U+4E2D become three escapes. A form field escapes each 16-bit unit instead, so
// the same character gives %4E%2D. The save-to pair was added first and so comes last.
TEST(FormBody, SaveToValueIsEncodedByteWise)
{
    CHttpClient client;
    client.AddSaveToField(QString::fromUtf8("Public/my_dl-\xE4\xB8\xAD").toUtf8());
    client.AddFormField(QStringLiteral("url"), QString(QChar(0x4E2D)));
    EXPECT_EQ(client.FormBody(), QByteArray("url=%4E%2D&saveto=Public%2Fmy%5Fdl-%E4%B8%AD"));
}

// With no fields the body is empty, not a lone '&' or '='.
TEST(FormBody, EmptyWithoutFields)
{
    CHttpClient client;
    EXPECT_TRUE(client.FormBody().isEmpty());
}

// A client that never connected answers every send and read with kErrorInvalidHandle. The reads
// leave the out text empty rather than "stale", and CloseHandles reports success even when called
// twice in a row.
TEST(UnconnectedClient, EveryStepReportsMissingHandle)
{
    CHttpClient client;
    QString text = QStringLiteral("stale");
    EXPECT_EQ(client.SendGet(QStringLiteral("/cgi-bin/x")), CHttpClient::kErrorInvalidHandle);
    client.AddFormField(QStringLiteral("a"), QStringLiteral("b"));
    EXPECT_EQ(client.SendPostForm(QStringLiteral("/cgi-bin/x")), CHttpClient::kErrorInvalidHandle);
    EXPECT_EQ(client.SendUpload(QStringLiteral("/cgi-bin/x")), CHttpClient::kErrorInvalidHandle);
    EXPECT_EQ(client.QueryRawHeaders(text), CHttpClient::kErrorInvalidHandle);
    EXPECT_EQ(client.ReadReply(text), CHttpClient::kErrorInvalidHandle);
    EXPECT_TRUE(text.isEmpty());
    EXPECT_TRUE(client.CloseHandles());
    EXPECT_TRUE(client.CloseHandles());
}

// After Connect succeeds but before any request, both reads still lack a handle. An upload without
// PrepareUpload is an invalid parameter rather than a missing handle. After CloseHandles, sending
// fails for want of a handle again.
TEST(ConnectedClient, ReadingBeforeAnyRequestReportsMissingHandle)
{
    CHttpClient client;
    ASSERT_EQ(client.Connect(QStringLiteral("127.0.0.1"), 8080, QString(), QString()), 0);
    QString text;
    EXPECT_EQ(client.QueryRawHeaders(text), CHttpClient::kErrorInvalidHandle);
    EXPECT_EQ(client.ReadReply(text), CHttpClient::kErrorInvalidHandle);
    EXPECT_EQ(client.SendUpload(QStringLiteral("/x")), CHttpClient::kErrorInvalidParameter);
    client.CloseHandles();
    EXPECT_EQ(client.SendGet(QStringLiteral("/x")), CHttpClient::kErrorInvalidHandle);
}

// A server name of blanks only is refused as an invalid parameter and leaves no handle, so a later
// send fails like an unconnected one.
TEST(ConnectedClient, EmptyServerNameFailsConnect)
{
    CHttpClient client;
    EXPECT_EQ(client.Connect(QStringLiteral("  "), 8080, QString(), QString()),
        CHttpClient::kErrorInvalidParameter);
    EXPECT_EQ(client.SendGet(QStringLiteral("/x")), CHttpClient::kErrorInvalidHandle);
}

// Each upload test runs inside a fresh temporary directory made current, so relative file names
// land there; TearDown puts the old current directory back.
class UploadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        oldCurrent = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(dir.path()));
    }
    void TearDown() override { QDir::setCurrent(oldCurrent); }

    // Fills size bytes with the pattern i*7+3, cut to a char, and returns them. It returns an
    // empty array if the file cannot be opened or fully written, which callers check.
    static QByteArray WriteFile(const QString& path, int size)
    {
        QByteArray data(size, '\0');
        for (int i = 0; i < size; ++i)
            data[i] = static_cast<char>(i * 7 + 3);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(data) != size)
            return QByteArray();
        return data;
    }

    // The expected multipart head: boundary line, a form-data disposition naming the field F_NAME
    // and the path as UTF-8, and an octet-stream content type ended by a blank line.
    static QByteArray Head(const QString& path)
    {
        return "--" + QByteArray(CHttpClient::kUploadBoundary)
            + "\r\nContent-Disposition: form-data; name=\"F_NAME\"; filename=\"" + path.toUtf8()
            + "\"\r\nContent-Type: application/octet-stream\r\n\r\n";
    }
    // The expected closing boundary, with the CRLF that separates it from the file's last byte.
    static QByteArray Tail() { return "\r\n--" + QByteArray(CHttpClient::kUploadBoundary) + "--\r\n"; }

    QTemporaryDir dir;
    QString oldCurrent;
};

// The body length is 167 bytes of head (147 fixed plus the 20-byte name), plus 1000 data bytes,
// plus 49 bytes of tail, which is 1216.
TEST_F(UploadTest, BodyIsHeadFileAndTail)
{
    // 20 bytes of UTF-8 in 18 characters: the length counts bytes.
    const QString path = QString::fromUtf8("upload-\xE4\xB8\xAD-x.torrent");
    ASSERT_EQ(path.toUtf8().size(), 20);
    const QByteArray data = WriteFile(path, 1000);
    ASSERT_EQ(data.size(), 1000);

    CHttpClient client;
    ASSERT_TRUE(client.PrepareUpload(path));
    const QByteArray body = client.UploadBody();
    EXPECT_EQ(body.size(), 1216);
    EXPECT_EQ(Head(path).size(), 147 + 20);
    EXPECT_EQ(Tail().size(), 49);
    EXPECT_EQ(body, Head(path) + data + Tail());
}

TEST_F(UploadTest, EmptyFileGivesHeadAndTailOnly)
{
    const QString path = QStringLiteral("e.torrent");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    CHttpClient client;
    ASSERT_TRUE(client.PrepareUpload(path));
    EXPECT_EQ(client.UploadBody(), Head(path) + Tail());
}

TEST_F(UploadTest, MissingFileFails)
{
    CHttpClient client;
    EXPECT_FALSE(client.PrepareUpload(QStringLiteral("missing.torrent")));
    EXPECT_TRUE(client.UploadBody().isEmpty());
}

// A failed PrepareUpload clears the body an earlier successful one built, so no stale upload can
// be sent.
TEST_F(UploadTest, FailedPreparationDropsEarlierBody)
{
    ASSERT_FALSE(WriteFile(QStringLiteral("a.torrent"), 10).isEmpty());
    CHttpClient client;
    ASSERT_TRUE(client.PrepareUpload(QStringLiteral("a.torrent")));
    EXPECT_FALSE(client.PrepareUpload(QStringLiteral("missing.torrent")));
    EXPECT_TRUE(client.UploadBody().isEmpty());
}

} // namespace

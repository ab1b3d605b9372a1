#include "servers/PasswordCipher.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <nettle/arcfour.h>

namespace {

QByteArray Hex(const char* text)
{
    return QByteArray::fromHex(text);
}

// A second RC4, written from the algorithm's definition, so the expected bytes
// below do not come from the code under test.
QByteArray ReferenceRc4(const QByteArray& key, const QByteArray& data)
{
    unsigned char s[256];
    for (int i = 0; i < 256; ++i)
        s[i] = static_cast<unsigned char>(i);
    for (int i = 0, j = 0; i < 256; ++i) {
        j = (j + s[i] + static_cast<unsigned char>(key[i % key.size()])) & 0xff;
        std::swap(s[i], s[j]);
    }
    QByteArray out(data.size(), '\0');
    for (int n = 0, i = 0, j = 0; n < data.size(); ++n) {
        i = (i + 1) & 0xff;
        j = (j + s[i]) & 0xff;
        std::swap(s[i], s[j]);
        out[n] = static_cast<char>(data[n] ^ s[(s[i] + s[j]) & 0xff]);
    }
    return out;
}

struct KeystreamCase {
    const char* key;
    int offset;
    const char* keystream;
};

// RFC 6229 test vectors.
const KeystreamCase kKeystreams[] = {
    { "0102030405", 0, "b2396305f03dc027ccc3524a0a1118a8" },
    { "0102030405", 16, "6982944f18fc82d589c403a47a0d0919" },
    { "0102030405060708090a0b0c0d0e0f10", 0, "9ac7cc9a609d1ef7b2932899cde41b97" },
    { "0102030405060708090a0b0c0d0e0f10", 16, "5248c4959014126a6e8a84f11d1a9e1c" },
};

// MD5("admin"), the well-known digest.
const char* const kMd5Admin = "21232f297a57a5a743894a0e4a801fc3";

} // namespace

TEST(PasswordCipher, Rc4PrimitiveGivesThePublishedKeystream)
{
    for (const KeystreamCase& c : kKeystreams) {
        SCOPED_TRACE(c.key);
        const QByteArray key = Hex(c.key);
        arcfour_ctx ctx;
        arcfour_set_key(
            &ctx, static_cast<size_t>(key.size()), reinterpret_cast<const uint8_t*>(key.constData()));
        QByteArray stream(c.offset + 16, '\0');
        auto* data = reinterpret_cast<uint8_t*>(stream.data());
        arcfour_crypt(&ctx, static_cast<size_t>(stream.size()), data, data);
        EXPECT_EQ(stream.mid(c.offset).toHex(), QByteArray(c.keystream));
        // The reference in this file agrees, so it can stand in for the
        // primitive in the golden vectors below.
        EXPECT_EQ(ReferenceRc4(key, QByteArray(c.offset + 16, '\0')).mid(c.offset).toHex(),
            QByteArray(c.keystream));
    }
}

TEST(PasswordCipher, EncryptMatchesAnIndependentComputation)
{
    QByteArray out;
    ASSERT_TRUE(EncryptPassword("admin", "secret", out));
    EXPECT_EQ(out, ReferenceRc4(Hex(kMd5Admin), "psecret"));
    // The same bytes as computed once with another RC4 implementation.
    EXPECT_EQ(out.toHex(), QByteArray("ea347a6286c33d"));

    // The empty password still stores the 'p' byte.
    ASSERT_TRUE(EncryptPassword("admin", QByteArray(), out));
    EXPECT_EQ(out, ReferenceRc4(Hex(kMd5Admin), "p"));
}

TEST(PasswordCipher, KeyAndPasswordEndAtTheirFirstZeroByte)
{
    QByteArray withTail, plain;
    ASSERT_TRUE(EncryptPassword(QByteArray("admin\0junk", 10), QByteArray("secret\0more", 11), withTail));
    ASSERT_TRUE(EncryptPassword("admin", "secret", plain));
    EXPECT_EQ(withTail, plain);
}

TEST(PasswordCipher, DecryptReversesEncrypt)
{
    const QByteArray passwords[] = { QByteArray(), "x", "p@ss w\xf6rd", QByteArray(99, 'z') };
    for (const QByteArray& password : passwords) {
        QByteArray stored, back;
        ASSERT_TRUE(EncryptPassword("operator", password, stored));
        EXPECT_EQ(stored.size(), 1 + password.size());
        ASSERT_TRUE(DecryptPassword("operator", stored, back));
        EXPECT_EQ(back, password);
    }
}

TEST(PasswordCipher, DecryptDropsTheFirstByteUncheckedAndStopsAtZero)
{
    const QByteArray key = Hex(kMd5Admin);
    QByteArray out;
    // Any first byte is accepted.
    ASSERT_TRUE(DecryptPassword("admin", ReferenceRc4(key, "Qsecret"), out));
    EXPECT_EQ(out, QByteArray("secret"));
    // The password ends at the first zero byte of the decrypted block.
    ASSERT_TRUE(DecryptPassword("admin", ReferenceRc4(key, QByteArray("pab\0cd", 6)), out));
    EXPECT_EQ(out, QByteArray("ab"));
    // A block of one byte is the empty password.
    ASSERT_TRUE(DecryptPassword("admin", ReferenceRc4(key, "p"), out));
    EXPECT_TRUE(out.isEmpty());
    // The single zero byte of a password that was not remembered decodes too.
    ASSERT_TRUE(DecryptPassword("admin", QByteArray(1, '\0'), out));
    EXPECT_EQ(out, ReferenceRc4(key, QByteArray(1, '\0')).mid(1));
    // Under another key the same block gives other bytes.
    ASSERT_TRUE(DecryptPassword("root", ReferenceRc4(key, "psecret"), out));
    EXPECT_NE(out, QByteArray("secret"));
}

TEST(PasswordCipher, EmptyStoredBlockIsRefused)
{
    QByteArray out("stale");
    EXPECT_FALSE(DecryptPassword("admin", QByteArray(), out));
}

TEST(PasswordCipher, EightBitForm)
{
    struct Case {
        QString text;
        QByteArray bytes;
        bool exact;
    };
    const Case cases[] = {
        { QStringLiteral("admin"), "admin", true },
        { QString(), QByteArray(), true },
        { QString::fromUtf8("m\xc3\xbc\xc3\xbf"), "m\xfc\xff", true }, // U+00FC, U+00FF
        { QString::fromUtf8("a\xe2\x82\xac"), "a?", false }, // U+20AC has no 8-bit form
        { QString::fromUtf16(u"a\U0001F600"), "a??", false }, // both surrogate units
        { QString(QChar(0)) + QStringLiteral("b"), QByteArray("\0b", 2), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        QByteArray out("stale");
        EXPECT_EQ(ToEightBit(c.text, out), c.exact);
        EXPECT_EQ(out, c.bytes);
        if (c.exact) {
            EXPECT_EQ(FromEightBit(out), c.text);
        }
    }
    EXPECT_EQ(FromEightBit("\xe9t\xe9"), QString::fromUtf8("\xc3\xa9t\xc3\xa9"));
}

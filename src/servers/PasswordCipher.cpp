#include "servers/PasswordCipher.h"

#include <QCryptographicHash>
#include <nettle/arcfour.h>

namespace {

QByteArray UpToZero(const QByteArray& bytes)
{
    const int end = bytes.indexOf('\0');
    return end < 0 ? bytes : bytes.left(end);
}

// RC4 keyed with the whole 16-byte MD5 digest of the key text: what the
// platform's key derivation gave for an MD5 hash with the default provider, so
// values stored by earlier installations still decrypt.
void Rc4WithDigestKey(const QByteArray& keyText, QByteArray& block)
{
    const QByteArray digest = QCryptographicHash::hash(UpToZero(keyText), QCryptographicHash::Md5);
    arcfour_ctx ctx;
    arcfour_set_key(
        &ctx, static_cast<size_t>(digest.size()), reinterpret_cast<const uint8_t*>(digest.constData()));
    uint8_t* data = reinterpret_cast<uint8_t*>(block.data());
    arcfour_crypt(&ctx, static_cast<size_t>(block.size()), data, data);
}

} // namespace

bool EncryptPassword(const QByteArray& keyText, const QByteArray& password, QByteArray& out)
{
    QByteArray block;
    block.reserve(1 + password.size());
    block.append('p');
    block.append(UpToZero(password));
    Rc4WithDigestKey(keyText, block);
    out = block;
    return true;
}

bool DecryptPassword(const QByteArray& keyText, const QByteArray& stored, QByteArray& out)
{
    if (stored.isEmpty())
        return false;
    QByteArray block = stored;
    Rc4WithDigestKey(keyText, block);
    out = UpToZero(block.mid(1));
    return true;
}

bool ToEightBit(const QString& text, QByteArray& out)
{
    out.clear();
    out.reserve(text.size());
    bool exact = true;
    for (const QChar unit : text) {
        const ushort value = unit.unicode();
        if (value == 0 || value >= 256)
            exact = false;
        out.append(value < 256 ? static_cast<char>(value) : '?');
    }
    return exact;
}

QString FromEightBit(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes);
}

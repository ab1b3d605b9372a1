#pragma once
// The cipher of stored server passwords: RC4 keyed with the MD5 digest of the
// account's user name. The stored block is 'p' followed by the password bytes,
// so even an empty password leaves one byte behind.
#include <QByteArray>
#include <QString>

// Encrypts 'p' + password with RC4 keyed by MD5(keyText). Both texts are taken
// up to their first zero byte, as the C strings they once were. On success out
// holds 1 + password length bytes.
bool EncryptPassword(const QByteArray& keyText, const QByteArray& password, QByteArray& out);

// Reverses EncryptPassword: drops the first decrypted byte without looking at
// it and returns the rest up to its first zero byte. An empty stored block has
// nothing to drop and is refused.
bool DecryptPassword(const QByteArray& keyText, const QByteArray& stored, QByteArray& out);

// The 8-bit form of a text: each UTF-16 unit below 256 becomes the byte of the
// same value, any other unit becomes '?'. Returns false when the text held a
// unit that has no 8-bit form or a zero unit (which would end the text early
// on reading), i.e. when FromEightBit(out) would not give the text back.
bool ToEightBit(const QString& text, QByteArray& out);
// The reverse: each byte becomes the character of the same value.
QString FromEightBit(const QByteArray& bytes);

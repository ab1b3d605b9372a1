#pragma once
// Percent-encoding of form names and values as the download service expects them.
#include <QByteArray>
#include <QString>

// Percent-encodes UTF-16 text unit by unit: a-z, A-Z, 0-9, "." and "_" stay; every other
// unit becomes one "%XX" escape per significant byte, high byte first (so U+00E9 gives
// "%E9" and U+4E2D gives "%4E%2D"). Used for every form name and value except "saveto".
QString EncodeText(const QString& text);

// Percent-encodes an 8-bit string byte by byte: a-z, A-Z, 0-9, "." and "-" stay; every
// other byte becomes "%XX". Used for the "saveto" value, which callers pass as UTF-8.
QString EncodeBytes(const QByteArray& bytes);

/*
 * Percent-encodes form text in two ways: EncodeText walks UTF-16 units and EncodeBytes walks
 * bytes. Each keeps ASCII letters, digits and one other mark besides '.', and sends everything
 * else through AppendEscape as upper-case %XX.
 */
#include "net/UrlEncoding.h"

namespace {

bool IsAsciiAlnum(unsigned c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

void AppendEscape(QString& out, unsigned byte)
{
    static const char kHex[] = "0123456789ABCDEF";
    out += QLatin1Char('%');
    // The high nibble comes first, so 0xE9 gives "%E9".
    out += QLatin1Char(kHex[(byte >> 4) & 0xF]);
    out += QLatin1Char(kHex[byte & 0xF]);
}

} // namespace

QString EncodeText(const QString& text)
{
    QString out;
    // Three units per input covers bytes and Latin-1 units; a wide unit needs six, so the string
    // may still grow.
    out.reserve(text.size() * 3);
    for (const QChar ch : text) {
        const unsigned unit = ch.unicode();
        if (IsAsciiAlnum(unit) || unit == '.' || unit == '_') {
            out += ch;
        } else if (unit < 0x100) {
            AppendEscape(out, unit);
        } else {
            // The service decodes the escapes back into UTF-16 units, so both bytes of
            // a wide unit go out, the high one first.
            AppendEscape(out, unit >> 8);
            AppendEscape(out, unit & 0xFF);
        }
    }
    return out;
}

QString EncodeBytes(const QByteArray& bytes)
{
    QString out;
    out.reserve(bytes.size() * 3);
    for (const char c : bytes) {
        // The unsigned char cast stops bytes above 0x7F from going negative where char is signed.
        const unsigned byte = static_cast<unsigned char>(c);
        // Unlike EncodeText, '-' stays here and '_' is escaped.
        if (IsAsciiAlnum(byte) || byte == '.' || byte == '-')
            out += QLatin1Char(static_cast<char>(byte));
        else
            AppendEscape(out, byte);
    }
    return out;
}

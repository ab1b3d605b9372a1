/*
 * Decodes form and query data into UTF-8 text, and splits base64 and multipart bodies. ParseQuery
 * splits on '&' and '=' and turns each %XX escape into one byte. ParseTarnForm instead sends names
 * and values through DecodeUnitEscapes, except that "saveto" values are still decoded byte by
 * byte. DecodeUnitEscapes collects each run of consecutive escapes and lets DecodeEscapeRun choose
 * how to group the bytes. A byte can stand alone, two bytes can form one 16-bit unit, or four
 * bytes can form a surrogate pair, and the grouping with the lowest total cost wins. Every chosen
 * unit is written with AppendUtf8. The functions share no state.
 */
#include "stationsim/FormCodec.h"

#include <cstddef>
#include <limits>

namespace stationsim {

namespace {

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads "%XX" at pos; -1 when there is no well-formed escape.
int EscapeAt(const std::string& s, size_t pos)
{
    // pos + 2 must be a valid index, so a '%' in the last two characters is never an escape and is
    // copied literally.
    if (pos + 2 >= s.size() || s[pos] != '%')
        return -1;
    int hi = HexValue(s[pos + 1]);
    int lo = HexValue(s[pos + 2]);
    if (hi < 0 || lo < 0)
        return -1;
    return hi * 16 + lo;
}

// Bytes that the unit encoding leaves literal; an escape of one of them can
// only be the high byte of a wide unit.
bool IsLiteralByte(int b)
{
    return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '.' || b == '_';
}

constexpr double kImpossible = std::numeric_limits<double>::infinity();

double SingleCost(int b)
{
    // Letters, digits, '.' and '_' are never escaped on their own, so an escape of one of them
    // must be part of a wide unit. Zero is treated the same way.
    if (b == 0 || IsLiteralByte(b))
        return kImpossible;
    // Printable ASCII is cheapest, then tab, LF and CR, then bytes from 0xA0 up, while other
    // control bytes are costly. This ordering decides ambiguous runs.
    if (b >= 0x20 && b <= 0x7E)
        return 1.0;
    if (b == 0x09 || b == 0x0A || b == 0x0D)
        return 1.5;
    if (b >= 0xA0)
        return 1.6;
    return 20.0; // other control characters
}

bool InCommonScript(unsigned u)
{
    struct Range {
        unsigned lo, hi;
    };
    static const Range kRanges[] = {
        { 0x0100, 0x024F }, // Latin extended
        { 0x0370, 0x052F }, // Greek, Cyrillic
        { 0x0590, 0x06FF }, // Hebrew, Arabic
        { 0x0900, 0x0DFF }, // Indic scripts
        { 0x0E00, 0x0E7F }, // Thai
        { 0x1E00, 0x1EFF }, // Latin extended additional
        { 0x2000, 0x206F }, // general punctuation
        { 0x3000, 0x30FF }, // CJK symbols, kana
        { 0x3400, 0x9FFF }, // CJK ideographs
        { 0xAC00, 0xD7A3 }, // Hangul syllables
        { 0xFF00, 0xFFEF }, // full-width forms
    };
    for (const auto& r : kRanges)
        if (u >= r.lo && u <= r.hi)
            return true;
    return false;
}

bool IsHighSurrogate(unsigned u)
{
    return u >= 0xD800 && u <= 0xDBFF;
}
bool IsLowSurrogate(unsigned u)
{
    return u >= 0xDC00 && u <= 0xDFFF;
}

double PairCost(unsigned u)
{
    if (u < 0x100)
        return kImpossible; // a unit below 256 is always written with one escape
    if (IsHighSurrogate(u) || IsLowSurrogate(u))
        return kImpossible; // only as a surrogate pair, handled separately
    // Wide units in the listed scripts cost 2.5, and any other wide unit costs 6.
    return InCommonScript(u) ? 2.5 : 6.0;
}

// Splits one run of escaped bytes into units, choosing the cheapest reading.
void DecodeEscapeRun(const std::vector<int>& bytes, std::string& out)
{
    const size_t n = bytes.size();
    // cost[k] is the cheapest way to read bytes[k..n), filled from the end backwards. Example:
    // %20%41 has 0x41 ('A'), which cannot stand alone, so the only reading is the pair 0x2041 with
    // cost 2.5, giving U+2041.
    std::vector<double> cost(n + 1, kImpossible);
    std::vector<int> step(n + 1, 0); // escapes taken at i: 1, 2 or 4 (surrogate pair)
    cost[n] = 0;
    for (size_t k = n; k-- > 0;) {
        // Ties prefer the single escape: plain text is the common case.
        double best = SingleCost(bytes[k]) + cost[k + 1];
        int take = 1;
        // A zero high byte would be a unit below 0x100, which PairCost rejects anyway.
        if (k + 1 < n && bytes[k] != 0) {
            double c = PairCost(unsigned(bytes[k] << 8 | bytes[k + 1])) + cost[k + 2];
            if (c < best) {
                best = c;
                take = 2;
            }
        }
        if (k + 3 < n) {
            unsigned hi = unsigned(bytes[k] << 8 | bytes[k + 1]);
            unsigned lo = unsigned(bytes[k + 2] << 8 | bytes[k + 3]);
            // Example: D8 3D DE 00 gives hi 0xD83D and lo 0xDE00, which AppendUtf8 below writes as
            // U+1F600 at cost 2.5.
            if (IsHighSurrogate(hi) && IsLowSurrogate(lo)) {
                double c = 2.5 + cost[k + 4];
                if (c < best) {
                    best = c;
                    take = 4;
                }
            }
        }
        cost[k] = best;
        step[k] = take;
    }
    // Infinity here means that no grouping avoids an impossible byte: a run of the single escape
    // %41 falls back to 'A'.
    if (cost[0] == kImpossible) {
        // No reading fits (for example "%00"); keep the bytes as Latin-1.
        for (int b : bytes)
            AppendUtf8(out, unsigned(b));
        return;
    }
    // Follows the chosen steps forward from the start; each step moves k by 1, 2 or 4.
    for (size_t k = 0; k < n;) {
        if (step[k] == 1) {
            AppendUtf8(out, unsigned(bytes[k]));
        } else if (step[k] == 2) {
            AppendUtf8(out, unsigned(bytes[k] << 8 | bytes[k + 1]));
        } else {
            unsigned hi = unsigned(bytes[k] << 8 | bytes[k + 1]);
            unsigned lo = unsigned(bytes[k + 2] << 8 | bytes[k + 3]);
            AppendUtf8(out, 0x10000 + ((hi - 0xD800) << 10) + (lo - 0xDC00));
        }
        k += size_t(step[k]);
    }
}

} // namespace

void AppendUtf8(std::string& out, unsigned cp)
{
    // Standard UTF-8 by range: below 0x80 one byte, below 0x800 two, below 0x10000 three,
    // otherwise four.
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

std::string PercentDecodeBytes(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    // Only well-formed %XX escapes are decoded. '+' and malformed escapes such as "%4" or "%zz"
    // stay as they are.
    for (size_t i = 0; i < text.size();) {
        int b = EscapeAt(text, i);
        if (b >= 0) {
            out += char(b);
            i += 3;
        } else {
            out += text[i++];
        }
    }
    return out;
}

Params ParseQuery(const std::string& query)
{
    Params params;
    size_t pos = 0;
    // The `<=` lets the last pair run to the end. Empty pairs from "&&" or a trailing '&' are
    // skipped, so "a=1&&b" gives ("a","1") and ("b","").
    while (pos <= query.size()) {
        size_t amp = query.find('&', pos);
        if (amp == std::string::npos)
            amp = query.size();
        std::string pair = query.substr(pos, amp - pos);
        if (!pair.empty()) {
            size_t eq = pair.find('=');
            if (eq == std::string::npos)
                params.emplace_back(PercentDecodeBytes(pair), std::string());
            else
                params.emplace_back(
                    PercentDecodeBytes(pair.substr(0, eq)), PercentDecodeBytes(pair.substr(eq + 1)));
        }
        pos = amp + 1;
    }
    return params;
}

// The first match wins when a name repeats. found, if given, tells a missing name apart from an
// empty value.
std::string ParamValue(const Params& params, const std::string& name, bool* found)
{
    for (const auto& p : params) {
        if (p.first == name) {
            if (found)
                *found = true;
            return p.second;
        }
    }
    if (found)
        *found = false;
    return std::string();
}

std::string DecodeUnitEscapes(const std::string& text)
{
    std::string out;
    std::vector<int> run;
    // Consecutive escapes are collected into one run, because a wide unit can span escapes; any
    // literal character ends the run.
    for (size_t i = 0; i < text.size();) {
        int b = EscapeAt(text, i);
        if (b >= 0) {
            run.push_back(b);
            i += 3;
            continue;
        }
        if (!run.empty()) {
            DecodeEscapeRun(run, out);
            run.clear();
        }
        out += text[i++];
    }
    if (!run.empty())
        DecodeEscapeRun(run, out);
    return out;
}

Params ParseTarnForm(const std::string& body)
{
    Params params;
    size_t pos = 0;
    while (pos <= body.size()) {
        size_t amp = body.find('&', pos);
        if (amp == std::string::npos)
            amp = body.size();
        std::string pair = body.substr(pos, amp - pos);
        if (!pair.empty()) {
            size_t eq = pair.find('=');
            // Without '=' the whole pair is the name and the value is empty.
            std::string name = DecodeUnitEscapes(pair.substr(0, eq));
            std::string raw = eq == std::string::npos ? std::string() : pair.substr(eq + 1);
            params.emplace_back(name, name == "saveto" ? PercentDecodeBytes(raw) : DecodeUnitEscapes(raw));
        }
        pos = amp + 1;
    }
    return params;
}

bool Base64Decode(const std::string& text, std::string& out)
{
    out.clear();
    // acc collects 6 bits per character, and a byte is emitted whenever 8 are ready. Example:
    // "TWE=" gives 'M' after T and W, then 'a' after E, and '=' stops the loop. Bits left over at
    // the end are dropped.
    unsigned acc = 0;
    int bits = 0;
    for (char c : text) {
        int v;
        if (c >= 'A' && c <= 'Z')
            v = c - 'A';
        else if (c >= 'a' && c <= 'z')
            v = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            v = c - '0' + 52;
        else if (c == '+')
            v = 62;
        else if (c == '/')
            v = 63;
        else if (c == '=')
            break;
        else
            return false;
        acc = (acc << 6) | unsigned(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += char((acc >> bits) & 0xFF);
        }
    }
    return true;
}

namespace {

// Value of `key="..."` (or an unquoted token) in a Content-Disposition line.
bool DispositionValue(const std::string& line, const std::string& key, std::string& value)
{
    size_t pos = 0;
    while ((pos = line.find(key, pos)) != std::string::npos) {
        // The key must follow the start of the line, a space, ';' or a tab, so searching for
        // "name" skips the "name" inside "filename".
        bool startOk = pos == 0 || line[pos - 1] == ' ' || line[pos - 1] == ';' || line[pos - 1] == '\t';
        size_t after = pos + key.size();
        if (startOk && after < line.size() && line[after] == '=') {
            size_t v = after + 1;
            // A quoted value ends at the next quote, with no escape handling, and an unclosed
            // quote fails. An unquoted value runs to the next ';' or the end of the line.
            if (v < line.size() && line[v] == '"') {
                size_t end = line.find('"', v + 1);
                if (end == std::string::npos)
                    return false;
                value = line.substr(v + 1, end - v - 1);
            } else {
                size_t end = line.find(';', v);
                value = line.substr(v, end == std::string::npos ? std::string::npos : end - v);
            }
            return true;
        }
        pos = after;
    }
    return false;
}

std::string LowerAscii(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return s;
}

} // namespace

bool ParseMultipart(const std::string& body, std::vector<MultipartPart>& parts, std::string& error)
{
    parts.clear();
    size_t eol = body.find("\r\n");
    // The first line is the delimiter and must start with "--" and have at least one more
    // character.
    if (eol == std::string::npos || eol < 3 || body.compare(0, 2, "--") != 0) {
        error = "no delimiter line";
        return false;
    }
    const std::string delimiter = body.substr(0, eol);
    // Each part ends at CRLF followed by the delimiter, so the CRLF before a delimiter belongs to
    // the delimiter and not to the content.
    const std::string between = "\r\n" + delimiter;
    size_t pos = eol + 2;
    for (;;) {
        size_t headEnd = body.find("\r\n\r\n", pos);
        if (headEnd == std::string::npos) {
            error = "part without header end";
            return false;
        }
        MultipartPart part;
        part.headers = body.substr(pos, headEnd - pos);
        size_t contentStart = headEnd + 4;
        size_t next = body.find(between, contentStart);
        if (next == std::string::npos) {
            error = "no closing delimiter";
            return false;
        }
        part.content = body.substr(contentStart, next - contentStart);
        size_t lineStart = 0;
        while (lineStart <= part.headers.size()) {
            size_t lineEnd = part.headers.find("\r\n", lineStart);
            if (lineEnd == std::string::npos)
                lineEnd = part.headers.size();
            std::string line = part.headers.substr(lineStart, lineEnd - lineStart);
            // The header name is compared case-insensitively; name and filename keep their
            // previous values when absent. hasFilename tells a missing filename apart from an
            // empty one.
            if (LowerAscii(line.substr(0, 20)) == "content-disposition:") {
                DispositionValue(line, "name", part.name);
                part.hasFilename = DispositionValue(line, "filename", part.filename);
            }
            lineStart = lineEnd + 2;
        }
        parts.push_back(std::move(part));
        size_t after = next + between.size();
        // "--" right after a delimiter closes the body, and anything after it is ignored.
        // Otherwise a CRLF must follow, and the next part's headers start there.
        if (body.compare(after, 2, "--") == 0)
            return true; // closing delimiter
        if (body.compare(after, 2, "\r\n") != 0) {
            error = "delimiter not followed by a line end";
            return false;
        }
        pos = after + 2;
    }
}

} // namespace stationsim

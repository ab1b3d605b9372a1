/*
 * Builds the exact bytes of the client's HTTP/1.0 requests, sends them to a loopback port over a
 * plain TCP socket and splits what comes back into a Reply. Alongside are the encoders those
 * requests need and small parsers for reply bodies. GetRequest, PostFormRequest and UploadRequest
 * all share CommonHeaders, and Get joins GetRequest with Exchange. FormBody escapes through
 * EncodeText per UTF-16 unit or EncodeBytes per byte, both writing escapes through Hex. Tag,
 * Names, TaskLines and IsAscTime only read strings, and the only static data are constant lookup
 * tables.
 */
#include "SimWire.h"

#include <arpa/inet.h>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace simtest {

Reply Exchange(uint16_t port, const std::string& request, int timeoutMs, const std::string& address)
{
    Reply reply;
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return reply;
    sockaddr_in sa {};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    if (::inet_pton(AF_INET, address.c_str(), &sa.sin_addr) != 1 || (ntohl(sa.sin_addr.s_addr) >> 24) != 127
        || ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        ::close(fd);
        return reply;
    }
    size_t sent = 0;
    while (sent < request.size()) {
        // MSG_NOSIGNAL stops a peer that has already closed from raising SIGPIPE and ending the
        // test process. A send may take only part of the buffer, so the loop resumes at the offset
        // reached. On error it stops sending but still reads, so a reply sent early is still seen.
        ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        sent += size_t(n);
    }
    // One deadline covers the whole read rather than each recv, so a server that trickles bytes is
    // still cut off after timeoutMs in total.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    char buf[8192];
    for (;;) {
        // The remaining time is recomputed on every turn, so poll never waits past the deadline.
        int left = int(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                .count());
        if (left <= 0)
            break;
        pollfd p { fd, POLLIN, 0 };
        if (::poll(&p, 1, left) <= 0)
            break;
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        reply.raw.append(buf, size_t(n));
    }
    ::close(fd);
    // Only a reply that starts with "HTTP/" and holds the blank line after the headers is split.
    // head keeps the CRLF of the last header line (end + 2), and body starts after the blank line
    // (end + 4).
    size_t end = reply.raw.find("\r\n\r\n");
    if (reply.raw.compare(0, 5, "HTTP/") == 0 && end != std::string::npos) {
        reply.received = true;
        reply.head = reply.raw.substr(0, end + 2);
        reply.body = reply.raw.substr(end + 4);
        // The status is the number after the first space: "HTTP/1.0 404 Not Found" gives 404,
        // because atoi stops at the next space.
        size_t sp = reply.raw.find(' ');
        reply.status = std::atoi(reply.raw.c_str() + sp + 1);
    }
    return reply;
}

// Standard Base64 with '=' padding: full 3-byte groups first, then a one- or two-byte tail. For
// "ab", the bytes 0x61 and 0x62 make v = 0x616200, whose 6-bit groups 24, 22 and 24 give "YWI"
// plus one '='. Empty input gives an empty string.
std::string Base64(const std::string& bytes)
{
    static const char* const kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        unsigned v
            = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8 | (unsigned char)bytes[i + 2];
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    // With one byte left the tail is two characters plus "==", with two bytes left it is three
    // characters plus "=", and there is no tail when the size was a multiple of three.
    if (i + 1 == bytes.size()) {
        unsigned v = (unsigned char)bytes[i] << 16;
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += "==";
    } else if (i + 2 == bytes.size()) {
        unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8;
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

namespace {

std::string CommonHeaders(uint16_t port, const std::string& user, const std::string& password)
{
    std::string h = "Accept: */*\r\nUser-Agent: Tarn\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n";
    if (!user.empty())
        h += "Authorization: Basic " + Base64(user + ":" + password) + "\r\n";
    return h;
}

// Appends "%XX" in upper-case hex for the low byte only; the 4-byte buffer holds the three
// characters and the terminator.
void Hex(std::string& out, unsigned byte)
{
    char buf[4];
    std::snprintf(buf, sizeof buf, "%%%02X", byte & 0xFF);
    out += buf;
}

} // namespace

std::string GetRequest(
    uint16_t port, const std::string& target, const std::string& user, const std::string& password)
{
    return "GET " + target + " HTTP/1.0\r\n" + CommonHeaders(port, user, password) + "\r\n";
}

Reply Get(uint16_t port, const std::string& target, const std::string& user, const std::string& password)
{
    return Exchange(port, GetRequest(port, target, user, password));
}

// Letters, digits, '.' and '_' pass through. Any other unit below 256 becomes one escape and each
// larger unit two, high byte first: U+00E9 gives "%E9" and U+20AC gives "%20%AC". Surrogates are
// escaped as separate units like any other.
std::string EncodeText(const std::u16string& text)
{
    std::string out;
    for (char16_t u : text) {
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '.'
            || u == '_') {
            out += char(u);
        } else if (u < 256) {
            Hex(out, u);
        } else {
            Hex(out, u >> 8);
            Hex(out, u);
        }
    }
    return out;
}

// This per-byte variant keeps '-' and escapes '_', the opposite of EncodeText for those two
// characters.
std::string EncodeBytes(const std::string& bytes)
{
    std::string out;
    for (unsigned char c : bytes) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.'
            || c == '-')
            out += char(c);
        else
            Hex(out, c);
    }
    return out;
}

// Walks the fields from last to first, so add order a, b gives "b=...&a=...". Names are widened
// byte by byte and sent through EncodeText. Only a field named exactly "saveto" takes its value
// from saveToUtf8 through EncodeBytes. An empty list gives an empty body.
std::string FormBody(const std::vector<FormField>& fields)
{
    std::string body;
    for (auto it = fields.rbegin(); it != fields.rend(); ++it) {
        if (!body.empty())
            body += "&";
        std::u16string name(it->name.begin(), it->name.end());
        body += EncodeText(name) + "="
            + (it->name == "saveto" ? EncodeBytes(it->saveToUtf8) : EncodeText(it->value));
    }
    return body;
}

// Content-Length is the byte count of body, so body must be passed exactly as it will be sent.
std::string PostFormRequest(uint16_t port, const std::string& target, const std::string& body,
    const std::string& user, const std::string& password)
{
    return "POST " + target + " HTTP/1.0\r\n" + CommonHeaders(port, user, password)
        + "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " + std::to_string(body.size())
        + "\r\n\r\n" + body;
}

// Builds one part named F_NAME: path goes into filename unescaped, fileBytes follow raw, and the
// closing delimiter ends with "--".
std::string UploadBody(const std::string& path, const std::string& fileBytes)
{
    const std::string boundary = "--TARN--MULTI-PARTS-FORM-DATA-BOUNDARY---";
    return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"F_NAME\"; filename=\"" + path
        + "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + fileBytes + "\r\n--" + boundary + "--\r\n";
}

std::string UploadRequest(uint16_t port, const std::string& target, const std::string& body,
    const std::string& user, const std::string& password)
{
    return "POST " + target + " HTTP/1.0\r\n" + CommonHeaders(port, user, password)
        + "Content-Type: multipart/form-data; boundary=--MULTI-PARTS-FORM-DATA-BOUNDARY\r\nContent-Length: "
        + std::to_string(body.size()) + "\r\n\r\n" + body;
}

namespace {

// Casting to unsigned char keeps tolower defined for bytes above 127. The length never changes,
// which lets Tag reuse offsets across the copy.
std::string Lower(std::string s)
{
    for (char& c : s)
        c = char(std::tolower((unsigned char)c));
    return s;
}

} // namespace

// Searches a lower-cased copy, then cuts from the original at the same offsets, so the result
// keeps its letter case: "<A>x</a>" with tag "a" gives "x". found is written only when non-null,
// and it is false when the opening tag or a later closing tag is missing.
std::string Tag(const std::string& reply, const std::string& tag, bool* found)
{
    const std::string lower = Lower(reply);
    const std::string open = "<" + Lower(tag) + ">";
    const std::string close = "</" + Lower(tag) + ">";
    size_t a = lower.find(open);
    size_t b = a == std::string::npos ? std::string::npos : lower.find(close, a + open.size());
    if (found)
        *found = b != std::string::npos;
    if (b == std::string::npos)
        return std::string();
    return reply.substr(a + open.size(), b - a - open.size());
}

// Unlike Tag, matching is case-sensitive; 6 is the length of "<Name>". Scanning resumes at each
// closing tag, so values come in document order, and an opening tag without a closing one ends the
// scan.
std::vector<std::string> Names(const std::string& reply)
{
    std::vector<std::string> out;
    size_t pos = 0;
    for (;;) {
        size_t a = reply.find("<Name>", pos);
        if (a == std::string::npos)
            break;
        size_t b = reply.find("</Name>", a + 6);
        if (b == std::string::npos)
            break;
        out.push_back(reply.substr(a + 6, b - a - 6));
        pos = b;
    }
    return out;
}

// Lines are split on '\n' only, so a trailing '\r' stays in the line but outside the quotes. The
// text between each pair of quotes becomes a field; an unpaired last quote is dropped. A line
// without quotes gives an empty entry. A final newline adds no extra entry, but an empty line in
// between does.
std::vector<std::vector<std::string>> TaskLines(const std::string& body)
{
    std::vector<std::vector<std::string>> lines;
    size_t pos = 0;
    while (pos < body.size()) {
        size_t nl = body.find('\n', pos);
        if (nl == std::string::npos)
            nl = body.size();
        const std::string line = body.substr(pos, nl - pos);
        std::vector<std::string> fields;
        size_t q = 0;
        while ((q = line.find('"', q)) != std::string::npos) {
            size_t e = line.find('"', q + 1);
            if (e == std::string::npos)
                break;
            fields.push_back(line.substr(q + 1, e - q - 1));
            q = e + 1;
        }
        lines.push_back(fields);
        pos = nl + 1;
    }
    return lines;
}

// Checks fixed positions: "Sun Nov  6 08:49:37 1994" has spaces at 3, 7, 10 and 19 and colons at
// 13 and 16. The size check comes first so every index up to 23 is inside the string; a longer
// string passes if its first 24 characters fit.
bool IsAscTime(const std::string& t)
{
    static const char* const kDays = "SunMonTueWedThuFriSat";
    static const char* const kMonths = "JanFebMarAprMayJunJulAugSepOctNovDec";
    if (t.size() < 24 || t[3] != ' ' || t[7] != ' ' || t[10] != ' ' || t[13] != ':' || t[16] != ':'
        || t[19] != ' ')
        return false;
    const size_t day = std::string(kDays).find(t.substr(0, 3));
    const size_t month = std::string(kMonths).find(t.substr(4, 3));
    // find returns the first match anywhere, so an offset that is not a multiple of three means
    // the text straddled two names (e.g. "unM" found at 1) and is rejected.
    if (day == std::string::npos || day % 3 != 0 || month == std::string::npos || month % 3 != 0)
        return false;
    // Position 8 may be a space, which is the padding of a one-digit day.
    if (!(t[8] == ' ' || std::isdigit((unsigned char)t[8])) || !std::isdigit((unsigned char)t[9]))
        return false;
    for (int i : { 11, 12, 14, 15, 17, 18, 20, 21, 22, 23 })
        if (!std::isdigit((unsigned char)t[size_t(i)]))
            return false;
    return true;
}

// Encodes each code point in one to four bytes; a high surrogate followed by another unit is
// combined with it into one code point. For U+20AC, 0xE0|2, 0x80|0x02 and 0x80|0x2C give E2 82 AC.
// A high surrogate at the very end is encoded alone as three bytes.
std::string Utf8(const std::u16string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned cp = text[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size()) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (unsigned(text[++i]) - 0xDC00);
        }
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
    return out;
}

} // namespace simtest

/*
 * Splits a raw HTTP request at its first blank line, keeps the request line, the Content-Type with
 * its boundary and a digits-only Content-Length, and rejects anything not multipart/form-data. The
 * body's first line becomes the delimiter, and a flag records whether the closing delimiter ends
 * the body. The first part from ParseMultipart that has a filename supplies the file fields.
 */
#include "stationsim/Upload.h"

#include "stationsim/FormCodec.h"

#include <cctype>
#include <vector>

namespace stationsim {

namespace {

std::string LowerAscii(std::string s)
{
    for (char& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string Trim(const std::string& s)
{
    size_t a = s.find_first_not_of(" \t");
    size_t b = s.find_last_not_of(" \t");
    // An all-blank string gives npos for a; otherwise b exists, so "  x " gives a=2, b=2, length
    // 1.
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

} // namespace

bool ParseUpload(const std::string& raw, Upload& out, std::string& error)
{
    out = Upload();
    const size_t headerEnd = raw.find("\r\n\r\n");
    if (headerEnd == std::string::npos) {
        error = "no end of header";
        return false;
    }
    // Keeps the CRLF of the last header line so the loop finds an end for every line; the body
    // starts after the four blank-line bytes.
    const std::string header = raw.substr(0, headerEnd + 2);
    const std::string body = raw.substr(headerEnd + 4);
    out.bodyBytes = int64_t(body.size());

    size_t lineStart = 0;
    bool first = true;
    while (lineStart < header.size()) {
        size_t lineEnd = header.find("\r\n", lineStart);
        if (lineEnd == std::string::npos)
            break;
        const std::string line = header.substr(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 2;
        if (first) {
            out.requestLine = line;
            first = false;
            continue;
        }
        const size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        const std::string name = LowerAscii(Trim(line.substr(0, colon)));
        const std::string value = Trim(line.substr(colon + 1));
        if (name == "content-type") {
            out.contentType = value;
            // The lowered copy has the same offsets, so the boundary is cut from the original with
            // its case, taking everything after the 9-character "boundary=".
            const size_t at = LowerAscii(value).find("boundary=");
            if (at != std::string::npos)
                out.headerBoundary = value.substr(at + 9);
        } else if (name == "content-length") {
            // At most 12 digits keeps stoll far from overflow; a repeated header overwrites the
            // earlier value.
            if (value.empty() || value.size() > 12
                || value.find_first_not_of("0123456789") != std::string::npos) {
                error = "bad Content-Length";
                return false;
            }
            out.contentLength = std::stoll(value);
        }
    }
    // rfind at position 0 is a case-insensitive prefix test.
    if (LowerAscii(out.contentType).rfind("multipart/form-data", 0) != 0) {
        error = "not a multipart upload";
        return false;
    }
    const size_t firstLineEnd = body.find("\r\n");
    if (firstLineEnd == std::string::npos) {
        error = "no delimiter line";
        return false;
    }
    out.bodyDelimiter = body.substr(0, firstLineEnd);
    const std::string closing = "\r\n" + out.bodyDelimiter + "--\r\n";
    // With delimiter "--X" the body must end in "\r\n--X--\r\n"; a mismatch only clears the flag.
    out.closedProperly = body.size() >= closing.size()
        && body.compare(body.size() - closing.size(), closing.size(), closing) == 0;

    std::vector<MultipartPart> parts;
    if (!ParseMultipart(body, parts, error))
        return false;
    for (const MultipartPart& part : parts) {
        if (!part.hasFilename)
            continue;
        out.fieldName = part.name;
        out.fileName = part.filename;
        out.content = part.content;
        const std::string lowerHeaders = LowerAscii(part.headers);
        const size_t at = lowerHeaders.find("content-type:");
        if (at != std::string::npos) {
            // 13 skips "content-type:"; without a following CRLF the value runs to the end of the
            // part headers.
            size_t end = part.headers.find("\r\n", at);
            out.partContentType = Trim(
                part.headers.substr(at + 13, end == std::string::npos ? std::string::npos : end - at - 13));
        }
        return true;
    }
    error = "no file part";
    return false;
}

} // namespace stationsim

/*
 * Turns the raw bytes a connection thread collects into an HttpRequest, and an HttpResponse back
 * into bytes. FindHeaderEnd finds the blank line that ends the head. ParseRequestHead then splits
 * the head into request line, headers, path and decoded query. SerializeResponse writes a status
 * line and fixed headers ahead of the body, and HttpResponse::error builds a small HTML page for
 * failures.
 */
#include "stationsim/HttpMessage.h"

#include <ctime>

namespace stationsim {

namespace {

std::string Lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return s;
}

// Strips only spaces and tabs at both ends; a string made only of those becomes empty.
std::string Trim(const std::string& s)
{
    size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos)
        return std::string();
    size_t b = s.find_last_not_of(" \t");
    return s.substr(a, b - a + 1);
}

std::string HttpDate()
{
    std::time_t t = std::time(nullptr);
    std::tm tm {};
    gmtime_r(&t, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
    return buf;
}

} // namespace

// Scans in arrival order, so with repeated headers the first one wins; the wanted name is lowered
// once, each stored name on every comparison.
std::string HttpRequest::header(const std::string& name, bool* found) const
{
    const std::string want = Lower(name);
    for (const auto& h : headers) {
        if (Lower(h.first) == want) {
            if (found)
                *found = true;
            return h.second;
        }
    }
    if (found)
        *found = false;
    return std::string();
}

const char* ReasonPhrase(int status)
{
    switch (status) {
    case 100:
        return "Continue";
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 411:
        return "Length Required";
    case 413:
        return "Payload Too Large";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    default:
        // Codes not listed still get a phrase, e.g. 418 goes out as "418 Status".
        return "Status";
    }
}

HttpResponse HttpResponse::error(int status)
{
    HttpResponse r;
    r.status = status;
    r.contentType = "text/html; charset=utf-8";
    std::string title = std::to_string(status) + " " + ReasonPhrase(status);
    r.body = "<html><head><title>" + title + "</title></head><body><h1>" + title + "</h1></body></html>\n";
    return r;
}

// Takes whichever terminator comes first. For "GET / HTTP/1.1\r\n\r\nX" the CRLF pair is at 14 and
// the result is 18, the index of "X"; a bare "\n\n" yields its position plus 2.
size_t FindHeaderEnd(const std::string& data)
{
    size_t crlf = data.find("\r\n\r\n");
    size_t lf = data.find("\n\n");
    if (crlf == std::string::npos && lf == std::string::npos)
        return std::string::npos;
    if (lf == std::string::npos || (crlf != std::string::npos && crlf < lf))
        return crlf + 4;
    return lf + 2;
}

bool ParseRequestHead(const std::string& data, size_t headerEnd, HttpRequest& req)
{
    std::vector<std::string> lines;
    size_t pos = 0;
    // Splits on line feeds up to headerEnd and removes a carriage return before each feed, so CRLF
    // and LF lines read alike.
    while (pos < headerEnd) {
        size_t nl = data.find('\n', pos);
        if (nl == std::string::npos || nl >= headerEnd)
            nl = headerEnd;
        std::string line = data.substr(pos, nl - pos);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
        pos = nl + 1;
    }
    // Drops the empty separator lines so they are not taken as headers without a colon.
    while (!lines.empty() && lines.back().empty())
        lines.pop_back();
    if (lines.empty())
        return false;
    const std::string& first = lines[0];
    // The request line needs two spaces: method before the first, target between, and everything
    // after the second is the version, which must start with "HTTP/".
    size_t sp1 = first.find(' ');
    size_t sp2 = sp1 == std::string::npos ? std::string::npos : first.find(' ', sp1 + 1);
    if (sp1 == std::string::npos || sp2 == std::string::npos)
        return false;
    req.method = first.substr(0, sp1);
    req.target = first.substr(sp1 + 1, sp2 - sp1 - 1);
    req.version = first.substr(sp2 + 1);
    if (req.method.empty() || req.target.empty() || req.version.compare(0, 5, "HTTP/") != 0)
        return false;
    for (size_t i = 1; i < lines.size(); ++i) {
        size_t colon = lines[i].find(':');
        // One header line without a colon, or with an empty name, fails the whole request.
        if (colon == std::string::npos || colon == 0)
            return false;
        req.headers.emplace_back(lines[i].substr(0, colon), Trim(lines[i].substr(colon + 1)));
    }
    std::string target = req.target;
    // An absolute target ("http://host/path") names the same resource.
    if (target.compare(0, 7, "http://") == 0) {
        size_t slash = target.find('/', 7);
        target = slash == std::string::npos ? "/" : target.substr(slash);
    }
    // Splits at the first "?"; without one, the whole target is the path and the query is empty.
    size_t q = target.find('?');
    req.path = target.substr(0, q);
    req.query = q == std::string::npos ? std::string() : target.substr(q + 1);
    req.params = ParseQuery(req.query);
    return true;
}

std::string SerializeResponse(const HttpResponse& resp, const std::string& requestVersion)
{
    // Only an exact "HTTP/1.0" gets a 1.0 status line; any other version, an empty one included,
    // gets 1.1.
    std::string out = requestVersion == "HTTP/1.0" ? "HTTP/1.0 " : "HTTP/1.1 ";
    out += std::to_string(resp.status) + " " + ReasonPhrase(resp.status) + "\r\n";
    out += "Date: " + HttpDate() + "\r\n";
    out += "Server: Drover-Station-CGI\r\n";
    // Extra headers go out before the fixed ones and are not checked against them.
    for (const auto& h : resp.extraHeaders)
        out += h.first + ": " + h.second + "\r\n";
    out += "Cache-Control: no-cache\r\n";
    out += "Content-Type: " + resp.contentType + "\r\n";
    // The length counts padBytes although only the body is appended here; serve sends the pad
    // after these bytes, so the count matches only when both are delivered.
    out += "Content-Length: " + std::to_string(resp.body.size() + resp.padBytes) + "\r\n";
    // Every reply closes the connection, matching the single request each connection thread reads.
    out += "Connection: close\r\n\r\n";
    out += resp.body;
    return out;
}

} // namespace stationsim

#pragma once
// HTTP/1.x requests as they arrive (with their exact bytes) and the replies
// the simulator sends.
#include "stationsim/FormCodec.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace stationsim {

struct HttpRequest {
    std::string raw; // every byte received, unchanged
    bool complete = false; // header and the announced body arrived
    bool valid = false; // the request line and headers parse
    std::string method, target, version;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::string path; // target without the query
    std::string query; // raw query text after "?"
    Params params; // decoded query parameters

    // First value of a header, names compared without letter case.
    std::string header(const std::string& name, bool* found = nullptr) const;
};

struct HttpResponse {
    int status = 200;
    std::string contentType = "text/xml; charset=utf-8";
    std::vector<std::pair<std::string, std::string>> extraHeaders;
    std::string body;
    // Line feeds sent after the body as part of it (Content-Length counts them),
    // written as they go out instead of being built in memory.
    uint64_t padBytes = 0;
    bool truncateBody = false; // send the header and half the body, then close
    bool dropConnection = false; // send nothing, close

    static HttpResponse xml(std::string body)
    {
        HttpResponse r;
        r.body = std::move(body);
        return r;
    }
    static HttpResponse text(std::string body)
    {
        HttpResponse r;
        r.contentType = "text/plain; charset=utf-8";
        r.body = std::move(body);
        return r;
    }
    static HttpResponse error(int status);
};

const char* ReasonPhrase(int status);

// Where the header of `data` ends: the index of the first body byte, or npos
// while the blank line has not arrived. Accepts bare line feeds as well.
size_t FindHeaderEnd(const std::string& data);

// Parses request line and headers of data[0, headerEnd). Fills method, target,
// version, headers, path, query and params; false when they do not parse.
bool ParseRequestHead(const std::string& data, size_t headerEnd, HttpRequest& req);

// The reply's bytes; the status line echoes HTTP/1.0 to a 1.0 request.
std::string SerializeResponse(const HttpResponse& resp, const std::string& requestVersion);

} // namespace stationsim

#pragma once
// A torrent upload as it arrived: the raw request bytes taken apart without any
// help from the HTTP layer, so a test (or the service) sees exactly what the
// client put on the wire: the boundary its header named, the delimiter its body
// used, the length it announced and the file part.
#include <cstdint>
#include <string>

namespace stationsim {

struct Upload {
    std::string requestLine; // "POST /cgi-bin/... HTTP/1.0"
    std::string contentType; // the Content-Type header's value
    std::string headerBoundary; // its boundary= parameter
    std::string bodyDelimiter; // the body's first line (the delimiter, with its two leading hyphens)
    int64_t contentLength = -1; // the Content-Length header, -1 without one
    int64_t bodyBytes = 0; // bytes after the header's empty line
    std::string fieldName; // Content-Disposition name of the file part
    std::string fileName; // its filename, unchanged
    std::string partContentType; // the file part's Content-Type
    std::string content; // the file's bytes
    bool closedProperly = false; // the body ends with "\r\n" + delimiter + "--\r\n"
};

// False with `error` when the bytes are not one complete multipart upload.
bool ParseUpload(const std::string& raw, Upload& out, std::string& error);

} // namespace stationsim

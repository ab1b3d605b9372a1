#pragma once
// What the simulator's tests use to talk to it: exact request bytes over a
// plain socket (the client's own wire format: HTTP/1.0, Accept */*, agent
// Tarn), the client's two form encodings, and small readers for the replies
// written for these tests alone.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace simtest {

struct Reply {
    bool received = false; // a status line came back
    int status = 0;
    std::string head; // status line and headers
    std::string body;
    std::string raw; // every byte received
};

// Sends `request` as it is to address:port (a loopback address) and reads
// until the server closes.
Reply Exchange(uint16_t port, const std::string& request, int timeoutMs = 5000,
    const std::string& address = "127.0.0.1");

// The GET the client sends; credentials go in a Basic header when user is set.
std::string GetRequest(uint16_t port, const std::string& target, const std::string& user = std::string(),
    const std::string& password = std::string());
Reply Get(uint16_t port, const std::string& target, const std::string& user = std::string(),
    const std::string& password = std::string());

// The client's form POST: fields given in the order the client adds them; the
// body lists them in reverse. "saveto" values are UTF-8 and encoded per byte,
// all others are UTF-16 and encoded per unit.
struct FormField {
    std::string name;
    std::u16string value; // unused for saveto
    std::string saveToUtf8; // saveto only
};
std::string EncodeText(const std::u16string& text);
std::string EncodeBytes(const std::string& bytes);
std::string FormBody(const std::vector<FormField>& fieldsInAddOrder);
std::string PostFormRequest(uint16_t port, const std::string& target, const std::string& body,
    const std::string& user = std::string(), const std::string& password = std::string());

// The client's multipart upload of one file under a local path.
std::string UploadBody(const std::string& path, const std::string& fileBytes);
std::string UploadRequest(uint16_t port, const std::string& target, const std::string& body,
    const std::string& user = std::string(), const std::string& password = std::string());

// Text between the first <tag> and the next </tag>, tag names compared without
// letter case; `found` false when there is none.
std::string Tag(const std::string& reply, const std::string& tag, bool* found = nullptr);
// All values of <Name>...</Name> (letter case as written).
std::vector<std::string> Names(const std::string& reply);

// A task list reply: one entry per line, the quoted fields of the line.
std::vector<std::vector<std::string>> TaskLines(const std::string& body);

// True when text has the asctime layout "Www Mmm dd hh:mm:ss yyyy".
bool IsAscTime(const std::string& text);

std::string Base64(const std::string& bytes);
std::string Utf8(const std::u16string& text);

} // namespace simtest

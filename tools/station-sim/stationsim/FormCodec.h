#pragma once
// Decoding of what clients put on the wire: query strings, url-encoded form
// bodies, Basic credentials and multipart uploads. Pure functions.
#include <string>
#include <utility>
#include <vector>

namespace stationsim {

using Params = std::vector<std::pair<std::string, std::string>>;

// Plain percent-decoding into bytes ("%41" -> 'A'; "+" stays "+"). Malformed
// escapes are kept as they are.
std::string PercentDecodeBytes(const std::string& text);

// Splits "a=1&b=2" and percent-decodes names and values as bytes.
Params ParseQuery(const std::string& query);

// First value of `name`; `found` tells whether it was there.
std::string ParamValue(const Params& params, const std::string& name, bool* found = nullptr);

// Decodes a form value written per UTF-16 unit: letters, digits, "." and "_"
// literal, every other unit as one escape per significant byte, high byte
// first. A run of escapes can be read in more than one way ("%3A%2F" is ":/"
// or U+3A2F), so the run is split into the reading that is most plausible
// text: an escape of a byte that is never escaped on its own (a letter, a digit,
// "." or "_") must be a high byte; printable ASCII beats a pairing; a pairing
// that lands in a common script beats Latin-1 and control characters. Returns
// UTF-8.
std::string DecodeUnitEscapes(const std::string& text);

// A url-encoded form body: names and values decoded with DecodeUnitEscapes,
// except the value of "saveto", which is percent-encoded UTF-8 bytes.
Params ParseTarnForm(const std::string& body);

// Standard base64; false on characters outside the alphabet.
bool Base64Decode(const std::string& text, std::string& out);

// One part of a multipart body.
struct MultipartPart {
    std::string headers; // the part's header lines, unchanged
    std::string name; // Content-Disposition name
    std::string filename; // Content-Disposition filename, unchanged (backslashes are not escapes)
    bool hasFilename = false;
    std::string content;
};

// Parses a multipart body by its own first line: the body's delimiter is
// whatever that line holds, whatever boundary the Content-Type header named.
// Returns false with `error` set when the body is not a well-formed multipart
// body (no delimiter line, a part without header end, no closing delimiter).
bool ParseMultipart(const std::string& body, std::vector<MultipartPart>& parts, std::string& error);

// Appends the UTF-8 form of a code point.
void AppendUtf8(std::string& out, unsigned codePoint);

} // namespace stationsim

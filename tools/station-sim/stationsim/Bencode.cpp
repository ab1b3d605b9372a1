/*
 * Parses a torrent file just far enough to get its name, its total size and the exact bytes of its
 * info dictionary. ParseTorrent walks the top-level dictionary with a Reader and hands the "info"
 * value to ReadInfo. ReadInfo reads "name" and "length" itself and sums the per-file lengths
 * through ReadFileLengths. Every other value is passed over with Reader::skip. The Reader holds a
 * reference to the input and a position that only moves forward, and each parser leaves that
 * position just past the value it read.
 */
#include "stationsim/Bencode.h"

#include <cstddef>
#include <cstdint>

namespace stationsim {

namespace {

// A bounds-checked reader over bencoded bytes. Uploaded files come from the
// network, so every step checks the end and the nesting depth.
class Reader {
public:
    // Keeps a reference, not a copy, so the string must outlive the Reader.
    explicit Reader(const std::string& s)
        : s_(s)
    {
    }

    bool atEnd() const { return pos_ >= s_.size(); }
    size_t pos() const { return pos_; }
    // Returns '\0' past the end, so loops that wait for 'e' stop at the end and then fail on their
    // next read.
    char peek() const { return pos_ < s_.size() ? s_[pos_] : '\0'; }

    // Reads "i<digits>e", e.g. "i-42e" gives -42; "ie" and "i-e" fail the digit check, while
    // leading zeros and "i-0e" are accepted.
    bool readInt(int64_t& value)
    {
        if (peek() != 'i')
            return false;
        ++pos_;
        bool negative = false;
        if (peek() == '-') {
            negative = true;
            ++pos_;
        }
        if (atEnd() || peek() < '0' || peek() > '9')
            return false;
        int64_t v = 0;
        while (!atEnd() && peek() >= '0' && peek() <= '9') {
            // Stops before v * 10 + 9 could pass INT64_MAX, so some numbers just below the maximum
            // are rejected as well.
            if (v > (INT64_MAX - 9) / 10)
                return false;
            v = v * 10 + (peek() - '0');
            ++pos_;
        }
        if (peek() != 'e')
            return false;
        ++pos_;
        value = negative ? -v : v;
        return true;
    }

    // Reads "<length>:<bytes>", e.g. "4:spam" gives "spam" and moves the position 6 bytes.
    bool readString(std::string& value)
    {
        size_t len = 0;
        if (atEnd() || peek() < '0' || peek() > '9')
            return false;
        while (!atEnd() && peek() >= '0' && peek() <= '9') {
            // A length already beyond the whole input can never fit, so accumulation stops there,
            // long before size_t could overflow.
            if (len > s_.size())
                return false;
            len = len * 10 + size_t(peek() - '0');
            ++pos_;
        }
        if (peek() != ':')
            return false;
        ++pos_;
        // Written as a subtraction from the remaining size so it cannot overflow; pos_ is at most
        // s_.size() here because ':' was just consumed.
        if (len > s_.size() - pos_)
            return false;
        value = s_.substr(pos_, len);
        pos_ += len;
        return true;
    }

    // Skips any value.
    bool skip(int depth = 0)
    {
        // Caps the recursion so deeply nested lists cannot exhaust the stack.
        if (depth > 64)
            return false;
        char c = peek();
        if (c == 'i') {
            int64_t v;
            return readInt(v);
        }
        if (c >= '0' && c <= '9') {
            std::string v;
            return readString(v);
        }
        // Lists and dictionaries both end at 'e'; in a dictionary each entry is a string key
        // followed by any value, and key order and duplicates are not checked.
        if (c == 'l' || c == 'd') {
            ++pos_;
            while (peek() != 'e') {
                if (atEnd())
                    return false;
                if (c == 'd') {
                    std::string key;
                    if (!readString(key))
                        return false;
                }
                if (!skip(depth + 1))
                    return false;
            }
            ++pos_;
            return true;
        }
        return false;
    }

    bool expect(char c)
    {
        if (peek() != c)
            return false;
        ++pos_;
        return true;
    }

private:
    const std::string& s_;
    size_t pos_ = 0;
};

// Adds to total rather than resetting it, so the sum builds on whatever "length" ReadInfo has
// already stored.
bool ReadFileLengths(Reader& r, int64_t& total)
{
    if (!r.expect('l'))
        return false;
    while (r.peek() != 'e') {
        if (r.atEnd() || !r.expect('d'))
            return false;
        while (r.peek() != 'e') {
            std::string key;
            if (!r.readString(key))
                return false;
            if (key == "length") {
                int64_t len;
                if (!r.readInt(len) || len < 0)
                    return false;
                total += len;
            } else if (!r.skip(2)) {
                return false;
            }
        }
        // The inner loop only ends on 'e', because at the end of the input readString fails first,
        // so this expect always succeeds.
        r.expect('e');
    }
    return r.expect('e');
}

// Key order matters for the size: with files summing to 10, "files" then "length 5" gives 5, while
// "length 5" then "files" gives 15.
bool ReadInfo(Reader& r, TorrentInfo& info)
{
    if (!r.expect('d'))
        return false;
    while (r.peek() != 'e') {
        std::string key;
        if (!r.readString(key))
            return false;
        if (key == "name") {
            if (!r.readString(info.name))
                return false;
        } else if (key == "length") {
            if (!r.readInt(info.totalBytes) || info.totalBytes < 0)
                return false;
        } else if (key == "files") {
            if (!ReadFileLengths(r, info.totalBytes))
                return false;
        } else if (!r.skip(1)) {
            return false;
        }
    }
    return r.expect('e');
}

} // namespace

// Starts from a default TorrentInfo so nothing carries over from an earlier call; after a failure
// the fields may be partly filled.
bool ParseTorrent(const std::string& bytes, TorrentInfo& info)
{
    info = TorrentInfo();
    Reader r(bytes);
    if (!r.expect('d'))
        return false;
    bool haveInfo = false;
    while (r.peek() != 'e') {
        std::string key;
        if (!r.readString(key))
            return false;
        if (key == "info") {
            // Records where the info value starts so the input bytes are kept as they are, e.g.
            // "d4:infod4:name1:aee" gives infoBytes "d4:name1:ae".
            size_t start = r.pos();
            if (!ReadInfo(r, info))
                return false;
            info.infoBytes = bytes.substr(start, r.pos() - start);
            haveInfo = true;
        } else if (!r.skip()) {
            return false;
        }
    }
    // A file whose info lacks a name, or has an empty one, fails even when everything else parsed.
    return haveInfo && !info.name.empty();
}

} // namespace stationsim

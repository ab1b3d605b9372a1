#pragma once
// The XML-like replies of the CGI scripts. Values go out as they are: the
// service does not escape entities, and clients read values as raw text.
#include <string>

namespace stationsim {

class XmlReply {
public:
    explicit XmlReply(std::string root)
        : root_(std::move(root))
    {
    }

    XmlReply& add(const std::string& tag, const std::string& value)
    {
        items_ += "<" + tag + ">" + value + "</" + tag + ">\n";
        return *this;
    }
    XmlReply& add(const std::string& tag, long value) { return add(tag, std::to_string(value)); }
    XmlReply& raw(const std::string& text)
    {
        items_ += text;
        return *this;
    }

    std::string str() const
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<" + root_ + ">\n" + items_ + "</" + root_
            + ">\n";
    }

    static std::string success(const std::string& root)
    {
        return XmlReply(root).add("result", "success").str();
    }
    static std::string failure(const std::string& root, long code, const std::string& message)
    {
        return XmlReply(root).add("result", "failure").add("errcode", code).add("errmsg", message).str();
    }

private:
    std::string root_;
    std::string items_;
};

// Service error codes. 901 and 8031 are the ones clients know by number; the
// rest reach the user only through their "errmsg".
namespace errcode {
constexpr long TaskLimit = 901;
constexpr long Duplicate = 8031;
constexpr long NotEnabled = 8001;
constexpr long BadParameter = 8002;
constexpr long NoSuchTask = 8003;
constexpr long WrongList = 8004;
constexpr long NoSuchShare = 8005;
constexpr long BadUrl = 8006;
constexpr long BadUpload = 8007;
constexpr long NotTorrent = 8008;
constexpr long UnknownRequest = 8009;
constexpr long NoVersion = 1;
} // namespace errcode

} // namespace stationsim

#pragma once
// printf-style formatting of the program's texts ("%s", "%d", "%2d:%02d"...),
// which use C format strings. Text arguments may be QStrings: they are passed
// as UTF-8, which is what QString::asprintf expects for "%s".
#include <QByteArray>
#include <QString>

namespace formatdetail {
template <typename T> inline T Keep(T value)
{
    return value;
}
inline QByteArray Keep(const QString& text)
{
    return text.toUtf8();
}
template <typename T> inline T Pass(T value)
{
    return value;
}
inline const char* Pass(const QByteArray& bytes)
{
    return bytes.constData();
}

template <typename... Kept> QString Format(const QString& format, const Kept&... kept)
{
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-security"
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    return QString::asprintf(format.toUtf8().constData(), Pass(kept)...);
#pragma GCC diagnostic pop
}
} // namespace formatdetail

// format comes from the program's own texts, never from outside input.
template <typename... Args> QString FormatStr(const QString& format, const Args&... args)
{
    return formatdetail::Format(format, formatdetail::Keep(args)...);
}

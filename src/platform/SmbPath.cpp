/*
 * Converts between backslash network paths and smb URLs: Parts splits and checks the names after
 * the leading double backslash, UrlFromUnc joins them under the host as a slash path, and
 * UncFromUrl reverses this with the same name rule.
 */
#include "platform/SmbPath.h"

#include <QStringList>

namespace smbpath {

namespace {

// Rejects empty, dot and dot-dot names and any with a control character, DEL or either slash, so
// no name can climb or split a path.
bool UsableName(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (QChar c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c == QLatin1Char('/') || c == QLatin1Char('\\'))
            return false;
    }
    return true;
}

// The names after "\\": host first, then share and folders. Empty on a bad shape.
QStringList Parts(const QString& uncPath)
{
    if (!uncPath.startsWith(QLatin1String("\\\\")))
        return {};
    QStringList parts = uncPath.mid(2).split(QLatin1Char('\\'));
    // "\\HOST\share\" splits into HOST, share and an empty part, which is dropped; "\\" gives one
    // empty part, rejected below.
    if (parts.size() > 1 && parts.last().isEmpty())
        parts.removeLast(); // "\\HOST\share\" names the share itself
    for (const QString& part : parts) {
        if (!UsableName(part))
            return {};
    }
    return parts;
}

} // namespace

QUrl UrlFromUnc(const QString& uncPath, quint16 port)
{
    const QStringList parts = Parts(uncPath);
    if (parts.isEmpty())
        return QUrl();
    QUrl url;
    url.setScheme(QStringLiteral("smb"));
    url.setHost(parts.first(), QUrl::StrictMode);
    if (url.host().isEmpty())
        return QUrl();
    if (port != 0)
        url.setPort(port);
    QString path;
    for (int i = 1; i < parts.size(); ++i)
        path += QLatin1Char('/') + parts.at(i);
    url.setPath(path, QUrl::DecodedMode);
    return url.isValid() ? url : QUrl();
}

QString UncFromUrl(const QUrl& url)
{
    if (!url.isValid() || url.scheme() != QLatin1String("smb") || url.host().isEmpty()
        || !url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment())
        return QString();
    QStringList names = url.path(QUrl::FullyDecoded).split(QLatin1Char('/'));
    if (!names.isEmpty() && names.first().isEmpty())
        names.removeFirst();
    if (!names.isEmpty() && names.last().isEmpty())
        names.removeLast();
    QString unc = QStringLiteral("\\\\") + url.host();
    for (const QString& name : names) {
        if (!UsableName(name))
            return QString();
        unc += QLatin1Char('\\') + name;
    }
    return unc;
}

QString HostOf(const QString& uncPath)
{
    const QStringList parts = Parts(uncPath);
    return parts.isEmpty() ? QString() : parts.first();
}

} // namespace smbpath

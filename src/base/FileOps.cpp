#include "base/FileOps.h"

#include "platform/VersionResource.h"

#include <QFile>
#include <cerrno>
#include <sys/stat.h>

bool IsHttpOrFtpUrl(QString& url)
{
    static const QString kHttp = QStringLiteral("http://");
    static const QString kFtp = QStringLiteral("ftp://");
    for (const QString& scheme : { kHttp, kFtp }) {
        if (url.left(scheme.size()).toLower() == scheme) {
            url.replace(0, scheme.size(), scheme);
            return true;
        }
    }
    return false;
}

bool FileExists(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st;
    if (::stat(native.constData(), &st) == 0)
        return true;
    // Only "not there" means missing; a permission problem or the like leaves the
    // decision to whoever opens the file next.
    return errno != ENOENT && errno != ENOTDIR;
}

bool IsTorrentFile(const QString& path)
{
    if (!FileExists(path))
        return false;
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    return dot >= 0 && path.mid(dot).toLower() == QLatin1String(".torrent");
}

namespace {

QString NumbersOf(const FileVersionInfo& info)
{
    return QStringLiteral("%1.%2.%3.%4").arg(info.major).arg(info.minor).arg(info.build).arg(info.revision);
}

} // namespace

QString GetFileVersionString(const QString& path)
{
    const std::optional<FileVersionInfo> info = ReadFileVersionInfo(path);
    if (!info || !info->hasSpecialBuild)
        return QString();
    if (info->specialBuild.isEmpty())
        return NumbersOf(*info);
    return NumbersOf(*info) + QStringLiteral(" Build ") + info->specialBuild;
}

QString GetAboutVersionString(const QString& exePath)
{
    const std::optional<FileVersionInfo> info = ReadFileVersionInfo(exePath);
    if (!info || !info->hasSpecialBuild)
        return QString();
    return NumbersOf(*info) + QStringLiteral(" Build") + info->specialBuild;
}

bool HasMinSwitch(const QString& commandLine)
{
    // Single blanks separate the tokens, so two blanks make an empty token; that
    // is harmless because an empty token is never four characters long.
    const QStringList tokens = commandLine.toLower().split(QLatin1Char(' '));
    for (const QString& token : tokens) {
        if (token.size() == 4 && token.mid(1) == QLatin1String("min"))
            return true;
    }
    return false;
}

#include "app/FileOps.h"

#include "platform/VersionResource.h"

#include <QFile>
#include <QLocale>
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

uint16_t UiLanguageId(const QLocale& locale)
{
    struct Known {
        QLocale::Language language;
        QLocale::Territory territory;
        uint16_t id;
    };
    // The first row of each language is also the answer for its other territories,
    // so a language library named after the main variant is still found.
    static const Known kKnown[] = {
        { QLocale::English, QLocale::UnitedStates, 0x0409 },
        { QLocale::English, QLocale::UnitedKingdom, 0x0809 },
        { QLocale::German, QLocale::Germany, 0x0407 },
        { QLocale::French, QLocale::France, 0x040c },
        { QLocale::Japanese, QLocale::Japan, 0x0411 },
        { QLocale::Chinese, QLocale::China, 0x0804 },
        { QLocale::Chinese, QLocale::Taiwan, 0x0404 },
        { QLocale::Korean, QLocale::SouthKorea, 0x0412 },
        { QLocale::Spanish, QLocale::Spain, 0x0c0a },
        { QLocale::Italian, QLocale::Italy, 0x0410 },
        { QLocale::Russian, QLocale::Russia, 0x0419 },
        { QLocale::Dutch, QLocale::Netherlands, 0x0413 },
        { QLocale::Portuguese, QLocale::Brazil, 0x0416 },
    };
    for (const Known& known : kKnown) {
        if (known.language == locale.language() && known.territory == locale.territory())
            return known.id;
    }
    // Traditional script outside Taiwan (Hong Kong, Macau) reads the Taiwan library
    // better than the simplified one.
    if (locale.language() == QLocale::Chinese && locale.script() == QLocale::TraditionalChineseScript)
        return 0x0404;
    for (const Known& known : kKnown) {
        if (known.language == locale.language())
            return known.id;
    }
    return 1033;
}


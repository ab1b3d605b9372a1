/*
 * Decides whether the desktop can show MHTML help, and which help file to open. XdgDirs gathers
 * the config and data folders from the environment. DesktopHasHandler first looks in the
 * mimeapps.list files of those folders for an installed desktop id named for a wanted type. It
 * then scans the installed desktop entries for one that declares such a type. ChooseHelpFile turns
 * the answer into a path.
 */
#include "app/HelpFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace {

QStringList PathList(const char* variable, const QString& fallback)
{
    QStringList dirs;
    const QString value = qEnvironmentVariable(variable);
    // The fallback is used only when the variable is unset or empty; empty items between colons
    // are dropped.
    for (const QString& dir :
        (value.isEmpty() ? fallback : value).split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        // Relative entries are invalid and ignored.
        if (QDir::isAbsolutePath(dir))
            dirs << QDir::cleanPath(dir);
    }
    return dirs;
}

QString HomeDir(const char* variable, const QString& underHome)
{
    const QString value = qEnvironmentVariable(variable);
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    return QDir::cleanPath(QDir::homePath() + QLatin1Char('/') + underHome);
}

QString ReadCapped(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    // At most kMaxDesktopEntryBytes are read. A file that cannot be opened yields an empty text,
    // which callers skip or find no keys in.
    return QString::fromUtf8(file.read(kMaxDesktopEntryBytes));
}

// The value of key in group of a desktop-entry-style text, or a null string.
QString GroupValue(const QString& text, const QString& group, const QString& key)
{
    bool inGroup = false;
    for (QString line : text.split(QLatin1Char('\n'))) {
        line = line.trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            // Each header sets the group anew, so only the first matching key inside the named
            // group is returned; a key of the same name in another group is ignored.
            inGroup = line == QLatin1Char('[') + group + QLatin1Char(']');
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (inGroup && equals > 0 && line.left(equals).trimmed() == key)
            return line.mid(equals + 1).trimmed();
    }
    return QString();
}

bool ListsOneOf(const QString& list, const QStringList& wanted)
{
    for (const QString& item : list.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        // Items of the semicolon list are trimmed and compared without regard to case.
        if (wanted.contains(item.trimmed(), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

// Whether desktop id ("vendor-app.desktop") exists in one of the applications folders.
bool DesktopIdInstalled(const QString& id, const XdgDirs& dirs)
{
    // Ids containing ".." or starting with '/' are refused, so the candidate paths stay inside
    // each applications folder.
    if (id.contains(QLatin1String("..")) || id.startsWith(QLatin1Char('/')))
        return false;
    QStringList candidates { id };
    // "vendor-app.desktop" may live as "vendor/app.desktop".
    QString nested = id;
    // Each pass turns the leftmost remaining dash into '/': "a-b-c.desktop" adds "a/b-c.desktop"
    // and then "a/b/c.desktop".
    for (qsizetype dash = nested.indexOf(QLatin1Char('-')); dash >= 0;
         dash = nested.indexOf(QLatin1Char('-'))) {
        nested[dash] = QLatin1Char('/');
        candidates << nested;
    }
    for (const QString& dir : dirs.dataDirs) {
        for (const QString& candidate : candidates) {
            if (QFileInfo(dir + QStringLiteral("/applications/") + candidate).isFile())
                return true;
        }
    }
    return false;
}

} // namespace

XdgDirs XdgDirs::FromEnvironment()
{
    XdgDirs dirs;
    dirs.configDirs << HomeDir("XDG_CONFIG_HOME", QStringLiteral(".config"))
                    << PathList("XDG_CONFIG_DIRS", QStringLiteral("/etc/xdg"));
    dirs.dataDirs << HomeDir("XDG_DATA_HOME", QStringLiteral(".local/share"))
                  << PathList("XDG_DATA_DIRS", QStringLiteral("/usr/local/share:/usr/share"));
    return dirs;
}

QStringList MhtmlMimeTypes()
{
    return { QStringLiteral("application/x-mimearchive"), QStringLiteral("multipart/related") };
}

bool DesktopHasHandler(const QStringList& mimeTypes, const XdgDirs& dirs)
{
    // Associations the user or the system made by hand.
    QStringList lists;
    for (const QString& dir : dirs.configDirs)
        lists << dir + QStringLiteral("/mimeapps.list");
    for (const QString& dir : dirs.dataDirs)
        lists << dir + QStringLiteral("/applications/mimeapps.list");
    for (const QString& list : std::as_const(lists)) {
        const QString text = ReadCapped(list);
        if (text.isEmpty())
            continue;
        for (const QString& group :
            { QStringLiteral("Default Applications"), QStringLiteral("Added Associations") }) {
            for (const QString& type : mimeTypes) {
                // A type absent from the group gives a null string, which splits into no ids.
                for (const QString& id :
                    GroupValue(text, group, type).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
                    if (DesktopIdInstalled(id.trimmed(), dirs))
                        return true;
                }
            }
        }
    }
    // What the installed programs say of themselves.
    int read = 0;
    for (const QString& dir : dirs.dataDirs) {
        QDirIterator it(dir + QStringLiteral("/applications"), { QStringLiteral("*.desktop") }, QDir::Files,
            QDirIterator::Subdirectories);
        while (it.hasNext() && read < kMaxDesktopEntries) {
            ++read;
            const QString text = ReadCapped(it.next());
            if (ListsOneOf(
                    GroupValue(text, QStringLiteral("Desktop Entry"), QStringLiteral("MimeType")), mimeTypes)
                && GroupValue(text, QStringLiteral("Desktop Entry"), QStringLiteral("Hidden"))
                    != QLatin1String("true"))
                return true;
        }
    }
    return false;
}

QString ChooseHelpFile(const QString& mhtPath, bool mhtmlShown)
{
    if (mhtmlShown)
        return mhtPath;
    QString html = mhtPath;
    const qsizetype dot = html.lastIndexOf(QLatin1Char('.'));
    const qsizetype slash = html.lastIndexOf(QLatin1Char('/'));
    // Only a dot inside the last path part, and not its first character, starts an extension:
    // "a/b.mht" gives "a/b.html", while "a/.mht" and "a.d/b" just get ".html" appended.
    if (dot > slash + 1)
        html.truncate(dot);
    html += QStringLiteral(".html");
    // Without that HTML page the MHTML file is returned, even when nothing may show it.
    return QFileInfo(html).isFile() ? html : mhtPath;
}

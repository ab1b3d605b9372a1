/*
 * Reads, writes and removes the user's XDG autostart desktop entry. IsEnabled parses the entry's
 * "[Desktop Entry]" group. Enable builds the text with EntryText, whose Exec line quotes the
 * program through QuoteExecArgument, and replaces the file whole. StarterFor picks the path that
 * goes into that line.
 */
#include "app/Autostart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

QString ConfigHome()
{
    const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
    // An empty or relative XDG_CONFIG_HOME is ignored in favour of $HOME/.config.
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg))
        return QDir::cleanPath(xdg);
    return QDir::cleanPath(QDir::homePath() + QStringLiteral("/.config"));
}

// The value of key in the "[Desktop Entry]" group of text, or a null string.
QString DesktopEntryValue(const QString& text, const QString& key)
{
    bool inMainGroup = false;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (QString line : lines) {
        line = line.trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            // Every group header resets the flag, so keys of later groups are not taken. The first
            // matching key of the main group wins, and a line that starts with '=' is skipped
            // because equals must be above 0.
            inMainGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inMainGroup)
            continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals > 0 && line.left(equals).trimmed() == key)
            return line.mid(equals + 1).trimmed();
    }
    return QString();
}

} // namespace

AutostartEntry::AutostartEntry()
    : m_path(ConfigHome() + QStringLiteral("/autostart/tarn.desktop"))
{
}

AutostartEntry::AutostartEntry(const QString& path)
    : m_path(path)
{
}

bool AutostartEntry::IsEnabled() const
{
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // A file longer than kMaxEntryBytes is cut there; keys past the cut count as absent.
    const QString text = QString::fromUtf8(file.read(kMaxEntryBytes));
    if (DesktopEntryValue(text, QStringLiteral("Hidden")).compare(QLatin1String("true"), Qt::CaseInsensitive)
        == 0)
        return false;
    // A missing key gives a null string, which matches neither "true" nor "false", so an entry
    // with neither key counts as enabled.
    return DesktopEntryValue(text, QStringLiteral("X-GNOME-Autostart-enabled"))
               .compare(QLatin1String("false"), Qt::CaseInsensitive)
        != 0;
}

bool AutostartEntry::Enable(const QString& program)
{
    const QString dir = QFileInfo(m_path).absolutePath();
    if (!QDir().mkpath(dir))
        return false;
    // Written aside and renamed: a session that reads the folder meanwhile sees the
    // old entry or the new one, never half of one.
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(EntryText(program).toUtf8());
    if (!file.commit())
        return false;
    // Set after the commit, on the final file: the owner may read and write it, and everyone else
    // may read it.
    QFile::setPermissions(m_path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    return true;
}

bool AutostartEntry::Disable()
{
    // exists() does not report a dangling symbolic link, but the link is still removed; only a
    // truly absent path counts as already gone.
    if (!QFileInfo::exists(m_path) && !QFileInfo(m_path).isSymLink())
        return true;
    return QFile::remove(m_path);
}

QString AutostartEntry::QuoteExecArgument(const QString& argument)
{
    // "%" introduces a field code in any argument, quoted or not.
    QString escaped = argument;
    escaped.replace(QLatin1Char('%'), QStringLiteral("%%"));
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    // An empty argument must be quoted, which gives "".
    bool needsQuotes = escaped.isEmpty();
    for (const QChar c : escaped)
        needsQuotes = needsQuotes || reserved.contains(c);
    if (!needsQuotes)
        return escaped;
    QString quoted;
    for (const QChar c : escaped) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    // The Exec value is itself a string value, whose own escapes come on top.
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString AutostartEntry::EntryText(const QString& program)
{
    // Line feeds in a path would break the entry's lines apart.
    QString exec = QuoteExecArgument(program);
    // A line feed is a reserved character, so the argument is already quoted; here it becomes the
    // two characters \n.
    exec.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Tarn\n"
                          "Comment=Starts Tarn hidden in the notification area\n"
                          "Exec=%1 /min\n"
                          "Icon=tarn\n"
                          "Terminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(exec);
}

QString AutostartEntry::StarterFor(const QString& programFile)
{
    const QFileInfo program(programFile);
    const QString starter
        = QDir::cleanPath(program.absolutePath() + QStringLiteral("/../../bin/") + program.fileName());
    const QString target = program.canonicalFilePath();
    if (!target.isEmpty() && QFileInfo(starter).canonicalFilePath() == target)
        return starter;
    return programFile;
}

/*
 * Derives every program path from one directory, which the constructor stores with a trailing '/',
 * so each accessor just appends a folder or file name; the help folder is built once and then
 * cached.
 */
#include "app/AppPaths.h"

#include <QCoreApplication>
#include <QDir>

namespace {

// Adds one '/' only when it is missing; an empty text becomes "/".
QString WithSeparator(QString dir)
{
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    return dir;
}

// Strips every trailing '/' but never shortens the text to nothing: "a//" gives "a", and "/" stays
// "/".
QString WithoutTrailingSeparators(QString dir)
{
    while (dir.size() > 1 && dir.endsWith(QLatin1Char('/')))
        dir.chop(1);
    return dir;
}

} // namespace

AppPaths::AppPaths(const QString& programDir)
    : m_programDir(WithSeparator(programDir))
{
}

AppPaths AppPaths::ForRunningProgram()
{
    return AppPaths(QCoreApplication::applicationDirPath());
}

QString AppPaths::ConfigDir() const
{
    return m_programDir + QStringLiteral("Config");
}

QString AppPaths::MainIniPath() const
{
    return WithSeparator(ConfigDir()) + QStringLiteral("main.ini");
}

QString AppPaths::LogPath() const
{
    return WithoutTrailingSeparators(ConfigDir()) + QStringLiteral("/SystemLog.xml");
}

QString AppPaths::LogRewritePath() const
{
    return WithoutTrailingSeparators(ConfigDir()) + QStringLiteral("/~SystemLog.xml");
}

QString AppPaths::LangDir() const
{
    return m_programDir + QStringLiteral("Lang");
}

QString AppPaths::CompanionPath() const
{
    return m_programDir + QStringLiteral("TarnIEMenuExt");
}

QString AppPaths::GetHelpDir() const
{
    // m_programDir is never empty, so the cached value is never empty either and is built on the
    // first call only.
    if (m_helpDir.isEmpty())
        m_helpDir = m_programDir + QStringLiteral("Help");
    return m_helpDir;
}

/*
 * Picks the system log's folder: the program's Config folder when this process can write it, else
 * a per-key folder under the XDG state directory, created on demand.
 */
#include "app/LogLocation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

bool DirectoryWritable(const QString& dir)
{
    // A missing path, or one that names a file, is not writable here.
    if (!QFileInfo(dir).isDir())
        return false;
    // access() rather than the mode bits: it knows the process's user, its groups,
    // ACLs and read-only mounts.
    return ::access(QFile::encodeName(dir).constData(), W_OK | X_OK) == 0;
}

QString StateHome()
{
    const QString xdg = qEnvironmentVariable("XDG_STATE_HOME");
    // A relative value is invalid and must be ignored.
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg))
        return QDir::cleanPath(xdg);
    return QDir::cleanPath(QDir::homePath() + QStringLiteral("/.local/state"));
}

QString StateDirFor(const QString& regRootPath)
{
    // Example: "../x" becomes ".._x", an empty key becomes "NOBRAND", and ".." itself becomes "_".
    QString name = regRootPath.isEmpty() ? QStringLiteral("NOBRAND") : regRootPath;
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    name.replace(QLatin1Char('\\'), QLatin1Char('_'));
    name.remove(QChar(0));
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        name = QStringLiteral("_");
    return StateHome() + QLatin1Char('/') + name;
}

LogLocation ChooseLogLocation(
    const AppPaths& paths, const QString& regRootPath, const std::function<bool(const QString&)>& writable)
{
    LogLocation location;
    // Only the Config folder is tested; the state folder is used whether or not it turns out to be
    // writable.
    if (writable(paths.ConfigDir())) {
        location.logPath = paths.LogPath();
        location.rewritePath = paths.LogRewritePath();
        return location;
    }
    const QString dir = StateDirFor(regRootPath);
    // Permissions are set only on a folder this call created. An existing folder is left as it is,
    // and a failed mkpath still returns the paths.
    if (!QFileInfo(dir).isDir() && QDir().mkpath(dir))
        QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    location.logPath = dir + QStringLiteral("/SystemLog.xml");
    location.rewritePath = dir + QStringLiteral("/~SystemLog.xml");
    location.inStateDir = true;
    return location;
}

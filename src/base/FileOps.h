#pragma once
// Small operations shared by several parts of the program: URL and file tests,
// version strings and the "min" start switch.
#include <QString>

// True when the text starts with "http://" or "ftp://" in any letter case. On a
// match only the scheme is lower-cased; host and path keep their case. Without a
// match the text is left alone.
bool IsHttpOrFtpUrl(QString& url);

// False only when the file or a directory on its path is not there (ENOENT,
// ENOTDIR). Any other failure, such as a directory we may not search, counts as
// existing: the caller will find out when it opens the file.
bool FileExists(const QString& path);

// FileExists holds and the text from the last full stop on is ".torrent" in any
// letter case.
bool IsTorrentFile(const QString& path);

// "major.minor.build.revision Build <special>" from the version data embedded in
// the file at path; without the special-build text "major.minor.build.revision";
// "" when the file has no version data or no special-build entry.
QString GetFileVersionString(const QString& path);

// The About box form: "major.minor.build.revisionBuild<special>" without a blank
// before the build text, or "" when there is no special-build entry.
QString GetAboutVersionString(const QString& exePath);

// The start switch "min": some blank-separated token of the lower-cased command
// line is exactly four characters long and ends in "min" ("/min", "-min").
bool HasMinSwitch(const QString& commandLine);

// The language library file name lives with the resource catalogue.
#include "resources/Resources.h"

#pragma once
// Where the system log is written.
//
// The log belongs in the "Config" folder beside the executable. An installed
// program's folder (under /usr) cannot be written by its users, though, and a
// log that can never be written is no log: when "Config" cannot be written, the
// log goes to the user's state directory instead,
// $XDG_STATE_HOME/<RegRootPath>/SystemLog.xml ($HOME/.local/state when
// XDG_STATE_HOME is unset or not absolute), next to where the profile keeps the
// same registry key. Format and rules stay those of CXMLLog.
#include "app/AppPaths.h"

#include <QString>
#include <functional>

struct LogLocation {
    QString logPath; // ".../SystemLog.xml"
    QString rewritePath; // ".../~SystemLog.xml"
    bool inStateDir = false; // the program's "Config" folder could not be written
};

// Whether this process may create and replace files in dir.
bool DirectoryWritable(const QString& dir);

// $XDG_STATE_HOME when it is an absolute path, else $HOME/.local/state.
QString StateHome();

// The folder below StateHome() for a registry key: one path component, so a
// key such as "../x" or "a/b" never leads out of the state directory.
QString StateDirFor(const QString& regRootPath);

// Chooses the log's folder at start-up. When the fallback is taken, its folder is
// created (readable by its owner only); a failure there is left to the log's own
// quiet failures. writable is the test of the "Config" folder.
LogLocation ChooseLogLocation(const AppPaths& paths, const QString& regRootPath,
    const std::function<bool(const QString&)>& writable = DirectoryWritable);

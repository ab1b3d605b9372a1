#pragma once
// The program's directories, all beside the executable.
#include <QString>

class AppPaths {
public:
    // programDir: the executable's directory, with a trailing separator.
    explicit AppPaths(const QString& programDir);
    // Paths beside the running executable.
    static AppPaths ForRunningProgram();

    QString ProgramDir() const { return m_programDir; }
    QString ConfigDir() const; // "Config"
    QString MainIniPath() const; // "Config/main.ini"
    QString LogPath() const; // "Config/SystemLog.xml"
    QString LogRewritePath() const; // "Config/~SystemLog.xml"
    QString LangDir() const; // "Lang"
    QString CompanionPath() const; // the companion program "TarnIEMenuExt"
    // "Help" without a trailing separator; computed on first use, then cached.
    QString GetHelpDir() const;

private:
    QString m_programDir;
    mutable QString m_helpDir;
};

#pragma once
// "Start Tarn when I log in": an XDG autostart entry that starts the program
// hidden in the tray ("/min"). The entry is the file "tarn.desktop" in
// $XDG_CONFIG_HOME/autostart ($HOME/.config/autostart when XDG_CONFIG_HOME is
// unset or not absolute); the desktop session reads that folder at login.
// Widget-free; the main window's check box only calls it.
#include <QString>

class AutostartEntry {
public:
    // The entry in the user's autostart folder.
    AutostartEntry();
    // An entry at an explicit path, for tests.
    explicit AutostartEntry(const QString& path);

    QString Path() const { return m_path; }

    // Whether the session will start the program: the entry exists and is neither
    // hidden ("Hidden=true") nor switched off by the desktop's own autostart
    // settings ("X-GNOME-Autostart-enabled=false").
    bool IsEnabled() const;
    // Writes the entry (replacing it whole) for program, started with "/min".
    // False when it cannot be written.
    bool Enable(const QString& program);
    // Removes the entry; true when it is gone.
    bool Disable();

    // The entry's text for program.
    static QString EntryText(const QString& program);
    // One argument of an Exec line, quoted where the desktop entry rules ask for it.
    static QString QuoteExecArgument(const QString& argument);
    // The path to start the program by: the installation's starter "bin/tarn" when
    // it leads to programFile (the executable in "lib/tarn"), else programFile.
    static QString StarterFor(const QString& programFile);

    // The most of an existing entry that is read; the rest is ignored.
    static constexpr qint64 kMaxEntryBytes = 64 * 1024;

private:
    QString m_path;
};

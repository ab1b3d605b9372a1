#pragma once
// Read-only access to "main.ini", the start-up settings in the configuration
// directory. The program never writes this file; the installer (or the user)
// owns it.
#include <QByteArray>
#include <QString>

class IniFile {
public:
    // Loads the file once (its first kMaxFileBytes); a missing or unreadable file
    // behaves as an empty one.
    explicit IniFile(const QString& path);
    // The same reader over a file's bytes.
    static IniFile FromBytes(const QByteArray& bytes);

    // The value of key in section, or defaultValue when the file, the section or
    // the key is missing. Section and key names match in any letter case; blanks
    // around names and values are ignored, and one pair of matching quotes around
    // a value is removed. Like the private-profile reader with its 260-character
    // buffer, the answer is cut to 259 characters.
    QString GetString(const QString& section, const QString& key, const QString& defaultValue) const;

    static constexpr int kMaxValueLength = 259;
    // The file holds a handful of short lines; of a longer one only this much is
    // read, so a damaged or hostile file cannot take the memory at start-up.
    static constexpr qint64 kMaxFileBytes = 64 * 1024;

private:
    IniFile() = default;
    void Load(const QByteArray& bytes);

    QString m_text;
};

// The settings the program takes from "main.ini", with their keys and defaults.
struct MainIni {
    QString regRootPath; // "Main"/"RegRootPath": first key of the per-user profile ("NOBRAND" when empty)
    QString langFile; // "Main"/"LangFile": language library file name, "" to choose by UI language
    QString broadcastAddress; // "Main"/"BroadcastAddress": where the LAN search is sent

    static MainIni Read(const QString& path);
    static MainIni Read(const IniFile& ini);
};

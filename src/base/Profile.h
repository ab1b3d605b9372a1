#pragma once
// The per-user profile: integers, strings and byte blocks kept by section and
// entry. Sections may be nested with a backslash ("NASView\0", "JobView\RunJobs").
// Lives in a settings file under the organisation given by "RegRootPath" of
// main.ini and the application name "Tarn":
// $XDG_CONFIG_HOME/<RegRootPath>/Tarn.conf. The file holds stored passwords, so
// it is kept readable by its owner only.
//
// Every value keeps its type on disk, the way a registry value does: a 32-bit
// integer stays an integer, a string a string, a byte block a byte block, also
// when another process reads the file. The file is text (UTF-8):
//
//   [NASView]
//   "AddedNASCount"=dword:00000002
//
//   [NASView/0]
//   "SvrName"="Attic \"north\""
//   "Password"=hex:70,1f,c3
//
// Lines that cannot be read are skipped (and dropped at the next write).
//
// Every write replaces the whole file: the new text goes to a new file, which is
// flushed to the disk and renamed over the old one, so a crash at any moment
// leaves the old file or the new one, never a mix or a torn file. A batch groups
// several writes into one such replacement.
//
// Several processes share the file (a second start of the program hands a
// torrent file to the running one through it), and each one's change to a value
// must leave every other value as the others last wrote it. So a write is made
// under a lock that all of them take (ProfileLock), on the file as it is on disk
// at that moment, read afresh, never on a copy held from earlier; and a read
// reads the file again whenever another process has written it since.
//
// Used on the GUI thread only (the second-instance hand-off runs in its own
// process and meets the first instance through the file).
#include <QByteArray>
#include <QMap>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <memory>

class ProfileLock;
struct stat;

class Profile {
public:
    // The profile of registry key regRootPath ("NOBRAND" by default, also when
    // empty) in the user's configuration directory.
    explicit Profile(const QString& regRootPath);
    // A profile kept in an explicit file, for tests and tools. The file is kept
    // in the typed format; format must be StoreFormat().
    Profile(const QString& filePath, QSettings::Format format);
    ~Profile();
    Profile(const Profile&) = delete;
    Profile& operator=(const Profile&) = delete;

    // The default when the entry is missing or holds no integer.
    int GetProfileInt(const QString& section, const QString& entry, int defaultValue) const;
    bool WriteProfileInt(const QString& section, const QString& entry, int value);

    // The default when the entry is missing or holds no string.
    QString GetProfileString(
        const QString& section, const QString& entry, const QString& defaultValue = QString()) const;
    bool WriteProfileString(const QString& section, const QString& entry, const QString& value);

    // False (and data emptied) when the entry is missing or holds no byte block.
    bool GetProfileBinary(const QString& section, const QString& entry, QByteArray& data) const;
    bool WriteProfileBinary(const QString& section, const QString& entry, const QByteArray& data);

    // Removes one value; false when it was not there or the store cannot be written.
    bool DeleteValue(const QString& section, const QString& entry);
    bool HasValue(const QString& section, const QString& entry) const;

    // The names of the sections directly below section that hold values.
    QStringList SubSections(const QString& section) const;

    // The type of the stored value, None when there is none.
    enum class Kind { None, Int, String, Binary };
    Kind ValueKind(const QString& section, const QString& entry) const;

    // Writes made between BeginBatch and the matching EndBatch reach the file
    // together, in one replacement of it: a reader (another process, or the
    // program after a crash) sees all of them or none. Batches nest; the
    // outermost EndBatch writes and tells whether that worked (when it did not,
    // the file keeps what it had and the batch's changes are dropped). Reads
    // inside a batch see its changes.
    void BeginBatch();
    bool EndBatch();

    // Reads between BeginReading and the matching EndReading see the file as it
    // was at the first of them, or as a write of this profile made meanwhile left
    // it: the file is looked at once rather than once per value, and values that
    // belong together (the sections of a list) come from one and the same version
    // of it. Reading scopes nest.
    void BeginReading() const;
    void EndReading() const;

    // Where the values live (a file path on this platform).
    QString FileName() const;

    // Of a longer file only this much is read (see Profile.cpp).
    static constexpr qint64 kMaxFileBytes = qint64(8) << 20;

    static const QString kApplicationName; // "Tarn"
    static const QString kDefaultRegRootPath; // "NOBRAND"

    // The typed file format, registered with QSettings on first use (extension "conf").
    static QSettings::Format StoreFormat();
    // The two halves of that format. Keys are QSettings keys ("NASView/0/SockPort");
    // values are int, QString or QByteArray. Parsing never fails: lines that
    // cannot be read are left out.
    static QSettings::SettingsMap ParseStoreText(const QByteArray& text);
    static QByteArray FormatStoreText(const QSettings::SettingsMap& values);

private:
    // What the file was like when it was last read; when anything of it differs
    // now, another process has written it since.
    struct FileState {
        bool exists = false;
        quint64 device = 0;
        quint64 inode = 0;
        qint64 size = 0;
        qint64 modifiedNs = 0;
        qint64 changedNs = 0;
        quint64 writeCount = 0;
        bool Same(const FileState& other) const;
    };
    enum class Load { Missing, Read, Failed };
    static FileState StateOf(const struct stat& st);
    static FileState StateAtPath(const QString& path);

    QString KeyOf(const QString& section, const QString& entry) const;
    QVariant Read(const QString& section, const QString& entry) const;
    void Refresh() const;
    Load LoadFile(QSettings::SettingsMap& values, FileState& state) const;
    // Sets the value of key, or removes it when value is invalid.
    bool Write(const QString& key, const QVariant& value);
    // Applies changes (an invalid value removes) to the file as it is on disk
    // now; with mustExist the one key changed must be there already.
    bool Commit(const QMap<QString, QVariant>& changes, bool mustExist);
    bool MakePrivateFolder() const;

    QString m_filePath;
    std::unique_ptr<ProfileLock> m_lock;
    // The file's values as last read or written, and what the file was like then.
    mutable QSettings::SettingsMap m_values;
    mutable FileState m_state;
    mutable bool m_loaded = false;
    // The open batch's changes, by key; an invalid value removes the key.
    QMap<QString, QVariant> m_batch;
    int m_batchDepth = 0;
    // Open reading scopes, and whether the file has been looked at in them.
    mutable int m_readingDepth = 0;
    mutable bool m_readingFresh = false;
};

// A reading scope for the length of a C++ scope.
class ProfileReading {
public:
    explicit ProfileReading(const Profile& profile)
        : m_profile(profile)
    {
        m_profile.BeginReading();
    }
    ~ProfileReading() { m_profile.EndReading(); }
    ProfileReading(const ProfileReading&) = delete;
    ProfileReading& operator=(const ProfileReading&) = delete;

private:
    const Profile& m_profile;
};

// A batch for the length of a scope.
class ProfileBatch {
public:
    explicit ProfileBatch(Profile& profile)
        : m_profile(profile)
    {
        m_profile.BeginBatch();
    }
    ~ProfileBatch()
    {
        if (!m_ended)
            m_profile.EndBatch();
    }
    ProfileBatch(const ProfileBatch&) = delete;
    ProfileBatch& operator=(const ProfileBatch&) = delete;
    // Ends the batch now; the result of EndBatch.
    bool Commit()
    {
        m_ended = true;
        return m_profile.EndBatch();
    }

private:
    Profile& m_profile;
    bool m_ended = false;
};

#include "base/Profile.h"

#include "base/ProfileLock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringView>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

const QString Profile::kApplicationName = QStringLiteral("Tarn");
const QString Profile::kDefaultRegRootPath = QStringLiteral("NOBRAND");

namespace {

// The companion file of the lock all processes take around the profile.
const QLatin1String kGuardSuffix(".guard");
// How long a read waits for a writer before it reads without the lock.
constexpr int kReadWaitMs = 500;

// The profile holds a few hundred bytes per server and a handful of window
// settings; a file far beyond that is not ours, and only its beginning is read
// rather than letting it take the memory.
constexpr qint64 kMaxStoreBytes = Profile::kMaxFileBytes;

const QLatin1String kDwordPrefix("dword:");
const QLatin1String kHexPrefix("hex:");

// ---- The typed text form ------------------------------------------------------
//
// Names, section names and string values are written between double quotes (the
// section name between brackets) with backslash escapes, so that any UTF-16 text
// survives the trip through a UTF-8 file: quote, backslash, line breaks and tab
// get short escapes; other control characters and unpaired surrogates (which
// UTF-8 cannot carry) are written as \uXXXX.

void AppendEscaped(QString& out, QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        switch (c.unicode()) {
        case u'\\':
            out += QLatin1String("\\\\");
            continue;
        case u'"':
            out += QLatin1String("\\\"");
            continue;
        case u'\n':
            out += QLatin1String("\\n");
            continue;
        case u'\r':
            out += QLatin1String("\\r");
            continue;
        case u'\t':
            out += QLatin1String("\\t");
            continue;
        default:
            break;
        }
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            out += c;
            out += text[++i];
        } else if (c.unicode() < 0x20 || c.unicode() == 0x7f || c.isSurrogate()) {
            out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        } else {
            out += c;
        }
    }
}

int HexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// Reads escaped text from pos up to the unescaped terminator (consumed), or up
// to the end of the line when the terminator is null. False on a bad escape or a
// missing terminator.
bool ReadEscaped(QStringView line, qsizetype& pos, QChar terminator, QString& out)
{
    out.clear();
    while (pos < line.size()) {
        const QChar c = line[pos++];
        if (!terminator.isNull() && c == terminator)
            return true;
        if (c != QLatin1Char('\\')) {
            out += c;
            continue;
        }
        if (pos >= line.size())
            return false;
        const QChar e = line[pos++];
        switch (e.unicode()) {
        case u'\\':
        case u'"':
            out += e;
            break;
        case u'n':
            out += QLatin1Char('\n');
            break;
        case u'r':
            out += QLatin1Char('\r');
            break;
        case u't':
            out += QLatin1Char('\t');
            break;
        case u'u': {
            if (pos + 4 > line.size())
                return false;
            char16_t unit = 0;
            for (int k = 0; k < 4; ++k) {
                const int digit = HexDigit(line[pos++]);
                if (digit < 0)
                    return false;
                unit = static_cast<char16_t>(unit * 16 + digit);
            }
            out += QChar(unit);
            break;
        }
        default:
            return false;
        }
    }
    return terminator.isNull();
}

// "NASView//0/" and "NASView/0" are the same group to QSettings; keep the
// form it looks keys up by.
QString NormalizedGroup(const QString& group)
{
    return group.split(QLatin1Char('/'), Qt::SkipEmptyParts).join(QLatin1Char('/'));
}

bool ParseDword(QStringView digits, QVariant& value)
{
    if (digits.isEmpty() || digits.size() > 8)
        return false;
    quint32 number = 0;
    for (const QChar c : digits) {
        const int digit = HexDigit(c);
        if (digit < 0)
            return false;
        number = number * 16 + static_cast<quint32>(digit);
    }
    // Registry integers are 32 bits; ffffffff is -1.
    const int signedNumber
        = number > 0x7fffffffu ? -static_cast<int>(0xffffffffu - number) - 1 : static_cast<int>(number);
    value = QVariant(signedNumber);
    return true;
}

bool ParseHexBytes(QStringView list, QVariant& value)
{
    QByteArray bytes;
    if (!list.trimmed().isEmpty()) {
        for (QStringView token : list.split(QLatin1Char(','))) {
            token = token.trimmed();
            if (token.isEmpty() || token.size() > 2)
                return false;
            int byte = 0;
            for (const QChar c : token) {
                const int digit = HexDigit(c);
                if (digit < 0)
                    return false;
                byte = byte * 16 + digit;
            }
            bytes.append(static_cast<char>(byte));
        }
    }
    value = QVariant(bytes);
    return true;
}

// One line "name"=value. False when the line is not of that form.
bool ParseValueLine(QStringView line, QString& name, QVariant& value)
{
    qsizetype pos = 1; // past the opening quote
    if (!ReadEscaped(line, pos, QLatin1Char('"'), name))
        return false;
    // A slash would make the name a group path.
    if (name.isEmpty() || name.contains(QLatin1Char('/')))
        return false;
    while (pos < line.size() && line[pos].isSpace())
        ++pos;
    if (pos >= line.size() || line[pos] != QLatin1Char('='))
        return false;
    ++pos;
    while (pos < line.size() && line[pos].isSpace())
        ++pos;
    const QStringView rest = line.mid(pos);
    if (rest.startsWith(QLatin1Char('"'))) {
        qsizetype end = pos + 1;
        QString text;
        if (!ReadEscaped(line, end, QLatin1Char('"'), text) || end != line.size())
            return false;
        value = QVariant(text);
        return true;
    }
    if (rest.startsWith(kDwordPrefix))
        return ParseDword(rest.mid(kDwordPrefix.size()), value);
    if (rest.startsWith(kHexPrefix))
        return ParseHexBytes(rest.mid(kHexPrefix.size()), value);
    return false;
}

QString ValueText(const QVariant& value, bool& writable)
{
    writable = true;
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
        return kDwordPrefix + QStringLiteral("%1").arg(value.toUInt(), 8, 16, QLatin1Char('0'));
    case QMetaType::QByteArray:
        return kHexPrefix + QString::fromLatin1(value.toByteArray().toHex(','));
    default:
        break;
    }
    // The profile writes only the three types above; anything else that has a
    // text form is kept as a string rather than lost.
    if (!value.isValid() || !value.canConvert<QString>()) {
        writable = false;
        return QString();
    }
    QString text(QLatin1Char('"'));
    AppendEscaped(text, value.toString());
    text += QLatin1Char('"');
    return text;
}

// The typed format for a QSettings opened on the profile file by a tool; the
// profile itself reads and writes the file without QSettings (see Commit).
bool ReadStore(QIODevice& device, QSettings::SettingsMap& map)
{
    // Never a failure: QSettings would then write back an empty map at the next
    // change and lose every good value along with the bad line.
    map = Profile::ParseStoreText(device.read(kMaxStoreBytes));
    return true;
}

bool WriteStore(QIODevice& device, const QSettings::SettingsMap& map)
{
    // The device is the new file that will be renamed over the profile. It
    // starts with the old file's permissions (or the umask's, when there was
    // none); before a byte of the values goes in, it is made the owner's alone.
    if (auto* file = qobject_cast<QFileDevice*>(&device); file && file->handle() >= 0) {
        if (::fchmod(file->handle(), S_IRUSR | S_IWUSR) != 0)
            return false;
    }
    const QByteArray text = Profile::FormatStoreText(map);
    return device.write(text) == text.size();
}

// Makes a rename inside dir durable: without it, a power cut soon after the
// write may bring back the old file even though the program went on.
void SyncDirectory(const QString& dir)
{
    const int fd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

Profile::Kind KindOf(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::UnknownType:
        return Profile::Kind::None;
    case QMetaType::Int:
    case QMetaType::UInt:
        return Profile::Kind::Int;
    case QMetaType::QByteArray:
        return Profile::Kind::Binary;
    default:
        return Profile::Kind::String;
    }
}

} // namespace

QSettings::SettingsMap Profile::ParseStoreText(const QByteArray& text)
{
    QSettings::SettingsMap map;
    QString all = QString::fromUtf8(text);
    if (all.startsWith(QChar(0xfeff)))
        all.remove(0, 1);
    QString group;
    // After a section line that cannot be read, its values are skipped rather
    // than filed under the section before it.
    bool inReadableSection = true;
    for (QStringView line : QStringView(all).split(QLatin1Char('\n'))) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            QString name;
            qsizetype pos = 0;
            const QStringView inner = line.endsWith(QLatin1Char(']')) && line.size() >= 2
                ? line.mid(1, line.size() - 2)
                : QStringView();
            inReadableSection = !inner.isNull() && ReadEscaped(inner, pos, QChar(), name);
            group = inReadableSection ? NormalizedGroup(name) : QString();
            continue;
        }
        if (!inReadableSection || !line.startsWith(QLatin1Char('"')))
            continue;
        QString name;
        QVariant value;
        if (ParseValueLine(line, name, value))
            map.insert(group.isEmpty() ? name : group + QLatin1Char('/') + name, value);
    }
    return map;
}

QByteArray Profile::FormatStoreText(const QSettings::SettingsMap& values)
{
    // QSettings keys sort "A/0/x" before "A/y", so a section's values are gathered
    // first to write each section once.
    QMap<QString, QList<std::pair<QString, QString>>> sections;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        bool writable = false;
        const QString value = ValueText(it.value(), writable);
        if (!writable)
            continue;
        const qsizetype slash = it.key().lastIndexOf(QLatin1Char('/'));
        const QString group = slash < 0 ? QString() : it.key().left(slash);
        sections[group].append({ it.key().mid(slash + 1), value });
    }
    QString text;
    for (auto it = sections.cbegin(); it != sections.cend(); ++it) {
        // Values outside any section (none in use) go first, before the first header.
        if (!it.key().isEmpty()) {
            if (!text.isEmpty())
                text += QLatin1Char('\n');
            text += QLatin1Char('[');
            AppendEscaped(text, it.key());
            text += QLatin1String("]\n");
        }
        for (const auto& [name, value] : it.value()) {
            text += QLatin1Char('"');
            AppendEscaped(text, name);
            text += QLatin1String("\"=");
            text += value;
            text += QLatin1Char('\n');
        }
    }
    // Escaping left no unpaired surrogate, so the UTF-8 form is exact.
    return text.toUtf8();
}

QSettings::Format Profile::StoreFormat()
{
    // Registered once per process; the static's initialisation is thread-safe.
    static const QSettings::Format format
        = QSettings::registerFormat(QStringLiteral("conf"), ReadStore, WriteStore, Qt::CaseSensitive);
    return format;
}

Profile::Profile(const QString& regRootPath)
{
    // An empty key is the default key.
    const QString key = regRootPath.isEmpty() ? kDefaultRegRootPath : regRootPath;
    QString configHome = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (configHome.isEmpty())
        configHome = QDir::homePath() + QStringLiteral("/.config");
    m_filePath
        = configHome + QLatin1Char('/') + key + QLatin1Char('/') + kApplicationName + QStringLiteral(".conf");
    m_lock = std::make_unique<ProfileLock>(m_filePath + kGuardSuffix);
}

Profile::Profile(const QString& filePath, QSettings::Format format)
    : m_filePath(QFileInfo(filePath).absoluteFilePath())
    , m_lock(std::make_unique<ProfileLock>(m_filePath + kGuardSuffix))
{
    // Only the typed file keeps every value's type, which the readers rely on.
    Q_ASSERT(format == StoreFormat());
    Q_UNUSED(format);
}

Profile::~Profile() = default;

QString Profile::FileName() const
{
    return m_filePath;
}

bool Profile::FileState::Same(const FileState& other) const
{
    return exists == other.exists && device == other.device && inode == other.inode && size == other.size
        && modifiedNs == other.modifiedNs && changedNs == other.changedNs && writeCount == other.writeCount;
}

QString Profile::KeyOf(const QString& section, const QString& entry) const
{
    QString group = section;
    group.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // "NASView//0/" + "x" and "NASView/0" + "x" are the same value.
    return NormalizedGroup(group + QLatin1Char('/') + entry);
}

Profile::FileState Profile::StateOf(const struct stat& st)
{
    FileState state;
    state.exists = true;
    state.device = static_cast<quint64>(st.st_dev);
    state.inode = static_cast<quint64>(st.st_ino);
    state.size = static_cast<qint64>(st.st_size);
    state.modifiedNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    state.changedNs = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return state;
}

Profile::FileState Profile::StateAtPath(const QString& path)
{
    struct stat st { };
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? StateOf(st) : FileState();
}

Profile::Load Profile::LoadFile(QSettings::SettingsMap& values, FileState& state) const
{
    values.clear();
    state = FileState();
    // Non-blocking open: a pipe in the file's place must not hang the program.
    const int fd = ::open(QFile::encodeName(m_filePath).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR ? Load::Missing : Load::Failed;
    struct stat st { };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return Load::Failed;
    }
    // The state of what is read, not of what the name may point to a moment later.
    state = StateOf(st);
    QByteArray text;
    text.resize(static_cast<qsizetype>(std::min<qint64>(st.st_size, kMaxStoreBytes)));
    qsizetype got = 0;
    bool ok = true;
    while (got < text.size()) {
        const ssize_t n = ::read(fd, text.data() + got, static_cast<size_t>(text.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0)
            break;
        got += n;
    }
    ::close(fd);
    if (!ok)
        return Load::Failed;
    text.truncate(got);
    values = ParseStoreText(text);
    return Load::Read;
}

void Profile::Refresh() const
{
    if (m_readingDepth > 0 && m_readingFresh)
        return;
    // Readers hold the lock together, so none of them reads between a writer's
    // count and its new file. Without the lock (nothing can be written here, or
    // a holder does not let go soon) the file is simply read again: it is always
    // a whole one, old or new.
    const bool locked = m_lock->Lock(ProfileLock::Mode::Shared, kReadWaitMs);
    FileState now;
    if (locked) {
        now = StateAtPath(m_filePath);
        now.writeCount = m_lock->WriteCount();
    }
    if (!locked || !m_loaded || !now.Same(m_state)) {
        FileState read;
        const Load load = LoadFile(m_values, read);
        read.writeCount = now.writeCount;
        m_state = read;
        // A file that could not be read is tried again at the next read.
        m_loaded = locked && load != Load::Failed;
    }
    m_lock->Unlock();
    m_readingFresh = m_readingDepth > 0;
}

void Profile::BeginReading() const
{
    if (m_readingDepth++ == 0)
        m_readingFresh = false;
}

void Profile::EndReading() const
{
    if (m_readingDepth > 0 && --m_readingDepth == 0)
        m_readingFresh = false;
}

QVariant Profile::Read(const QString& section, const QString& entry) const
{
    const QString key = KeyOf(section, entry);
    if (m_batchDepth > 0) {
        const auto change = m_batch.constFind(key);
        if (change != m_batch.constEnd())
            return change.value();
    }
    Refresh();
    return m_values.value(key);
}

bool Profile::MakePrivateFolder() const
{
    // The profile's own folder is private, so not even the temporary files of a
    // write can be opened by others while they are written.
    const QString folder = QFileInfo(m_filePath).absolutePath();
    if (!QFileInfo::exists(folder)) {
        QDir().mkpath(QFileInfo(folder).absolutePath());
        ::mkdir(QFile::encodeName(folder).constData(), 0700);
    }
    return QFileInfo(folder).isDir();
}

bool Profile::Commit(const QMap<QString, QVariant>& changes, bool mustExist)
{
    if (!MakePrivateFolder() || !m_lock->Lock(ProfileLock::Mode::Exclusive))
        return false;
    struct Unlock {
        ProfileLock& lock;
        ~Unlock() { lock.Unlock(); }
    } unlock { *m_lock };

    // The change goes onto what the others have written up to now, read afresh.
    QSettings::SettingsMap values;
    FileState state;
    const Load load = LoadFile(values, state);
    m_loaded = false;
    if (load == Load::Failed)
        return false; // rather than writing over values that could not be read
    state.writeCount = m_lock->WriteCount();
    m_values = values;
    m_state = state;
    m_loaded = true;
    if (mustExist && (changes.size() != 1 || !values.contains(changes.firstKey())))
        return false;
    for (auto it = changes.cbegin(); it != changes.cend(); ++it) {
        if (it.value().isValid())
            values.insert(it.key(), it.value());
        else
            values.remove(it.key());
    }

    // Counted first: a reader that comes after this sees a new count, whether
    // the file below was replaced or the write broke off halfway.
    m_loaded = false;
    if (!m_lock->CountWrite())
        return false;
    const QByteArray text = FormatStoreText(values);
    QSaveFile file(m_filePath);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // The new file starts with the old one's permissions (or the umask's); it is
    // made the owner's alone before a byte of the values goes in.
    if (::fchmod(file.handle(), S_IRUSR | S_IWUSR) != 0 || file.write(text) != text.size())
        return false;
    // commit() flushes the new file to the disk and renames it over the old one.
    if (!file.commit())
        return false;
    SyncDirectory(QFileInfo(m_filePath).absolutePath());
    m_values = values;
    m_state = StateAtPath(m_filePath);
    m_state.writeCount = m_lock->WriteCount();
    m_loaded = true;
    return true;
}

bool Profile::Write(const QString& key, const QVariant& value)
{
    if (m_batchDepth > 0) {
        m_batch.insert(key, value);
        return true;
    }
    return Commit({ { key, value } }, !value.isValid());
}

void Profile::BeginBatch()
{
    if (m_batchDepth++ > 0)
        return;
    m_batch.clear();
}

bool Profile::EndBatch()
{
    if (m_batchDepth <= 0)
        return false;
    if (--m_batchDepth > 0)
        return true;
    const QMap<QString, QVariant> changes = std::exchange(m_batch, {});
    return changes.isEmpty() || Commit(changes, false);
}

int Profile::GetProfileInt(const QString& section, const QString& entry, int defaultValue) const
{
    const QVariant value = Read(section, entry);
    return KindOf(value) == Kind::Int ? value.toInt() : defaultValue;
}

bool Profile::WriteProfileInt(const QString& section, const QString& entry, int value)
{
    return Write(KeyOf(section, entry), QVariant(value));
}

QString Profile::GetProfileString(
    const QString& section, const QString& entry, const QString& defaultValue) const
{
    const QVariant value = Read(section, entry);
    return KindOf(value) == Kind::String ? value.toString() : defaultValue;
}

bool Profile::WriteProfileString(const QString& section, const QString& entry, const QString& value)
{
    return Write(KeyOf(section, entry), QVariant(value));
}

bool Profile::GetProfileBinary(const QString& section, const QString& entry, QByteArray& data) const
{
    const QVariant value = Read(section, entry);
    if (KindOf(value) != Kind::Binary) {
        data.clear();
        return false;
    }
    data = value.toByteArray();
    return true;
}

bool Profile::WriteProfileBinary(const QString& section, const QString& entry, const QByteArray& data)
{
    return Write(KeyOf(section, entry), QVariant(data));
}

bool Profile::DeleteValue(const QString& section, const QString& entry)
{
    // Inside a batch the value must be there in what the batch sees; outside, in
    // the file as it is when the lock is held.
    if (m_batchDepth > 0 && !HasValue(section, entry))
        return false;
    return Write(KeyOf(section, entry), QVariant());
}

bool Profile::HasValue(const QString& section, const QString& entry) const
{
    return Read(section, entry).isValid();
}

Profile::Kind Profile::ValueKind(const QString& section, const QString& entry) const
{
    return KindOf(Read(section, entry));
}

QStringList Profile::SubSections(const QString& section) const
{
    Refresh();
    QSettings::SettingsMap values = m_values;
    for (auto it = m_batch.cbegin(); it != m_batch.cend(); ++it) {
        if (it.value().isValid())
            values.insert(it.key(), it.value());
        else
            values.remove(it.key());
    }
    QString group = section;
    group.replace(QLatin1Char('\\'), QLatin1Char('/'));
    group = NormalizedGroup(group);
    const QString prefix = group.isEmpty() ? QString() : group + QLatin1Char('/');
    QStringList names;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        if (!it.key().startsWith(prefix))
            continue;
        const qsizetype slash = it.key().indexOf(QLatin1Char('/'), prefix.size());
        if (slash < 0)
            continue;
        const QString name = it.key().mid(prefix.size(), slash - prefix.size());
        // Keys that share a beginning sort next to each other.
        if (names.isEmpty() || names.constLast() != name)
            names.append(name);
    }
    return names;
}

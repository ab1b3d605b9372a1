#include "base/Profile.h"

#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QStringView>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

const QString Profile::kApplicationName = QStringLiteral("Tarn");
const QString Profile::kDefaultRegRootPath = QStringLiteral("NOBRAND");

namespace {

constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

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

// QSettings hands the whole file to these two; both run with QSettings' own lock
// held, in whichever thread syncs (only the GUI thread uses the profile).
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

// Holds back the store's own write from the event loop while a batch is open;
// the batch's end writes everything at once.
class HoldUpdates : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::UpdateRequest)
            return true;
        return QObject::eventFilter(watched, event);
    }
};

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
    // Without an organisation the store would fall back to a name of its own and
    // refuse every write; an empty key is the default key.
    : m_regRootPath(regRootPath.isEmpty() ? kDefaultRegRootPath : regRootPath)
{
    Reopen();
}

Profile::Profile(const QString& filePath, QSettings::Format format)
    : m_filePath(filePath)
    , m_format(format)
{
    Reopen();
}

void Profile::Reopen()
{
    m_settings.reset();
    if (m_filePath.isEmpty()) {
        m_settings = std::make_unique<QSettings>(
            StoreFormat(), QSettings::UserScope, m_regRootPath, kApplicationName);
        // The profile is this user's file alone: no values from system-wide or
        // organisation-wide files show through.
        m_settings->setFallbacksEnabled(false);
    } else {
        m_settings = std::make_unique<QSettings>(m_filePath, m_format);
    }
}

void Profile::PrepareWrite()
{
    // A batch was prepared when it began.
    if (m_batchDepth > 0)
        return;
    // The store remembers its first error for good and would report it for
    // every later write; a write that failed must not fail the ones after it.
    if (m_settings->status() != QSettings::NoError)
        Reopen();
    CreatePrivateFile();
}

Profile::~Profile() = default;

QString Profile::FileName() const
{
    return m_settings->fileName();
}

QString Profile::KeyOf(const QString& section, const QString& entry) const
{
    QString group = section;
    group.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return group + QLatin1Char('/') + entry;
}

QVariant Profile::Read(const QString& section, const QString& entry) const
{
    // Another process (a second start handing over a torrent file) may have
    // written the file since we last looked; sync() reloads it when it changed.
    // Inside a batch it would also write the batch's first half: not then.
    if (m_batchDepth == 0)
        m_settings->sync();
    return m_settings->value(KeyOf(section, entry));
}

void Profile::CreatePrivateFile()
{
    // The store replaces its file through a temporary copy that inherits the
    // permissions of the file it replaces. Creating the file with 0600 before the
    // first write means the values are never readable by others, not even briefly.
    const QString path = m_settings->fileName();
    if (path.isEmpty() || QFileInfo::exists(path))
        return;
    // The profile's own folder is private too, so not even the store's
    // temporary files can be opened by others while they are written.
    const QString folder = QFileInfo(path).absolutePath();
    if (!QFileInfo::exists(folder)) {
        QDir().mkpath(QFileInfo(folder).absolutePath());
        ::mkdir(QFile::encodeName(folder).constData(), 0700);
    }
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
}

bool Profile::Commit()
{
    // A batch's writes wait for its end.
    if (m_batchDepth > 0)
        return true;
    // sync() writes the whole store to a new file, flushes it to the disk and
    // renames it over the old one (QSaveFile).
    m_settings->sync();
    const bool ok = m_settings->status() == QSettings::NoError;
    if (!ok)
        Reopen();
    // Whatever created the file, it ends up readable by its owner only.
    const QString path = m_settings->fileName();
    if (QFileInfo::exists(path))
        QFile::setPermissions(path, kOwnerOnly);
    if (ok)
        SyncDirectory(QFileInfo(path).absolutePath());
    return ok;
}

void Profile::BeginBatch()
{
    if (m_batchDepth > 0) {
        ++m_batchDepth;
        return;
    }
    PrepareWrite();
    // Whatever another process wrote meanwhile is merged now, not halfway.
    m_settings->sync();
    if (!m_holdUpdates)
        m_holdUpdates = std::make_unique<HoldUpdates>();
    m_settings->installEventFilter(m_holdUpdates.get());
    m_batchDepth = 1;
}

bool Profile::EndBatch()
{
    if (m_batchDepth <= 0)
        return false;
    if (--m_batchDepth > 0)
        return true;
    m_settings->removeEventFilter(m_holdUpdates.get());
    return Commit();
}

int Profile::GetProfileInt(const QString& section, const QString& entry, int defaultValue) const
{
    const QVariant value = Read(section, entry);
    return KindOf(value) == Kind::Int ? value.toInt() : defaultValue;
}

bool Profile::WriteProfileInt(const QString& section, const QString& entry, int value)
{
    PrepareWrite();
    m_settings->setValue(KeyOf(section, entry), value);
    return Commit();
}

QString Profile::GetProfileString(
    const QString& section, const QString& entry, const QString& defaultValue) const
{
    const QVariant value = Read(section, entry);
    return KindOf(value) == Kind::String ? value.toString() : defaultValue;
}

bool Profile::WriteProfileString(const QString& section, const QString& entry, const QString& value)
{
    PrepareWrite();
    m_settings->setValue(KeyOf(section, entry), value);
    return Commit();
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
    PrepareWrite();
    m_settings->setValue(KeyOf(section, entry), data);
    return Commit();
}

bool Profile::DeleteValue(const QString& section, const QString& entry)
{
    if (!HasValue(section, entry))
        return false;
    PrepareWrite();
    m_settings->remove(KeyOf(section, entry));
    return Commit();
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
    if (m_batchDepth == 0)
        m_settings->sync();
    QString group = section;
    group.replace(QLatin1Char('\\'), QLatin1Char('/'));
    m_settings->beginGroup(group);
    const QStringList names = m_settings->childGroups();
    m_settings->endGroup();
    return names;
}

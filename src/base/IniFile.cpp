/*
 * Reads a settings text once at construction, picking its encoding by byte-order mark, and answers
 * each lookup by scanning that stored text again line by line. GetString tracks whether the
 * current section header matches the wanted one, takes the first matching key, strips one pair of
 * matching quotes and shortens the result. MainIni::Read builds one reader over a path and pulls
 * three keys of the "Main" section with their defaults.
 */
#include "base/IniFile.h"

#include <QFile>
#include <QStringConverter>
#include <QStringDecoder>

IniFile::IniFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    // Only the first kMaxFileBytes are read, so a longer file is cut, possibly in the middle of a
    // line.
    const QByteArray bytes = file.read(kMaxFileBytes);
    // A byte-order mark picks UTF-16 or UTF-8; without one the file is read as UTF-8.
    const auto encoding = QStringConverter::encodingForData(bytes).value_or(QStringConverter::Utf8);
    QStringDecoder decoder(encoding);
    m_text = decoder(bytes);
    // If the decoded text still begins with U+FEFF, it is dropped so that a header on the first
    // line still starts with '['.
    if (m_text.startsWith(QChar(0xFEFF)))
        m_text.remove(0, 1);
}

namespace {

QString Unquote(const QString& value)
{
    // A lone quote character is returned as it is; 'abc' gives abc, while "abc' keeps both quotes.
    if (value.size() >= 2) {
        const QChar first = value.front();
        if ((first == QLatin1Char('"') || first == QLatin1Char('\'')) && value.back() == first)
            return value.mid(1, value.size() - 2);
    }
    return value;
}

} // namespace

QString IniFile::GetString(const QString& section, const QString& key, const QString& defaultValue) const
{
    const QString wantedSection = section.trimmed();
    const QString wantedKey = key.trimmed();
    bool inSection = false;
    bool sectionSeen = false;
    QString result = defaultValue;
    // Lines split on '\n' only; a trailing '\r' is removed by the trimming below.
    const QStringList lines = m_text.split(QLatin1Char('\n'));
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            // Only the first section of a name counts; a repeated header later in
            // the file is not searched.
            if (sectionSeen)
                break;
            const int close = line.indexOf(QLatin1Char(']'));
            // Without ']' the rest of the line is the name, so "[Main" matches; "[ Main ]x" has
            // close 6 and gives "Main".
            const QString name = line.mid(1, close < 0 ? -1 : close - 1).trimmed();
            inSection = name.compare(wantedSection, Qt::CaseInsensitive) == 0;
            // True only after the wanted section was entered, so the next header after it ends the
            // search.
            sectionSeen = inSection;
            continue;
        }
        if (!inSection)
            continue;
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        // The key is the text before the first '=', so a value may hold '=': "A = b=c" gives
        // "b=c".
        if (line.left(eq).trimmed().compare(wantedKey, Qt::CaseInsensitive) != 0)
            continue;
        result = Unquote(line.mid(eq + 1).trimmed());
        break;
    }
    // The cut applies to the default value as well.
    return result.left(kMaxValueLength);
}

MainIni MainIni::Read(const QString& path)
{
    const IniFile ini(path);
    const QString main = QStringLiteral("Main");
    MainIni values;
    values.regRootPath = ini.GetString(main, QStringLiteral("RegRootPath"), QStringLiteral("NOBRAND"));
    // "RegRootPath=" names no key at all; the profile then lives where it lives
    // without main.ini.
    if (values.regRootPath.isEmpty())
        values.regRootPath = QStringLiteral("NOBRAND");
    values.langFile = ini.GetString(main, QStringLiteral("LangFile"), QString());
    values.broadcastAddress
        = ini.GetString(main, QStringLiteral("BroadcastAddress"), QStringLiteral("255.255.255.255"));
    return values;
}

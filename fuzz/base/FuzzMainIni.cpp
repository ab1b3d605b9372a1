// Feeds arbitrary bytes as "main.ini" to its reader, asks for the program's own
// keys and for a section and key named by the file's own lines, and checks what
// the reader promises: answers of at most 259 characters on one line, and the
// defaults where a key is missing.
#include "FuzzTargets.h"

#include "base/IniFile.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace {

bool IsAnswer(const QString& value)
{
    return value.size() <= IniFile::kMaxValueLength && !value.contains(QLatin1Char('\n'));
}

} // namespace

int FuzzMainIni(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const IniFile ini = IniFile::FromBytes(bytes);

    const MainIni values = MainIni::Read(ini);
    FUZZ_CHECK(!values.regRootPath.isEmpty());
    FUZZ_CHECK(
        IsAnswer(values.regRootPath) && IsAnswer(values.langFile) && IsAnswer(values.broadcastAddress));

    // The file's first line names a section and its second a key (up to a '='):
    // lets the fuzzer reach sections and keys of its own choosing.
    const QList<QByteArray> lines = bytes.split('\n');
    const QString section
        = QString::fromUtf8(lines.value(0)).remove(QLatin1Char('[')).remove(QLatin1Char(']'));
    const QString key = QString::fromUtf8(lines.value(1).split('=').value(0));
    // No answer from the file holds a line feed.
    const QString fallback = QStringLiteral("\n");
    const QString value = ini.GetString(section, key, fallback);
    FUZZ_CHECK(value == fallback || IsAnswer(value));
    FUZZ_CHECK(ini.GetString(section, key, QString()) == (value == fallback ? QString() : value));
    return 0;
}

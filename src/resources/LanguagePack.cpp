#include "resources/LanguagePack.h"

#include <QStringDecoder>

namespace {

constexpr int kLargestId = 65535; // string ids are 16-bit

bool Fail(QString* error, int lineNumber, const char* what)
{
    if (error)
        *error = QStringLiteral("line %1: %2").arg(lineNumber).arg(QLatin1String(what));
    return false;
}

// Decimal digits only: no sign, no blanks, no hexadecimal, so that a stray
// character in the id column is reported instead of read as another id.
bool ParseId(QStringView text, int* id)
{
    if (text.isEmpty() || text.size() > 5)
        return false;
    int value = 0;
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return false;
        value = value * 10 + (c.unicode() - u'0');
    }
    if (value < 1 || value > kLargestId)
        return false;
    *id = value;
    return true;
}

bool Unescape(QStringView text, QString* out)
{
    out->clear();
    out->reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c != u'\\') {
            out->append(c);
            continue;
        }
        if (++i == text.size())
            return false;
        switch (text[i].unicode()) {
        case u'n':
            out->append(u'\n');
            break;
        case u't':
            out->append(u'\t');
            break;
        case u'\\':
            out->append(u'\\');
            break;
        default:
            return false;
        }
    }
    return true;
}

} // namespace

bool ParseLanguageStrings(const QByteArray& bytes, QHash<int, QString>* strings, QString* error)
{
    strings->clear();
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString content = decoder.decode(bytes);
    if (decoder.hasError())
        return Fail(error, 0, "not valid UTF-8");

    QHash<int, QString> parsed;
    QStringView rest(content);
    if (rest.startsWith(QChar(0xFEFF)))
        rest = rest.mid(1);
    int lineNumber = 0;
    while (!rest.isEmpty()) {
        ++lineNumber;
        const qsizetype end = rest.indexOf(u'\n');
        QStringView line = end < 0 ? rest : rest.left(end);
        rest = end < 0 ? QStringView() : rest.mid(end + 1);
        if (line.endsWith(u'\r'))
            line.chop(1);
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;

        const qsizetype tab = line.indexOf(u'\t');
        if (tab < 0)
            return Fail(error, lineNumber, "no tab between id and text");
        int id = 0;
        if (!ParseId(line.left(tab), &id))
            return Fail(error, lineNumber, "id is not a number from 1 to 65535");
        QString text;
        if (!Unescape(line.mid(tab + 1), &text))
            return Fail(error, lineNumber, "unknown escape; use \\n, \\t or \\\\");
        // A second line for the same id is a mistake in the file, and taking either
        // text silently would hide it.
        if (parsed.contains(id))
            return Fail(error, lineNumber, "id given twice");
        parsed.insert(id, text);
    }

    // Empty texts were kept until now only to catch duplicates; they stand for
    // strings the library does not supply.
    for (auto it = parsed.begin(); it != parsed.end();) {
        if (it.value().isEmpty())
            it = parsed.erase(it);
        else
            ++it;
    }
    *strings = std::move(parsed);
    return true;
}

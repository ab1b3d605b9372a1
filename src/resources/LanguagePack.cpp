/*
 * Parses the tab-separated texts file of a language library into the four hashes of LanguageTexts.
 * It decodes UTF-8, then reads the file line by line. Section headers change which hash, and which
 * owning dialog or menu, the following keys go to. Each key/text line is checked, unescaped and
 * stored, and the first error ends the parse with its line number. Empty texts are removed only at
 * the end, after duplicate detection has seen them.
 */
#include "resources/LanguagePack.h"

#include <QStringDecoder>

namespace {

// Bounds are checked against these limits after parsing, so keys in the strings and menu-command
// columns run from 1, and control ids and pop-up positions run from 0.
constexpr int kLargestId = 65535; // resource ids are 16-bit
constexpr int kLargestPopup = 99;

// Line number 0 marks a fault in the file as a whole, such as invalid UTF-8.
bool Fail(QString* error, int lineNumber, const char* what)
{
    if (error)
        *error = QStringLiteral("line %1: %2").arg(lineNumber).arg(QLatin1String(what));
    return false;
}

// Decimal digits only: no sign, no blanks, no hexadecimal, so that a stray
// character in the key column is reported instead of read as another id.
bool ParseNumber(QStringView text, int low, int high, int* number)
{
    // The limit of five digits keeps the value at most 99999, so the int cannot overflow; leading
    // zeros are accepted, so "00700" reads as 700.
    if (text.isEmpty() || text.size() > 5)
        return false;
    int value = 0;
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return false;
        value = value * 10 + (c.unicode() - u'0');
    }
    if (value < low || value > high)
        return false;
    *number = value;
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
        // A backslash that ends the text has nothing to escape and is refused.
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

enum class Section { Strings, Dialog, Menu };

// "[strings]", "[dialog N]" or "[menu N]".
bool ParseSectionHeader(QStringView line, Section* section, int* owner)
{
    // The caller has already seen the leading '[', so only the closing one is checked here.
    if (!line.endsWith(u']'))
        return false;
    const QStringView inner = line.mid(1, line.size() - 2);
    if (inner == u"strings") {
        *section = Section::Strings;
        *owner = 0;
        return true;
    }
    if (inner.startsWith(u"dialog ")) {
        *section = Section::Dialog;
        // Example: "[dialog 700]" gives inner "dialog 700", and mid(7) gives "700". With two
        // spaces, " 700" fails ParseNumber.
        return ParseNumber(inner.mid(7), 1, kLargestId, owner);
    }
    if (inner.startsWith(u"menu ")) {
        *section = Section::Menu;
        return ParseNumber(inner.mid(5), 1, kLargestId, owner);
    }
    return false;
}

// Erasing through the returned iterator keeps the walk valid while entries are removed.
template <typename Key> void DropEmpty(QHash<Key, QString>& texts)
{
    for (auto it = texts.begin(); it != texts.end();) {
        if (it.value().isEmpty())
            it = texts.erase(it);
        else
            ++it;
    }
}

} // namespace

bool ParseLanguageTexts(const QByteArray& bytes, LanguageTexts* texts, QString* error)
{
    *texts = LanguageTexts();
    // The stateless decoder lets hasError report any invalid sequence in this one call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString content = decoder.decode(bytes);
    if (decoder.hasError())
        return Fail(error, 0, "not valid UTF-8");

    LanguageTexts parsed;
    // Lines before any header belong to the string table.
    Section section = Section::Strings;
    int owner = 0;
    QStringView rest(content);
    if (rest.startsWith(QChar(0xFEFF)))
        rest = rest.mid(1);
    int lineNumber = 0;
    while (!rest.isEmpty()) {
        ++lineNumber;
        // The last line may lack '\n', and then it is taken whole. A final '\n' leaves rest empty,
        // which ends the loop without adding an empty line.
        const qsizetype end = rest.indexOf(u'\n');
        QStringView line = end < 0 ? rest : rest.left(end);
        rest = end < 0 ? QStringView() : rest.mid(end + 1);
        if (line.endsWith(u'\r'))
            line.chop(1);
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            if (!ParseSectionHeader(line, &section, &owner))
                return Fail(error, lineNumber, "unknown section; use [strings], [dialog N] or [menu N]");
            continue;
        }

        // Only the first tab splits the line; any later tab is part of the text. A key with
        // blanks, such as "12 ", fails ParseNumber.
        const qsizetype tab = line.indexOf(u'\t');
        if (tab < 0)
            return Fail(error, lineNumber, "no tab between id and text");
        const QStringView key = line.left(tab);
        QString text;
        if (!Unescape(line.mid(tab + 1), &text))
            return Fail(error, lineNumber, "unknown escape; use \\n, \\t or \\\\");

        QString* slot = nullptr;
        bool fresh = false;
        // contains is checked before operator[], because operator[] inserts an empty entry. The
        // slot is filled only after the duplicate check below.
        auto place = [&](auto& map, auto mapKey) {
            fresh = !map.contains(mapKey);
            slot = &map[mapKey];
        };
        int id = 0;
        switch (section) {
        case Section::Strings:
            // String ids start at 1. Dialog control ids start at 0, because 0 is the caption.
            if (!ParseNumber(key, 1, kLargestId, &id))
                return Fail(error, lineNumber, "id is not a number from 1 to 65535");
            place(parsed.strings, id);
            break;
        case Section::Dialog:
            if (!ParseNumber(key, 0, kLargestId, &id))
                return Fail(error, lineNumber, "control id is not a number from 0 to 65535");
            place(parsed.dialogTexts, LanguageTextKey(owner, id));
            break;
        case Section::Menu:
            // Example: "popup 3" gives position 3; any other key in a menu section is read as a
            // command id.
            if (key.startsWith(u"popup ")) {
                if (!ParseNumber(key.mid(6), 0, kLargestPopup, &id))
                    return Fail(error, lineNumber, "pop-up position is not a number from 0 to 99");
                place(parsed.menuPopups, LanguageTextKey(owner, id));
            } else {
                if (!ParseNumber(key, 1, kLargestId, &id))
                    return Fail(error, lineNumber, "command id is not a number from 1 to 65535");
                place(parsed.menuTexts, LanguageTextKey(owner, id));
            }
            break;
        }
        // A second line for the same key is a mistake in the file, and taking either
        // text silently would hide it.
        if (!fresh)
            return Fail(error, lineNumber, "id given twice");
        *slot = std::move(text);
    }

    // Empty texts were kept until now only to catch duplicates; they stand for
    // texts the library does not supply.
    DropEmpty(parsed.strings);
    DropEmpty(parsed.dialogTexts);
    DropEmpty(parsed.menuTexts);
    DropEmpty(parsed.menuPopups);
    *texts = std::move(parsed);
    return true;
}

bool ParseLanguageStrings(const QByteArray& bytes, QHash<int, QString>* strings, QString* error)
{
    LanguageTexts texts;
    // On failure ParseLanguageTexts leaves texts empty, so *strings is emptied as well.
    const bool ok = ParseLanguageTexts(bytes, &texts, error);
    *strings = std::move(texts.strings);
    return ok;
}

#pragma once
// The texts file of a language library: "strings.tsv" under the bundle's "/lang"
// prefix. UTF-8 text (a leading byte order mark is skipped) with LF or CR LF line
// ends, one text a line:
//
//   key<TAB>text
//
// Lines before the first section header, and lines after "[strings]", are strings
// of the string table; their key is the string id. "[dialog N]" starts the texts
// of dialog N, keyed by control id, where 0 stands for the dialog's caption.
// "[menu N]" starts the texts of menu N, keyed by command id, or by "popup P" for
// the title of the P-th pop-up (0 the first) of the menu bar. Ids are decimal
// numbers from 1 to 65535 (control ids from 0), positions from 0 to 99; a section
// may appear more than once, but each key only once.
//
// In a text "\n" stands for a line feed, "\t" for a tab and "\\" for a backslash;
// any other backslash sequence is an error. Empty lines and lines starting with
// "#" are skipped. A line with an empty text is allowed and leaves that text to the
// program (a translator's "not done yet").
#include <QByteArray>
#include <QHash>
#include <QString>

// Key of a dialog, menu or pop-up text: the dialog or menu number in the high
// half, the control id, command id or pop-up position in the low half.
constexpr quint32 LanguageTextKey(int owner, int item)
{
    return (quint32(owner) << 16) | (quint32(item) & 0xffffu);
}

struct LanguageTexts {
    QHash<int, QString> strings; // string id -> text
    QHash<quint32, QString> dialogTexts; // LanguageTextKey(dialog, control) -> text
    QHash<quint32, QString> menuTexts; // LanguageTextKey(menu, command) -> text
    QHash<quint32, QString> menuPopups; // LanguageTextKey(menu, position) -> title
};

// Parses the bytes of a texts file. On success fills *texts (replacing what it
// held) and returns true; on a malformed file returns false, leaves *texts empty
// and, when error is given, describes the first fault with its line number.
bool ParseLanguageTexts(const QByteArray& bytes, LanguageTexts* texts, QString* error = nullptr);

// The strings of a texts file alone, with ParseLanguageTexts' rules and results.
bool ParseLanguageStrings(const QByteArray& bytes, QHash<int, QString>* strings, QString* error = nullptr);

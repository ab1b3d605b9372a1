#pragma once
// The strings file of a language library: "strings.tsv" under the bundle's "/lang"
// prefix, UTF-8 text (a leading byte order mark is skipped), one string a line:
//
//   id<TAB>text
//
// with LF or CR LF line ends. In the text "\n" stands for a line feed, "\t" for a
// tab and "\\" for a backslash; any other backslash sequence is an error. The id is
// a decimal number from 1 to 65535. Empty lines and lines starting with "#" are
// skipped. A line with an empty text is allowed and leaves that string to the
// built-in table (a translator's "not done yet").
#include <QByteArray>
#include <QHash>
#include <QString>

// Parses the bytes of a strings file. On success fills *strings (replacing what it
// held) and returns true; on a malformed file returns false, leaves *strings empty
// and, when error is given, describes the first fault with its line number.
bool ParseLanguageStrings(const QByteArray& bytes, QHash<int, QString>* strings, QString* error = nullptr);

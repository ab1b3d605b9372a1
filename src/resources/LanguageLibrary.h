#pragma once
// The contents of a language library file, read and checked in memory.
//
// A library is a binary resource bundle (ResourceBundle.h) holding, under the
// prefix "/lang":
//   strings.tsv       the texts file (LanguagePack.h): strings, dialog texts, menus
//   icons/<id>.svg    optional drawings that replace the program's icon <id>
// Anything else in the bundle is ignored.
#include "resources/LanguagePack.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

struct LanguageLibraryContent {
    LanguageTexts texts;
    QHash<int, QByteArray> icons; // icon id -> SVG drawing
    // Strings whose translation was dropped because its conversions ("%s", "%d"
    // ...) differ from the English text's, sorted.
    QList<int> refusedStrings;
};

// Reads the bytes of a library file. Returns false, with a description in *error
// when given, when the bundle is damaged or its texts file is missing or
// malformed. A translated string is kept only when its conversions are exactly
// those of the program's English text (an id the program does not know counts as
// an English text without conversions), because every string may be used as a
// format; the rest are left to English.
bool ReadLanguageLibrary(const QByteArray& bytes, LanguageLibraryContent* library, QString* error = nullptr);

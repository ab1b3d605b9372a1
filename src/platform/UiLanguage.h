#pragma once
// The user's UI language as a Windows language id (LANGID): the primary language
// in the low 10 bits, the sublanguage above them (0x0407 German (Germany), 0x0c07
// German (Austria), 0x041d Swedish (Sweden)). Language libraries are named after it.
#include <QLocale>
#include <QString>

#include <cstdint>

// English (United States): the program's own language, and the id of a user who
// has chosen no language at all (the "C" or "POSIX" locale).
constexpr uint16_t kLangEnglishUnitedStates = 0x0409;
// What Windows reports for a language it has no id for (LOCALE_CUSTOM_UNSPECIFIED).
// No library is named after it in practice, so such a user gets English, and the
// log says that no library was found for the language.
constexpr uint16_t kLangCustomUnspecified = 0x1000;

// The Windows language id of a locale. Looked up by language, script and
// territory, most specific first ("sr-Latn-RS", "de-AT", "zh-Hant", "de"), so a
// territory without an id of its own gets the language's main id (German
// (Belgium) 0x0407). The C locale gives 0x0409; a language that Windows has no id
// for gives kLangCustomUnspecified.
uint16_t UiLanguageId(const QLocale& locale);

// The locale of the user's UI messages as the environment names it: the first of
// LC_ALL, LC_MESSAGES and LANG that is set ("de_AT.UTF-8"; the code set is
// ignored, "@latin" and "@cyrillic" choose the script), unless the first entry of
// LANGUAGE, the list of preferred message languages, names a territory or another
// language. Unset or "C"/"POSIX": the C locale.
QLocale UiLocaleFromEnvironment();

// UiLanguageId of UiLocaleFromEnvironment(), read afresh on every call.
uint16_t GetUILanguage();

// The table behind UiLanguageId: one row per language tag that has a Windows id,
// the first row of a language being its main id.
struct LanguageIdRow {
    const char* tag; // "de", "de-AT", "sr-Latn-RS": language, script, territory codes as Qt names them
    uint16_t id;
};
const LanguageIdRow* LanguageIdRowsBegin();
const LanguageIdRow* LanguageIdRowsEnd();

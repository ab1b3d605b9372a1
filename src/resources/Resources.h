#pragma once
// The resource catalogue: every text the user sees is looked up here by its number
// when it is shown, so that a language library can replace it.
//
// Thread safety: LoadStr and LanguageResourceRoot may be called from any thread.
// Loading and unloading happen at start-up (before other threads exist) and in
// tests; they are guarded all the same, see Resources.cpp.
#include <QString>

// The text of string resource id in the language in use; the built-in English text
// when the language library lacks it; an empty string for an unknown id.
QString LoadStr(int id);

// Loads a language library (a Qt binary resource bundle made with `rcc -binary`),
// which then supplies strings (and later dialog texts and icons) by the same ids.
// A library loaded before is unloaded first. Returns true on success; on failure
// *errorCode (when given) gets a nonzero platform-like code and the built-in
// English resources are in use:
//   2   the file does not exist (ERROR_FILE_NOT_FOUND)
//   5   it exists but cannot be read, or is not a file (ERROR_ACCESS_DENIED)
//   193 it is not a resource bundle, lacks "strings.tsv" or that file is
//       malformed (ERROR_BAD_EXE_FORMAT)
// On success *errorCode is set to 0.
bool LoadLanguageLibrary(const QString& path, int* errorCode);

// Back to the built-in resources.
void UnloadLanguageLibrary();

// ":/lang" while a library is loaded, else empty: the root under which dialog texts
// and icons of the library are found. Resources compiled into the program are
// searched before a library's, so none of them may live under ":/lang".
QString LanguageResourceRoot();

// File name of the language library of a language id: "0x%04x.dll" in lower-case
// hexadecimal, whatever the platform ("0x0409.dll" for English, United States).
QString LanguageFileName(quint16 langId);

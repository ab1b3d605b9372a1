#pragma once
// The resource catalogue: every text the user sees is looked up here by its number
// when it is shown, so that a language library can replace it.
//
// Thread safety: every lookup may be called from any thread. Loading and unloading
// happen at start-up (before other threads exist) and in tests; they are guarded
// all the same, see Resources.cpp.
#include <QByteArray>
#include <QString>

#include <optional>

// The text of string resource id in the language in use; the built-in English text
// when the language library lacks it; an empty string for an unknown id.
QString LoadStr(int id);

// Loads a language library (a binary resource bundle made with `rcc -binary`, see
// LanguageLibrary.h), which then supplies strings, dialog and menu texts and icons
// by the same ids. The file is read and checked whole in memory and never handed
// to Qt's resource system. A library loaded before is unloaded first. Returns true
// on success; on failure *errorCode (when given) gets a nonzero platform-like code
// and the built-in English resources are in use:
//   2   the file does not exist (ERROR_FILE_NOT_FOUND)
//   5   it exists but cannot be read, or is not a file (ERROR_ACCESS_DENIED)
//   193 it is not a resource bundle, is damaged, lacks "strings.tsv" or that file
//       is malformed (ERROR_BAD_EXE_FORMAT)
// On success *errorCode is set to 0.
bool LoadLanguageLibrary(const QString& path, int* errorCode);

// Back to the built-in resources.
void UnloadLanguageLibrary();

// The loaded library's text for control controlId of dialog dialogId (0: the
// caption); nothing when no library is loaded or it has no such text.
std::optional<QString> LanguageDialogText(int dialogId, int controlId);

// The loaded library's title of entry commandId of menu menuId, or nothing.
std::optional<QString> LanguageMenuText(int menuId, int commandId);

// The loaded library's title of the pop-up at position (0 the first) on the bar of
// menu menuId, or nothing.
std::optional<QString> LanguageMenuPopupText(int menuId, int position);

// The loaded library's SVG drawing of icon id, or an empty array.
QByteArray LanguageIconDrawing(int id);

// A number that changes whenever a library is loaded or unloaded; 0 while the
// built-in resources are in use. Caches of looked-up resources key on it.
quint64 LanguageLibrarySerial();

// File name of the language library of a language id: "0x%04x.dll" in lower-case
// hexadecimal, whatever the platform ("0x0409.dll" for English, United States).
QString LanguageFileName(quint16 langId);

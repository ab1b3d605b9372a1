#pragma once
// Dialog captions, control texts and menu entries by number, in the language in use.
//
// A dialog is built in code with its English texts (the program's own resources) and
// an objectName per dialog (its resource number, "700") and per control (its control
// id, "1017"). ApplyDialogTexts then replaces every text that the loaded language
// library supplies for that dialog; without a library nothing changes. Control id 0
// stands for the dialog's caption.
//
// Texts from a library are shown as they are: labels are plain text, never rich
// text, and no text is used as a format. All the same a library text is taken only
// when its printf conversions ("%s", "%d" ...) are those of the English text it
// replaces, so any text may be formatted like a string of the string table.
#include <QString>

class QMenu;
class QMenuBar;
class QWidget;

// The translated text of control controlId (0: the caption) of dialog dialogId, or
// english when the language library has none.
QString LoadDialogText(int dialogId, int controlId, const QString& english);

// Walks the dialog and its children whose objectName is a decimal number and sets
// the translated caption and texts (labels, buttons, check boxes, radio buttons,
// group boxes). Every such label is switched to plain text. Call it at the end of
// a dialog's construction.
void ApplyDialogTexts(QWidget* dialog, int dialogId);

// Marks a control whose text the dialog sets itself, from a string of the string
// table or from what a server said (a prompt with the server's name, a version
// line): ApplyDialogTexts leaves its text alone, as a dialog's own code overrides
// the text its template gave the control.
void KeepProgramText(QWidget* control);

// The translated title of entry commandId of menu menuId, or english.
QString LoadMenuText(int menuId, int commandId, const QString& english);

// The translated title of the pop-up at position (0 the first) on the bar of menu
// menuId, or english.
QString LoadMenuPopupText(int menuId, int position, const QString& english);

// Sets the translated titles of a menu bar built from menu resource menuId: each
// pop-up by its position on the bar, each entry whose objectName is its command id
// by that id, in pop-ups and their sub-menus. Call it once the bar is complete.
void ApplyMenuTexts(QMenuBar* bar, int menuId);

// The same for the entries of a pop-up menu of its own (a context or tray menu).
void ApplyMenuTexts(QMenu* menu, int menuId);

#pragma once
// Dialog captions, control texts and menu entries by number, in the language in use.
//
// A dialog is built in code with its English texts (the program's own resources) and
// an objectName per dialog (its resource number, "700") and per control (its control
// id, "1017"). ApplyDialogTexts then replaces every text that the loaded language
// library supplies for that dialog; without a library nothing changes. Control id 0
// stands for the dialog's caption.
#include <QString>

class QWidget;
class QMenu;

// The translated text of control controlId (0: the caption) of dialog dialogId, or
// english when the language library has none.
QString LoadDialogText(int dialogId, int controlId, const QString& english);

// Walks the dialog and its children whose objectName is a decimal number and sets
// the translated caption and texts (labels, buttons, check boxes, group boxes,
// header titles). Call it at the end of a dialog's construction.
void ApplyDialogTexts(QWidget* dialog, int dialogId);

// The translated title of entry commandId of menu menuId, or english.
QString LoadMenuText(int menuId, int commandId, const QString& english);

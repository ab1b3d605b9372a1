/*
 * Looks up translated texts for dialogs and menus and writes them onto Qt widgets and actions,
 * falling back to the English text passed in. Each Load function asks the language data for a text
 * and keeps it only when its printf conversions match the English text's. ApplyDialogTexts finds a
 * dialog's controls by numeric objectName, and both ApplyMenuTexts overloads find menu entries the
 * same way, replacing each text in place. KeepProgramText sets a widget property that
 * ApplyDialogTexts checks, so it has to be called before ApplyDialogTexts for that skip to take
 * effect.
 */
#include "resources/DialogTexts.h"

#include "resources/FormatCheck.h"
#include "resources/Resources.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>

#include <optional>

namespace {

// A control carrying this property with the value true keeps its text when ApplyDialogTexts runs.
const char kProgramTextProperty[] = "tarnProgramText";

QString Choose(const std::optional<QString>& translated, const QString& english)
{
    // Example: English "Joined %s" with the translation "Rejoint %d" gives ["%s"] against ["%d"],
    // so the English text is returned.
    if (!translated || !SameFormatConversions(*translated, english))
        return english;
    return *translated;
}

} // namespace

QString LoadDialogText(int dialogId, int controlId, const QString& english)
{
    return Choose(LanguageDialogText(dialogId, controlId), english);
}

QString LoadMenuText(int menuId, int commandId, const QString& english)
{
    return Choose(LanguageMenuText(menuId, commandId), english);
}

QString LoadMenuPopupText(int menuId, int position, const QString& english)
{
    return Choose(LanguageMenuPopupText(menuId, position), english);
}

void KeepProgramText(QWidget* control)
{
    if (control)
        control->setProperty(kProgramTextProperty, true);
}

void ApplyDialogTexts(QWidget* dialog, int dialogId)
{
    if (!dialog)
        return;
    // The caption is control id 0, and the title set in code serves as its English fallback.
    dialog->setWindowTitle(LoadDialogText(dialogId, 0, dialog->windowTitle()));
    // findChildren searches recursively by default, so controls inside group boxes and other
    // containers are included.
    const QList<QWidget*> children = dialog->findChildren<QWidget*>();
    for (QWidget* child : children) {
        bool numeric = false;
        // "1017" gives 1017; an empty or non-numeric name such as "okButton" is skipped, and so is
        // "0", which is reserved for the caption.
        const int id = child->objectName().toInt(&numeric);
        if (!numeric || id <= 0)
            continue;
        // Labels become plain text before the keep-property check, so labels whose text the
        // program sets are plain text too.
        auto* label = qobject_cast<QLabel*>(child);
        // A library's text, or a server's name in a prompt, is never markup.
        if (label)
            label->setTextFormat(Qt::PlainText);
        if (child->property(kProgramTextProperty).toBool())
            continue;
        // Check boxes and radio buttons are QAbstractButtons and take this branch; numbered
        // widgets of other types keep their text.
        if (auto* button = qobject_cast<QAbstractButton*>(child))
            button->setText(LoadDialogText(dialogId, id, button->text()));
        else if (label)
            label->setText(LoadDialogText(dialogId, id, label->text()));
        else if (auto* group = qobject_cast<QGroupBox*>(child))
            group->setTitle(LoadDialogText(dialogId, id, group->title()));
    }
}

void ApplyMenuTexts(QMenu* menu, int menuId)
{
    if (!menu)
        return;
    for (QAction* action : menu->actions()) {
        // A sub-menu entry's own title is left as it is, and its entries are looked up with the
        // same menuId.
        if (QMenu* sub = action->menu()) {
            ApplyMenuTexts(sub, menuId);
            continue;
        }
        bool numeric = false;
        const int command = action->objectName().toInt(&numeric);
        if (numeric && command > 0)
            action->setText(LoadMenuText(menuId, command, action->text()));
    }
}

void ApplyMenuTexts(QMenuBar* bar, int menuId)
{
    if (!bar)
        return;
    const QList<QAction*> popups = bar->actions();
    for (int position = 0; position < popups.size(); ++position) {
        QAction* popup = popups[position];
        // The position is the index among all the bar's actions, so the first action is pop-up 0.
        popup->setText(LoadMenuPopupText(menuId, position, popup->text()));
        // An action with no menu gives null here, which the QMenu overload ignores.
        ApplyMenuTexts(popup->menu(), menuId);
    }
}

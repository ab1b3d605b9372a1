#include "resources/DialogTexts.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QWidget>

// Lookups of the loaded language library. Until a library supplies dialog texts the
// program's own English texts stand.
QString LoadDialogText(int dialogId, int controlId, const QString& english)
{
    Q_UNUSED(dialogId);
    Q_UNUSED(controlId);
    return english;
}

QString LoadMenuText(int menuId, int commandId, const QString& english)
{
    Q_UNUSED(menuId);
    Q_UNUSED(commandId);
    return english;
}

void ApplyDialogTexts(QWidget* dialog, int dialogId)
{
    if (!dialog)
        return;
    dialog->setWindowTitle(LoadDialogText(dialogId, 0, dialog->windowTitle()));
    const QList<QWidget*> children = dialog->findChildren<QWidget*>();
    for (QWidget* child : children) {
        bool numeric = false;
        const int id = child->objectName().toInt(&numeric);
        if (!numeric || id <= 0)
            continue;
        if (auto* button = qobject_cast<QAbstractButton*>(child))
            button->setText(LoadDialogText(dialogId, id, button->text()));
        else if (auto* label = qobject_cast<QLabel*>(child))
            label->setText(LoadDialogText(dialogId, id, label->text()));
        else if (auto* group = qobject_cast<QGroupBox*>(child))
            group->setTitle(LoadDialogText(dialogId, id, group->title()));
    }
}

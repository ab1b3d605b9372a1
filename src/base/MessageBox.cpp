/*
 * Routes each message box request through one function that tries, in order, an installed hook, a
 * log file named by an environment variable, and finally a modal QMessageBox. Whichever path
 * answers, the result is one of the MsgAnswer numbers. The hook lives in a function-local static
 * shared by SetMessageBoxHook and ShowMessageBox.
 */
#include "base/MessageBox.h"

#include "resources/Resources.h"

#include <QFile>
#include <QMessageBox>

namespace {

MessageBoxHook& Hook()
{
    // Built at first use, so the hook can be set before or after other static objects start.
    static MessageBoxHook hook;
    return hook;
}

QMessageBox::Icon ToQt(MsgIcon icon)
{
    switch (icon) {
    case MsgIcon::Stop:
        return QMessageBox::Critical;
    case MsgIcon::Exclamation:
        return QMessageBox::Warning;
    case MsgIcon::Question:
        return QMessageBox::Question;
    case MsgIcon::Information:
        return QMessageBox::Information;
    case MsgIcon::None:
        break;
    }
    // MsgIcon::None, and any value outside the enum, shows no icon.
    return QMessageBox::NoIcon;
}

} // namespace

void SetMessageBoxHook(MessageBoxHook hook)
{
    Hook() = std::move(hook);
}

int ShowMessageBox(
    QWidget* parent, const QString& text, const QString& caption, MsgIcon icon, MsgButtons buttons)
{
    // An empty caption is replaced by the resource string LoadStr loads for id 57344, before the
    // hook or log sees the request.
    MsgBoxRequest request { text, caption.isEmpty() ? LoadStr(57344) : caption, icon, buttons };
    if (Hook())
        return Hook()(request);
    // A test that starts the program as a separate process reads its boxes from
    // this file instead of answering them on a screen.
    const QString scripted = qEnvironmentVariable("TARN_MESSAGEBOX_LOG");
    if (!scripted.isEmpty()) {
        QFile log(scripted);
        // If the log cannot be opened, nothing is written, but the scripted answer is still
        // returned.
        if (log.open(QIODevice::Append))
            log.write((request.caption + QLatin1Char('\t') + request.text + QLatin1Char('\n')).toUtf8());
        // The scripted answer is always the affirmative one: Ok for Ok and OkCancel boxes, Yes for
        // YesNo and YesNoCancel.
        return buttons == MsgButtons::Ok || buttons == MsgButtons::OkCancel ? kAnswerOk : kAnswerYes;
    }

    QMessageBox box(ToQt(icon), request.caption, text, QMessageBox::NoButton, parent);
    // Texts may carry what a server sent (an errmsg, a name): never read them as markup.
    box.setTextFormat(Qt::PlainText);
    switch (buttons) {
    case MsgButtons::Ok:
        box.setStandardButtons(QMessageBox::Ok);
        break;
    case MsgButtons::OkCancel:
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        break;
    case MsgButtons::YesNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        break;
    case MsgButtons::YesNoCancel:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        break;
    }
    switch (box.exec()) {
    case QMessageBox::Ok:
        return kAnswerOk;
    case QMessageBox::Yes:
        return kAnswerYes;
    case QMessageBox::No:
        return kAnswerNo;
    // Any other result, such as Cancel, maps to kAnswerCancel.
    default:
        return kAnswerCancel;
    }
}

#pragma once
// Every message box of the program goes through here, so tests can script the
// answers and read what would have been shown.
#include <QString>
#include <functional>

class QWidget;

enum class MsgIcon { None, Stop, Exclamation, Question, Information };
enum class MsgButtons { Ok, OkCancel, YesNo, YesNoCancel };
enum MsgAnswer { kAnswerOk = 1, kAnswerCancel = 2, kAnswerYes = 6, kAnswerNo = 7 };

struct MsgBoxRequest {
    QString text;
    QString caption; // the application name "Tarn" when the box has no caption of its own
    MsgIcon icon = MsgIcon::None;
    MsgButtons buttons = MsgButtons::Ok;
};

// Shows a box and returns the answer. caption empty: the application name.
int ShowMessageBox(QWidget* parent, const QString& text, const QString& caption = QString(),
    MsgIcon icon = MsgIcon::None, MsgButtons buttons = MsgButtons::Ok);

// Replaces the real boxes (tests): the hook sees each request and returns the answer.
// Passing an empty function restores the real boxes.
using MessageBoxHook = std::function<int(const MsgBoxRequest&)>;
void SetMessageBoxHook(MessageBoxHook hook);

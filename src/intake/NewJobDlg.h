#pragma once
// CNewJobDlg (dialog 600 "Add Download Task"): the task-type chooser. "Next" opens
// the chosen task dialog; when that ends with OK the chooser ends with OK,
// otherwise it stays for another choice.
#include "intake/IntakeDialogSupport.h"

#include <QDialog>
#include <functional>

class QRadioButton;

class CNewJobDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kDialogId = 600;
    enum Choice { kHttpFtpTask = 401, kTorrentByUrl = 402, kTorrentFile = 403 };

    explicit CNewJobDlg(const IntakeContext& context, QWidget* parent = nullptr);
    int Chosen() const { return m_chosen; }

    // Opens the task dialog of a choice and returns its result; tests put a script
    // in its place.
    using TaskDialogOpener = std::function<int(int choice, QWidget* owner)>;
    void SetTaskDialogOpener(TaskDialogOpener opener) { m_open = std::move(opener); }

private:
    void OnNext();
    int OpenTaskDialog(int choice);

    IntakeContext m_context;
    TaskDialogOpener m_open;
    int m_chosen = kHttpFtpTask;
};

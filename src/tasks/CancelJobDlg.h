#pragma once
// CCancelJobDlg (dialog 1200 "Delete Download Task"): asks before tasks are deleted
// and whether their downloaded files go with them.
#include <QDialog>

class QRadioButton;

class CCancelJobDlg : public QDialog {
    Q_OBJECT
public:
    explicit CCancelJobDlg(QWidget* parent = nullptr);

    // 0 when "Keep the file already downloaded " is chosen, 1 otherwise; set on OK.
    int DeleteFiles() const { return m_deleteFiles; }

    void accept() override;

private:
    QRadioButton* m_keep = nullptr; // 1201
    QRadioButton* m_remove = nullptr; // 1202
    int m_deleteFiles = 0;
};

#pragma once
// The About box (dialog 100): text control 1018 reads "Tarn Version %s".
#include <QDialog>

class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(const QString& executablePath, QWidget* parent = nullptr);
};

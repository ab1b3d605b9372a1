#pragma once
// "TarnIEMenuExt add-link", the desktop entry's "Add link…" action: a small
// window that asks for a link (the clipboard's, when it holds one) and the
// server to add it to, then adds it as "add URL --server NAME" does and says
// how that went in a message box.
#include <QDialog>
#include <QStringList>

class QComboBox;
class QLineEdit;
class QPushButton;

class CAddLinkDlg : public QDialog {
    Q_OBJECT
public:
    // The dialog's resource number; its controls: 2001 and 2002 the link's label
    // and edit, 2003 and 2004 the server's label and list, 1 OK, 2 Cancel.
    static constexpr int kDialogId = 2000;

    // servers: the names of the available servers, in Tarn's order.
    CAddLinkDlg(const QStringList& servers, const QString& suggestedLink, QWidget* parent = nullptr);

    QString Link() const;
    QString Server() const;

    // The clipboard's text when it is one HTTP or FTP link, else an empty text.
    static QString LinkFromClipboard();

private:
    void UpdateOk();

    QLineEdit* m_link = nullptr;
    QComboBox* m_server = nullptr;
    QPushButton* m_ok = nullptr;
};

namespace companion {

// Loads the language library that Tarn in programDir would use.
void LoadLanguage(const QString& programDir);

// The whole add-link command; returns the exit code of the add (kExitOk when the
// user cancels).
int RunAddLink(const QString& programDir);

} // namespace companion

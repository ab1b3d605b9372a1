#pragma once
// The folder browser of the HTTP/FTP task dialog: the folders under a server's
// network location ("\\address"), read through the share backend, with the title
// string 750 and a status line that shows the selected folder's path.
#include <QDialog>

class QLabel;
class QTreeWidget;
class QTreeWidgetItem;
class ShareAccess;

class CShareFolderBrowser : public QDialog {
    Q_OBJECT
public:
    // A share listing is outside input: a folder shows at most this many subfolders.
    static constexpr int kMaxFolders = 2000;

    CShareFolderBrowser(ShareAccess& shares, const QString& root, QWidget* parent = nullptr);
    // The selected folder's network path; empty while no folder is selected.
    QString SelectedPath() const;

private:
    void Expand(QTreeWidgetItem* item);
    void OnSelectionChanged();

    ShareAccess& m_shares;
    QTreeWidget* m_tree;
    QLabel* m_status;
};

/*
 * Shows, in a modal dialog, a tree of folders under a root network path that is filled only as
 * items are expanded. Each item keeps its full path under kPathRole; the first time an item
 * expands, Expand lists its subfolders through ShareAccess, marks the item under kListedRole and
 * adds children that again show an expand indicator. Selection changes put a shortened form of the
 * selected path into the status line, and SelectedPath returns the selected item's path unless it
 * is the root.
 */
#include "intake/ShareFolderBrowser.h"

#include "intake/UrlTaskPlan.h"
#include "platform/ShareAccess.h"
#include "resources/Resources.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
// Per-item data roles: the item's full network path, and whether its subfolders have already been
// listed.
constexpr int kPathRole = Qt::UserRole;
constexpr int kListedRole = Qt::UserRole + 1;
} // namespace

CShareFolderBrowser::CShareFolderBrowser(ShareAccess& shares, const QString& root, QWidget* parent)
    : QDialog(parent)
    , m_shares(shares)
    , m_tree(new QTreeWidget(this))
    , m_status(new QLabel(this))
{
    setObjectName(QStringLiteral("ShareFolderBrowser"));
    setWindowTitle(LoadStr(750));
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(LoadStr(750), this);
    layout->addWidget(title);
    m_status->setTextFormat(Qt::PlainText);
    title->setTextFormat(Qt::PlainText);
    layout->addWidget(m_status);
    m_tree->setHeaderHidden(true);
    layout->addWidget(m_tree);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* top = new QTreeWidgetItem(m_tree, { root });
    top->setData(0, kPathRole, root);
    // The indicator is forced so the root can be expanded before anything under it is known.
    top->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    connect(m_tree, &QTreeWidget::itemExpanded, this, &CShareFolderBrowser::Expand);
    connect(m_tree, &QTreeWidget::itemSelectionChanged, this, &CShareFolderBrowser::OnSelectionChanged);
    // Expanding here fires itemExpanded, connected just above, so the root's shares are listed as
    // soon as the dialog is built.
    m_tree->expandItem(top);
    resize(420, 380);
}

void CShareFolderBrowser::Expand(QTreeWidgetItem* item)
{
    if (item->data(0, kListedRole).toBool())
        return;
    // Marked before listing, so a failed or empty listing is not tried again on the next expand.
    item->setData(0, kListedRole, true);
    const QString path = item->data(0, kPathRole).toString();
    QStringList names;
    // A non-zero result from ListFolders counts as no folders, whatever names it returned.
    if (m_shares.ListFolders(path, names) != 0)
        names.clear();
    // Names past kMaxFolders are dropped: 2500 names keep the first 2000.
    if (names.size() > kMaxFolders)
        names = names.mid(0, kMaxFolders);
    for (const QString& name : names) {
        auto* child = new QTreeWidgetItem(item, { name });
        // Child paths join with a backslash: root \\srv with share docs gives \\srv\docs, and a
        // folder in it \\srv\docs\name.
        child->setData(0, kPathRole, path + QLatin1Char('\\') + name);
        child->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    }
    if (names.isEmpty())
        item->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicator);
}

void CShareFolderBrowser::OnSelectionChanged()
{
    m_status->setText(intake::ShortenedFolderPath(SelectedPath()));
}

QString CShareFolderBrowser::SelectedPath() const
{
    const QTreeWidgetItem* item = m_tree->currentItem();
    // The server's network location itself is no folder: only its shares and
    // what lies in them can be chosen.
    if (!item || !item->parent())
        return QString();
    return item->data(0, kPathRole).toString();
}

/*
 * Handles pointer, key and tool-tip input on the server tree. HitTest classifies a viewport point
 * against the row under it, and BuildContextMenu picks the commands for that hit. ShowContextMenu
 * runs the menu and passes the chosen command and entry to CarryOut. The right button selects on
 * press and opens the menu on release, F5 and Delete act on the current entry, and tool-tip text
 * is made only when a tip is asked for.
 */
#include "servers/NasSvrView.h"
#include "servers/NasSvrViewShared.h"

#include "base/MessageBox.h"
#include "base/StringFormat.h"
#include "base/WindowMessages.h"
#include "base/XMLLog.h"
#include "net/CgiRequest.h"
#include "resources/Resources.h"
#include "resources/icons/IconLoader.h"
#include "servers/AddNASDlg.h"
#include "servers/ConfirmPasswdDlg.h"
#include "servers/EditNASDlg.h"
#include "servers/RemoteSite.h"
#include "servers/ServerListStore.h"
#include "servers/ServerTreeState.h"
#include "tasks/JobView.h"

#include <QAbstractItemDelegate>
#include <QApplication>
#include <QDialog>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QToolTip>
#include <new>

using servertree::ServerState;

using namespace nassvrview;
// --- Tool tips, hit test, context menu, keys -----------------------------------------

QString CNasSvrView::ToolTipText(const QTreeWidgetItem* entry) const
{
    // An entry of depth 2 shows the tip of the server above it; an entry without a record gets an
    // empty text, which shows no tip.
    if (EntryDepth(entry) == 2)
        entry = entry->parent();
    const RemoteSite* record = RecordOf(entry);
    if (!record)
        return QString();
    return servertree::ServerToolTip(record->ServerName(), LoadStr(record->GetStatusStringId()));
}

CNasSvrView::Hit CNasSvrView::HitTest(const QPoint& viewportPos) const
{
    Hit hit;
    // The row under the point, wherever the point lies across it.
    const QModelIndex row = indexAt(QPoint(header()->sectionViewportPosition(0) + 1, viewportPos.y()));
    if (!row.isValid())
        return hit; // nowhere
    hit.entry = itemFromIndex(row);
    const QRect rect = visualRect(row);
    // A point that indexAt matched but that lies outside the row's rectangle counts as nowhere.
    if (viewportPos.y() < rect.top() || viewportPos.y() > rect.bottom()) {
        hit.entry = nullptr;
        return hit;
    }
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = rect;
    // The delegate's size hint is taken as the label's width. With a row starting at x 40 and a
    // hint of 120, x 100 is Label and x 200 is RightOfLabel.
    const int labelWidth = itemDelegateForIndex(row)->sizeHint(option, row).width();
    // Left of the row is the indentation and branch area; Elsewhere gets no menu.
    if (viewportPos.x() < rect.left())
        hit.area = HitArea::Elsewhere;
    else if (viewportPos.x() < rect.left() + labelWidth)
        hit.area = HitArea::Label;
    else
        hit.area = HitArea::RightOfLabel;
    return hit;
}

std::unique_ptr<QMenu> CNasSvrView::BuildContextMenu(const Hit& hit) const
{
    struct Item {
        int stringId; // 0: a separator
        int command;
    };
    std::vector<Item> items;
    const Item refreshServer { 10053, kCmdRefreshServer };
    const Item addServer { 10050, kCmdAddServer };
    // Empty space, or the row beside a label, offers refresh and add.
    if (hit.area == HitArea::Nowhere || hit.area == HitArea::RightOfLabel) {
        items = { refreshServer, { 0, 0 }, addServer };
    } else if (hit.area == HitArea::Label) {
        // On a label the entry's depth decides. The top entry offers reload, a server entry adds
        // remove, edit and settings, and a deeper entry offers refresh only.
        switch (EntryDepth(hit.entry)) {
        case 0:
            items = { { 10049, kCmdReloadServers }, { 0, 0 }, addServer };
            break;
        case 1:
            items = { refreshServer, { 0, 0 }, { 10051, kCmdRemoveServer }, { 10073, kCmdEditServer },
                { 10052, kCmdSetConfig } };
            break;
        default:
            items = { refreshServer };
            break;
        }
    }
    // Elsewhere leaves the list empty, so no menu opens.
    if (items.empty())
        return nullptr;
    auto menu = std::make_unique<QMenu>();
    for (const Item& item : items) {
        if (item.stringId == 0) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(LoadStr(item.stringId));
        action->setData(item.command);
        action->setObjectName(QString::number(item.command));
    }
    return menu;
}

void CNasSvrView::ShowContextMenu(const QPoint& viewportPos)
{
    const Hit hit = HitTest(viewportPos);
    std::unique_ptr<QMenu> menu = BuildContextMenu(hit);
    if (!menu)
        return;
    // Centred on the point, as the menu opens in the tree control.
    const QPoint global = viewport()->mapToGlobal(viewportPos);
    // The menu is moved left by half its width: a menu 200 wide asked for at global x 500 starts
    // at x 400.
    const QPoint at(global.x() - menu->sizeHint().width() / 2, global.y());
    // When m_menuExec is set it runs the menu in place of exec and returns the chosen action.
    QAction* chosen = m_menuExec ? m_menuExec(*menu, at) : menu->exec(at);
    if (!chosen)
        return;
    // The menu's loop may have run the display pass, which can delete task-list
    // entries: the entry hit is used only when it is still in the tree.
    CarryOut(chosen->data().toInt(), ContainsEntry(hit.entry) ? hit.entry : nullptr);
}

void CNasSvrView::CarryOut(int command, QTreeWidgetItem* entry)
{
    switch (command) {
    // The settings command goes to the main window rather than to OnCommand.
    case kCmdSetConfig:
        emit mainWindowCommand(command);
        return;
    case kCmdRefreshServer:
        // A refresh needs an entry, so one that left the tree while the menu was open does
        // nothing.
        if (entry)
            RefreshServer(entry);
        return;
    default:
        OnCommand(command);
        return;
    }
}

void CNasSvrView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_F5) {
        QTreeWidgetItem* selected = currentItem();
        // The depth of the current entry decides: the top entry reloads, a server refreshes, and a
        // depth-2 entry refreshes its list; any other depth does nothing.
        switch (EntryDepth(selected)) {
        case 0:
            ReloadServers();
            break;
        case 1:
            RefreshServer(selected);
            break;
        case 2:
            RefreshList(selected);
            break;
        default:
            break;
        }
    } else if (event->key() == Qt::Key_Delete) {
        RemoveServerCommand();
    }
    // Both keys still reach the tree afterwards for its own handling.
    QTreeWidget::keyPressEvent(event);
}

void CNasSvrView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::RightButton) {
        QTreeWidget::mousePressEvent(event);
        return;
    }
    // The right button selects the entry whose label it hits; the menu opens when
    // it is released.
    const Hit hit = HitTest(event->position().toPoint());
    // A press beside a label selects nothing, but it is still accepted, so the tree does not
    // change the selection either.
    if (hit.area == HitArea::Label)
        SelectEntry(hit.entry);
    event->accept();
}

void CNasSvrView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::RightButton) {
        QTreeWidget::mouseReleaseEvent(event);
        return;
    }
    event->accept();
    // The menu is placed at the release point, which can differ from the press point.
    ShowContextMenu(event->position().toPoint());
}

bool CNasSvrView::viewportEvent(QEvent* event)
{
    if (event->type() != QEvent::ToolTip)
        return QTreeWidget::viewportEvent(event);
    // A tool tip only over a server entry's icon or label; its text is made now.
    auto* help = static_cast<QHelpEvent*>(event);
    const Hit hit = HitTest(help->pos());
    const QString text
        = hit.area == HitArea::Label && EntryDepth(hit.entry) == 1 ? ToolTipText(hit.entry) : QString();
    if (text.isEmpty()) {
        QToolTip::hideText();
        // With no text any tip still shown is hidden. The event is ignored, yet true still tells
        // the viewport it was handled.
        event->ignore();
    } else {
        // The tip is tied to the entry's rectangle, so it goes when the pointer leaves that row.
        QToolTip::showText(help->globalPos(), text, viewport(), visualItemRect(hit.entry));
    }
    return true;
}

#include "intake/DropTarget.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QWidget>

namespace {
bool ModalDialogOpen()
{
    return QApplication::activeModalWidget() != nullptr;
}
} // namespace

COleListDropTarget::COleListDropTarget(QObject* parent)
    : QObject(parent)
{
}

bool COleListDropTarget::Register(QWidget* window)
{
    if (!window)
        return false;
    m_window = window;
    window->setAcceptDrops(true);
    window->installEventFilter(this);
    return true;
}

bool COleListDropTarget::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_window)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        const QMimeData* data = drag->mimeData();
        if (!ModalDialogOpen() && data && AcceptsDragOffer(*data)) {
            emit dragFeedback(true);
            drag->setDropAction(Qt::CopyAction);
            drag->accept();
        } else {
            drag->ignore();
        }
        return true;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        const QMimeData* data = drop->mimeData();
        // A source that drops after it was refused gets nothing while a dialog is open.
        QList<DroppedItem> items;
        if (!ModalDialogOpen() && data)
            items = ReadDroppedItems(*data);
        if (items.isEmpty()) {
            drop->ignore();
        } else {
            drop->setDropAction(Qt::CopyAction);
            drop->accept();
            // Handed on once the drop event has returned to the drag source.
            QMetaObject::invokeMethod(
                this, [this, items] { Deliver(items); }, Qt::QueuedConnection);
        }
        emit dragFeedback(false);
        return true;
    }
    case QEvent::DragLeave:
        emit dragFeedback(false);
        return true;
    default:
        return QObject::eventFilter(watched, event);
    }
}

void COleListDropTarget::Deliver(const QList<DroppedItem>& items)
{
    // The receiver may open a modal dialog per item; the items wait in this loop
    // (and in the receiver's queue), in their order.
    QPointer<COleListDropTarget> self(this);
    for (const DroppedItem& item : items) {
        if (!self)
            return;
        if (item.kind == DroppedItem::kLink)
            emit droppedLink(item.text);
        else
            emit droppedFile(item.text);
    }
}

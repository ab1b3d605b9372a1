#pragma once
// COleListDropTarget: takes links and torrent files dropped on a window (the drop
// area or the main window). It answers drags by the rules of DroppedInput, tells
// its window when to show acceptance, and hands each dropped item on.
//
// The items are handed on after the drop event has returned (a queued call): the
// receiver opens modal dialogs, and a modal loop inside the drop event would hold
// the drag source up. While a modal dialog is open, drags are refused, so no
// second dialog stacks on the first.
//
// GUI thread only.
#include "intake/DroppedInput.h"

#include <QObject>
#include <QPointer>

class QWidget;

class COleListDropTarget : public QObject {
    Q_OBJECT
public:
    explicit COleListDropTarget(QObject* parent = nullptr);

    // Accepts drops on window from now on (the target watches its drag events).
    bool Register(QWidget* window);

signals:
    // 15821: show acceptance (true) or the normal look again (false).
    void dragFeedback(bool over);
    // 15822: a dropped link (text), handed on unchanged.
    void droppedLink(const QString& text);
    // 15823: the path of one dropped torrent file.
    void droppedFile(const QString& path);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Deliver(const QList<DroppedItem>& items);

    QPointer<QWidget> m_window;
};

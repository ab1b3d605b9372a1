#pragma once
// What the main window does with a dropped link (15822) and a dropped torrent
// file (15823): check that a server can take a task, then open the URL dialog or
// the torrent dialog with the dropped text filled in, or say why not (strings
// 10027, 10028, 10029).
//
// Items are queued and handled one after the other, never while a modal dialog is
// open: a drop that arrives during a dialog waits until it has closed, so no
// second dialog stacks on the first.
//
// GUI thread only.
#include <QObject>
#include <QQueue>
#include <QString>
#include <QTimer>
#include <functional>

class CIntakeCommands;
class QWidget;

class CDroppedInputHandler : public QObject {
    Q_OBJECT
public:
    // owner: the parent of the message boxes (the main window).
    CDroppedInputHandler(CIntakeCommands& intake, QWidget* owner);

    // Called before each item is handled (the main window comes to the front).
    void SetBringToFront(std::function<void()> bringToFront) { m_bringToFront = std::move(bringToFront); }

    // 15822 and 15823; both return at once, the item is handled from the queue.
    void OnDroppedLink(const QString& text);
    void OnDroppedFile(const QString& path);

    int PendingCount() const { return int(m_pending.size()); }

private:
    struct Pending {
        bool isFile = false;
        QString text;
    };
    void Enqueue(bool isFile, const QString& text);
    void Drain();
    void HandleLink(QString text);
    void HandleFile(const QString& path);
    bool HasVersion10Server() const;

    CIntakeCommands& m_intake;
    QWidget* m_owner;
    std::function<void()> m_bringToFront;
    QQueue<Pending> m_pending;
    bool m_draining = false;
    QTimer m_retry; // looks again while a modal dialog holds the queue
};

#pragma once
// CTrayIcon: the program's icon in the notification area, with the current
// server's state as its picture and tip, and the tray menu 427.
//
// The menu holds the main window's own actions (enable drop area, add task, set
// config, exit), so their enabling and check marks are the window's; only the first
// entry is the tray's own: "Hide Tarn" (431) while the window is visible, "Open
// Tarn" (428) otherwise, chosen each time the menu opens.
//
// GUI thread only.
#include "app/TrayState.h"

#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>
#include <functional>
#include <memory>

class QAction;
class QMenu;
class QWidget;

class CTrayIcon : public QObject {
    Q_OBJECT
public:
    // window: the main window whose visibility picks the first entry. actionOf gives
    // the window's action of a command.
    CTrayIcon(
        QWidget* window, const std::function<QAction*(int command)>& actionOf, QObject* parent = nullptr);
    ~CTrayIcon() override;

    // Whether a tray host is there to hold the icon.
    static bool Available();

    void Show();
    void Hide();
    // Sets picture and tip (the tip cut to 127 characters).
    void SetState(const TrayState& state);
    const TrayState& State() const { return m_state; }

    // Replaces the first entry for the window's visibility; called when the menu
    // opens, before the window refreshes the other entries.
    void PrepareMenu();
    QMenu* Menu() const { return m_menu.get(); }
    // The first entry of the menu (431 or 428 after PrepareMenu).
    QAction* FirstEntry() const { return m_first; }

    // A balloon message from the icon (a task finished).
    void ShowMessage(const QString& title, const QString& text);

    QSystemTrayIcon& Icon() { return m_icon; }

signals:
    // A command chosen from the menu or asked for by a click (428 open, 431 hide).
    void commandRequested(int command);
    // The menu is about to open: the window refreshes its entries' states.
    void menuAboutToShow();
    // ShowMessage has handed a message to the tray host.
    void messageShown(const QString& title, const QString& text);

private:
    void OnActivated(QSystemTrayIcon::ActivationReason reason);

    QPointer<QWidget> m_window;
    QSystemTrayIcon m_icon;
    std::unique_ptr<QMenu> m_menu;
    QAction* m_first = nullptr; // owned by m_menu
    TrayState m_state;
    bool m_stateSet = false;
};

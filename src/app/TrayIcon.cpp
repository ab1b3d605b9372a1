/*
 * Wraps a system tray icon and its context menu. The menu's first entry is a private action whose
 * command, stored in its data and object name, switches between open and hide each time the menu
 * is about to show; the remaining entries are the window's shared actions. Clicks and that first
 * entry both report through commandRequested, so the window handles them like any other command.
 * SetState remembers the last picture and tip and touches the icon only when one of them changes.
 */
#include "app/TrayIcon.h"

#include "app/MainCommandIds.h"
#include "resources/DialogTexts.h"
#include "resources/Resources.h"
#include "resources/icons/IconLoader.h"

#include <QAction>
#include <QMenu>
#include <QWidget>

namespace {
constexpr int kHideTitle = 10001;
constexpr int kOpenTitle = 10002;
} // namespace

CTrayIcon::CTrayIcon(QWidget* window, const std::function<QAction*(int)>& actionOf, QObject* parent)
    : QObject(parent)
    , m_window(window)
    , m_menu(std::make_unique<QMenu>())
{
    m_menu->setObjectName(QString::number(maincmd::kTrayMenu));
    m_menu->setTitle(QStringLiteral("TrayMenu"));
    m_first = m_menu->addAction(LoadStr(kOpenTitle));
    m_first->setObjectName(QString::number(maincmd::kOpenTarn));
    m_first->setData(maincmd::kOpenTarn);
    // The data is read when the action is triggered, not when it is connected, so the signal
    // carries whichever command PrepareMenu stored last.
    connect(m_first, &QAction::triggered, this, [this] { emit commandRequested(m_first->data().toInt()); });
    m_menu->addSeparator();
    for (int command : { maincmd::kEnableDropArea, maincmd::kAddDownloadTask, maincmd::kSetConfig })
        m_menu->addAction(actionOf(command));
    m_menu->addSeparator();
    m_menu->addAction(actionOf(maincmd::kExit));
    // PrepareMenu runs before menuAboutToShow is emitted, so receivers already see the first entry
    // set for the current visibility.
    connect(m_menu.get(), &QMenu::aboutToShow, this, [this] {
        PrepareMenu();
        emit menuAboutToShow();
    });

    m_icon.setContextMenu(m_menu.get());
    connect(&m_icon, &QSystemTrayIcon::activated, this, &CTrayIcon::OnActivated);
    // The default TrayState is shown here without setting m_stateSet, so the first SetState call
    // still applies both picture and tip.
    m_icon.setIcon(LoadIcon(m_state.iconId));
    m_icon.setToolTip(m_state.tip);
}

CTrayIcon::~CTrayIcon()
{
    // m_menu is declared after m_icon and is destroyed first, so the icon is detached from it here
    // to stop the icon pointing at a deleted menu.
    m_icon.hide();
    m_icon.setContextMenu(nullptr);
}

bool CTrayIcon::Available()
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void CTrayIcon::Show()
{
    m_icon.show();
}

void CTrayIcon::Hide()
{
    m_icon.hide();
}

void CTrayIcon::SetState(const TrayState& state)
{
    TrayState shown = state;
    // Cutting before the comparison makes two long tips that differ only past the limit count as
    // equal, so they cause no update.
    shown.tip.truncate(kTrayTipMax);
    // Setting the same picture again would make some tray hosts redraw it each second.
    if (m_stateSet && shown == m_state)
        return;
    // Picture and tip are compared separately, so a change of tip alone does not reload the icon.
    if (!m_stateSet || shown.iconId != m_state.iconId)
        m_icon.setIcon(LoadIcon(shown.iconId));
    if (!m_stateSet || shown.tip != m_state.tip)
        m_icon.setToolTip(shown.tip);
    m_state = shown;
    m_stateSet = true;
}

void CTrayIcon::PrepareMenu()
{
    // m_window is a QPointer, so once the window is destroyed it reads as null and the entry falls
    // back to Open.
    const bool visible = m_window && m_window->isVisible() && !m_window->isMinimized();
    const int command = visible ? maincmd::kHideTarn : maincmd::kOpenTarn;
    m_first->setData(command);
    m_first->setObjectName(QString::number(command));
    m_first->setText(LoadStr(visible ? kHideTitle : kOpenTitle));
}

void CTrayIcon::ShowMessage(const QString& title, const QString& text)
{
    // The balloon reuses the icon's current picture.
    m_icon.showMessage(title, text, m_icon.icon());
    emit messageShown(title, text);
}

void CTrayIcon::OnActivated(QSystemTrayIcon::ActivationReason reason)
{
    switch (reason) {
    case QSystemTrayIcon::Trigger: {
        // Some tray hosts send no double click: a single click opens the window, or
        // hides it when it is open already.
        const bool visible = m_window && m_window->isVisible() && !m_window->isMinimized();
        emit commandRequested(visible ? maincmd::kHideTarn : maincmd::kOpenTarn);
        return;
    }
    case QSystemTrayIcon::DoubleClick:
        // The click before it may have hidden the window: a double click always opens.
        emit commandRequested(maincmd::kOpenTarn);
        return;
    default:
        // The context menu opens by itself; other notices are ignored.
        return;
    }
}

/*
 * Builds the main toolbar from a fixed table of command and image pairs. For each entry it asks
 * the supplied lookup for the window's shared action, or adds a separator where the command is 0.
 * The constructor also gives the alternate share-time action its image ahead of time.
 * SetShareTimeCommand later swaps that action in or out at kShareTimePosition. CommandAt reads
 * each action's command back from its data, which both the swap and its early return depend on.
 */
#include "app/MainToolBar.h"

#include "app/MainCommandIds.h"
#include "resources/icons/IconLoader.h"
#include "tasks/TaskCommandIds.h"

#include <QAction>
#include <iterator>

namespace {

// Positions count separators, so the kCmdSetShareTime entry sits at index 5, which is
// kShareTimePosition. Moving or adding entries before it would require changing that constant.
constexpr CMainToolBar::Button kButtons[] = {
    { maincmd::kAddDownloadTask, 0 },
    { maincmd::kSetConfig, 10 },
    { 0, 0 },
    { kCmdRestartTask, 2 },
    { kCmdPauseTask, 3 },
    { kCmdSetShareTime, 5 },
    { kCmdDumpDiagnostic, 6 },
    { kCmdExploreFolder, 7 },
    { kCmdDeleteTask, 1 },
    { 0, 0 },
    { kCmdIncreasePriority, 8 },
    { kCmdDecreasePriority, 9 },
    { 0, 0 },
    { maincmd::kExit, 11 },
};
// This matches the image number of the kCmdSetShareTime entry, so swapping in the alternate action
// keeps the same picture.
constexpr int kShareTimeImage = 5;

} // namespace

const CMainToolBar::Button* CMainToolBar::Layout(int& count)
{
    count = int(std::size(kButtons));
    return kButtons;
}

CMainToolBar::CMainToolBar(const std::function<QAction*(int)>& actionOf, QWidget* parent)
    : QToolBar(QStringLiteral("&Toolbar"), parent)
    , m_actionOf(actionOf)
{
    setObjectName(QStringLiteral("MainToolBar"));
    setIconSize(QSize(16, 16));
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    for (const Button& button : kButtons) {
        if (button.command == 0) {
            addSeparator();
            continue;
        }
        QAction* action = m_actionOf(button.command);
        action->setIcon(LoadToolbarImage(button.image));
        addAction(action);
    }
    // 433 takes 410's place and image when a class-1 list is shown.
    m_actionOf(kCmdBtProperty)->setIcon(LoadToolbarImage(kShareTimeImage));
}

void CMainToolBar::SetShareTimeCommand(int versionClass)
{
    const int wanted = versionClass == 1 ? int(kCmdBtProperty) : int(kCmdSetShareTime);
    // Repeating a call with the same class changes nothing, because the wanted action is already
    // in place.
    if (CommandAt(kShareTimePosition) == wanted)
        return;
    // The new action is inserted before the old one is removed, so it lands exactly at that
    // position. Removing first would make insertAction append it at the end, since the old action
    // would no longer be in the bar.
    QAction* current = actions().value(kShareTimePosition);
    insertAction(current, m_actionOf(wanted));
    removeAction(current);
    update();
}

int CMainToolBar::CommandAt(int position) const
{
    const QAction* action = actions().value(position);
    if (!action || action->isSeparator())
        return 0;
    return action->data().toInt();
}

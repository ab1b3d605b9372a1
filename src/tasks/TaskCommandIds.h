#pragma once
// Task command numbers: the task list's menu and keys, the main window's menu and
// toolbar all carry these.

// Task command numbers the view's menu and keys hand to the main window.
enum JobCommand : int {
    kCmdDeleteTask = 404,
    kCmdRestartTask = 405,
    kCmdPauseTask = 406,
    kCmdIncreasePriority = 408,
    kCmdDecreasePriority = 409,
    kCmdSetShareTime = 410,
    kCmdDumpDiagnostic = 411,
    kCmdExploreFolder = 412,
    kCmdBtProperty = 433,
};

// Whether command is one of the numbers above.
inline bool IsJobCommand(int command)
{
    switch (command) {
    case kCmdDeleteTask:
    case kCmdRestartTask:
    case kCmdPauseTask:
    case kCmdIncreasePriority:
    case kCmdDecreasePriority:
    case kCmdSetShareTime:
    case kCmdDumpDiagnostic:
    case kCmdExploreFolder:
    case kCmdBtProperty:
        return true;
    default:
        return false;
    }
}

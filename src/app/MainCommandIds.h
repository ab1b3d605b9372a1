#pragma once
// Command numbers of the main window's menus, toolbar and tray menu. The task
// commands (404..412, 433) are in tasks/TaskCommandIds.h, the server commands
// (421, 422, 432, 434) on CNasSvrView.
namespace maincmd {

constexpr int kAddDownloadTask = 400;
constexpr int kSetConfig = 420;
constexpr int kOpenTarn = 428;
constexpr int kEnableDropArea = 429;
constexpr int kExit = 430;
constexpr int kHideTarn = 431;
// "Start Tarn when I log in": the autostart entry on or off.
constexpr int kStartAtLogin = 440;
constexpr int kTorrentDialog = 1100;
constexpr int kAbout = 57664;
constexpr int kContextHelp = 57669;

// Menu resources.
constexpr int kMainMenu = 128;
constexpr int kTrayMenu = 427;

} // namespace maincmd

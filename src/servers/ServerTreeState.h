#pragma once
// The rules of the server list tree that need no widget: which state a server
// entry shows, which icon that is and whether the entry carries its three
// task-list entries; the task-list entries' texts and icons; the tool tip text.
// Kept apart from the view so they can be checked without a window.
#include <QString>
#include <cstdint>

class RemoteSite;

namespace servertree {

// Icon resource ids used by the tree.
enum IconId : int {
    kIconRoot = 128,
    kIconAuthFailed = 151,
    kIconDisconnected = 152,
    kIconNotEnabled = 153,
    kIconDownloading = 154,
    kIconUnknown = 155,
    kIconStandby = 156,
    kIconConnecting = 157, // first of the four frames 157..160
    kIconRunList = 171,
    kIconFinishList = 172,
    kIconPauseList = 173,
};
constexpr int kConnectingFrames = 4;

// The state a server entry shows, decided in this order: connecting (failure
// count 1 to 3), disconnected (4 or more), authentication failed, not enabled,
// downloading, standby.
enum class ServerState { Connecting, Disconnected, AuthFailed, NotEnabled, Downloading, Standby };

ServerState StateOf(uint32_t failureCount, uint32_t statusFlags);
// Reads the record's two atomics, each whole.
ServerState StateOf(const RemoteSite& record);

// The state's icon; for Connecting the first frame (the view adds its animation index).
int StateIconId(ServerState state);
// Only a server that answers (standby or downloading) lists its task lists.
bool StateHasTaskLists(ServerState state);

// Task-list entries, in the order they are inserted under a server entry.
struct TaskListEntry {
    int listType; // 1 run, 2 pause, 4 finish
    int stringId; // entry text
    int iconId;
};
constexpr TaskListEntry kTaskListEntries[3] = {
    { 1, 10065, kIconRunList },
    { 2, 10066, kIconPauseList },
    { 4, 10067, kIconFinishList },
};
// The string id of a list type's entry text; 0 for any other type.
int ListStringId(int listType);
// The list type whose entry text (looked up now) equals text; -8 for any other text.
int ListTypeOfText(const QString& text);

// A failure count this high is set back to 4 by the display pass, so it never wraps.
constexpr uint32_t kFailureCountCeiling = 0xFFFFFFF6u;

// Tool tip of a server entry: "%s : %s" with the server name and its state's text,
// empty when that text is empty; at most kMaxToolTip characters.
constexpr int kMaxToolTip = 80;
QString ServerToolTip(const QString& serverName, const QString& statusText);

} // namespace servertree

/*
 * Turns a server record's failure count and status bits into the state its tree entry shows, maps
 * that state to an icon and to whether task lists are listed, converts task-list types to and from
 * their entry texts, and builds the entry's tool tip.
 */
#include "servers/ServerTreeState.h"

#include "base/StringFormat.h"
#include "resources/Resources.h"
#include "servers/RemoteSite.h"

namespace servertree {

// The failure count is checked before any flag, so a count of 2 with kSiteAuthFailed set still
// gives Connecting; among flags the first match wins, so NotEnabled beats Downloading.
ServerState StateOf(uint32_t failureCount, uint32_t statusFlags)
{
    if (failureCount >= 1 && failureCount <= 3)
        return ServerState::Connecting;
    if (failureCount >= 4)
        return ServerState::Disconnected;
    if (statusFlags & kSiteAuthFailed)
        return ServerState::AuthFailed;
    if (statusFlags & kSiteNotEnabled)
        return ServerState::NotEnabled;
    if (statusFlags & kSiteDownloading)
        return ServerState::Downloading;
    return ServerState::Standby;
}

ServerState StateOf(const RemoteSite& record)
{
    // The query thread writes both fields; each is an atomic read whole. The two
    // reads may straddle one of its updates, which the next display pass corrects.
    return StateOf(record.failureCount.load(), record.statusFlags.load());
}

int StateIconId(ServerState state)
{
    switch (state) {
    case ServerState::Connecting:
        return kIconConnecting;
    case ServerState::Disconnected:
        return kIconDisconnected;
    case ServerState::AuthFailed:
        return kIconAuthFailed;
    case ServerState::NotEnabled:
        return kIconNotEnabled;
    case ServerState::Downloading:
        return kIconDownloading;
    case ServerState::Standby:
        return kIconStandby;
    }
    // Reached only for a value outside the named states.
    return kIconUnknown;
}

bool StateHasTaskLists(ServerState state)
{
    return state == ServerState::Downloading || state == ServerState::Standby;
}

int ListStringId(int listType)
{
    for (const TaskListEntry& entry : kTaskListEntries) {
        if (entry.listType == listType)
            return entry.stringId;
    }
    return 0;
}

int ListTypeOfText(const QString& text)
{
    for (const TaskListEntry& entry : kTaskListEntries) {
        // Texts are loaded on each call, so the comparison uses the current strings; the first
        // matching entry wins.
        if (text == LoadStr(entry.stringId))
            return entry.listType;
    }
    return -8;
}

QString ServerToolTip(const QString& serverName, const QString& statusText)
{
    // An empty status text gives an empty tip even when a name is known.
    if (statusText.isEmpty())
        return QString();
    // Cut to kMaxToolTip characters, so a 90-character text keeps its first 80.
    return FormatStr(QStringLiteral("%s : %s"), serverName, statusText).left(kMaxToolTip);
}

} // namespace servertree

/*
 * Derives what the tray shows from a server's name and state string id: the icon id, stepped
 * through the connecting animation by frame, and a tip cut to the tray's length limit.
 */
#include "app/TrayState.h"

#include "base/StringFormat.h"
#include "resources/Resources.h"
#include "servers/RemoteSite.h"
#include "servers/ServerTreeState.h"

TrayState TrayStateFor(const QString& serverName, int stateStringId, int frame)
{
    TrayState state;
    state.iconId = stateStringId;
    if (stateStringId == servertree::kIconConnecting) {
        // The double modulo keeps negative frames in range. With N frames, frame -1 gives turn
        // N-1, the last animation icon, where a plain % would give -1.
        const int turn = ((frame % servertree::kConnectingFrames) + servertree::kConnectingFrames)
            % servertree::kConnectingFrames;
        state.iconId = servertree::kIconConnecting + turn;
    }
    state.tip = FormatStr(QStringLiteral("Tarn\n%s : %s"), serverName, LoadStr(stateStringId));
    if (state.tip.size() > kTrayTipMax) {
        // After dropping a dangling high surrogate the tip can end one character short of
        // kTrayTipMax.
        state.tip.truncate(kTrayTipMax);
        // Never leave half of a surrogate pair at the cut.
        if (state.tip.back().isHighSurrogate())
            state.tip.chop(1);
    }
    return state;
}

TrayState TrayStateFor(const RemoteSite* server, int frame)
{
    // A null server yields the default state, icon 128 with the tip "Tarn".
    if (!server)
        return TrayState {};
    const int stringId = servertree::StateIconId(servertree::StateOf(*server));
    return TrayStateFor(server->ServerName(), stringId, frame);
}

#include "tasks/TaskFinishWatch.h"

#include <algorithm>

void CTaskFinishWatch::SetRunList(const QString& server, const QStringList& names)
{
    ServerState& state = m_servers[server];
    const QSet<QString> now(names.begin(), names.end());
    if (state.runSeen) {
        // In the list's order, so that the oldest candidates stay the first ones.
        for (const QString& name : std::as_const(state.run)) {
            if (!now.contains(name) && !state.candidates.contains(name))
                state.candidates.append(name);
        }
    }
    // A task back in the run list (resumed, or a list that failed to load for a
    // moment) is running, not finished.
    state.candidates.erase(std::remove_if(state.candidates.begin(), state.candidates.end(),
                               [&](const QString& name) { return now.contains(name); }),
        state.candidates.end());
    while (state.candidates.size() > kMaxCandidates)
        state.candidates.removeFirst();
    state.run = names;
    state.runSeen = true;
}

QStringList CTaskFinishWatch::TakeFinished(const QString& server, const QStringList& finishNames)
{
    ServerState& state = m_servers[server];
    const QSet<QString> finished(finishNames.begin(), finishNames.end());
    // A reported name that left the finish list may be reported again after it
    // runs and finishes once more.
    for (auto it = state.reported.begin(); it != state.reported.end();) {
        if (finished.contains(*it))
            ++it;
        else
            it = state.reported.erase(it);
    }
    QStringList now;
    for (const QString& name : finishNames) {
        if (!state.candidates.contains(name) || state.reported.contains(name))
            continue;
        state.candidates.removeAll(name);
        state.reported.insert(name);
        now.append(name);
    }
    return now;
}

void CTaskFinishWatch::Forget(const QString& server)
{
    m_servers.remove(server);
}

/*
 * Decides which servers a task dialog may use: a record is available when its failure count is
 * zero and neither the not-enabled nor the auth-failed flag is set. The helpers filter the listed
 * servers in list order, pick the sole available server, or choose which drop-down entry to
 * preselect.
 */
#include "intake/IntakeServers.h"

#include "servers/RemoteSite.h"

bool IsAvailableServer(const RemoteSite& record)
{
    // Both fields are atomics written by the query thread; each read is whole.
    return record.failureCount.load() == 0
        && !(record.statusFlags.load() & (kSiteNotEnabled | kSiteAuthFailed));
}

QList<RemoteSite*> AvailableServers(const IntakeServers& servers)
{
    QList<RemoteSite*> all;
    servers.ListServers(all);
    QList<RemoteSite*> available;
    for (RemoteSite* record : all) {
        // Null entries from the list are skipped instead of being dereferenced.
        if (record && IsAvailableServer(*record))
            available.append(record);
    }
    return available;
}

RemoteSite* OnlyAvailableServer(const IntakeServers& servers)
{
    const QList<RemoteSite*> available = AvailableServers(servers);
    return available.size() == 1 ? available.front() : nullptr;
}

int PreselectServer(const QStringList& shownNames, const QString& currentName, bool chosenByUser,
    const QString& rememberedName)
{
    if (shownNames.isEmpty())
        return -1;
    // Example: shown [a, b, c], current b and remembered c give 1 when the user chose b, and 2
    // when b is only the fallback.
    if (chosenByUser) {
        const int current = shownNames.indexOf(currentName);
        if (current >= 0)
            return current;
    }
    if (!rememberedName.isEmpty()) {
        const int remembered = shownNames.indexOf(rememberedName);
        if (remembered >= 0)
            return remembered;
    }
    const int current = shownNames.indexOf(currentName);
    // A current name that is not shown, such as that of an unavailable current server, falls
    // through to the first entry.
    return current >= 0 ? current : 0;
}

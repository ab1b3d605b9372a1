// The server list view's side of the local command server: it owns the server,
// answers its questions from the server entries and publishes its port.
#include "servers/NasSvrView.h"

#include "servers/CommandServer.h"
#include "servers/RemoteSite.h"
#include "servers/ServerListStore.h"

void CNasSvrView::StartCommandServer()
{
    CommandServer::Servers servers;
    // Only the server entries count: the records list also holds removed servers
    // whose threads have not ended and the old copy of an edited one.
    servers.all = [this] {
        QList<CommandServerItem> items;
        for (const RemoteSite* record : ServersInViewOrder())
            items.append(CommandItemOf(*record));
        return items;
    };
    servers.active = [this] {
        QList<CommandServerItem> items;
        for (const RemoteSite* record : ServersInViewOrder()) {
            // Atomics written by the query thread; each read is whole.
            if (record->failureCount.load() == 0
                && !(record->statusFlags.load() & (kSiteNotEnabled | kSiteAuthFailed)))
                items.append(CommandItemOf(*record));
        }
        return items;
    };
    m_commandServer.reset();
    m_commandServer = std::make_unique<CommandServer>(&m_log, std::move(servers));
    const quint16 port = m_commandServer->Start();
    // A value left by an earlier run must never send the companion to a dead port.
    if (port != 0)
        ServerListStore::PublishListenPort(m_profile, port);
    else
        ServerListStore::WithdrawListenPort(m_profile);
}

quint16 CNasSvrView::CommandPort() const
{
    return m_commandServer ? m_commandServer->Port() : 0;
}

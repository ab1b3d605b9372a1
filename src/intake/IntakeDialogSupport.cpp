/*
 * Provides the pieces the task dialogs share: the share backend fallback, the message for refused
 * tasks, a server's connection data, and ServerChooser. ServerChooser::Fill reads the available
 * servers and either shows the single one in a label or fills a case-insensitively sorted
 * drop-down and preselects an entry through PreselectServer. Target later reads the choice back
 * and returns it only if the record is still listed, and Remember writes the chosen name to the
 * profile. Fill must run before Target, because Target relies on the m_only and m_several state
 * that Fill sets.
 */
#include "intake/IntakeDialogSupport.h"

#include "base/MessageBox.h"
#include "base/Profile.h"
#include "intake/IntakeServers.h"
#include "platform/ShareAccess.h"
#include "resources/Resources.h"
#include "servers/RemoteSite.h"

#include <QComboBox>
#include <QLabel>
#include <QSignalBlocker>

const QString ServerChooser::kProfileSection = QStringLiteral("Intake");

ShareAccess& IntakeContext::Shares() const
{
    // A null shares pointer falls back to the process-wide backend, so callers always get a
    // reference.
    return shares ? *shares : DefaultShareAccess();
}

void ShowCreateTaskError(int Minor, QWidget* dialog, const QString& caption, const QString& text)
{
    QString shown = text;
    // Only these two codes replace the service's text with a local string; any other code shows
    // text as given.
    if (Minor == 901)
        shown = LoadStr(756);
    else if (Minor == 8031)
        shown = LoadStr(751);
    ShowMessageBox(dialog, shown, caption, MsgIcon::Exclamation);
}

ServerEndpoint EndpointOf(const RemoteSite& record)
{
    ServerEndpoint endpoint;
    endpoint.address = record.Address();
    // The port is taken with one atomic load of the record's field.
    endpoint.port = quint16(record.port.load());
    endpoint.user = record.UserName();
    endpoint.password = record.Password();
    endpoint.serverName = record.ServerName();
    return endpoint;
}

ServerChooser::ServerChooser(
    const IntakeContext& context, QLabel* nameLabel, QComboBox* list, const QString& profileEntry)
    : m_context(context)
    , m_nameLabel(nameLabel)
    , m_list(list)
    , m_profileEntry(profileEntry)
{
}

int ServerChooser::Fill()
{
    // Reset first, so a refill that finds no server leaves Target returning null.
    m_only = nullptr;
    m_several = false;
    // The dialog sets itself up for the chosen server once the list is filled.
    const QSignalBlocker quiet(m_list);
    m_list->clear();
    const QList<RemoteSite*> available = AvailableServers(*m_context.servers);
    if (available.isEmpty())
        return 0;
    if (available.size() == 1) {
        // The one server that answers, even when the current server is another
        // (a server that is down or refuses the account cannot take the task).
        m_only = available.front();
        m_list->hide();
        m_nameLabel->setText(m_only->ServerName());
        m_nameLabel->show();
        return 1;
    }
    m_several = true;
    m_nameLabel->hide();
    m_list->show();
    // The drop-down keeps its entries sorted by text, letter case ignored.
    QStringList shown;
    for (RemoteSite* record : available) {
        const QString name = record->ServerName();
        int at = 0;
        // Insertion sort: a name goes after every entry that compares less or equal with case
        // ignored, so equal names keep list order. Example: shown [alpha, Delta] and name beta
        // stops at 1, giving [alpha, beta, Delta].
        while (at < shown.size() && shown[at].compare(name, Qt::CaseInsensitive) <= 0)
            ++at;
        shown.insert(at, name);
        // The combo entry goes in at the same index as in shown, so the two stay aligned and the
        // index from PreselectServer fits the combo; the record pointer rides along as item data
        // for Target.
        m_list->insertItem(at, name, QVariant::fromValue(static_cast<void*>(record)));
    }
    const RemoteSite* current = m_context.servers->GetCurrentServer();
    const QString remembered = m_context.profile
        ? m_context.profile->GetProfileString(kProfileSection, m_profileEntry)
        : QString();
    m_list->setCurrentIndex(PreselectServer(shown, current ? current->ServerName() : QString(),
        m_context.servers->ServerChosenByUser(), remembered));
    return int(available.size());
}

bool ServerChooser::StillListed(RemoteSite* record) const
{
    QList<RemoteSite*> all;
    m_context.servers->ListServers(all);
    // A null record never counts as listed, so Target returns null for it.
    return record && all.contains(record);
}

RemoteSite* ServerChooser::Target() const
{
    RemoteSite* target = nullptr;
    if (!m_several) {
        target = m_only;
    } else if (m_list->count() > 0) {
        // No selection (index -1) falls back to the first entry.
        const int index = m_list->currentIndex() >= 0 ? m_list->currentIndex() : 0;
        target = static_cast<RemoteSite*>(m_list->itemData(index).value<void*>());
    }
    // The dialog is modal, but a record may have left the list in between.
    return StillListed(target) ? target : nullptr;
}

void ServerChooser::Remember(const RemoteSite& record)
{
    // Without a profile nothing is remembered, and Fill then has no remembered name to prefer.
    if (m_context.profile)
        m_context.profile->WriteProfileString(kProfileSection, m_profileEntry, record.ServerName());
}

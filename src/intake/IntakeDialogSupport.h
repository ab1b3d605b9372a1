#pragma once
// What the task dialogs share: where they find servers, the log, the profile, the
// share backend and the help; the server chooser (a name label for one server, a
// sorted drop-down for several); and the message for refused tasks.
#include "net/ServerEndpoint.h"

#include <QPointer>
#include <QString>
#include <functional>

class CXMLLog;
class IntakeServers;
class Profile;
class QComboBox;
class QLabel;
class QWidget;
class RemoteSite;
class ShareAccess;

struct IntakeContext {
    IntakeServers* servers = nullptr;
    CXMLLog* log = nullptr;
    Profile* profile = nullptr; // remembers the last server per dialog; may be null
    ShareAccess* shares = nullptr; // network paths and folder browsing; null: the process's backend
    std::function<void(int)> openHelp; // opens the help file named by a string id

    ShareAccess& Shares() const;
};

// The message for a refused task: string 756 for errcode 901 (task limit), 751 for
// 8031 (already there), text otherwise; exclamation icon, the given caption. The
// text is shown as plain text, whatever the service put into it.
void ShowCreateTaskError(int Minor, QWidget* dialog, const QString& caption, const QString& text);

ServerEndpoint EndpointOf(const RemoteSite& record);

// The server choice of a task dialog: label nameLabel shows the one available
// server, drop-down list the available servers when there are several.
class ServerChooser {
public:
    // profileEntry: the profile entry that remembers the last server of this dialog.
    ServerChooser(
        const IntakeContext& context, QLabel* nameLabel, QComboBox* list, const QString& profileEntry);

    // Fills the controls; returns how many servers are available (0: nothing shown).
    int Fill();
    // The server a task goes to now: the one available server, or the one selected
    // in the list (its first entry when none is selected). Null when none is left.
    RemoteSite* Target() const;
    // Keeps record as the last server this dialog added to.
    void Remember(const RemoteSite& record);

    static const QString kProfileSection; // "Intake"

private:
    bool StillListed(RemoteSite* record) const;

    const IntakeContext& m_context;
    QPointer<QLabel> m_nameLabel;
    QPointer<QComboBox> m_list;
    QString m_profileEntry;
    RemoteSite* m_only = nullptr;
    bool m_several = false;
};

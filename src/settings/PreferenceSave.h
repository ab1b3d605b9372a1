#pragma once
// Saving the settings dialog's values: the variant's "set" request, then, whatever
// the service answered to it, the apply request ("todo=reset"). Runs on the GUI
// thread and blocks it; logs with the dialog's source name and reports through box.
#include "base/MessageBox.h" // MsgIcon only
#include "net/ServerEndpoint.h"

#include <QString>
#include <functional>

class CXMLLog;

using PreferenceBox = std::function<void(const QString& text, const QString& caption, MsgIcon icon)>;

// A failing connection or request step of the "set" request ends here (the save
// box, string 10047 with caption 10048); a reply of any kind goes on to apply.
void SavePreferences(const ServerEndpoint& server, const QString& savePath, CXMLLog& log,
    const QString& source, const PreferenceBox& box);

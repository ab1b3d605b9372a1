#pragma once
// The stored server list in the per-user profile: one numbered section per
// server below "NASView" ("NASView\0", "NASView\1", ...), the number of sections
// in use in "NASView"/"AddedNASCount", and the local command port in
// "NASView"/"ListenPort" for the companion program to find.
//
// The server list view owns the records and calls these on the GUI thread; they
// touch no widget, so tests reach them without a window.
#include <QList>
#include <functional>
#include <memory>

class CXMLLog;
class Profile;
class RemoteSite;

namespace ServerListStore {

// Writes the sections of recordsInViewOrder (the view's servers from the top),
// or of `only` alone when it is given. A record's section number is its position
// in the list either way. With writeCount, "AddedNASCount" becomes the number of
// records. Sections beyond the count are left as they are and never read.
// log may be null.
void SaveServers(Profile& profile, CXMLLog* log, const QList<RemoteSite*>& recordsInViewOrder,
    const RemoteSite* only, bool writeCount);

// Reads "AddedNASCount" sections and hands each new record to addRecord, in
// section order; a count beyond the highest stored section is cut there (and
// logged). A record keeps its stored address; its host name is looked up again
// by its query thread (ServerQueryThread). A server whose stored password
// cannot be read comes back without one (and is logged). log may be null.
void LoadServers(
    Profile& profile, CXMLLog* log, const std::function<void(std::unique_ptr<RemoteSite>)>& addRecord);

// "NASView"/"ListenPort": written when the local command server bound a port,
// deleted when it could not and when the view goes away.
void PublishListenPort(Profile& profile, int port);
void WithdrawListenPort(Profile& profile);

} // namespace ServerListStore

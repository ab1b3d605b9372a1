#include "servers/ServerListStore.h"

#include "base/Profile.h"
#include "base/StringFormat.h"
#include "base/XMLLog.h"
#include "servers/PasswordCipher.h"
#include "servers/RemoteSite.h"

#include <algorithm>

namespace ServerListStore {

namespace {

const QString kListSection = QStringLiteral("NASView");
const QString kSourceName = QStringLiteral("NasSvrView");

// User name and password are stored only while shorter than this.
constexpr int kMaxAccountText = 100;
// A stored password block longer than this is not read.
constexpr int kMaxStoredPassword = 260;

// The log file is not protected like the profile, so a password never goes
// into it: the write line keeps its shape with the password masked.
const QString kMaskedPassword = QStringLiteral("***");

QString ServerSection(int index)
{
    return QStringLiteral("%1\\%2").arg(kListSection).arg(index);
}

void LogError(CXMLLog* log, const QString& message, int line, char type = 'E')
{
    if (log)
        log->Add(message, kSourceName, line, type);
}

// One past the highest server section that holds any value, below count.
int StoredSectionsBelow(const Profile& profile, int count)
{
    int stored = 0;
    for (const QString& name : profile.SubSections(kListSection)) {
        bool ok = false;
        const int index = name.toInt(&ok);
        // Only the names the program writes ("7", not "07" or "+7") are its sections.
        if (ok && index >= 0 && index < count && QString::number(index) == name)
            stored = std::max(stored, index + 1);
    }
    return stored;
}

void SavePassword(Profile& profile, CXMLLog* log, const QString& section, const RemoteSite& site,
    const QString& userName, const QString& serverName)
{
    const QString entry = QStringLiteral("Password");
    if (!site.rememberPassword) {
        profile.WriteProfileBinary(section, entry, QByteArray(1, '\0'));
        return;
    }
    const QString password = site.Password();
    QByteArray key, plain, encrypted;
    ToEightBit(userName, key); // a user name without exact 8-bit form still gives a stable key
    // A password without an exact 8-bit form would come back as other text, so
    // it is treated like one that is too long.
    const bool storable = password.size() < kMaxAccountText && userName.size() < kMaxAccountText
        && ToEightBit(password, plain) && EncryptPassword(key, plain, encrypted);
    if (storable) {
        profile.WriteProfileBinary(section, entry, encrypted);
        return;
    }
    // Whatever this section held before (possibly another server's password,
    // after a server above it was removed) must not be read back as this
    // server's password.
    profile.DeleteValue(section, entry);
    LogError(log,
        FormatStr(QStringLiteral("Write password[%s] of %s in %s to registry failed."), kMaskedPassword,
            userName, serverName),
        __LINE__);
}

void SaveOne(Profile& profile, CXMLLog* log, const QString& section, const RemoteSite& site)
{
    // The query thread may rewrite the server name meanwhile; each accessor
    // takes the record's text guard, so this read never overlaps that write.
    const QString serverName = site.ServerName();
    const QString userName = site.UserName();
    profile.WriteProfileString(section, QStringLiteral("SvrName"), serverName);
    profile.WriteProfileString(section, QStringLiteral("IPAddr"), site.Address());
    profile.WriteProfileString(section, QStringLiteral("DomainName"), site.HostName());
    profile.WriteProfileString(section, QStringLiteral("Username"), userName);
    profile.WriteProfileInt(section, QStringLiteral("AddedType"), site.addedType);
    profile.WriteProfileInt(section, QStringLiteral("UseDefaultSocketPort"), site.useDefaultPort);
    SavePassword(profile, log, section, site, userName, serverName);
    profile.WriteProfileInt(section, QStringLiteral("SockPort"), site.port);
    profile.WriteProfileInt(
        section, QStringLiteral("RefreshTime"), static_cast<int>(site.refreshTime.load()));
}

void LoadPassword(
    const Profile& profile, CXMLLog* log, const QString& section, RemoteSite& site, const QString& serverName)
{
    const QString userName = site.UserName();
    QByteArray stored, key, password;
    ToEightBit(userName, key);
    if (profile.GetProfileBinary(section, QStringLiteral("Password"), stored)
        && stored.size() <= kMaxStoredPassword && DecryptPassword(key, stored, password)) {
        site.SetPassword(FromEightBit(password));
        site.rememberPassword = 1;
        return;
    }
    site.SetPassword(QString());
    site.rememberPassword = 0;
    // The password is empty on this path, so the line shows it as it is.
    LogError(log,
        FormatStr(QStringLiteral("Read password[%s] of %s in %s from registry failed."), site.Password(),
            userName, serverName),
        __LINE__);
}

std::unique_ptr<RemoteSite> LoadOne(const Profile& profile, CXMLLog* log, const QString& section)
{
    auto site = std::make_unique<RemoteSite>();
    const QString serverName = profile.GetProfileString(section, QStringLiteral("SvrName"));
    const QString hostName = profile.GetProfileString(section, QStringLiteral("DomainName"));
    site->SetServerName(serverName);
    site->SetHostName(hostName);

    // A server added by host name follows that name to its current address, but
    // not here: the lookup may take the resolver's whole time-out, and the list is
    // loaded on the GUI thread. The server's query thread looks the name up before
    // its first request; the stored address stands until then, and for good when
    // the name does not resolve.
    site->SetAddress(profile.GetProfileString(section, QStringLiteral("IPAddr")));
    site->UpdateDisplayLabel();

    site->SetUserName(profile.GetProfileString(section, QStringLiteral("Username")));
    LoadPassword(profile, log, section, *site, serverName);

    site->port = profile.GetProfileInt(section, QStringLiteral("SockPort"), 8080);
    site->refreshTime
        = static_cast<uint32_t>(profile.GetProfileInt(section, QStringLiteral("RefreshTime"), 3));
    site->addedType = profile.GetProfileInt(section, QStringLiteral("AddedType"), kAddedUnknown);
    // Missing means "the user gave the port", unlike a new record.
    site->useDefaultPort = profile.GetProfileInt(section, QStringLiteral("UseDefaultSocketPort"), 0);
    return site;
}

} // namespace

void SaveServers(Profile& profile, CXMLLog* log, const QList<RemoteSite*>& recordsInViewOrder,
    const RemoteSite* only, bool writeCount)
{
    // One change of the list (an add, an edit, a removal that moves every
    // section below it up) reaches the file in one piece: a crash leaves the
    // list as it was before or after, never a server half old and half new.
    ProfileBatch batch(profile);
    int index = 0;
    for (const RemoteSite* site : recordsInViewOrder) {
        if (site && (!only || site == only))
            SaveOne(profile, log, ServerSection(index), *site);
        ++index;
    }
    if (writeCount)
        profile.WriteProfileInt(kListSection, QStringLiteral("AddedNASCount"), index);
}

void LoadServers(
    Profile& profile, CXMLLog* log, const std::function<void(std::unique_ptr<RemoteSite>)>& addRecord)
{
    // The whole list from one look at the file: one version of it, and hundreds
    // of values read without going to the disk for each.
    ProfileReading reading(profile);
    const int count = profile.GetProfileInt(kListSection, QStringLiteral("AddedNASCount"), 0);
    if (count <= 0)
        return;
    // A damaged count may run to billions: records come from the sections up to
    // the highest one stored (missing ones in between take the defaults), never
    // from sections that are not there.
    const int stored = StoredSectionsBelow(profile, count);
    if (stored < count) {
        LogError(log,
            FormatStr(
                QStringLiteral("AddedNASCount is %d, but only %d server sections are stored; the rest is "
                               "skipped."),
                count, stored),
            __LINE__, 'W');
    }
    for (int i = 0; i < stored; ++i)
        addRecord(LoadOne(profile, log, ServerSection(i)));
}

void PublishListenPort(Profile& profile, int port)
{
    profile.WriteProfileInt(kListSection, QStringLiteral("ListenPort"), port);
}

void WithdrawListenPort(Profile& profile)
{
    profile.DeleteValue(kListSection, QStringLiteral("ListenPort"));
}

} // namespace ServerListStore

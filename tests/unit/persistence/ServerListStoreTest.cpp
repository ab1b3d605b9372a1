/*
 * Checks ServerListStore, which writes a list of RemoteSite records into numbered sections of a
 * Profile and reads them back. Each remembered password is encrypted under its user name through
 * PasswordCipher, and failures go to a CXMLLog. A fixture gives every test its own profile and a
 * fresh log. Helpers build sites from SiteData, pass them as raw pointers and read stored
 * passwords and log lines back. Cases cover round trips, stored value types, password limits,
 * section shifting, whole-file replacement, missing values, counts beyond the stored sections,
 * unreadable passwords and the listen port.
 */
#include "servers/ServerListStore.h"
#include "base/Profile.h"
#include "base/XMLLog.h"
#include "servers/PasswordCipher.h"
#include "servers/RemoteSite.h"

#include <gtest/gtest.h>

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUuid>
#include <functional>
#include <sys/inotify.h>
#include <unistd.h>
#include <vector>

namespace {

using Sites = std::vector<std::unique_ptr<RemoteSite>>;

// The list's own section; each server lives in a section below it, built by Section.
const QString kList = QStringLiteral("NASView");

// The defaults of a test record: password remembered, port 8080, default port in use, added by
// address, refresh time 3.
struct SiteData {
    QString serverName, address, hostName, userName, password;
    int remember = 1;
    int port = 8080;
    int useDefaultPort = 1;
    int addedType = kAddedByAddress;
    uint32_t refreshTime = 3;
};

std::unique_ptr<RemoteSite> MakeSite(const SiteData& d)
{
    auto site = std::make_unique<RemoteSite>();
    site->SetServerName(d.serverName);
    site->SetAddress(d.address);
    site->SetHostName(d.hostName);
    site->SetUserName(d.userName);
    site->SetPassword(d.password);
    site->rememberPassword = d.remember;
    site->port = d.port;
    site->useDefaultPort = d.useDefaultPort;
    site->addedType = d.addedType;
    site->refreshTime = d.refreshTime;
    site->UpdateDisplayLabel();
    return site;
}

// SaveServers takes non-owning pointers; the vector keeps ownership and must outlive the list.
QList<RemoteSite*> View(const Sites& sites)
{
    QList<RemoteSite*> view;
    for (const auto& site : sites)
        view << site.get();
    return view;
}

// For example, Section(2) is "NASView\2". In the file the same keys appear as "NASView/2/...".
QString Section(int i)
{
    return QStringLiteral("NASView\\%1").arg(i);
}

// The EXPECT inside marks the test failed if encryption fails, but out is still returned.
QByteArray Encrypted(const QByteArray& user, const QByteArray& password)
{
    QByteArray out;
    EXPECT_TRUE(EncryptPassword(user, password, out));
    return out;
}

// A profile of its own per test, below a registry key nobody else uses.
class ServerListStoreTest : public ::testing::Test {
protected:
    // A random UUID in the key keeps repeated or parallel runs from sharing a profile.
    void SetUp() override
    {
        key = QStringLiteral("TarnPersist") + QUuid::createUuid().toString(QUuid::Id128);
        profile = std::make_unique<Profile>(key);
    }
    // The file's directory is taken while the profile still exists. The profile is then destroyed
    // before the directory is removed.
    void TearDown() override
    {
        const QString dir = QFileInfo(profile->FileName()).absolutePath();
        profile.reset();
        QDir(dir).removeRecursively();
    }

    // Gathers each site LoadServers hands to the callback, in the order it hands them over.
    Sites Load()
    {
        Sites loaded;
        ServerListStore::LoadServers(*profile, log.get(),
            [&loaded](std::unique_ptr<RemoteSite> site) { loaded.push_back(std::move(site)); });
        return loaded;
    }

    // Fails the test if section i holds no binary Password.
    QByteArray StoredPassword(int i) const
    {
        QByteArray data;
        EXPECT_TRUE(profile->GetProfileBinary(Section(i), QStringLiteral("Password"), data));
        return data;
    }

    // The messages of the lines of one type ('E' errors by default).
    QStringList LogLines(char type = 'E') const
    {
        // Every queued entry must be an error or a warning from "NasSvrView". Only those of the
        // requested type are returned, in queue order.
        QStringList lines;
        for (int i = 0; i < log->QueuedCount(); ++i) {
            const CXMLLog::Entry* entry = log->QueuedAt(i);
            EXPECT_TRUE(entry->type == 'E' || entry->type == 'W') << entry->type;
            EXPECT_EQ(entry->source, QStringLiteral("NasSvrView"));
            if (entry->type == type)
                lines << entry->message;
        }
        return lines;
    }

    QString key;
    std::unique_ptr<Profile> profile;
    // Entries stay queued while the log has no file, so a case starts a new log
    // to see only its own lines.
    void ResetLog() { log = std::make_unique<CXMLLog>(); }

    std::unique_ptr<CXMLLog> log = std::make_unique<CXMLLog>();
};

// Three servers. The second has names with 8-bit letters, port 6000 and the default port switched
// off. The third has a host name and a password that is not remembered.
const SiteData kServers[] = {
    { QStringLiteral("Attic"), QStringLiteral("192.168.0.10"), QString(), QStringLiteral("admin"),
        QStringLiteral("secret"), 1, 8080, 1, kAddedFromSearch, 3 },
    { QString::fromUtf8("B\xc3\xbcro"), QStringLiteral("10.0.0.7"), QString(),
        QString::fromUtf8("J\xc3\xbcrgen"), QString::fromUtf8("p\xc3\xa4ss word"), 1, 6000, 0,
        kAddedByAddress, 7 },
    { QStringLiteral("Cellar"), QStringLiteral("10.9.9.9"), QStringLiteral("localhost"),
        QStringLiteral("guest"), QStringLiteral("hidden"), 0, 80, 0, kAddedByHostName, 3 },
};

TEST_F(ServerListStoreTest, SaveThenLoadGivesTheSameServers)
{
    Sites sites;
    for (const SiteData& d : kServers)
        sites.push_back(MakeSite(d));
    // Saving the whole list writes its length as the count.
    ServerListStore::SaveServers(*profile, log.get(), View(sites), nullptr, true);
    EXPECT_EQ(profile->GetProfileInt(kList, QStringLiteral("AddedNASCount"), -1), 3);

    const Sites loaded = Load();
    ASSERT_EQ(loaded.size(), 3u);
    for (size_t i = 0; i < loaded.size(); ++i) {
        SCOPED_TRACE(i);
        const SiteData& d = kServers[i];
        const RemoteSite& s = *loaded[i];
        EXPECT_EQ(s.ServerName(), d.serverName);
        EXPECT_EQ(s.HostName(), d.hostName);
        EXPECT_EQ(s.UserName(), d.userName);
        EXPECT_EQ(s.port, d.port);
        EXPECT_EQ(s.useDefaultPort, d.useDefaultPort);
        EXPECT_EQ(s.addedType, d.addedType);
        EXPECT_EQ(s.refreshTime, d.refreshTime);
        // A password that was not remembered comes back empty, but remembered.
        EXPECT_EQ(s.Password(), d.remember ? d.password : QString());
        EXPECT_EQ(s.rememberPassword, 1);
    }
    EXPECT_EQ(loaded[0]->Address(), QStringLiteral("192.168.0.10"));
    EXPECT_EQ(loaded[0]->DisplayLabel(), QStringLiteral("Attic(192.168.0.10)"));
    // The stored address stands: the host name is looked up again by the server's
    // query thread, not here on the GUI thread.
    EXPECT_EQ(loaded[2]->Address(), QStringLiteral("10.9.9.9"));
    EXPECT_EQ(loaded[2]->DisplayLabel(), QStringLiteral("Cellar(localhost)"));
    // A clean round trip logs no error.
    EXPECT_TRUE(LogLines().isEmpty());
}

TEST_F(ServerListStoreTest, ProfileFileIsOwnerOnly)
{
    Sites sites;
    sites.push_back(MakeSite(kServers[0]));
    ServerListStore::SaveServers(*profile, log.get(), View(sites), nullptr, true);
    const QFileInfo file(profile->FileName());
    ASSERT_TRUE(file.exists());
    // With the user bits masked out, exactly owner read and write remain, so no group or other bit
    // is set.
    EXPECT_EQ(file.permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

TEST_F(ServerListStoreTest, EveryValueIsWrittenWithItsType)
{
    Sites sites;
    sites.push_back(MakeSite(kServers[1]));
    sites.push_back(MakeSite(kServers[2]));
    // A null log is accepted when nothing fails.
    ServerListStore::SaveServers(*profile, nullptr, View(sites), nullptr, true);
    ServerListStore::PublishListenPort(*profile, 4901);

    // Read the file itself, so the types come from the disk and not from a cache.
    QFile file(profile->FileName());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // ParseStoreText turns the file's bytes into a map whose values keep the type they were
    // written with.
    const QSettings::SettingsMap raw = Profile::ParseStoreText(file.readAll());

    struct Expect {
        const char* key;
        QMetaType::Type type;
        QVariant value;
    };
    // Section 0's password is the encryption of the 8-bit forms of user and password. Section 1's
    // password was not remembered, so it is a single zero byte.
    const Expect expects[] = {
        { "NASView/AddedNASCount", QMetaType::Int, 2 },
        { "NASView/ListenPort", QMetaType::Int, 4901 },
        { "NASView/0/SvrName", QMetaType::QString, kServers[1].serverName },
        { "NASView/0/IPAddr", QMetaType::QString, QStringLiteral("10.0.0.7") },
        { "NASView/0/DomainName", QMetaType::QString, QString() },
        { "NASView/0/Username", QMetaType::QString, kServers[1].userName },
        { "NASView/0/AddedType", QMetaType::Int, int(kAddedByAddress) },
        { "NASView/0/UseDefaultSocketPort", QMetaType::Int, 0 },
        { "NASView/0/Password", QMetaType::QByteArray, Encrypted("J\xfcrgen", "p\xe4ss word") },
        { "NASView/0/SockPort", QMetaType::Int, 6000 },
        { "NASView/0/RefreshTime", QMetaType::Int, 7 },
        { "NASView/1/DomainName", QMetaType::QString, QStringLiteral("localhost") },
        { "NASView/1/Password", QMetaType::QByteArray, QByteArray(1, '\0') },
        { "NASView/1/AddedType", QMetaType::Int, int(kAddedByHostName) },
    };
    for (const Expect& e : expects) {
        SCOPED_TRACE(e.key);
        const QVariant value = raw.value(QLatin1String(e.key));
        EXPECT_EQ(value.typeId(), e.type);
        EXPECT_EQ(value, e.value);
    }
    // Section 0 holds exactly the nine values listed above, so nothing else is written for a
    // server.
    int section0 = 0;
    for (auto it = raw.begin(); it != raw.end(); ++it)
        section0 += it.key().startsWith(QStringLiteral("NASView/0/"));
    EXPECT_EQ(section0, 9);
}

TEST_F(ServerListStoreTest, ForgottenPasswordIsOneZeroByteAndComesBackRemembered)
{
    Sites sites;
    sites.push_back(MakeSite(kServers[2]));
    ServerListStore::SaveServers(*profile, log.get(), View(sites), nullptr, true);
    // A password that is not remembered is stored as one zero byte, not as an encryption.
    EXPECT_EQ(StoredPassword(0), QByteArray(1, '\0'));

    Sites loaded = Load();
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_TRUE(loaded[0]->Password().isEmpty());
    EXPECT_EQ(loaded[0]->rememberPassword, 1);

    // The next save stores the encryption of the empty password.
    ServerListStore::SaveServers(*profile, log.get(), View(loaded), nullptr, true);
    // Because the load set rememberPassword to 1, the next save encrypts the empty password: one
    // byte, like the 'p' block.
    EXPECT_EQ(StoredPassword(0), Encrypted("guest", QByteArray()));
    EXPECT_EQ(StoredPassword(0).size(), 1);
    EXPECT_TRUE(LogLines().isEmpty());
}

struct UnstorableCase {
    const char* name;
    QString userName, password;
};

TEST_F(ServerListStoreTest, AccountTextsOnlyShorterThan100AreStored)
{
    // 99 characters are stored...
    Sites sites;
    SiteData d = kServers[0];
    d.password = QString(99, QLatin1Char('w'));
    d.userName = QString(99, QLatin1Char('u'));
    sites.push_back(MakeSite(d));
    ServerListStore::SaveServers(*profile, log.get(), View(sites), nullptr, true);
    // 99 characters are stored as 100 bytes: the encrypted leading byte plus one byte per
    // character.
    EXPECT_EQ(StoredPassword(0).size(), 100);
    Sites loaded = Load();
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0]->Password(), d.password);
    EXPECT_EQ(loaded[0]->rememberPassword, 1);
    EXPECT_TRUE(LogLines().isEmpty());

    // ...and what cannot be stored leaves no password behind, not even the one
    // the section held before.
    const UnstorableCase cases[] = {
        { "password of 100", QStringLiteral("admin"), QString(100, QLatin1Char('w')) },
        { "user name of 100", QString(100, QLatin1Char('u')), QStringLiteral("secret") },
        { "no 8-bit form", QStringLiteral("admin"),
            QString::fromUtf8("\xe2\x82\xac") + QStringLiteral("uro") },
    };
    for (const UnstorableCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh log per case, so LogLines sees only this case's error.
        ResetLog();
        sites.front()->SetUserName(c.userName);
        sites.front()->SetPassword(c.password);
        ServerListStore::SaveServers(*profile, log.get(), View(sites), nullptr, true);
        // Only Password is left out; the other values of the section are still written.
        EXPECT_FALSE(profile->HasValue(Section(0), QStringLiteral("Password")));
        EXPECT_EQ(profile->GetProfileString(Section(0), QStringLiteral("Username")), c.userName);
        EXPECT_EQ(profile->GetProfileInt(Section(0), QStringLiteral("SockPort"), 0), 8080);

        // The log names user and server, never the password.
        const QStringList lines = LogLines();
        ASSERT_EQ(lines.size(), 1);
        EXPECT_EQ(lines[0],
            QStringLiteral("Write password[***] of %1 in Attic to registry failed.").arg(c.userName));
        EXPECT_FALSE(lines[0].contains(c.password));

        ResetLog();
        loaded = Load();
        ASSERT_EQ(loaded.size(), 1u);
        EXPECT_TRUE(loaded[0]->Password().isEmpty());
        // With no stored password the load reports the password as not remembered.
        EXPECT_EQ(loaded[0]->rememberPassword, 0);

        // Store a good password again for the next case to overwrite.
        sites.front()->SetUserName(QStringLiteral("admin"));
        sites.front()->SetPassword(QStringLiteral("secret"));
        ServerListStore::SaveServers(*profile, log.get(), View(sites), nullptr, true);
        // Each case starts from a stored good password, so the check above proves the old value
        // was deleted.
        ASSERT_EQ(StoredPassword(0), Encrypted("admin", "secret"));
    }
}

TEST_F(ServerListStoreTest, UserNameChangeReEncrypts)
{
    Sites sites;
    sites.push_back(MakeSite(kServers[0]));
    ServerListStore::SaveServers(*profile, log.get(), View(sites), nullptr, true);
    const QByteArray underAdmin = StoredPassword(0);
    EXPECT_EQ(underAdmin, Encrypted("admin", "secret"));

    sites[0]->SetUserName(QStringLiteral("root"));
    // Saving just this record re-encrypts its password under the new user name "root".
    ServerListStore::SaveServers(*profile, log.get(), View(sites), sites[0].get(), false);
    const QByteArray underRoot = StoredPassword(0);
    EXPECT_EQ(underRoot, Encrypted("root", "secret"));
    EXPECT_NE(underRoot, underAdmin);

    // The old value read with the new user name gives other bytes.
    QByteArray wrong;
    // Decrypting the old block under the new name succeeds but gives other bytes, so a block left
    // from before would load as a wrong password.
    ASSERT_TRUE(DecryptPassword("root", underAdmin, wrong));
    EXPECT_NE(wrong, QByteArray("secret"));

    const Sites loaded = Load();
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0]->UserName(), QStringLiteral("root"));
    EXPECT_EQ(loaded[0]->Password(), QStringLiteral("secret"));
}

TEST_F(ServerListStoreTest, RemovingTheMiddleServerShiftsTheSectionsAndLeavesTheLastOne)
{
    Sites sites;
    for (const SiteData& d : kServers)
        sites.push_back(MakeSite(d));
    // Added one after another: each new server with the count.
    for (size_t n = 1; n <= sites.size(); ++n) {
        const QList<RemoteSite*> view = View(sites).mid(0, static_cast<int>(n));
        // Each save passes the list so far and the newly added server as the record.
        ServerListStore::SaveServers(*profile, log.get(), view, view.back(), true);
    }
    EXPECT_EQ(profile->GetProfileInt(kList, QStringLiteral("AddedNASCount"), 0), 3);

    sites.erase(sites.begin() + 1);
    // Saving the whole list after removing the middle server moves Cellar down from section 2 to
    // section 1.
    ServerListStore::SaveServers(*profile, log.get(), View(sites), nullptr, true);

    EXPECT_EQ(profile->GetProfileInt(kList, QStringLiteral("AddedNASCount"), 0), 2);
    EXPECT_EQ(profile->GetProfileString(Section(0), QStringLiteral("SvrName")), QStringLiteral("Attic"));
    EXPECT_EQ(profile->GetProfileString(Section(1), QStringLiteral("SvrName")), QStringLiteral("Cellar"));
    EXPECT_EQ(profile->GetProfileString(Section(1), QStringLiteral("IPAddr")), QStringLiteral("10.9.9.9"));
    // The stale section stays, but is not read.
    EXPECT_EQ(profile->GetProfileString(Section(2), QStringLiteral("SvrName")), QStringLiteral("Cellar"));

    const Sites loaded = Load();
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_EQ(loaded[0]->ServerName(), QStringLiteral("Attic"));
    EXPECT_EQ(loaded[1]->ServerName(), QStringLiteral("Cellar"));
}

// Watches a file's folder and counts how often the file was put in place by a
// rename and how often it was written where it lies.
class FileEvents {
public:
    // The folder is watched rather than the file, because a rename puts a new file in place of the
    // old one. The folder reports that as IN_MOVED_TO with the file's name.
    explicit FileEvents(const QString& path)
        : m_name(QFile::encodeName(QFileInfo(path).fileName()))
        , m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        EXPECT_GE(m_fd, 0);
        EXPECT_GE(inotify_add_watch(m_fd, QFile::encodeName(QFileInfo(path).absolutePath()).constData(),
                      IN_MOVED_TO | IN_MODIFY),
            0);
    }
    ~FileEvents() { ::close(m_fd); }

    // Renames onto the file and writes into it since the last call.
    std::pair<int, int> Take()
    {
        int renamed = 0, written = 0;
        alignas(inotify_event) char buffer[16384];
        for (;;) {
            // The descriptor is non-blocking, so once the queue is empty read returns -1 and the
            // loop ends.
            const ssize_t length = ::read(m_fd, buffer, sizeof buffer);
            if (length <= 0)
                break;
            for (ssize_t at = 0; at < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                // Only events carrying the watched file's name are counted; other files in the
                // folder are ignored.
                if (event->len > 0 && m_name == event->name) {
                    renamed += (event->mask & IN_MOVED_TO) ? 1 : 0;
                    written += (event->mask & IN_MODIFY) ? 1 : 0;
                }
                // Events vary in length: each is a header followed by len bytes of name.
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return { renamed, written };
    }

private:
    QByteArray m_name;
    int m_fd;
};

// Every change of the list reaches the file as one new file renamed over the
// old one: a crash in the middle leaves the list as it was before or after the
// change, never one server half old and half new.
TEST_F(ServerListStoreTest, EachChangeOfTheListIsOneReplacementOfTheFile)
{
    Sites sites;
    for (const SiteData& d : kServers)
        sites.push_back(MakeSite(d));
    ServerListStore::SaveServers(*profile, log.get(), View(sites), nullptr, true);
    // The watch starts after the first save, so only the changes below are counted.
    FileEvents events(profile->FileName());

    struct Change {
        const char* name;
        std::function<const RemoteSite*()> apply; // changes sites; the record to save, or none for all
        QStringList names; // the list stored afterwards
    };
    SiteData edited = kServers[1];
    edited.serverName = QStringLiteral("Study");
    edited.userName = QStringLiteral("other");
    SiteData tooLong = kServers[0];
    tooLong.password = QString(100, QLatin1Char('p')); // not storable: the old password is deleted
    // "add" appends a second "Attic", so duplicate names are allowed. "remove" passes no record,
    // so the whole list is saved.
    const Change changes[] = {
        { "add",
            [&] {
                sites.push_back(MakeSite(kServers[0]));
                return sites.back().get();
            },
            { QStringLiteral("Attic"), QString::fromUtf8("B\xc3\xbcro"), QStringLiteral("Cellar"),
                QStringLiteral("Attic") } },
        { "edit",
            [&] {
                sites[1] = MakeSite(edited);
                return sites[1].get();
            },
            { QStringLiteral("Attic"), QStringLiteral("Study"), QStringLiteral("Cellar"),
                QStringLiteral("Attic") } },
        { "edit dropping the password",
            [&] {
                sites[0] = MakeSite(tooLong);
                return sites[0].get();
            },
            { QStringLiteral("Attic"), QStringLiteral("Study"), QStringLiteral("Cellar"),
                QStringLiteral("Attic") } },
        { "remove",
            [&]() -> const RemoteSite* {
                sites.erase(sites.begin());
                return nullptr;
            },
            { QStringLiteral("Study"), QStringLiteral("Cellar"), QStringLiteral("Attic") } },
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        const RemoteSite* only = change.apply();
        ServerListStore::SaveServers(*profile, log.get(), View(sites), only, true);
        // Each change must show exactly one rename onto the file and no write into it.
        EXPECT_EQ(events.Take(), std::make_pair(1, 0));
        QStringList stored;
        for (const auto& site : Load())
            stored << site->ServerName();
        EXPECT_EQ(stored, change.names);
    }
}

TEST_F(ServerListStoreTest, SavingOneRecordWritesOnlyItsOwnSection)
{
    Sites sites;
    for (const SiteData& d : kServers)
        sites.push_back(MakeSite(d));
    // Saving a single record with false as the last argument writes only that record's section,
    // not the count.
    ServerListStore::SaveServers(*profile, log.get(), View(sites), sites[2].get(), false);

    EXPECT_FALSE(profile->HasValue(Section(0), QStringLiteral("SvrName")));
    EXPECT_FALSE(profile->HasValue(Section(1), QStringLiteral("SvrName")));
    EXPECT_EQ(profile->GetProfileString(Section(2), QStringLiteral("SvrName")), QStringLiteral("Cellar"));
    EXPECT_FALSE(profile->HasValue(kList, QStringLiteral("AddedNASCount")));
    // Nothing to load without a count.
    EXPECT_TRUE(Load().empty());
}

TEST_F(ServerListStoreTest, UnresolvableHostNameKeepsTheStoredAddress)
{
    Sites sites;
    SiteData d = kServers[0];
    d.hostName = QStringLiteral("no-such-host.invalid");
    d.address = QStringLiteral("192.168.7.7");
    sites.push_back(MakeSite(d));
    // Nothing here resolves the host name on load.
    ServerListStore::SaveServers(*profile, log.get(), View(sites), nullptr, true);

    const Sites loaded = Load();
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0]->Address(), QStringLiteral("192.168.7.7"));
    EXPECT_EQ(loaded[0]->HostName(), QStringLiteral("no-such-host.invalid"));
    EXPECT_EQ(loaded[0]->DisplayLabel(), QStringLiteral("Attic(no-such-host.invalid)"));
}

TEST_F(ServerListStoreTest, MissingValuesTakeTheirDefaults)
{
    // A section with a name only, a section missing altogether, and a last one.
    profile->WriteProfileInt(kList, QStringLiteral("AddedNASCount"), 3);
    profile->WriteProfileString(Section(0), QStringLiteral("SvrName"), QStringLiteral("Bare"));
    profile->WriteProfileString(Section(2), QStringLiteral("SvrName"), QStringLiteral("Last"));

    const Sites loaded = Load();
    ASSERT_EQ(loaded.size(), 3u);
    const RemoteSite& bare = *loaded[0];
    EXPECT_EQ(bare.ServerName(), QStringLiteral("Bare"));
    EXPECT_TRUE(bare.Address().isEmpty());
    EXPECT_EQ(bare.DisplayLabel(), QStringLiteral("Bare()"));
    EXPECT_EQ(bare.port, 8080);
    EXPECT_EQ(bare.refreshTime, 3u);
    EXPECT_EQ(bare.addedType, -1);
    // A new record uses the default port, but a loaded one without the value does not.
    EXPECT_EQ(bare.useDefaultPort, 0); // unlike a new record
    EXPECT_TRUE(bare.Password().isEmpty());
    EXPECT_EQ(bare.rememberPassword, 0);
    EXPECT_TRUE(loaded[1]->ServerName().isEmpty());
    EXPECT_TRUE(loaded[1]->Address().isEmpty());
    EXPECT_EQ(loaded[1]->port, 8080);
    EXPECT_EQ(loaded[2]->ServerName(), QStringLiteral("Last"));

    // The password is empty on this path, and the line says so.
    EXPECT_EQ(LogLines(),
        QStringList({ QStringLiteral("Read password[] of  in Bare from registry failed."),
            QStringLiteral("Read password[] of  in  from registry failed."),
            QStringLiteral("Read password[] of  in Last from registry failed.") }));
    EXPECT_TRUE(LogLines('W').isEmpty());
}

TEST_F(ServerListStoreTest, CountBeyondTheStoredSectionsStopsAtTheHighestOne)
{
    struct Case {
        const char* name;
        int count;
        QList<int> sections; // numbered sections holding a server name
        QStringList names; // the servers loaded, in order
    };
    // Loading stops at the highest numbered section holding a name below the count, and a gap
    // below it still yields an empty server. Even a count of 0x7fffffff ends quickly. A section
    // above the count is never read.
    const Case cases[] = {
        { "a few more", 5, { 0, 1 }, { QStringLiteral("S0"), QStringLiteral("S1") } },
        { "a gap below the highest", 20000, { 0, 2 },
            { QStringLiteral("S0"), QString(), QStringLiteral("S2") } },
        { "the largest count", 0x7fffffff, { 0, 1, 2 },
            { QStringLiteral("S0"), QStringLiteral("S1"), QStringLiteral("S2") } },
        { "no section at all", 1000000, {}, {} },
        // Left from a longer list, above the count: never read.
        { "leftover above the count", 1, { 0, 4 }, { QStringLiteral("S0") } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetLog();
        // A profile of its own per case, so no case sees the sections of another.
        profile = std::make_unique<Profile>(
            key + QString::fromLatin1(c.name).replace(QLatin1Char(' '), QLatin1Char('-')));
        profile->WriteProfileInt(kList, QStringLiteral("AddedNASCount"), c.count);
        for (int i : c.sections)
            profile->WriteProfileString(Section(i), QStringLiteral("SvrName"), QStringLiteral("S%1").arg(i));
        // Not server sections: names the program never writes.
        profile->WriteProfileString(
            QStringLiteral("NASView\\07"), QStringLiteral("SvrName"), QStringLiteral("x"));
        profile->WriteProfileString(
            QStringLiteral("NASView\\-1"), QStringLiteral("SvrName"), QStringLiteral("x"));

        const Sites loaded = Load();
        QStringList names;
        for (const auto& site : loaded)
            names << site->ServerName();
        ASSERT_EQ(names, c.names);
        const int stored = static_cast<int>(c.names.size());
        const QStringList warnings = LogLines('W');
        // The warning appears only when the number loaded differs from the count, and it gives
        // both numbers.
        if (stored == c.count) {
            EXPECT_TRUE(warnings.isEmpty());
        } else {
            EXPECT_EQ(warnings,
                QStringList {
                    QStringLiteral("AddedNASCount is %1, but only %2 server sections are stored; the rest is "
                                   "skipped.")
                        .arg(c.count)
                        .arg(stored) });
        }
        const QString dir = QFileInfo(profile->FileName()).absolutePath();
        profile.reset();
        QDir(dir).removeRecursively();
    }
    // Restores a profile on the fixture's key, so TearDown has one to remove.
    profile = std::make_unique<Profile>(key);
}

struct ReadCase {
    const char* name;
    std::function<void(Profile&, const QString& section)> store;
    bool readable;
};

TEST_F(ServerListStoreTest, UnreadablePasswordGivesNoPassword)
{
    const QString entry = QStringLiteral("Password");
    // 259 password bytes plus the leading byte make the largest block accepted, 260 bytes. One
    // more byte, 261, is refused.
    QByteArray at260 = Encrypted("admin", QByteArray(259, 'k'));
    // Anything that is not a binary block of 1 to 260 bytes gives no password: missing, a string,
    // an integer, or empty.
    const ReadCase cases[] = {
        { "missing", [](Profile&, const QString&) {}, false },
        { "a string",
            [&](Profile& p, const QString& s) { p.WriteProfileString(s, entry, QStringLiteral("psecret")); },
            false },
        { "an integer", [&](Profile& p, const QString& s) { p.WriteProfileInt(s, entry, 7); }, false },
        { "zero bytes", [&](Profile& p, const QString& s) { p.WriteProfileBinary(s, entry, QByteArray()); },
            false },
        { "261 bytes",
            [&](Profile& p, const QString& s) {
                p.WriteProfileBinary(s, entry, Encrypted("admin", QByteArray(260, 'k')));
            },
            false },
        { "260 bytes", [&](Profile& p, const QString& s) { p.WriteProfileBinary(s, entry, at260); }, true },
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        ResetLog();
        const QString section = Section(0);
        // The same profile serves every case, so the previous case's Password is deleted first.
        profile->DeleteValue(section, entry);
        profile->WriteProfileInt(kList, QStringLiteral("AddedNASCount"), 1);
        profile->WriteProfileString(section, QStringLiteral("SvrName"), QStringLiteral("Attic"));
        profile->WriteProfileString(section, QStringLiteral("Username"), QStringLiteral("admin"));
        c.store(*profile, section);

        const Sites loaded = Load();
        ASSERT_EQ(loaded.size(), 1u);
        // A refused block also clears rememberPassword and logs one error naming user and server.
        EXPECT_EQ(loaded[0]->rememberPassword, c.readable ? 1 : 0);
        EXPECT_EQ(loaded[0]->Password(), c.readable ? QString(259, QLatin1Char('k')) : QString());
        const QStringList lines = LogLines();
        if (c.readable) {
            EXPECT_TRUE(lines.isEmpty());
        } else {
            ASSERT_EQ(lines.size(), 1);
            EXPECT_EQ(lines[0], QStringLiteral("Read password[] of admin in Attic from registry failed."));
        }
    }
}

TEST_F(ServerListStoreTest, ListenPortIsPublishedAndWithdrawn)
{
    ServerListStore::PublishListenPort(*profile, 4903);
    // A second Profile opened on the same key sees the port, so it reaches the file and not only
    // this object.
    EXPECT_EQ(Profile(key).GetProfileInt(kList, QStringLiteral("ListenPort"), 0), 4903);
    ServerListStore::WithdrawListenPort(*profile);
    EXPECT_FALSE(Profile(key).HasValue(kList, QStringLiteral("ListenPort")));
    // Withdrawing again is harmless.
    ServerListStore::WithdrawListenPort(*profile);
    EXPECT_FALSE(profile->HasValue(kList, QStringLiteral("ListenPort")));
}

// Without a key of its own the list file is "NOBRAND/Tarn.conf" below the generic configuration
// folder. The test needs that file absent beforehand and removes the folder afterwards.
TEST(ServerListStoreDefaultRoot, WithoutMainIniTheListLivesBelowNOBRAND)
{
    const QString configHome = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    const QString expected = configHome + QStringLiteral("/NOBRAND/Tarn.conf");
    ASSERT_FALSE(QFile::exists(expected)) << "the test configuration home is not empty";
    {
        Profile profile(QStringLiteral("NOBRAND"));
        EXPECT_EQ(profile.FileName(), expected);
        Sites sites;
        sites.push_back(MakeSite(kServers[0]));
        ServerListStore::SaveServers(profile, nullptr, View(sites), nullptr, true);
    }
    QFile file(expected);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(Profile::ParseStoreText(file.readAll()).value(QStringLiteral("NASView/0/SvrName")).toString(),
        QStringLiteral("Attic"));
    QDir(configHome + QStringLiteral("/NOBRAND")).removeRecursively();
}

} // namespace

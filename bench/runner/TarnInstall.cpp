/*
 * Builds a self-contained copy of the built program and the files it is started with. Prepare must
 * come first, since it records the folder in m_dir, which WriteProfile, Program and Environment
 * build their paths from. Prepare wipes and refills that folder and writes Config/main.ini.
 * WriteProfile replaces home/<kRegRoot>/Tarn.conf with the given servers, and Environment points
 * XDG_CONFIG_HOME at that home with a new runtime folder on each call.
 */
#include "TarnInstall.h"

#include "base/Profile.h"
#include "servers/RemoteSite.h"
#include "servers/ServerListStore.h"

#include <QDir>
#include <QFile>
#include <QString>

#include <memory>
#include <sys/stat.h>

namespace {

// The same name goes into main.ini as RegRootPath and names the folder under home/ that
// WriteProfile fills, so both change together.
const char kRegRoot[] = "TarnBench";

bool CopyTree(const QString& from, const QString& to)
{
    // Copies only the plain files directly inside from; subfolders are not followed, and a missing
    // source folder is not an error.
    QDir source(from);
    if (!source.exists())
        return true; // optional parts
    QDir().mkpath(to);
    for (const QString& name : source.entryList(QDir::Files))
        QFile::copy(source.filePath(name), to + QLatin1Char('/') + name);
    return true;
}

} // namespace

bool TarnInstall::Prepare(const std::string& dir, const std::string& builtDir, std::string& error)
{
    m_dir = dir;
    const QString target = QString::fromStdString(dir);
    const QString built = QString::fromStdString(builtDir);
    // Starting from an empty folder drops leftovers of an earlier run. QFile::copy also refuses to
    // overwrite an existing file, so the copies below depend on this.
    QDir(target).removeRecursively();
    QDir().mkpath(target + QStringLiteral("/Config"));
    QDir().mkpath(target + QStringLiteral("/home"));
    // Only the executable is required; the Lang and Help copies do not stop Prepare.
    if (!QFile::copy(built + QStringLiteral("/tarn"), target + QStringLiteral("/tarn"))) {
        error = "cannot copy " + builtDir + "/tarn";
        return false;
    }
    CopyTree(built + QStringLiteral("/Lang"), target + QStringLiteral("/Lang"));
    CopyTree(built + QStringLiteral("/Help"), target + QStringLiteral("/Help"));
    // The companion is left out on purpose: it would be one more process to measure.
    QFile ini(target + QStringLiteral("/Config/main.ini"));
    if (!ini.open(QIODevice::WriteOnly)) {
        error = "cannot write main.ini";
        return false;
    }
    ini.write(QByteArray("[Main]\nRegRootPath=") + kRegRoot + "\nBroadcastAddress=127.255.255.255\n");
    return true;
}

bool TarnInstall::WriteProfile(const std::vector<StationAccount>& servers, int dropArea, std::string& error)
{
    const QString folder = QString::fromStdString(m_dir) + QStringLiteral("/home/") + QLatin1String(kRegRoot);
    // Removing the folder first means no key from an earlier profile survives into this start.
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    Profile profile(folder + QStringLiteral("/Tarn.conf"), Profile::StoreFormat());
    // records owns the RemoteSite objects while list only points at them, so they stay alive
    // through SaveServers and are freed on return.
    std::vector<std::unique_ptr<RemoteSite>> records;
    QList<RemoteSite*> list;
    for (const StationAccount& s : servers) {
        auto r = std::make_unique<RemoteSite>();
        r->SetServerName(QString::fromStdString(s.name));
        r->SetAddress(QString::fromStdString(s.address));
        r->port = s.port;
        r->useDefaultPort = 0;
        r->SetUserName(QString::fromStdString(s.user));
        r->SetPassword(QString::fromStdString(s.password));
        r->rememberPassword = 1;
        list.append(r.get());
        records.push_back(std::move(r));
    }
    ServerListStore::SaveServers(profile, nullptr, list, nullptr, true);
    if (dropArea >= 0)
        profile.WriteProfileInt(QStringLiteral("DropArea"), QStringLiteral("EnableDropArea"), dropArea);
    // Reads back the count the save is expected to leave: with three servers it must read 3. A
    // missing key gives -1, which never matches a size.
    if (profile.GetProfileInt(QStringLiteral("NASView"), QStringLiteral("AddedNASCount"), -1)
        != static_cast<int>(servers.size())) {
        error = "the profile was not written";
        return false;
    }
    return true;
}

std::map<std::string, std::string> TarnInstall::Environment()
{
    // The counter makes each call's folder new, first runtime1 and then runtime2. Mode 0700 is
    // what the XDG runtime folder rules ask for.
    const std::string runtime = m_dir + "/runtime" + std::to_string(++m_runtimes);
    mkdir(runtime.c_str(), 0700);
    return {
        { "XDG_CONFIG_HOME", m_dir + "/home" },
        { "XDG_RUNTIME_DIR", runtime },
        { "QT_QPA_PLATFORM", "xcb" },
    };
}

#include "app/HandOff.h"

#include "base/FileOps.h"
#include "base/Profile.h"

#include <QFileInfo>
#include <QRandomGenerator>

namespace {

const QString kSection = QStringLiteral("FrameWndState");
constexpr int kMaxPath = 2048;

} // namespace

QString ResolveCommandLinePath(const QString& commandLine)
{
    const QFileInfo info(commandLine);
    if (commandLine.isEmpty() || !info.exists())
        return QString();
    const QString path = info.absoluteFilePath();
    return path.size() <= kMaxPath ? path : QString();
}

HandOffResult RunSecondInstanceHandOff(
    const QString& commandLine, Profile& profile, const HandOffChannel& channel)
{
    if (commandLine.isEmpty()) {
        channel.activate();
        return { HandOffOutcome::Activated, QString() };
    }
    const QString path = ResolveCommandLinePath(commandLine);
    if (!IsTorrentFile(path))
        return { HandOffOutcome::NotATorrent, path };
    if (!channel.instanceRunning())
        return { HandOffOutcome::NoInstance, path };

    // A key whose entry still exists belongs to a hand-off in progress: never reuse it.
    qint64 key = 0;
    do {
        key = QRandomGenerator::global()->bounded(0x7fffffff);
    } while (!profile.GetProfileString(kSection, QString::number(key)).isEmpty());
    if (!profile.WriteProfileString(kSection, QString::number(key), path))
        return { HandOffOutcome::WriteFailed, path, key };
    channel.sendTorrentKey(key);
    return { HandOffOutcome::Sent, path, key };
}

std::optional<QString> TakeHandedOverTorrent(Profile& profile, qint64 key)
{
    // Other second starts may be writing their entries at this very moment: the
    // profile reads the entry from the file as it is now, and the deletion takes
    // out this entry alone, leaving theirs in place.
    const QString entry = QString::number(key);
    const QString path = profile.GetProfileString(kSection, entry);
    profile.DeleteValue(kSection, entry);
    if (IsTorrentFile(path))
        return path;
    return std::nullopt;
}

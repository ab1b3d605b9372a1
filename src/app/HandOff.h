#pragma once
// The hand-off between a second start of the program and the running instance:
// a torrent file given to the second start is passed through a short-lived
// profile entry under "FrameWndState" whose name is a fresh number, and the
// running instance is told that number synchronously.
#include <QString>
#include <functional>
#include <optional>

class Profile;

struct HandOffChannel {
    // Whether a running instance answers at all.
    std::function<bool()> instanceRunning;
    // Sends message 5797 with the key and waits for the answer.
    std::function<std::optional<int>(qint64 key)> sendTorrentKey;
    // Asks the running instance to bring its window to the front.
    std::function<void()> activate;
};

enum class HandOffOutcome {
    Activated, // empty command line: the running window was brought to the front
    NotATorrent, // show string 10055 with the resolved path
    NoInstance, // nobody to hand over to: end without a message
    WriteFailed, // the profile entry could not be written
    Sent, // the running instance took the key
};

struct HandOffResult {
    HandOffOutcome outcome;
    QString path; // the resolved path (empty when it could not be resolved)
    qint64 key = -1;
};

// Turns the whole command-line text into an existing file's absolute path, or
// an empty text; at most 2048 characters.
QString ResolveCommandLinePath(const QString& commandLine);

// The second start's side, in order: activate, resolve, check, find, choose a key, write, send.
HandOffResult RunSecondInstanceHandOff(
    const QString& commandLine, Profile& profile, const HandOffChannel& channel);

// The running instance's side of message 5797: the torrent path stored under the
// key, when it names a torrent file; the entry is deleted in every case.
std::optional<QString> TakeHandedOverTorrent(Profile& profile, qint64 key);

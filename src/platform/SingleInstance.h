#pragma once
// The single-instance token and the channel through which a second start talks
// to the running instance.
//
// Both live in a directory that only this user can enter: $XDG_RUNTIME_DIR, or
// else "tarn-<uid>" below the temporary directory. A shared temporary directory
// lets anyone create that folder first, so it is used only when it belongs to
// this user and has mode 0700; otherwise the start is refused rather than taken
// for a second start.
//
// The token is a lock file that the first instance holds for its whole life; a
// lock left by a crashed instance is recognised as stale and taken over. The lock
// file names the holder's process id, which a second start reads to know whether
// the instance it waits for still lives.
//
// The channel is a local socket: a second start sends one message (number and
// two parameters) and waits for the answer, so the exchange stays synchronous.
// The running instance may keep its GUI thread busy for a long time (a request to
// a server may wait a minute to connect), so the second start waits for as long
// as that instance lives, and gives up only when it is gone.
#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <functional>
#include <memory>
#include <optional>

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // Message numbers that travel over the channel.
    static constexpr quint32 kActivateWindow = 0x0006; // bring the running window to the front
    static constexpr quint32 kTorrentHandOff = 5797; // first parameter: profile key

    // How often a waiting second start checks that the running instance still lives.
    static constexpr int kLivenessPollMs = 500;

    using Handler = std::function<qint32(quint32 message, qint64 wParam, qint64 lParam)>;

    explicit SingleInstance(const QString& token, QObject* parent = nullptr);
    ~SingleInstance() override;

    enum class Acquire {
        Acquired, // this process holds the token
        HeldByAnother, // another live instance holds it: this is a second start
        NoPrivateDirectory, // no directory of this user alone to keep it in (see RefusedDirectory)
    };
    Acquire TryAcquire();

    // Starts answering second starts; each message is handed to handler on the
    // GUI thread and its return value is the answer. False when the channel could
    // not be opened; ListenError says why.
    bool Listen(Handler handler);
    QString ListenError() const;

    // A second start's side: sends one message to the running instance and waits
    // for its answer, as long as the instance lives (checked every pollMs);
    // nothing when no instance answers or it ends without answering.
    static std::optional<qint32> Send(
        const QString& token, quint32 message, qint64 wParam, qint64 lParam, int pollMs = kLivenessPollMs);

    // The socket of the channel for a token, in the directory described above;
    // empty when there is no such directory. The lock file is this name + ".lock".
    static QString ChannelName(const QString& token);
    // The fallback directory that was found unsafe (not ours, not 0700, or not a
    // directory at all); empty when a directory was found or could be made.
    static QString RefusedDirectory();

private:
    void OnNewConnection();

    QString m_token;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer m_server;
    QString m_listenError;
    Handler m_handler;
};

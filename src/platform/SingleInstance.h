#pragma once
// The single-instance token and the channel through which a second start talks
// to the running instance.
//
// The token is a lock file that the first instance holds for its whole life; a
// lock left by a crashed instance is recognised as stale and taken over. The
// channel is a local socket that only the same user can reach: a second start
// sends one message (number and two parameters) and waits for the answer, so
// the exchange stays synchronous.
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

    using Handler = std::function<qint32(quint32 message, qint64 wParam, qint64 lParam)>;

    explicit SingleInstance(const QString& token, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Takes the token; false when another live instance holds it.
    bool TryAcquire();
    // Starts answering second starts; each message is handed to handler on the
    // GUI thread and its return value is the answer.
    bool Listen(Handler handler);

    // A second start's side: sends one message to the running instance and waits
    // for its answer; nothing when no instance answers.
    static std::optional<qint32> Send(const QString& token, quint32 message, qint64 wParam, qint64 lParam,
        int timeoutMs = 30000);

    // Where the channel lives for a token (a per-user directory).
    static QString ChannelName(const QString& token);

private:
    void OnNewConnection();

    QString m_token;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer m_server;
    Handler m_handler;
};

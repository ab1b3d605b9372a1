#include "platform/SingleInstance.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kFrameBytes = 4 + 8 + 8; // message, wParam, lParam

// A local socket's path must fit sockaddr_un (108 bytes with its terminator), and
// the toolkit keeps one more byte spare. The name is kept this short so that even
// a runtime directory of 100 characters can hold it.
constexpr int kMaxSocketPath = 106;
constexpr int kSocketNameLength = 5;

// The socket's file name: a short hash of the token, so that different tokens
// (other builds, tests) never meet.
QString SocketFileName(const QString& token)
{
    const QByteArray digest = QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.toHex().left(kSocketNameLength));
}

bool Fits(const QString& dir)
{
    return QFile::encodeName(dir).size() + 1 + kSocketNameLength <= kMaxSocketPath;
}

// A directory that belongs to this user and that nobody else may enter. A
// symbolic link counts only where the user chose the path (followLinks).
bool IsPrivateDirectory(const QString& dir, bool followLinks)
{
    struct stat st { };
    const QByteArray path = QFile::encodeName(dir);
    if ((followLinks ? ::stat(path.constData(), &st) : ::lstat(path.constData(), &st)) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 0777) == 0700;
}

struct ChannelDirectory {
    QString dir; // where the lock and the socket live; empty when there is none
    QString refused; // the fallback that was found unsafe
};

ChannelDirectory FindChannelDirectory()
{
    // The user's own runtime directory, when it is what it should be: private and
    // short enough for the socket.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && Fits(runtime) && IsPrivateDirectory(runtime, true))
        return { runtime, QString() };

    // Otherwise a folder of our own below the shared temporary directory.
    QString base = QDir::tempPath();
    const QString name = QStringLiteral("/tarn-%1").arg(::getuid());
    if (!Fits(base + name))
        base = QStringLiteral("/tmp");
    const QString fallback = base + name;
    const QByteArray path = QFile::encodeName(fallback);
    // Made here: the umask may have narrowed the mode, never widened it.
    if (::mkdir(path.constData(), 0700) == 0)
        ::chmod(path.constData(), 0700);
    // Whoever made it first: another user may have, to plant a lock or a socket.
    // Its mode is never changed here; a folder that is not ours alone is refused.
    if (IsPrivateDirectory(fallback, false))
        return { fallback, QString() };
    return { QString(), fallback };
}

// The process id that the token's lock file names; 0 when it names none.
qint64 HolderPid(const QString& lockPath)
{
    const QLockFile lock(lockPath);
    qint64 pid = 0;
    QString hostName, appName;
    if (!lock.getLockInfo(&pid, &hostName, &appName) || pid <= 0 || pid > INT_MAX)
        return 0;
    return pid;
}

bool ProcessLives(qint64 pid)
{
    // pid is positive: kill(0 or negative) would address process groups.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

} // namespace

SingleInstance::SingleInstance(const QString& token, QObject* parent)
    : QObject(parent)
    , m_token(token)
{
    connect(&m_server, &QLocalServer::newConnection, this, &SingleInstance::OnNewConnection);
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::ChannelName(const QString& token)
{
    const ChannelDirectory where = FindChannelDirectory();
    if (where.dir.isEmpty())
        return QString();
    return where.dir + QLatin1Char('/') + SocketFileName(token);
}

QString SingleInstance::RefusedDirectory()
{
    return FindChannelDirectory().refused;
}

SingleInstance::Acquire SingleInstance::TryAcquire()
{
    const QString name = ChannelName(m_token);
    if (name.isEmpty())
        return Acquire::NoPrivateDirectory;
    m_lock = std::make_unique<QLockFile>(name + QStringLiteral(".lock"));
    // A lock whose owner process is gone counts as stale at once, so a crashed
    // instance never blocks the next start.
    m_lock->setStaleLockTime(0);
    if (m_lock->tryLock(0))
        return Acquire::Acquired;
    m_lock.reset();
    return Acquire::HeldByAnother;
}

bool SingleInstance::Listen(Handler handler)
{
    m_handler = std::move(handler);
    m_listenError.clear();
    const QString name = ChannelName(m_token);
    if (name.isEmpty()) {
        m_listenError = QStringLiteral("no private directory for the channel");
        return false;
    }
    // We hold the token, so a socket still there belongs to a dead instance.
    // Anything else of that name is not ours to remove.
    const QByteArray path = QFile::encodeName(name);
    struct stat st { };
    if (::lstat(path.constData(), &st) == 0 && S_ISSOCK(st.st_mode))
        ::unlink(path.constData());
    // The directory is this user's alone, which is what keeps others out; the
    // toolkit's own access option would need a longer path than a socket allows.
    if (!m_server.listen(name)) {
        m_listenError = m_server.errorString();
        return false;
    }
    ::chmod(path.constData(), 0600);
    return true;
}

QString SingleInstance::ListenError() const
{
    return m_listenError;
}

void SingleInstance::OnNewConnection()
{
    while (QLocalSocket* socket = m_server.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
            if (socket->bytesAvailable() < kFrameBytes)
                return;
            QDataStream in(socket->read(kFrameBytes));
            in.setByteOrder(QDataStream::LittleEndian);
            quint32 message = 0;
            qint64 wParam = 0, lParam = 0;
            in >> message >> wParam >> lParam;
            const qint32 answer = m_handler ? m_handler(message, wParam, lParam) : 0;
            QByteArray reply;
            QDataStream out(&reply, QIODevice::WriteOnly);
            out.setByteOrder(QDataStream::LittleEndian);
            out << answer;
            socket->write(reply);
            socket->flush();
            socket->disconnectFromServer();
        });
    }
}

std::optional<qint32> SingleInstance::Send(
    const QString& token, quint32 message, qint64 wParam, qint64 lParam, int pollMs)
{
    const QString name = ChannelName(token);
    if (name.isEmpty())
        return std::nullopt;
    pollMs = std::max(pollMs, 10);
    // The instance counts as alive while its process runs; a process that ended
    // without being reaped still closes its end of the connection, which the
    // socket state shows. Without a process id on record, the connection alone tells.
    const qint64 pid = HolderPid(name + QStringLiteral(".lock"));
    const auto holderLives = [pid] { return pid == 0 || ProcessLives(pid); };

    QLocalSocket socket;
    socket.connectToServer(name);
    while (socket.state() != QLocalSocket::ConnectedState) {
        if (socket.state() == QLocalSocket::UnconnectedState || !holderLives())
            return std::nullopt;
        socket.waitForConnected(pollMs);
    }

    QByteArray frame;
    QDataStream out(&frame, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out << message << wParam << lParam;
    socket.write(frame);
    while (socket.bytesToWrite() > 0) {
        if (socket.state() != QLocalSocket::ConnectedState || !holderLives())
            return std::nullopt;
        socket.waitForBytesWritten(pollMs);
    }

    // No time limit: a busy instance answers when its GUI thread is free again.
    while (socket.bytesAvailable() < 4) {
        if (socket.waitForReadyRead(pollMs) || socket.bytesAvailable() >= 4)
            continue;
        if (socket.state() != QLocalSocket::ConnectedState || !holderLives())
            return std::nullopt;
    }
    QDataStream in(socket.read(4));
    in.setByteOrder(QDataStream::LittleEndian);
    qint32 answer = 0;
    in >> answer;
    return answer;
}

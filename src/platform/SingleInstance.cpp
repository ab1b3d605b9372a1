#include "platform/SingleInstance.h"

#include <QDataStream>
#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>
#include <unistd.h>

namespace {

constexpr int kFrameBytes = 4 + 8 + 8; // message, wParam, lParam

QString RuntimeDir()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir())
        return runtime;
    // No per-user runtime directory: a private one below the temp directory.
    const QString dir = QDir::tempPath() + QStringLiteral("/tarn-%1").arg(::getuid());
    QDir().mkpath(dir);
    QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return dir;
}

} // namespace

SingleInstance::SingleInstance(const QString& token, QObject* parent)
    : QObject(parent)
    , m_token(token)
{
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&m_server, &QLocalServer::newConnection, this, &SingleInstance::OnNewConnection);
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::ChannelName(const QString& token)
{
    return RuntimeDir() + QLatin1Char('/') + token;
}

bool SingleInstance::TryAcquire()
{
    m_lock = std::make_unique<QLockFile>(ChannelName(m_token) + QStringLiteral(".lock"));
    // A lock whose owner process is gone counts as stale at once, so a crashed
    // instance never blocks the next start.
    m_lock->setStaleLockTime(0);
    if (m_lock->tryLock(0))
        return true;
    m_lock.reset();
    return false;
}

bool SingleInstance::Listen(Handler handler)
{
    m_handler = std::move(handler);
    const QString name = ChannelName(m_token);
    // We hold the token, so a socket file still there belongs to a dead instance.
    QLocalServer::removeServer(name);
    return m_server.listen(name);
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
    const QString& token, quint32 message, qint64 wParam, qint64 lParam, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(ChannelName(token));
    if (!socket.waitForConnected(timeoutMs))
        return std::nullopt;
    QByteArray frame;
    QDataStream out(&frame, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out << message << wParam << lParam;
    socket.write(frame);
    if (!socket.waitForBytesWritten(timeoutMs))
        return std::nullopt;
    while (socket.bytesAvailable() < 4) {
        if (!socket.waitForReadyRead(timeoutMs))
            return std::nullopt;
    }
    QDataStream in(socket.read(4));
    in.setByteOrder(QDataStream::LittleEndian);
    qint32 answer = 0;
    in >> answer;
    return answer;
}

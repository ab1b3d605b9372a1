#include "SambaServer.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QThread>

#include <csignal>
#include <unistd.h>

namespace testsupport {

namespace {

QString FindProgram(const char* name)
{
    const QString found = QStandardPaths::findExecutable(QString::fromLatin1(name));
    if (!found.isEmpty())
        return found;
    return QStandardPaths::findExecutable(
        QString::fromLatin1(name), { QStringLiteral("/usr/sbin"), QStringLiteral("/sbin") });
}

bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

SambaServer::SambaServer(QString user, QString password)
    : m_user(std::move(user))
    , m_password(std::move(password))
{
}

SambaServer::~SambaServer()
{
    Stop();
}

QString SambaServer::ShareFolder() const
{
    return m_dir.filePath(QStringLiteral("shares/Drover"));
}

bool SambaServer::Run(
    const QString& program, const QStringList& arguments, const QByteArray& input, QString& reason)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForStarted(10000)) {
        reason = program + QStringLiteral(" did not start");
        return false;
    }
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(20000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        reason = program + QStringLiteral(" failed: ") + QString::fromLocal8Bit(process.readAll());
        process.kill();
        process.waitForFinished(1000);
        return false;
    }
    return true;
}

bool SambaServer::Start(QString& reason)
{
    if (::geteuid() != 0) {
        reason = QStringLiteral("smbd runs only as root");
        return false;
    }
    const QString smbd = FindProgram("smbd");
    const QString smbpasswd = FindProgram("smbpasswd");
    if (smbd.isEmpty() || smbpasswd.isEmpty()) {
        reason = QStringLiteral("smbd or smbpasswd is not installed (Debian package samba)");
        return false;
    }
    if (!m_dir.isValid()) {
        reason = QStringLiteral("no temporary folder");
        return false;
    }
    const QDir root(m_dir.path());
    for (const char* sub : { "private", "lock", "state", "cache", "pid", "ncalrpc", "log", "shares/Public",
             "shares/hidden", "shares/Drover/iso/ubuntu", "shares/Drover/a b", "shares/Drover/Ärger ü" }) {
        if (!root.mkpath(QString::fromUtf8(sub))) {
            reason = QStringLiteral("cannot lay out ") + root.filePath(QString::fromUtf8(sub));
            return false;
        }
    }
    // The server's private folder must not be readable by others.
    QFile::setPermissions(root.filePath(QStringLiteral("private")),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (!WriteFile(root.filePath(QStringLiteral("shares/Drover/file.txt")), "file\n")
        || !WriteFile(root.filePath(QStringLiteral("shares/Drover/iso/readme.txt")), "readme\n")) {
        reason = QStringLiteral("cannot write the share's files");
        return false;
    }

    m_port = FreeTcpPort();
    const QString d = m_dir.path();
    const QString conf = root.filePath(QStringLiteral("smb.conf"));
    const QString config
        = QStringLiteral("[global]\n"
                         "  server role = standalone server\n"
                         "  interfaces = 127.0.0.1\n"
                         "  bind interfaces only = yes\n"
                         "  smb ports = %1\n"
                         "  disable netbios = yes\n"
                         "  private dir = %2/private\n"
                         "  lock directory = %2/lock\n"
                         "  state directory = %2/state\n"
                         "  cache directory = %2/cache\n"
                         "  pid directory = %2/pid\n"
                         "  ncalrpc dir = %2/ncalrpc\n"
                         "  log file = %2/log/log.%m\n"
                         "  passdb backend = tdbsam:%2/private/passdb.tdb\n"
                         "  username map = %2/users.map\n"
                         "  map to guest = never\n"
                         "  load printers = no\n"
                         "  printing = bsd\n"
                         "  printcap name = /dev/null\n"
                         "  disable spoolss = yes\n"
                         "[Drover]\n  path = %2/shares/Drover\n  read only = yes\n  guest ok = no\n"
                         "[Public]\n  path = %2/shares/Public\n  read only = yes\n  guest ok = no\n"
                         "[hidden$]\n  path = %2/shares/hidden\n  read only = yes\n  guest ok = no\n")
              .arg(m_port)
              .arg(d);
    if (!WriteFile(conf, config.toUtf8())
        || !WriteFile(
            root.filePath(QStringLiteral("users.map")), QStringLiteral("root = %1\n").arg(m_user).toUtf8())) {
        reason = QStringLiteral("cannot write the configuration");
        return false;
    }
    const QByteArray twice = (m_password + QLatin1Char('\n') + m_password + QLatin1Char('\n')).toUtf8();
    if (!Run(smbpasswd,
            { QStringLiteral("-c"), conf, QStringLiteral("-s"), QStringLiteral("-a"),
                QStringLiteral("root") },
            twice, reason))
        return false;

    // A session of its own: when it stops, smbd signals its whole process group,
    // which must not be the test's.
    m_smbd = std::make_unique<QProcess>();
    m_smbd->setChildProcessModifier([] { ::setsid(); });
    m_smbd->setStandardOutputFile(root.filePath(QStringLiteral("log/smbd.out")));
    m_smbd->setStandardErrorFile(root.filePath(QStringLiteral("log/smbd.out")), QIODevice::Append);
    m_smbd->start(smbd,
        { QStringLiteral("--foreground"), QStringLiteral("--no-process-group"), QStringLiteral("-s"), conf });
    if (!m_smbd->waitForStarted(10000)) {
        reason = QStringLiteral("smbd did not start");
        m_smbd.reset();
        return false;
    }
    for (int attempt = 0; attempt < 150; ++attempt) {
        if (m_smbd->state() != QProcess::Running) {
            QFile out(root.filePath(QStringLiteral("log/smbd.out")));
            out.open(QIODevice::ReadOnly);
            reason
                = QStringLiteral("smbd ended at once: ") + QString::fromLocal8Bit(out.readAll().right(2000));
            m_smbd.reset();
            return false;
        }
        QTcpSocket probe;
        probe.connectToHost(QStringLiteral("127.0.0.1"), m_port);
        if (probe.waitForConnected(200))
            return true;
        QThread::msleep(100);
    }
    reason = QStringLiteral("smbd did not accept connections");
    Stop();
    return false;
}

void SambaServer::Stop()
{
    if (!m_smbd)
        return;
    const qint64 pid = m_smbd->processId();
    if (pid > 0 && m_smbd->state() == QProcess::Running) {
        ::kill(static_cast<pid_t>(pid), SIGTERM);
        if (!m_smbd->waitForFinished(5000)) {
            ::kill(static_cast<pid_t>(pid), SIGKILL);
            m_smbd->waitForFinished(2000);
        }
    }
    m_smbd.reset();
}

} // namespace testsupport

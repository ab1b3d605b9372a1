/*
 * Shared test helpers. RunTests prepares the environment and hands control to GoogleTest.
 * WaitUntil and FreeTcpPort serve tests that wait on event-driven or networked code. ScopedEnv
 * restores an environment variable when its scope ends.
 */
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

namespace testsupport {

int RunTests(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt complains about a missing or shared runtime directory when run as root.
    static QTemporaryDir runtimeDir;
    qputenv("XDG_RUNTIME_DIR", runtimeDir.path().toUtf8());
    // Owner-only access, as the preceding comment on Qt's complaint requires.
    QFile::setPermissions(runtimeDir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Profiles written by tests land in a throwaway configuration home.
    static QTemporaryDir configHome;
    qputenv("XDG_CONFIG_HOME", configHome.path().toUtf8());
    if (!qEnvironmentVariableIsSet("TARN_TEST_BIN_DIR"))
        qputenv("TARN_TEST_BIN_DIR", TARN_BIN_DIR);

    // The variables are set before QApplication is built, so it picks up the chosen platform.
    // GoogleTest then parses the arguments that are left.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

quint16 FreeTcpPort()
{
    QTcpServer probe;
    // Port 0 lets the system choose a port. The probe closes when it goes out of scope, which
    // releases the port. Returns 0 when listening fails.
    if (!probe.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0))
        return 0;
    return probe.serverPort();
}

bool WaitUntil(const std::function<bool()>& pred, std::chrono::milliseconds limit)
{
    QElapsedTimer timer;
    timer.start();
    while (!pred()) {
        // After the limit, pred is checked once more, so a condition that came true during the
        // last round still counts.
        if (timer.elapsed() > limit.count())
            return pred();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

QString BinDir()
{
    return qEnvironmentVariable("TARN_TEST_BIN_DIR");
}

ScopedEnv::ScopedEnv(const char* name, const QString& value)
    : m_name(name)
    , m_wasSet(qEnvironmentVariableIsSet(name))
    , m_old(qgetenv(name))
{
    // Only a null QString unsets the variable; an empty non-null one sets it to an empty value.
    if (value.isNull())
        qunsetenv(name);
    else
        qputenv(name, QFile::encodeName(value));
}

ScopedEnv::~ScopedEnv()
{
    if (m_wasSet)
        qputenv(m_name, m_old);
    else
        qunsetenv(m_name);
}

} // namespace testsupport

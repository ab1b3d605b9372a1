#include "TestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QThread>

namespace testsupport {

quint16 FreeTcpPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0))
        return 0;
    return probe.serverPort();
}

bool WaitUntil(const std::function<bool()>& pred, std::chrono::milliseconds limit)
{
    QElapsedTimer timer;
    timer.start();
    while (!pred()) {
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

} // namespace testsupport

#pragma once
// Small helpers shared by the test executables.
#include <QByteArray>
#include <QString>
#include <chrono>
#include <functional>

namespace testsupport {

// What every test executable's main does: the offscreen platform (unless one is
// set), a private runtime directory and configuration home, a QApplication, then
// GoogleTest. A test executable with a main of its own calls it at the end.
int RunTests(int argc, char** argv);

// A TCP port on 127.0.0.1 that was free a moment ago.
quint16 FreeTcpPort();

// Runs the event loop until pred() holds or the time is up; returns pred().
bool WaitUntil(const std::function<bool()>& pred, std::chrono::milliseconds limit = std::chrono::seconds(10));

// Directory of the built program (the build tree's bin directory).
QString BinDir();

// Sets an environment variable for one scope, or removes it when value is null;
// the old state comes back at the end of the scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const QString& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* m_name;
    bool m_wasSet;
    QByteArray m_old;
};

} // namespace testsupport

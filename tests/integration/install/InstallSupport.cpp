/*
 * Helpers for the install tests: running a program to its end with its output captured, and
 * reading desktop entry files. RunProgram spawns argv[0] with standard input on /dev/null and
 * standard output and error in one temporary file, then polls for the program's end through
 * testsupport::WaitUntil and returns the exit code and the output. DesktopValue picks one key's
 * value from a group, and ExecArguments splits an Exec value into arguments.
 */
#include "InstallSupport.h"

#include "TestSupport.h"

#include <QFile>
#include <QTemporaryFile>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace installtest {

Outcome RunProgram(const QStringList& argv, const QStringList* environment, int limitSeconds)
{
    Outcome outcome;
    QTemporaryFile output;
    if (!output.open())
        return outcome;
    // args and envs own the bytes, and cargv and cenv point into them, so they must all outlive
    // posix_spawn.
    std::vector<QByteArray> args, envs;
    for (const QString& a : argv)
        args.push_back(QFile::encodeName(a));
    std::vector<char*> cargv, cenv;
    for (QByteArray& a : args)
        cargv.push_back(a.data());
    cargv.push_back(nullptr);
    if (environment) {
        for (const QString& e : *environment)
            envs.push_back(e.toUtf8());
        for (QByteArray& e : envs)
            cenv.push_back(e.data());
        cenv.push_back(nullptr);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard output and error both go to the same temporary file, so Outcome::output holds them
    // mixed in the order they were written.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, output.handle(), 1);
    posix_spawn_file_actions_adddup2(&actions, output.handle(), 2);
    pid_t pid = -1;
    // posix_spawn rather than QProcess: ThreadSanitizer's runtime cannot follow QProcess.
    const int spawned
        = posix_spawn(&pid, cargv[0], &actions, nullptr, cargv.data(), environment ? cenv.data() : environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return outcome;
    outcome.started = true;
    int status = 0;
    // Polls waitpid without blocking until the child is reaped or limitSeconds pass. A child still
    // running after that is killed and then reaped with a blocking wait, so no zombie remains.
    const bool ended = testsupport::WaitUntil(
        [&] { return waitpid(pid, &status, WNOHANG) == pid; }, std::chrono::seconds(limitSeconds));
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    outcome.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    QFile read(output.fileName());
    if (read.open(QIODevice::ReadOnly))
        outcome.output = read.readAll();
    return outcome;
}

// Reads line by line. A bracketed header turns inGroup on only for exactly [group]; inside it, the
// first line whose text before its first '=' trims to key wins, so "Exec = tarn %f" gives "tarn
// %f". A missing group or key gives an empty string.
QString DesktopValue(const QString& text, const QString& key, const QString& group)
{
    bool inGroup = false;
    for (const QString& raw : text.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inGroup = line == QLatin1Char('[') + group + QLatin1Char(']');
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (inGroup && equals > 0 && line.left(equals).trimmed() == key)
            return line.mid(equals + 1).trimmed();
    }
    return QString();
}

QStringList ExecArguments(const QString& exec)
{
    // The string value's own escapes first ("\\" is one backslash), then the quoting.
    QString value;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        if (exec[i] == QLatin1Char('\\') && i + 1 < exec.size()) {
            const QChar next = exec[++i];
            value += next == QLatin1Char('s') ? QLatin1Char(' ')
                : next == QLatin1Char('n')    ? QLatin1Char('\n')
                : next == QLatin1Char('t')    ? QLatin1Char('\t')
                                              : next;
            continue;
        }
        value += exec[i];
    }
    QStringList args;
    QString current;
    bool quoted = false, any = false;
    // The second pass splits on blanks outside double quotes, and inside quotes a backslash takes
    // the next character literally. any records that a quoted part was seen, so "" gives one empty
    // argument while runs of blanks give none. For example, "/opt/my apps/tarn" --x %f gives three
    // arguments.
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (quoted) {
            if (c == QLatin1Char('\\') && i + 1 < value.size()) {
                current += value[++i];
            } else if (c == QLatin1Char('"')) {
                quoted = false;
            } else {
                current += c;
            }
        } else if (c == QLatin1Char('"')) {
            quoted = true;
            any = true;
        } else if (c == QLatin1Char(' ')) {
            if (any || !current.isEmpty())
                args << current;
            current.clear();
            any = false;
        } else {
            current += c;
        }
    }
    if (any || !current.isEmpty())
        args << current;
    return args;
}

} // namespace installtest

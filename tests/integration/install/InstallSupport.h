#pragma once
// What the tests of the installed program share: where it is, and running a
// command while the event loop goes on.
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace installtest {

inline QString Prefix()
{
    return QStringLiteral(TARN_INSTALL_PREFIX);
}

inline QString Installed(const QString& relative)
{
    return Prefix() + QLatin1Char('/') + relative;
}

struct Outcome {
    bool started = false;
    int code = -1; // exit code, -1 when killed
    QByteArray output; // standard output and error
};

// Runs argv[0] (a path) with argv and the given environment (null: this one's),
// keeping this process's event loop going; kills it after limitSeconds.
Outcome RunProgram(const QStringList& argv, const QStringList* environment = nullptr, int limitSeconds = 60);

// The value of key in the "[Desktop Entry]" group (or another group) of a desktop
// entry text.
QString DesktopValue(
    const QString& text, const QString& key, const QString& group = QStringLiteral("Desktop Entry"));

// The arguments of an Exec value, unescaped and unquoted by the desktop entry rules.
QStringList ExecArguments(const QString& exec);

} // namespace installtest

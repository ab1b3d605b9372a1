/*
 * Lists the entries of /proc/self/task as "tid name", leaving out threads whose comm starts with
 * the simulator's prefix and Qt's pooled threads. Both public functions read the directory again
 * on each call.
 */
#include "ProcessThreads.h"

#include "stationsim/ThreadName.h"

#include <QDir>
#include <QFile>

namespace {

QStringList Collect()
{
    QStringList names;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(tid + QStringLiteral("/comm")));
        // A thread that ends between the listing and the open is skipped, not counted.
        if (!comm.open(QIODevice::ReadOnly))
            continue; // ended meanwhile
        const QString name = QString::fromUtf8(comm.readAll()).trimmed();
        if (!name.startsWith(QLatin1String(stationsim::kThreadNamePrefix))
            && name != QLatin1String("Thread (pooled)"))
            names.append(tid + QLatin1Char(' ') + name);
    }
    return names;
}

} // namespace

int CountProgramThreads()
{
    return static_cast<int>(Collect().size());
}

QStringList ProgramThreadNames()
{
    return Collect();
}

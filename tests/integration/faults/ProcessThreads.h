#pragma once
// The threads of this process that belong to the program under test: every entry
// of /proc/self/task except
//  - the station simulator's own threads, which all carry names starting with "sim-";
//  - Qt's shared pool ("Thread (pooled)"): Qt's paint engine hands large fills to it,
//    and Qt keeps an idle pool thread for 30 s. The program itself uses no pool.
// A thread that the program starts inherits the name of the thread that started
// it (unless it names itself), so it is counted whatever it does.
#include <QStringList>

int CountProgramThreads();
// Their names ("comm"), for a failure message.
QStringList ProgramThreadNames();

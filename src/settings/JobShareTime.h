#pragma once
// A BitTorrent task's sharing time and DHT use: the four requests and what the two
// share-time dialogs (1300 for "0.0" services, 1500 for "1.0") do with them, without
// any widget. GUI thread only; every request blocks it.
#include "net/CgiRequest.h"

#include <QString>
#include <functional>

class CXMLLog;

enum class ShareTimeItem { ShareTime, Dht };

// One request on the task taskIndex of listType (1: "run", anything else: "pause").
// A read fills value (the "sharetime" text, or the "DHT" number as text) and
// succeeds when the element is there; a write sends value ("time" as typed, "value"
// 0 or 1) and succeeds when "result" is "success". The failing step's standard log
// line goes to log.log; nothing else is logged.
bool JobShareTimeRequest(const ServerEndpoint& server, int listType, int taskIndex, ShareTimeItem item,
    bool write, QString& value, const CgiLog& log);

// The path of one request (for tests and the log).
QString JobShareTimePath(int listType, int taskIndex, ShareTimeItem item, bool write, const QString& value);

// What a share-time dialog works on: the server, the list, the task as chosen, and a
// way to find the task again before writing (its index now, -1 when it is gone).
struct ShareTimeTask {
    ServerEndpoint server;
    int listType = 1;
    int taskIndex = -1;
    QString taskText;
    std::function<int()> locate; // may be empty: the index stays as chosen
};

class CJobShareTimeSession {
public:
    // withDht: dialog 1500 (sharing time and DHT); otherwise dialog 1300.
    CJobShareTimeSession(ShareTimeTask task, bool withDht, CXMLLog& log, QString source);

    struct Values {
        QString time = QStringLiteral("1"); // shown when it could not be read
        bool dht = false;
        bool timeRead = false, dhtRead = false;
    };
    // Reads the sharing time (and the DHT use). When a read fails: logs "Query share
    // time from %s failed." and returns false; the values that were read are kept.
    bool Load(Values& values);

    enum class WriteOutcome { Written, Failed, TaskGone, NothingToWrite };
    // Writes what was read or edited (a value that could not be read and was not
    // touched is left as the service has it), after finding the task again. Logs
    // the outcome; the caller shows the boxes.
    WriteOutcome Write(const Values& loaded, const QString& time, bool timeEdited, bool dht, bool dhtEdited);

    const ShareTimeTask& Task() const { return m_task; }

private:
    CgiLog StepLog(int line) const;

    ShareTimeTask m_task;
    bool m_withDht;
    CXMLLog& m_log;
    QString m_source;
};

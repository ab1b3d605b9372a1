/*
 * Builds and sends the four share-time requests of one BitTorrent task (read or write, sharing
 * time or DHT), and runs the dialog flow on top of them. JobShareTimePath turns the choice into a
 * CGI path, JobShareTimeRequest sends it and reads the reply, and CJobShareTimeSession calls it at
 * most twice per Load and twice per Write. Load fills a Values record whose read flags then
 * decide, in Write, which values are sent back. Write finds the task again through the task's
 * locate callback before it sends anything.
 */
#include "settings/JobShareTime.h"

#include "base/StringFormat.h"
#include "base/XMLLog.h"
#include "net/ReplyReader.h"

QString JobShareTimePath(int listType, int taskIndex, ShareTimeItem item, bool write, const QString& value)
{
    // Only listType 1 maps to "run"; 0, 2 or any other number gives "pause".
    const QString status = listType == 1 ? QStringLiteral("run") : QStringLiteral("pause");
    if (item == ShareTimeItem::ShareTime) {
        if (!write)
            return FormatStr(
                QStringLiteral("/cgi-bin/Drover/DL_Task_Option.cgi?status=%s&todo=sstime&task_index=%d"),
                status, taskIndex);
        return FormatStr(
            QStringLiteral("/cgi-bin/Drover/DL_Task_Option.cgi?status=%s&todo=sstime&task_index=%d&time=%s"),
            status, taskIndex, value);
    }
    if (!write)
        return FormatStr(
            QStringLiteral("/cgi-bin/Drover/DL_Task_Option.cgi?status=%s&todo=dht&task_index=%d"), status,
            taskIndex);
    // The DHT write sends 1 only for the exact text "1"; "0", "" or "yes" all send 0.
    return FormatStr(
        QStringLiteral("/cgi-bin/Drover/DL_Task_Option.cgi?status=%s&todo=dht&task_index=%d&value=%d"),
        status, taskIndex, value == QLatin1String("1") ? 1 : 0);
}

bool JobShareTimeRequest(const ServerEndpoint& server, int listType, int taskIndex, ShareTimeItem item,
    bool write, QString& value, const CgiLog& log)
{
    CgiRequest request;
    request.objectPath = JobShareTimePath(listType, taskIndex, item, write, value);
    // The reply's "result" is looked at below, and only for writes; a read is judged by whether
    // its element is present.
    request.checkResult = false;
    CgiLog stepLog = log;
    stepLog.lines = CgiLogLines::Steps2To6;
    const CgiOutcome out = RunCgiRequest(server, request, stepLog);
    if (!out.Succeeded())
        return false;
    if (write)
        return out.result == QLatin1String("success");
    if (item == ShareTimeItem::ShareTime)
        return ReadReplyTag(QStringLiteral("sharetime"), out.body, value);
    // The number is folded to "1" or "0": a reply with DHT 2 reads as "1", so Load sees the DHT as
    // on.
    long dht = 0;
    if (!ReadReplyTagInt(QStringLiteral("DHT"), out.body, dht))
        return false;
    value = dht != 0 ? QStringLiteral("1") : QStringLiteral("0");
    return true;
}

CJobShareTimeSession::CJobShareTimeSession(ShareTimeTask task, bool withDht, CXMLLog& log, QString source)
    : m_task(std::move(task))
    , m_withDht(withDht)
    , m_log(log)
    , m_source(std::move(source))
{
}

CgiLog CJobShareTimeSession::StepLog(int line) const
{
    return CgiLog { &m_log, m_source, line, CgiLogLines::Steps2To6 };
}

bool CJobShareTimeSession::Load(Values& values)
{
    // Reset first, so that a reused Values keeps no flag or text from an earlier load; a failed
    // time read leaves time at its default "1".
    values = Values();
    QString time;
    values.timeRead = JobShareTimeRequest(m_task.server, m_task.listType, m_task.taskIndex,
        ShareTimeItem::ShareTime, false, time, StepLog(__LINE__));
    if (values.timeRead)
        values.time = time;
    bool ok = values.timeRead;
    if (m_withDht) {
        // Both reads are sent, whatever the first gave.
        QString dht;
        values.dhtRead = JobShareTimeRequest(m_task.server, m_task.listType, m_task.taskIndex,
            ShareTimeItem::Dht, false, dht, StepLog(__LINE__));
        if (values.dhtRead)
            values.dht = dht == QLatin1String("1");
        // Load returns true only when every read that was sent succeeded.
        ok = ok && values.dhtRead;
    }
    if (!ok)
        m_log.Add(FormatStr(QStringLiteral("Query share time from %s failed."), m_task.server.serverName),
            m_source, __LINE__, 'E');
    return ok;
}

CJobShareTimeSession::WriteOutcome CJobShareTimeSession::Write(
    const Values& loaded, const QString& time, bool timeEdited, bool dht, bool dhtEdited)
{
    // A value is written back when it was read or the user edited it; one that failed to read and
    // was left alone is not sent, so the default "1" does not overwrite the server's time.
    const bool writeTime = loaded.timeRead || timeEdited;
    const bool writeDht = m_withDht && (loaded.dhtRead || dhtEdited);
    if (!writeTime && !writeDht)
        return WriteOutcome::NothingToWrite;

    // The list may have changed while the dialog was open: write to the task the
    // user chose, wherever it is now, or to nothing.
    int index = m_task.taskIndex;
    if (m_task.locate) {
        // When locate gives -1 there is no current index, so the failure line names the index as
        // it was chosen.
        index = m_task.locate();
        if (index < 0) {
            m_log.Add(FormatStr(QStringLiteral("Set the share time in %d job in the %s failed."),
                          m_task.taskIndex, m_task.server.serverName),
                m_source, __LINE__, 'E');
            return WriteOutcome::TaskGone;
        }
    }

    bool ok = true;
    if (writeTime) {
        QString value = time;
        // The request comes before "&& ok" so that it is still sent after an earlier failure; ok
        // ends false if either write failed.
        ok = JobShareTimeRequest(m_task.server, m_task.listType, index, ShareTimeItem::ShareTime, true, value,
                 StepLog(__LINE__))
            && ok;
    }
    if (writeDht) {
        QString value = dht ? QStringLiteral("1") : QStringLiteral("0");
        ok = JobShareTimeRequest(
                 m_task.server, m_task.listType, index, ShareTimeItem::Dht, true, value, StepLog(__LINE__))
            && ok;
    }
    const char* format = ok ? "Set the share time in %d job in the %s successful."
                            : "Set the share time in %d job in the %s failed.";
    // The outcome line names the index that locate found, which can differ from the one the dialog
    // was opened with.
    m_log.Add(FormatStr(QLatin1String(format), index, m_task.server.serverName), m_source, __LINE__,
        ok ? 'I' : 'E');
    return ok ? WriteOutcome::Written : WriteOutcome::Failed;
}

#include "net/CgiRequest.h"

#include "base/XMLLog.h"
#include "net/ReplyReader.h"

#include <QCoreApplication>
#include <QThread>

#include <memory>

namespace {

void LogStep(const CgiLog& log, CgiStep step, const ServerEndpoint& server, const QString& body)
{
    if (!log.log || log.lines == CgiLogLines::None)
        return;
    // The log belongs to the GUI thread; a worker passing one is a programming error.
    Q_ASSERT(
        !QCoreApplication::instance() || QThread::currentThread() == QCoreApplication::instance()->thread());
    if (QCoreApplication::instance() && QThread::currentThread() != QCoreApplication::instance()->thread())
        return;

    QString message;
    switch (step) {
    case CgiStep::Connect:
        message = QStringLiteral("Connect to server[") + server.serverName + QStringLiteral("] failed.");
        break;
    case CgiStep::Send:
        message = QStringLiteral("Request to server[") + server.serverName + QStringLiteral("] failed.");
        break;
    case CgiStep::QueryHeader:
        message = QStringLiteral("Query HTTP header failed.");
        break;
    case CgiStep::Status:
        message = QStringLiteral("Paser HTTP header failed.");
        break;
    case CgiStep::ReadBody:
        message = QStringLiteral("Response to server[") + server.serverName + QStringLiteral("] failed.");
        break;
    case CgiStep::Result:
        if (log.lines != CgiLogLines::Steps2To7)
            return;
        message = QStringLiteral("Wrong XML format[XML = ") + body + QStringLiteral("].");
        break;
    case CgiStep::None:
    case CgiStep::PrepareUpload:
        return;
    }
    log.log->Add(message, log.source, log.line, 'E');
}

// Steps 2 to 6; the caller closes the handles afterwards, whatever happened.
void Exchange(CHttpClient& client, const ServerEndpoint& server, const CgiRequest& request, CgiOutcome& out)
{
    out.code = client.Connect(server.address, server.port, server.user, server.password);
    if (out.code != 0) {
        out.step = CgiStep::Connect;
        return;
    }

    switch (request.method) {
    case CgiMethod::Get:
        out.code = client.SendGet(request.objectPath);
        break;
    case CgiMethod::PostForm:
        for (const CgiFormField& field : request.formFields) {
            if (field.saveTo)
                client.AddSaveToField(field.saveToBytes);
            else
                client.AddFormField(field.name, field.value);
        }
        out.code = client.SendPostForm(request.objectPath);
        break;
    case CgiMethod::Upload:
        if (!client.PrepareUpload(request.uploadPath)) {
            out.step = CgiStep::PrepareUpload;
            return;
        }
        out.code = client.SendUpload(request.objectPath);
        break;
    }
    if (out.code != 0) {
        out.step = CgiStep::Send;
        return;
    }

    out.code = client.QueryRawHeaders(out.rawHeader);
    if (out.code != 0) {
        out.step = CgiStep::QueryHeader;
        return;
    }

    HttpStatusLine status;
    const bool parsed = CHttpClient::ParseStatusLine(out.rawHeader, status);
    out.httpStatus = status.nStatus;
    if (!parsed || status.nStatus != 200) {
        out.step = CgiStep::Status;
        return;
    }

    out.code = client.ReadReply(out.body);
    if (out.code != 0) {
        out.step = CgiStep::ReadBody;
        return;
    }
}

} // namespace

QString CgiOutcome::Tag(const QString& name) const
{
    QString value;
    ReadReplyTag(name, body, value);
    return value;
}

bool CgiOutcome::TagInt(const QString& name, long& value) const
{
    return ReadReplyTagInt(name, body, value);
}

CgiOutcome RunCgiRequest(
    const ServerEndpoint& server, const CgiRequest& request, const CgiLog& log, CHttpClient* client)
{
    CgiOutcome out;
    std::unique_ptr<CHttpClient> ownClient;
    if (!client) {
        ownClient = std::make_unique<CHttpClient>();
        client = ownClient.get();
    }

    Exchange(*client, server, request, out);
    client->CloseHandles();

    if (out.step == CgiStep::None) {
        out.hasResult = ReadReplyTag(QStringLiteral("result"), out.body, out.result);
        if (request.checkResult && out.result != QLatin1String("success"))
            out.step = CgiStep::Result;
    }
    LogStep(log, out.step, server, out.body);
    return out;
}

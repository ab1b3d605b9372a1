#include "intake/UrlTaskRequests.h"

#include "intake/UrlTaskPlan.h"
#include "net/HttpClient.h"
#include "net/ReplyReader.h"

#include <QDebug>
#include <QLoggingCategory>

#include <algorithm>
#include <climits>

const char* const kAddUrlTaskPath = "/cgi-bin/Drover/DL_Task_Option.cgi?todo=add_tarn";
const char* const kShareListPath = "/cgi-bin/Drover/cfg.cgi?type=getsharelist";

namespace {
// The service's replies to adds, for a developer's eyes: QT_LOGGING_RULES="tarn.intake.debug=true".
Q_LOGGING_CATEGORY(lcIntake, "tarn.intake", QtWarningMsg)
} // namespace

ShareListReply FetchShareList(const ServerEndpoint& server)
{
    ShareListReply out;
    CHttpClient client;
    out.code = client.Connect(server.address, server.port, server.user, server.password);
    if (out.code != 0) {
        out.step = ShareListReply::Connect;
        client.CloseHandles();
        return out;
    }
    out.code = client.SendGet(QString::fromLatin1(kShareListPath));
    if (out.code != 0) {
        out.step = ShareListReply::Request;
        client.CloseHandles();
        return out;
    }
    QString header;
    out.code = client.QueryRawHeaders(header);
    if (out.code != 0) {
        out.step = ShareListReply::Header;
        client.CloseHandles();
        return out;
    }
    HttpStatusLine status;
    if (!CHttpClient::ParseStatusLine(header, status) || status.nStatus != 200) {
        out.step = ShareListReply::Status;
        out.code = 0;
        client.CloseHandles();
        return out;
    }
    out.code = client.ReadReply(out.body);
    client.CloseHandles();
    if (out.code != 0) {
        out.step = ShareListReply::Body;
        out.body.clear();
    }
    return out;
}

CreateUrlResult CreateURLDownload(const QString& strUser, const QString& strPasswd,
    const ServerEndpoint& server, const QString& strURL, const QString& strSaveTo)
{
    CreateUrlResult out;
    if (!intake::SaveToFits(strSaveTo)) {
        out.Major = 2;
        out.Minor = CHttpClient::kErrorInvalidParameter;
        return out;
    }

    CHttpClient client;
    const int connected = client.Connect(server.address, server.port, server.user, server.password);
    if (connected != 0) {
        client.CloseHandles();
        out.Major = 1;
        out.Minor = connected;
        return out;
    }

    // Added in this order; they go out last-added first: pwd, user, url, saveto.
    client.AddSaveToField(strSaveTo.toUtf8());
    client.AddFormField(QStringLiteral("url"), strURL);
    if (!strUser.isEmpty() && !strPasswd.isEmpty()) {
        client.AddFormField(QStringLiteral("user"), strUser);
        client.AddFormField(QStringLiteral("pwd"), strPasswd);
    }
    const int sent = client.SendPostForm(QString::fromLatin1(kAddUrlTaskPath));
    if (sent != 0) {
        client.CloseHandles();
        out.Major = 2;
        out.Minor = sent;
        return out;
    }
    QString header;
    const int queried = client.QueryRawHeaders(header);
    if (queried != 0) {
        client.CloseHandles();
        out.Major = 3;
        out.Minor = queried;
        return out;
    }
    HttpStatusLine status;
    if (!CHttpClient::ParseStatusLine(header, status) || status.nStatus != 200) {
        client.CloseHandles();
        out.Major = 4;
        return out;
    }
    QString body;
    const int read = client.ReadReply(body);
    client.CloseHandles();
    if (read != 0) {
        out.Major = 5;
        out.Minor = read;
        return out;
    }
    qCDebug(lcIntake).noquote() << body.left(4096);

    QString result;
    ReadReplyTag(QStringLiteral("result"), body, result);
    if (result == QLatin1String("success"))
        return out;
    long errcode = 0;
    ReadReplyTagInt(QStringLiteral("errcode"), body, errcode);
    out.Major = 6;
    out.Minor = int(std::clamp<long>(errcode, INT_MIN, INT_MAX));
    ReadReplyTag(QStringLiteral("errmsg"), body, out.strErrorMsg);
    out.strErrorMsg.truncate(intake::kMaxServiceErrorMessage);
    return out;
}

/*
 * Uploads a torrent file to a server's add-task endpoint and reports how far the upload got.
 * CreateBTDownload runs fixed steps in order: size check, connect, prepare the upload, send it,
 * read the headers, require status 200, read the body, then read the result tag. A failing step
 * closes the client's handles and returns with step set to that step and code holding the client's
 * return value. A reply whose result is not success comes back as Refused, with the service's
 * errcode and a shortened errmsg.
 */
#include "intake/TorrentUpload.h"

#include "intake/UrlTaskPlan.h"
#include "net/HttpClient.h"
#include "net/ReplyReader.h"

#include <QFileInfo>

#include <climits>

const char* const kAddTorrentTaskPath = "/cgi-bin/Drover/DL_Task_Option.cgi?todo=add";

namespace {
// Fixed bytes around the path and the file in the multipart body: the part head
// without its path, and the closing delimiter line.
constexpr qint64 kUploadFrame = 147 + 49;
} // namespace

bool TorrentUploadFits(const QString& filePath)
{
    const QFileInfo info(filePath);
    if (!info.exists())
        return true; // reading it will fail and say so
    // "Content-Length: %d": the length must stay a non-negative 32-bit number.
    return kUploadFrame + filePath.toUtf8().size() + info.size() <= INT_MAX;
}

TorrentUploadResult CreateBTDownload(const ServerEndpoint& server, const QString& torrentPath)
{
    TorrentUploadResult out;
    if (!TorrentUploadFits(torrentPath)) {
        out.step = TorrentUploadResult::TooLarge;
        return out;
    }
    CHttpClient client;
    out.code = client.Connect(server.address, server.port, server.user, server.password);
    if (out.code != 0) {
        client.CloseHandles();
        out.step = TorrentUploadResult::Connect;
        return out;
    }
    if (!client.PrepareUpload(torrentPath)) {
        client.CloseHandles();
        out.step = TorrentUploadResult::Unreadable;
        return out;
    }
    out.code = client.SendUpload(QString::fromLatin1(kAddTorrentTaskPath));
    if (out.code != 0) {
        client.CloseHandles();
        out.step = TorrentUploadResult::Request;
        return out;
    }
    QString header;
    out.code = client.QueryRawHeaders(header);
    if (out.code != 0) {
        client.CloseHandles();
        out.step = TorrentUploadResult::Header;
        return out;
    }
    HttpStatusLine status;
    if (!CHttpClient::ParseStatusLine(header, status) || status.nStatus != 200) {
        client.CloseHandles();
        out.step = TorrentUploadResult::Status;
        // A wrong HTTP status is no client error, so code is set back to 0 for this step.
        out.code = 0;
        return out;
    }
    QString body;
    out.code = client.ReadReply(body);
    // Handles are closed before the body's code is looked at, since nothing more is read from the
    // connection either way.
    client.CloseHandles();
    if (out.code != 0) {
        out.step = TorrentUploadResult::Body;
        return out;
    }
    QString result;
    ReadReplyTag(QStringLiteral("result"), body, result);
    // Only an exact "success" counts; then out goes back as it stands, with code 0 from ReadReply.
    if (result == QLatin1String("success"))
        return out;
    out.step = TorrentUploadResult::Refused;
    ReadReplyTagInt(QStringLiteral("errcode"), body, out.errcode);
    ReadReplyTag(QStringLiteral("errmsg"), body, out.errmsg);
    // The service's message is cut to kMaxServiceErrorMessage characters before it is passed on.
    out.errmsg.truncate(intake::kMaxServiceErrorMessage);
    return out;
}

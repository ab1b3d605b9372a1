#pragma once
// The one way every CGI operation talks to a server's download service:
//   2 connect, 3 send (GET, form POST or upload), 4 read the raw reply header,
//   5 parse the status line (must be 200), 6 read the body, close the handles,
//   7 check that "result" is "success".
// The steps stop at the first failure; the handles are closed on every path before
// the outcome is returned or a log line is written, so no caller reacts (message box,
// window message) while a connection is still open.
#include "net/HttpClient.h"
#include "net/ServerEndpoint.h"

#include <QByteArray>
#include <QList>
#include <QString>

class CXMLLog;

enum class CgiMethod { Get, PostForm, Upload };

// Steps as the program's log lines and messages number them. PrepareUpload is the
// upload's file reading, which comes between Connect and Send and has no log line.
enum class CgiStep : int {
    None = 0, // every step succeeded
    Connect = 2,
    Send = 3,
    QueryHeader = 4,
    Status = 5, // status line unreadable, or a status other than 200
    ReadBody = 6,
    Result = 7, // "result" missing or not "success"
    PrepareUpload = 8,
};

struct CgiFormField {
    QString name;
    QString value; // for a text field; encoded with EncodeText
    bool saveTo = false; // the "saveto" field: its value is saveToBytes
    QByteArray saveToBytes; // UTF-8, encoded with EncodeBytes

    static CgiFormField Text(const QString& name, const QString& value) { return { name, value, false, {} }; }
    static CgiFormField SaveTo(const QByteArray& utf8) { return { QString(), QString(), true, utf8 }; }
};

struct CgiRequest {
    QString objectPath; // CGI path with its query string, values already inserted
    CgiMethod method = CgiMethod::Get;
    QList<CgiFormField> formFields; // PostForm: in order of adding (they go out last-added first)
    QString uploadPath; // Upload: the file to send
    bool checkResult = true; // false: step 7 is skipped (replies without "result")
};

enum class CgiLogLines {
    None, // the caller reports everything itself (worker threads always)
    Steps2To6, // standard lines for connect .. body; a bad "result" is the caller's to report
    Steps2To7, // standard lines including "Wrong XML format[XML = %s]."
};

// Standard log lines go to log with type 'E', the caller's source name and line.
// Only the GUI thread logs: worker threads pass no log.
struct CgiLog {
    CXMLLog* log = nullptr;
    QString source; // e.g. "MainFrm"
    int line = 0; // the caller's __LINE__
    CgiLogLines lines = CgiLogLines::None;
};

struct CgiOutcome {
    CgiStep step = CgiStep::None; // the failing step; None on success
    int code = 0; // the failing CHttpClient call's code; 0 for Status, Result, PrepareUpload
    int httpStatus = 0; // status from the status line; 0 when not read
    QString rawHeader; // from step 4 on
    QString body; // from step 6 on
    QString result; // text of "result"; empty when missing
    bool hasResult = false;

    bool Succeeded() const { return step == CgiStep::None; }
    // The body's tags, for "errcode", "errmsg" and the caller's own fields.
    QString Tag(const QString& name) const;
    bool TagInt(const QString& name, long& value) const;
};

// Runs the sequence against server. client: a client owned by the caller (a query
// thread's, so that the GUI thread can abort it with CloseHandles); null makes the
// sequence use one of its own for this request only.
CgiOutcome RunCgiRequest(const ServerEndpoint& server, const CgiRequest& request,
    const CgiLog& log = CgiLog(), CHttpClient* client = nullptr);

#pragma once
// The two requests of the HTTP/FTP task dialog: the share list of a server and the
// add request of one task. Each uses a client of its own for one request and closes
// its handles before it returns.
#include "net/ServerEndpoint.h"

#include <QString>

// The path of the add request.
extern const char* const kAddUrlTaskPath; // "/cgi-bin/Drover/DL_Task_Option.cgi?todo=add_tarn"
extern const char* const kShareListPath; // "/cgi-bin/Drover/cfg.cgi?type=getsharelist"

// Outcome of the share list request.
struct ShareListReply {
    enum Step { Ok = 0, Connect = 1, Request = 2, Header = 3, Status = 4, Body = 5 };
    Step step = Ok;
    int code = 0; // error code of the failing step; 0 for Status
    QString body; // the reply when step is Ok
};
ShareListReply FetchShareList(const ServerEndpoint& server);

// Outcome of one add request. Major: 0 added, 1 connect, 2 request, 3 reply header,
// 4 status not 200 (Minor 0), 5 body, 6 service refused (Minor its errcode).
struct CreateUrlResult {
    int Major = 0;
    int Minor = 0;
    QString strErrorMsg; // the service's errmsg when Major is 6 (capped)
};

// Adds one HTTP/FTP task. The source login goes along only when both user and
// password are given. A saveto whose UTF-8 form does not fit the service's field is
// refused without sending anything (Major 2, Minor 87): sending the task without it
// would put it into another folder.
CreateUrlResult CreateURLDownload(const QString& strUser, const QString& strPasswd,
    const ServerEndpoint& server, const QString& strURL, const QString& strSaveTo);

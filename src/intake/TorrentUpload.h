#pragma once
// The add request of the BitTorrent task dialog: the torrent file uploaded as a
// multipart form.
#include "net/ServerEndpoint.h"

#include <QString>

extern const char* const kAddTorrentTaskPath; // "/cgi-bin/Drover/DL_Task_Option.cgi?todo=add"

struct TorrentUploadResult {
    enum Step {
        Added = 0,
        Unreadable, // the file cannot be read (or is not there any more)
        TooLarge, // the upload would not fit its 32-bit length
        Connect,
        Request,
        Header,
        Status, // not 200
        Body,
        Refused, // the service answered without "success"
    };
    Step step = Added;
    int code = 0; // error code of a failing transport step
    long errcode = 0; // Refused: the service's errcode
    QString errmsg; // Refused: the service's errmsg (capped)
};

// Whether an upload of filePath would fit the 32-bit length of the request; decided
// from the file's size alone, before anything is read.
bool TorrentUploadFits(const QString& filePath);

TorrentUploadResult CreateBTDownload(const ServerEndpoint& server, const QString& torrentPath);

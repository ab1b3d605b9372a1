#pragma once
// CHttpClient: one HTTP/1.0 exchange with a storage server's download service.
//
// Steps of one request, in this order: Connect, then SendGet, SendPostForm (after the
// AddFormField/AddSaveToField calls) or PrepareUpload + SendUpload, then
// QueryRawHeaders, ParseStatusLine, ReadReply when the status is 200, CloseHandles.
// Every step returns 0 on success or a nonzero code (see the constants below).
//
// Handles. The root handle is a libcurl multi handle (one per client), the connection
// is the server and account recorded by Connect, the request is the libcurl easy
// handle of the last Send* together with what came back for it. Connecting a client
// again releases whatever the previous request left open.
//
// Where the network is touched. libcurl runs a whole transfer at once, so:
//  - Connect only records where to go and opens the transfer machinery; it never
//    touches the network. An unreachable server, a refused connection or an
//    unresolvable name therefore fails at the Send* step, as the callers expect.
//  - Send* performs the complete transfer (connect, request, authentication round,
//    reply header, reply body) and keeps the raw header and the body bytes.
//    It fails when no complete reply header arrived (refused, time-out, reset, ...).
//  - QueryRawHeaders returns the stored raw header.
//  - ReadReply returns the stored body; when the transfer broke off after a complete
//    reply header (connection dropped or stalled mid-body), that failure is
//    reported here, so a broken body fails the body step. A body beyond 64 MiB is
//    not kept: ReadReply returns kErrorNotEnoughMemory. A reply header beyond
//    64 KiB fails the Send* step with kErrorInvalidServerResponse.
//  - A transfer aborted by CloseHandles always fails in the Send* step that was running.
//  - After an authentication challenge, only the reply to the answered request counts:
//    when that request cannot connect or gets no reply, Send* fails, even though the
//    challenge's own reply (a 401) had come in whole.
//
// What goes on the wire. Request line "<verb> <object path> HTTP/1.0" (the path as
// given; only blanks, control and non-ASCII bytes and "#" are percent-escaped), then the
// headers "Host: <server>:<port>" (added by libcurl), "User-Agent: Tarn",
// "Accept: */*"; form POSTs add "Content-Type: application/x-www-form-urlencoded"
// and "Content-Length: <n>", uploads "Content-Type: multipart/form-data;
// boundary=--MULTI-PARTS-FORM-DATA-BOUNDARY" and "Content-Length: <n>".
//
// Authentication. The first exchange with a server sends no credentials: a 401
// challenge is answered by a second request carrying the account (Basic, Digest or
// NTLM; not Negotiate, which would present the desktop user's Kerberos ticket rather
// than the account). Once a server has challenged with Basic and taken the account,
// every later exchange with it, by any client of the process, sends the account
// with its first request (BasicAuthMemory). Should that request get a 401, the
// server is forgotten and the exchange runs again from the start, without
// credentials, answering the new challenge. No "Expect:",
// no "Connection:", no proxy (the servers live on the local network; a proxy taken
// from the environment would only get in the way). Redirects are not followed.
//
// Time-outs: 60 s to establish the TCP connection; a request or reply that moves less
// than one byte per second for 30 s fails (libcurl's low-speed limit; a stall right
// after some bytes may take a few seconds more, as libcurl averages the rate).
// SetTimeouts shortens them for tests.
//
// Threads. A client belongs to the thread that calls its steps. One other thread
// may call CloseHandles at any time to abort that thread's request: the blocked step
// returns kErrorOperationCancelled at once (also while the server's host name is
// still being looked up; the lookup is left to finish on its own), every later step returns
// kErrorInvalidHandle, and each handle is released exactly once. Closing an idle
// client from the other thread is fine too; its next Connect starts afresh.
// Form fields, the upload and the time-outs belong to the client's own thread.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <chrono>
#include <memory>

// The status line of a reply, as ParseStatusLine splits it.
struct HttpStatusLine {
    QString strVersion; // text before the first blank, e.g. "HTTP/1.0"
    qint32 nStatus = 0; // decimal number after the first blank; 0 until parsed
    QString strReason; // text after the second blank, up to and including the line feed
};

class CHttpClient {
public:
    // Result codes. Those the connection can produce carry the numbers that the
    // program has always used for them, so logs and messages keep their meaning.
    static constexpr int kErrorInvalidHandle = 6; // connection or request missing
    static constexpr int kErrorNotEnoughMemory = 8; // buffer could not be allocated
    static constexpr int kErrorInvalidParameter = 87; // no server name, no prepared upload
    static constexpr int kErrorTimeout = 12002; // connect or idle time-out
    static constexpr int kErrorInternal = 12004; // libcurl misbehaved
    static constexpr int kErrorInvalidUrl = 12005; // object path not usable
    static constexpr int kErrorNameNotResolved = 12007; // host name unknown or not a host name
    static constexpr int kErrorOperationCancelled = 12017; // aborted by CloseHandles
    static constexpr int kErrorCannotConnect = 12029; // connection refused / unreachable
    static constexpr int kErrorConnectionAborted = 12030; // reply body cut short
    static constexpr int kErrorConnectionReset = 12031; // connection reset while sending or receiving
    static constexpr int kErrorInvalidServerResponse = 12152; // empty reply or not an HTTP reply
    // Any other libcurl failure: this flag (the application-defined error bit of the
    // platform's error numbers) plus the libcurl code, so nothing is lost in a log.
    static constexpr int kErrorCurlBase = 0x20000000;

    // No reply of the service comes anywhere near these; a server that sends more
    // is refused rather than allowed to exhaust memory. A body beyond its cap fails
    // ReadReply (kErrorNotEnoughMemory); a reply header block beyond its cap fails
    // the Send* step as no HTTP reply (kErrorInvalidServerResponse).
    static constexpr qsizetype kMaxReplyBytes = qsizetype(64) << 20;
    static constexpr qsizetype kMaxHeaderBytes = qsizetype(64) << 10;

    // The boundary that the upload body's delimiter lines are built from.
    static const char* const kUploadBoundary;

    CHttpClient();
    virtual ~CHttpClient();
    CHttpClient(const CHttpClient&) = delete;
    CHttpClient& operator=(const CHttpClient&) = delete;

    // Records server (IP address or host name), port and account for the requests
    // that follow. Does not touch the network.
    int Connect(const QString& server, quint16 port, const QString& user, const QString& password);

    int SendGet(const QString& objectPath);

    // Form fields: names and values are encoded with EncodeText, the "saveto" value
    // (UTF-8 bytes) with EncodeBytes. SendPostForm sends the pair added last first.
    void AddFormField(const QString& name, const QString& value);
    void AddSaveToField(const QByteArray& valueBytes);
    int SendPostForm(const QString& objectPath);
    // The urlencoded body that SendPostForm would send now (fields last-added first).
    QByteArray FormBody() const;

    // Builds the multipart body for filePath (the path goes into the part head as
    // given). False when the file cannot be read completely or the body cannot be built,
    // and false without touching the file when the path holds a double quote, CR or LF,
    // which cannot stand in the part head's quoted filename. After a false return
    // SendUpload sends nothing.
    bool PrepareUpload(const QString& filePath);
    // The body built by PrepareUpload (empty before).
    QByteArray UploadBody() const;
    int SendUpload(const QString& objectPath);

    // The reply's status line and header lines, each ended by CR LF, then an empty line.
    // After an authentication round only the reply to the answered request is kept.
    int QueryRawHeaders(QString& rawHeaders);
    // Splits the first line of a raw header; false (status 0) when it is not a status line.
    static bool ParseStatusLine(const QString& rawHeaders, HttpStatusLine& statusLine);
    // The reply body decoded from UTF-8.
    int ReadReply(QString& reply);

    // Releases request, connection and root handle (in this order); always true.
    // May be called from another thread to abort a request in flight.
    bool CloseHandles();

    // Defaults: 60 s to connect, 30 s without progress. The idle time-out has a
    // resolution of one second. Affects requests sent afterwards.
    void SetTimeouts(std::chrono::milliseconds connectTimeout, std::chrono::seconds idleTimeout);

private:
    struct Impl;
    std::unique_ptr<Impl> d;

    int SendRequest(const QString& objectPath, const char* verb, QByteArray body, QList<QByteArray> headers);
    // What one transfer's replies said about authentication.
    struct AttemptReply {
        int status = 0; // of the last reply
        unsigned challenges = 0; // schemes offered by its 401 replies
    };
    // One transfer; basicUpFront sends the account with Basic in the first request.
    int Attempt(const QString& objectPath, const char* verb, const QByteArray& body,
        QList<QByteArray> headers, bool basicUpFront, AttemptReply& reply);
};

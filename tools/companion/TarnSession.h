#pragma once
// The companion's side of the local command protocol: finds the port of the
// running Tarn in the profile Tarn uses, asks it for its servers and reads the
// replies.
#include <QList>
#include <QString>
#include <optional>

// One server as a reply lists it.
struct CompanionServer {
    QString name, address, user, password;
    int port = 0;
    bool shareConnected = false;
    int runListCount = 0;
    int totalJobs = -1; // -1: not in the reply ("dumpactive")
    int taskLimit = -1;
    bool available = false; // listed by "dumpactive"
};

// "NASView"/"ListenPort" of the profile that main.ini in programDir's "Config"
// directory names (the same rule Tarn uses); none when the value is missing.
std::optional<int> ReadListenPort(const QString& programDir);

// A parsed reply: its result and the servers it lists. False when the text is not
// a complete reply.
struct ParsedReply {
    QString name; // "Name": the command answered
    QString result; // "Result"
    int count = -1; // "NASCount"
    QList<CompanionServer> servers;
};
bool ParseReply(const QString& text, ParsedReply& out);

class TarnSession {
public:
    enum class Error { None, NotRunning, Refused, Timeout, BadReply };

    // Connects to Tarn's command port on 127.0.0.1.
    bool Open(int port, int timeoutMs = 3000);
    // Sends one command and reads its reply.
    bool Ask(const QString& command, ParsedReply& reply, int timeoutMs = 5000);
    // "close" and the end of the connection.
    void Close();

    Error LastError() const { return m_error; }
    QString ErrorText() const;

    // Every server ("dumpall"), each marked available when "dumpactive" lists it.
    bool ListServers(QList<CompanionServer>& servers);

    ~TarnSession();

private:
    struct Impl;
    Impl* d = nullptr;
    Error m_error = Error::None;
    QString m_detail;
};

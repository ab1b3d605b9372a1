#pragma once
// Value types of the station simulator's public interface: what a virtual
// server is made of, the faults it can be told to show, and what it records.
// Plain data, copyable, no threads involved.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace stationsim {

// The three task lists of the download service, by the word the requests use.
enum class ListKind { Run, Pause, Finish };

const char* ListWord(ListKind kind); // "run", "pause", "finish"
bool ParseListWord(const std::string& word, ListKind& kind);

// One task as a test or a configuration file describes it.
struct TaskSpec {
    std::string name; // URL for HTTP/FTP tasks, "X.torrent" for torrents
    bool torrent = false; // a torrent task (seeds/peers, share time, DHT)
    double sizeMB = 700.0; // total size in MB
    double percent = 0.0; // 0..100, how much is already downloaded
    double rateKB = 120.0; // nominal download rate in KB/s while running
    double upRateKB = 0.0; // nominal upload rate in KB/s (torrents)
    double uploadedMB = 0.0; // upload total so far
    int seeds = 0; // torrents: seeds seen
    int peers = 0; // torrents: peers seen
    int shareTimeHours = 24; // torrents: sharing time after completion
    bool dht = true; // torrents: public DHT in use
    std::string saveTo; // "/Share/folder"; empty: the server's default share
    int64_t startTime = 0; // simulated epoch seconds; 0: now
    int64_t finishTime = 0; // finish list only; 0: now
    std::string diagnostic; // fixed diagnostic text; empty: generated from the state
};

// A snapshot of one task as the service holds it.
struct TaskInfo {
    uint64_t id = 0;
    std::string name;
    bool torrent = false;
    std::string url; // the URL an HTTP/FTP task was added with
    std::string saveTo;
    std::string sourceUser; // source login given with the add request
    std::string sourcePassword;
    std::string uploadFileName; // a torrent task: the filename its upload carried, unchanged
    double sizeMB = 0;
    double doneMB = 0;
    double uploadedMB = 0;
    double downRateKB = 0;
    double upRateKB = 0;
    int seeds = 0;
    int peers = 0;
    int shareTimeHours = 0;
    bool dht = false;
    int64_t startTime = 0;
    int64_t finishTime = 0;
    std::string status; // "Downloading", "Queued", "Connecting", "Waiting", "Paused", "Finished"
    double percent() const { return sizeMB > 0 ? doneMB * 100.0 / sizeMB : 100.0; }
};

// The settings record of the download service; every element that the three
// settings variants read has a field here.
struct ServiceSettings {
    int maxRunning = 3; // 1..10
    int maxDownloadRate = 0; // KB/s, 0 = unlimited, else 10..65535
    int maxUploadRate = 0; // KB/s, 0..65535
    int portFrom = 6881; // 0..65535
    int portTo = 6889; // 0..65535
    int shareTime = 24; // hours, 0..9999 (version "0.5")
    bool upnpPortForward = true;
    bool overwriteList = false; // overwrite the oldest finished records at the task limit
    bool protocolEncryption = false;
    int downloadType = 1; // 1 continuous, 2 daily schedule
    bool s1 = true; // schedule period 1 in use
    int s1StartHour = 1, s1StartMin = 0, s1EndHour = 7, s1EndMin = 0;
    bool s2 = false; // schedule period 2 in use
    int s2StartHour = 22, s2StartMin = 0, s2EndHour = 23, s2EndMin = 55;
};

// An add request the service refuses: an HTTP/FTP task whose URL, or a torrent
// upload whose file name, contains `match` is answered with errcode and errmsg.
struct AddRefusal {
    std::string match;
    long errcode = 0;
    std::string errmsg;
};

// Everything one virtual server is made of.
struct ServerConfig {
    std::string name = "Station";
    std::string address = "127.0.0.1"; // must lie in 127.0.0.0/8
    uint16_t port = 0; // 0: a free port
    // "0.0" (answers the version request with "failure"), "1.0", "0.5",
    // any other text (answered as it is), or "none": the version request
    // never gets a "success" or "failure" answer.
    std::string version = "1.0";
    std::string user; // empty: no account, no authentication
    std::string password;
    std::string defaultShare = "Drover"; // empty: getdefshare answers "failure"
    std::vector<std::string> shares = { "Drover", "Public" };
    bool configured = true; // discovery: configured state
    bool announceConfigured = true; // discovery: tag 32 in the announcement, else a status answer
    int portTagWidth = 2; // discovery: bytes of tag 53 (2 or 4)
    bool enabled = true; // the download service is switched on
    ServiceSettings settings;
    int taskMaxCount = 99; // "task_max_count"; -1: the element is left out (limit stays 99)
    std::vector<std::pair<ListKind, TaskSpec>> tasks;
    std::vector<AddRefusal> refusals; // checked in order, the first match answers
};

// Request kinds the service knows; faults are set per kind (or for all).
enum class Endpoint {
    Any, // matches every request of a server (fault table only)
    ServerName, // cfg.cgi type=get section=System field=Server Name
    GetDsVer, // cfg.cgi type=getdsver
    GetDefShare, // cfg.cgi type=getdefshare
    SetEnable, // cfg.cgi type=set section=BTDownload field=Enable
    GetShareList, // cfg.cgi type=getsharelist
    ConfigGet, // DL_Config_bt.cgi todo=get
    ConfigSet, // DL_Config_bt.cgi todo=set
    ConfigReset, // DL_Config_bt.cgi todo=reset
    ListRun, // Get_DL_List.cgi status=run
    ListPause, // Get_DL_List.cgi status=pause
    ListFinish, // Get_DL_List.cgi status=finish
    AddUrl, // DL_Task_Option.cgi todo=add_tarn (form POST)
    AddTorrent, // DL_Task_Option.cgi todo=add (multipart upload)
    TaskPause,
    TaskRestart,
    TaskDelete,
    TaskUp,
    TaskDown,
    TaskDiagnostic,
    TaskShare, // todo=get_task_share
    TaskShareTime, // todo=sstime (read and write)
    TaskDht, // todo=dht (read and write)
    Unknown, // a CGI request the service does not know
};

const char* EndpointName(Endpoint e);
bool ParseEndpointName(const std::string& name, Endpoint& e);
std::vector<Endpoint> AllEndpoints(); // every real endpoint, without Any and Unknown

// A fault that a server shows on one endpoint (or on all, Endpoint::Any).
struct Fault {
    enum class Kind {
        None, // no fault
        Delay, // answer normally after delayMs
        Hang, // hold the request until released (or the server stops / is switched off)
        CloseMidBody, // carry out the request, send the header and half the body, close
        Status, // answer with HTTP status `status` and a small HTML page; the request is not carried out
        Empty, // 200 with an empty body; not carried out
        Malformed, // 200 with a body that is neither the XML reply nor a task list; not carried out
        Body, // 200 with `body` as the reply; not carried out
        Pad, // carry out the request, answer as usual, then `bytes` line feeds more in the same body
        Garbage, // 200 with `bytes` pseudo-random bytes (NULs, invalid UTF-8, stray markup); not carried out
    };
    Kind kind = Kind::None;
    int delayMs = 0;
    int status = 500;
    std::string body;
    uint64_t bytes = 0; // Pad, Garbage
    int remaining = -1; // how many requests it applies to; -1: until cleared

    static Fault delay(int ms)
    {
        Fault f;
        f.kind = Kind::Delay;
        f.delayMs = ms;
        return f;
    }
    static Fault hang()
    {
        Fault f;
        f.kind = Kind::Hang;
        return f;
    }
    static Fault closeMidBody()
    {
        Fault f;
        f.kind = Kind::CloseMidBody;
        return f;
    }
    static Fault httpStatus(int code)
    {
        Fault f;
        f.kind = Kind::Status;
        f.status = code;
        return f;
    }
    static Fault empty()
    {
        Fault f;
        f.kind = Kind::Empty;
        return f;
    }
    static Fault malformed()
    {
        Fault f;
        f.kind = Kind::Malformed;
        return f;
    }
    static Fault reply(std::string text)
    {
        Fault f;
        f.kind = Kind::Body;
        f.body = std::move(text);
        return f;
    }
    // The padding is sent as it goes out, never held in memory, so a body of any size costs nothing.
    static Fault padded(uint64_t extraBytes)
    {
        Fault f;
        f.kind = Kind::Pad;
        f.bytes = extraBytes;
        return f;
    }
    static Fault garbage(uint64_t size)
    {
        Fault f;
        f.kind = Kind::Garbage;
        f.bytes = size;
        return f;
    }
    Fault times(int n) const
    {
        Fault f = *this;
        f.remaining = n;
        return f;
    }
};

const char* FaultKindName(Fault::Kind k);

// One request as a server received it.
struct RequestRecord {
    uint64_t seq = 0; // per server, from 1
    std::string raw; // every byte received for this request, unchanged
    bool complete = false; // the whole request (header and announced body) arrived
    std::string method; // parsed from the request line
    std::string target;
    std::string version; // "HTTP/1.0", "HTTP/1.1"
    std::vector<std::pair<std::string, std::string>> headers; // name and value as sent (value trimmed)
    std::string body; // the body bytes, unchanged
    Endpoint endpoint = Endpoint::Unknown;
    int status = 0; // status answered; 0 when nothing was answered
    int64_t simTime = 0; // simulated epoch seconds at arrival
};

} // namespace stationsim

/*
 * Builds lists of ServerConfig, either by parsing a line-oriented configuration text or by
 * generating demo and generic servers from a seed. ParseServerConfigs reads the text line by line
 * and hands each key and value to SetKey. Task values go through ParseTask and are appended to the
 * current server. The generated sets use one Maker per call, whose private random engine draws
 * every size, rate and time. Their output therefore depends only on the seed, `start` and the
 * order of the draws.
 */
#include "stationsim/ServerSets.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

namespace stationsim {

namespace {

std::string Trim(const std::string& s)
{
    // Only space, tab and carriage return count as blank, so lines from CRLF files lose their
    // trailing CR; an all-blank string becomes empty.
    size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos)
        return std::string();
    size_t b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

// Every piece is trimmed. An empty input gives no parts, a trailing separator adds no empty last
// part, and an empty middle piece is kept: "a,,b" gives "a", "", "b".
std::vector<std::string> SplitOn(const std::string& s, char sep)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(s);
    while (std::getline(in, part, sep))
        parts.push_back(Trim(part));
    return parts;
}

// Succeeds only when the whole string is a base-10 number, so trailing text such as "12x" fails.
bool ToLong(const std::string& s, long& v)
{
    char* end = nullptr;
    v = std::strtol(s.c_str(), &end, 10);
    return !s.empty() && *end == '\0';
}

// Same whole-string rule as ToLong but with strtod's syntax, so "2.5" and "1e3" are accepted.
bool ToDouble(const std::string& s, double& v)
{
    char* end = nullptr;
    v = std::strtod(s.c_str(), &end);
    return !s.empty() && *end == '\0';
}

bool EndsWith(const std::string& s, const std::string& tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Fields are split on "|". Fewer than two fields, an unknown list word or an empty name fail, and
// fields beyond the fifth are ignored. For "run | a.torrent | 700 | 50" the task is a torrent in
// the run list with sizeMB 700 and percent 50, and its rateKB keeps the TaskSpec default.
bool ParseTask(const std::string& value, std::pair<ListKind, TaskSpec>& task)
{
    auto parts = SplitOn(value, '|');
    if (parts.size() < 2 || !ParseListWord(parts[0], task.first) || parts[1].empty())
        return false;
    TaskSpec& newTask = task.second;
    newTask.name = parts[1];
    // Torrent swarm values are set before the numeric fields are read; the file syntax has no
    // field for seeds, peers or upload rate, so a file-defined torrent always gets these.
    newTask.torrent = EndsWith(newTask.name, ".torrent");
    if (newTask.torrent) {
        newTask.seeds = 6;
        newTask.peers = 14;
        newTask.upRateKB = 25;
    }
    if (parts.size() > 2 && !ToDouble(parts[2], newTask.sizeMB))
        return false;
    if (parts.size() > 3 && !ToDouble(parts[3], newTask.percent))
        return false;
    if (parts.size() > 4 && !ToDouble(parts[4], newTask.rateKB))
        return false;
    return true;
}

// Looks the key up in three groups in turn: integer fields, 0/1 flags, then the string, port,
// share and task keys. The value is parsed as a number once up front, and only keys that need a
// number look at the result. On failure `why` is set and the field is left as it was.
bool SetKey(ServerConfig& c, const std::string& key, const std::string& value, std::string& why)
{
    long n = 0;
    const bool isNumber = ToLong(value, n);
    struct IntKey {
        const char* key;
        int* target;
    };
    ServiceSettings& s = c.settings;
    const IntKey ints[] = {
        { "task_max_count", &c.taskMaxCount },
        { "port_tag_width", &c.portTagWidth },
        { "max_running", &s.maxRunning },
        { "max_download_rate", &s.maxDownloadRate },
        { "max_upload_rate", &s.maxUploadRate },
        { "port_range_from", &s.portFrom },
        { "port_range_to", &s.portTo },
        { "sharetime", &s.shareTime },
        { "download_type", &s.downloadType },
        { "s1_start_hour", &s.s1StartHour },
        { "s1_start_min", &s.s1StartMin },
        { "s1_end_hour", &s.s1EndHour },
        { "s1_end_min", &s.s1EndMin },
        { "s2_start_hour", &s.s2StartHour },
        { "s2_start_min", &s.s2StartMin },
        { "s2_end_hour", &s.s2EndHour },
        { "s2_end_min", &s.s2EndMin },
    };
    for (const auto& k : ints) {
        if (key == k.key) {
            if (!isNumber) {
                why = "not a number";
                return false;
            }
            *k.target = int(n);
            return true;
        }
    }
    struct BoolKey {
        const char* key;
        bool* target;
    };
    const BoolKey bools[] = {
        { "configured", &c.configured },
        { "announce_configured", &c.announceConfigured },
        { "enabled", &c.enabled },
        { "upnp_port_forward", &s.upnpPortForward },
        { "overwrite_list", &s.overwriteList },
        { "protocol_encryption", &s.protocolEncryption },
        { "s1", &s.s1 },
        { "s2", &s.s2 },
    };
    for (const auto& k : bools) {
        if (key == k.key) {
            // A flag takes exactly 0 or 1; "true" or "2" fail.
            if (!isNumber || (n != 0 && n != 1)) {
                why = "not 0 or 1";
                return false;
            }
            *k.target = n == 1;
            return true;
        }
    }
    if (key == "name")
        c.name = value;
    else if (key == "address")
        c.address = value;
    else if (key == "port") {
        // Any value from 0 to 65535 is accepted.
        if (!isNumber || n < 0 || n > 65535) {
            why = "not a port";
            return false;
        }
        c.port = uint16_t(n);
    } else if (key == "version")
        c.version = value;
    else if (key == "user")
        c.user = value;
    else if (key == "password")
        c.password = value;
    else if (key == "default_share")
        c.defaultShare = value;
    else if (key == "shares")
        c.shares = SplitOn(value, ',');
    else if (key == "task") {
        // Each task line is appended, so repeated task keys build the server's list in file order,
        // whereas a shares line replaces the whole share list.
        std::pair<ListKind, TaskSpec> task;
        if (!ParseTask(value, task)) {
            why = "expected LIST | NAME [| SIZE_MB [| PERCENT [| RATE_KB]]]";
            return false;
        }
        c.tasks.push_back(task);
    } else {
        why = "unknown key";
        return false;
    }
    return true;
}

} // namespace

// `out` is cleared first. On an error it keeps the servers parsed before the failing line, and
// `error` names that line, counted from 1 including blank and comment lines.
bool ParseServerConfigs(const std::string& text, std::vector<ServerConfig>& out, std::string& error)
{
    out.clear();
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        // Everything from the first "#" on is dropped, including a "#" inside a value.
        size_t hash = line.find('#');
        if (hash != std::string::npos)
            line.erase(hash);
        line = Trim(line);
        if (line.empty())
            continue;
        if (line == "[server]") {
            // Each "[server]" starts from a default ServerConfig with its task list emptied, so a
            // server has only the tasks its own task lines give.
            out.emplace_back();
            out.back().tasks.clear();
            continue;
        }
        // The line is split at the first "=", so values may themselves contain "="; a key = value
        // line before any "[server]" is an error.
        size_t eq = line.find('=');
        if (eq == std::string::npos || out.empty()) {
            error = "line " + std::to_string(number) + ": expected [server] or key = value";
            return false;
        }
        std::string key = Trim(line.substr(0, eq));
        std::string why;
        if (!SetKey(out.back(), key, Trim(line.substr(eq + 1)), why)) {
            error = "line " + std::to_string(number) + ": " + key + ": " + why;
            return false;
        }
    }
    // Text without any [server] line fails, even when it is empty or only comments.
    if (out.empty()) {
        error = "no [server] in the file";
        return false;
    }
    return true;
}

bool LoadServerConfigs(const std::string& path, std::vector<ServerConfig>& out, std::string& error)
{
    // Binary mode keeps the bytes as they are; CR characters of CRLF files are removed later by
    // Trim.
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "cannot read " + path;
        return false;
    }
    std::ostringstream text;
    text << file.rdbuf();
    return ParseServerConfigs(text.str(), out, error);
}

namespace {

struct Sample {
    const char* name;
    double sizeMB;
};

// Name and size pairs that generated URL tasks cycle through by index.
const Sample kUrlSamples[] = {
    { "http://mirror.example.org/debian-cd/debian-12.2.0-amd64-netinst.iso", 628.0 },
    { "ftp://ftp.example.net/pub/photos/2010/summer/pic007.jpg", 4.2 },
    { "http://downloads.example.com/tools/setup-2.4.1.exe", 38.5 },
    { "http://media.example.org/lectures/week03.mp4", 412.7 },
    { "ftp://ftp.example.net/pub/linux/kernel/v2.6/linux-2.6.35.tar.bz2", 67.9 },
    { "http://www.example.com/manuals/storage-user-guide.pdf", 12.3 },
    { "http://cdn.example.org/music/album-live-2009.zip", 156.0 },
    { "ftp://archive.example.com/backups/photos-2009.tar", 2310.4 },
};

const Sample kTorrentSamples[] = {
    { "Big.Buck.Bunny.1080p.torrent", 885.6 },
    { "Sintel.2010.720p.torrent", 1203.2 },
    { "Elephants.Dream.2006.torrent", 425.1 },
    { "Office.Suite.3.2.Multilingual.torrent", 152.8 },
    { "Public.Domain.Film.Collection.torrent", 4120.0 },
};

// Generates tasks from its own Mersenne Twister, seeded once. Every uniform call advances it, so
// adding, removing or reordering a draw changes every value drawn after it for the same seed.
class Maker {
public:
    explicit Maker(uint32_t seed)
        : rng_(seed)
    {
    }

    double uniform(double lo, double hi)
    {
        // generate_canonical yields a value in [0, 1), so the result lies in [lo, hi).
        return lo + (hi - lo) * std::generate_canonical<double, 32>(rng_);
    }

    TaskSpec url(size_t i, double percent)
    {
        // The index wraps around the table, so any offset is valid: index 9 picks the second of
        // the eight URL samples.
        const Sample& s = kUrlSamples[i % (sizeof kUrlSamples / sizeof kUrlSamples[0])];
        TaskSpec t;
        t.name = s.name;
        t.sizeMB = s.sizeMB;
        t.percent = percent;
        // Rounded to a whole number between 40 and 700.
        t.rateKB = std::round(uniform(40, 700));
        return t;
    }

    TaskSpec torrent(size_t i, double percent)
    {
        const Sample& s = kTorrentSamples[i % (sizeof kTorrentSamples / sizeof kTorrentSamples[0])];
        TaskSpec t;
        t.name = s.name;
        t.torrent = true;
        t.sizeMB = s.sizeMB;
        t.percent = percent;
        t.rateKB = std::round(uniform(80, 900));
        t.upRateKB = std::round(uniform(10, 90));
        // The uploaded amount is a fraction of what is already downloaded. Size 885.6 MB at 50
        // percent gives 442.8 MB, and a drawn factor of 0.2 makes 88.56, rounded to 89.
        t.uploadedMB = std::round(s.sizeMB * percent / 100.0 * uniform(0.05, 0.6));
        // int() truncates, so seeds fall in 1..39 and peers in 3..89.
        t.seeds = int(uniform(1, 40));
        t.peers = int(uniform(3, 90));
        t.shareTimeHours = 24;
        // About seven in ten torrents get DHT.
        t.dht = uniform(0, 1) < 0.7;
        return t;
    }

    // Realistic lists: a few running (some beyond the running limit), some
    // paused, some finished a while ago.
    void fill(ServerConfig& c, size_t offset, int64_t start)
    {
        // Appends nine tasks to whatever c.tasks already holds: four running, two paused and three
        // finished. The offset shifts which samples are used, so servers filled with different
        // offsets show different names.
        c.tasks.push_back({ ListKind::Run, torrent(offset, std::round(uniform(5, 80))) });
        c.tasks.push_back({ ListKind::Run, url(offset, std::round(uniform(1, 60))) });
        // A running URL task at zero percent.
        c.tasks.push_back({ ListKind::Run, url(offset + 3, 0) });
        c.tasks.push_back({ ListKind::Run, torrent(offset + 1, std::round(uniform(0, 30))) });
        c.tasks.push_back({ ListKind::Pause, url(offset + 1, std::round(uniform(10, 90))) });
        c.tasks.push_back({ ListKind::Pause, torrent(offset + 2, std::round(uniform(10, 90))) });
        for (size_t k = 0; k < 3; ++k) {
            // k = 1 makes a torrent from sample offset+4; the other two are URLs from offset+4 and
            // offset+6.
            TaskSpec t = k == 1 ? torrent(offset + 3 + k, 100) : url(offset + 4 + k, 100);
            // The start lies 2 to 30 days before `start` and the finish 0.1 to under 2 days after
            // that, so even the shortest start offset (172800 s) leaves every finished task ending
            // before `start`.
            t.startTime = start - int64_t(uniform(2, 30) * 86400);
            t.finishTime = t.startTime + int64_t(uniform(0.1, 2.0) * 86400);
            c.tasks.push_back({ ListKind::Finish, t });
        }
        // Runs after all appends, so it also restamps tasks that c.tasks held before fill: every
        // non-finished task starts between ten minutes and three days before `start`.
        for (auto& task : c.tasks)
            if (task.first != ListKind::Finish)
                task.second.startTime = start - int64_t(uniform(600, 3 * 86400));
    }

private:
    std::mt19937 rng_;
};

} // namespace

// One Maker serves all five servers, so each server's random values depend on the draws made for
// the servers filled before it; reordering them changes every later server's tasks.
std::vector<ServerConfig> DemoServers(uint32_t seed, int64_t start)
{
    Maker make(seed);
    std::vector<ServerConfig> set;

    ServerConfig garnet;
    garnet.name = "Garnet";
    garnet.version = "1.0";
    garnet.shares = { "Drover", "Public", "Media" };
    make.fill(garnet, 0, start);
    set.push_back(garnet);

    ServerConfig basalt;
    basalt.name = "Basalt";
    basalt.version = "0.0";
    basalt.user = "admin";
    basalt.password = "drover";
    basalt.shares = { "Drover", "Backup" };
    // Two running slots while fill puts four tasks in the run list.
    basalt.settings.maxRunning = 2;
    make.fill(basalt, 2, start);
    set.push_back(basalt);

    ServerConfig quartz;
    quartz.name = "Quartz";
    quartz.version = "0.5";
    quartz.shares = { "Download", "Public" };
    quartz.defaultShare = "Download";
    quartz.portTagWidth = 4;
    quartz.settings.maxDownloadRate = 800;
    make.fill(quartz, 4, start);
    set.push_back(quartz);

    ServerConfig shale;
    shale.name = "Shale";
    shale.version = "none";
    make.fill(shale, 1, start);
    set.push_back(shale);

    ServerConfig flint;
    flint.name = "Flint";
    flint.version = "1.0";
    flint.enabled = false;
    flint.configured = false;
    flint.announceConfigured = false;
    flint.settings.overwriteList = true;
    flint.taskMaxCount = 20;
    make.fill(flint, 3, start);
    set.push_back(flint);
    return set;
}

// Returns `count` servers named Station-001, Station-002 and so on, zero-padded to three digits
// and wider past 999; a count of zero or less gives an empty set. The seed is mixed with a
// constant, so this Maker's stream is not the one DemoServers draws for the same seed.
std::vector<ServerConfig> GenericServers(int count, uint32_t seed, int64_t start)
{
    Maker make(seed ^ 0x5eed5eedu);
    std::vector<ServerConfig> set;
    for (int i = 0; i < count; ++i) {
        ServerConfig c;
        char name[32];
        std::snprintf(name, sizeof name, "Station-%03d", i + 1);
        c.name = name;
        // Offset i makes neighbouring stations start their samples at different places.
        make.fill(c, size_t(i), start);
        set.push_back(c);
    }
    return set;
}

} // namespace stationsim

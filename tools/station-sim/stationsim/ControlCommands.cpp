/*
 * Turns one line of control text into a reply. RunControlCommand splits the line into words and
 * answers help, servers, time and advance itself. Every other command is passed to the numbered
 * server through a ServerHandle. Each reply either ends with "ok\n", with any listed lines before
 * it, or is a single "error: ...\n" line. EscapeBytes and UnescapeBytes let names, fault bodies
 * and logged requests travel on one line, and FaultCommand parses the fault setup.
 */
#include "stationsim/ControlCommands.h"

#include "stationsim/SimClock.h"
#include "stationsim/Simulator.h"
#include "stationsim/TaskModel.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <vector>

namespace stationsim {

// Makes any bytes printable on one line: CR, LF, tab and backslash get letter escapes, and other
// bytes outside 0x20–0x7E become \xHH, so a, newline, b, byte 0xFF comes out as a\nb\xFF.
std::string EscapeBytes(const std::string& bytes)
{
    std::string out;
    for (unsigned char c : bytes) {
        switch (c) {
        case '\r':
            out += "\\r";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\\':
            out += "\\\\";
            break;
        default:
            if (c >= 0x20 && c < 0x7F) {
                out += char(c);
            } else {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\x%02X", c);
                out += buf;
            }
        }
    }
    return out;
}

// Reverses EscapeBytes. An unknown escape keeps the character after the backslash ("\q" gives
// "q"), and a trailing lone backslash is kept. \x needs two hex digits after it, so "\x4" gives
// "x4".
std::string UnescapeBytes(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 >= text.size()) {
            out += text[i];
            continue;
        }
        char n = text[++i];
        if (n == 'r')
            out += '\r';
        else if (n == 'n')
            out += '\n';
        else if (n == 't')
            out += '\t';
        else if (n == 'x' && i + 2 < text.size() && std::isxdigit((unsigned char)text[i + 1])
            && std::isxdigit((unsigned char)text[i + 2])) {
            out += char(std::strtol(text.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
        } else
            out += n;
    }
    return out;
}

namespace {

// Runs of spaces or tabs produce no empty words, so word positions match what a user typed.
std::vector<std::string> Split(const std::string& line)
{
    std::vector<std::string> words;
    std::istringstream in(line);
    std::string w;
    while (in >> w)
        words.push_back(w);
    return words;
}

// The text after the first `count` words of a line.
std::string RestAfter(const std::string& line, size_t count)
{
    // Used where the last argument may contain spaces: RestAfter("name 3   My Server", 2) skips
    // "name" and "3", drops the leading blanks and returns "My Server".
    size_t pos = 0;
    for (size_t i = 0; i < count; ++i) {
        pos = line.find_first_not_of(" \t", pos);
        if (pos == std::string::npos)
            return std::string();
        pos = line.find_first_of(" \t", pos);
        if (pos == std::string::npos)
            return std::string();
    }
    pos = line.find_first_not_of(" \t", pos);
    return pos == std::string::npos ? std::string() : line.substr(pos);
}

// Succeeds only when strtol consumes the whole string: "12" passes and "12a" fails.
bool ToInt(const std::string& s, long& v)
{
    if (s.empty())
        return false;
    char* end = nullptr;
    v = std::strtol(s.c_str(), &end, 10);
    return *end == '\0';
}

bool ToDouble(const std::string& s, double& v)
{
    if (s.empty())
        return false;
    char* end = nullptr;
    v = std::strtod(s.c_str(), &end);
    return *end == '\0';
}

// Every failure goes through here, so an error reply is always one line and never ends with "ok".
std::string Error(const std::string& why)
{
    return "error: " + why + "\n";
}

const char* const kHelp
    = "commands: servers time advance on off enable version account name configured limit "
      "fault faults clearfaults release log clearlog events tasks addtask cleartasks help\n";

// Formats a line for "servers" and the startup banner. The name is escaped so spaces or line
// breaks stay inside one line, and the account shows as user:password, or "none" when no user is
// set.
std::string ServerLine(ServerHandle s)
{
    ServerConfig c = s.config();
    std::string account = c.user.empty() ? "none" : c.user + ":" + c.password;
    return "server " + std::to_string(s.index()) + " address=" + c.address + " port=" + std::to_string(c.port)
        + " version=" + c.version + " account=" + account + " enabled=" + (c.enabled ? "1" : "0")
        + " on=" + (s.isOn() ? "1" : "0") + " name=" + EscapeBytes(c.name) + "\n";
}

// Mirrors FaultCommand's input except that times= comes last; it is printed only when a count
// remains, because -1 means no limit.
std::string FaultLine(Endpoint e, const Fault& f)
{
    std::string line = std::string(EndpointName(e)) + " " + FaultKindName(f.kind);
    if (f.kind == Fault::Kind::Delay)
        line += " " + std::to_string(f.delayMs);
    if (f.kind == Fault::Kind::Status)
        line += " " + std::to_string(f.status);
    if (f.kind == Fault::Kind::Body)
        line += " " + EscapeBytes(f.body);
    if (f.kind == Fault::Kind::Pad || f.kind == Fault::Kind::Garbage)
        line += " " + std::to_string(f.bytes);
    if (f.remaining >= 0)
        line += " times=" + std::to_string(f.remaining);
    return line + "\n";
}

// i is the position within the chosen list, not a task id.
std::string TaskLine(size_t i, const TaskInfo& t)
{
    return std::to_string(i) + " " + EscapeBytes(t.name) + " status=" + t.status
        + " size=" + FormatNumber(t.sizeMB) + " percent=" + FormatNumber(t.percent())
        + " rate=" + FormatNumber(t.downRateKB) + " saveto=" + EscapeBytes(t.saveTo) + "\n";
}

// A padding is streamed, a garbage body is built in memory for each request.
constexpr long kMaxPadBytes = 1L << 30;
constexpr long kMaxGarbageBytes = 64L << 20;

// Parses "fault N ENDPOINT [times=K] KIND [ARG]".
std::string FaultCommand(ServerHandle s, const std::vector<std::string>& w, const std::string& line)
{
    if (w.size() < 4)
        return Error("usage: fault N ENDPOINT [times=K] KIND [ARG]");
    Endpoint e;
    if (!ParseEndpointName(w[2], e))
        return Error("unknown endpoint " + w[2]);
    size_t k = 3;
    long times = -1;
    // times= is recognised only right after the endpoint, e.g. "fault 1 EP times=3 delay 500" with
    // EP an endpoint name moves k to 4. Without it, times stays -1, which is stored as no limit.
    if (w[k].compare(0, 6, "times=") == 0) {
        if (!ToInt(w[k].substr(6), times) || times < 1)
            return Error("bad times");
        ++k;
    }
    if (k >= w.size())
        return Error("missing fault kind");
    const std::string& kind = w[k];
    long arg = 0;
    Fault f;
    // Removes the endpoint's fault at once and ignores any times=.
    if (kind == "none" || kind == "clear") {
        s.clearFault(e);
        return "ok\n";
    } else if (kind == "delay") {
        if (k + 1 >= w.size() || !ToInt(w[k + 1], arg) || arg < 0)
            return Error("usage: delay MS");
        f = Fault::delay(int(arg));
    } else if (kind == "hang") {
        f = Fault::hang();
    } else if (kind == "close") {
        f = Fault::closeMidBody();
    } else if (kind == "status") {
        if (k + 1 >= w.size() || !ToInt(w[k + 1], arg) || arg < 100 || arg > 599)
            return Error("usage: status CODE");
        f = Fault::httpStatus(int(arg));
    } else if (kind == "empty") {
        f = Fault::empty();
    } else if (kind == "malformed") {
        f = Fault::malformed();
    } else if (kind == "pad") {
        if (k + 1 >= w.size() || !ToInt(w[k + 1], arg) || arg < 0 || arg > kMaxPadBytes)
            return Error("usage: pad BYTES (at most " + std::to_string(kMaxPadBytes) + ")");
        f = Fault::padded(uint64_t(arg));
    } else if (kind == "garbage") {
        if (k + 1 >= w.size() || !ToInt(w[k + 1], arg) || arg < 0 || arg > kMaxGarbageBytes)
            return Error("usage: garbage BYTES (at most " + std::to_string(kMaxGarbageBytes) + ")");
        f = Fault::garbage(uint64_t(arg));
    } else if (kind == "body") {
        // The body is the raw rest of the line after KIND, unescaped, so it may hold spaces; k + 1
        // words come before it, counting an optional times= word. A missing rest gives an empty
        // body.
        f = Fault::reply(UnescapeBytes(RestAfter(line, k + 1)));
    } else {
        return Error("unknown fault kind " + kind);
    }
    f.remaining = int(times);
    s.setFault(e, f);
    return "ok\n";
}

} // namespace

std::string RunControlCommand(Simulator& sim, const std::string& line)
{
    const std::vector<std::string> w = Split(line);
    // A blank line is not an error, so empty input lines are harmless.
    if (w.empty())
        return "ok\n";
    const std::string& cmd = w[0];
    if (cmd == "help")
        return std::string(kHelp) + "ok\n";
    if (cmd == "servers") {
        std::string out;
        for (size_t i = 0; i < sim.serverCount(); ++i)
            out += ServerLine(sim.server(int(i)));
        return out + "ok\n";
    }
    if (cmd == "time")
        return AscTime(sim.now()) + "\nok\n";
    if (cmd == "advance") {
        double secs = 0;
        if (w.size() < 2 || !ToDouble(w[1], secs) || secs < 0 || secs > 1e8)
            return Error("usage: advance SECONDS");
        sim.advanceTime(secs);
        return AscTime(sim.now()) + "\nok\n";
    }

    // Everything else names a server.
    long n = -1;
    // The server number must lie in [0, serverCount): with 3 servers, "on 3" replies "error: no
    // server 3".
    if (w.size() < 2 || !ToInt(w[1], n) || n < 0 || size_t(n) >= sim.serverCount())
        return Error(w.size() < 2 ? "missing server number" : "no server " + w[1]);
    ServerHandle s = sim.server(int(n));
    long v = 0;
    if (cmd == "on")
        return s.switchOn() ? "ok\n" : Error("cannot listen on port " + std::to_string(s.port()));
    if (cmd == "off")
        return s.switchOff() ? "ok\n" : Error("cannot switch off");
    if (cmd == "enable") {
        if (w.size() < 3 || !ToInt(w[2], v) || (v != 0 && v != 1))
            return Error("usage: enable N 0|1");
        s.setEnabled(v == 1);
        return "ok\n";
    }
    if (cmd == "version") {
        if (w.size() < 3)
            return Error("usage: version N TEXT");
        s.setVersion(w[2]);
        return "ok\n";
    }
    if (cmd == "account") {
        // "-" alone clears the account, which ServerLine then shows as account=none.
        if (w.size() == 3 && w[2] == "-") {
            s.setAccount("", "");
            return "ok\n";
        }
        if (w.size() < 4)
            return Error("usage: account N USER PASSWORD | account N -");
        s.setAccount(w[2], w[3]);
        return "ok\n";
    }
    if (cmd == "name") {
        std::string name = RestAfter(line, 2);
        if (name.empty())
            return Error("usage: name N TEXT");
        s.setName(name);
        return "ok\n";
    }
    if (cmd == "configured") {
        long announce = 1;
        // ANNOUNCE defaults to 1. Any value other than 1 counts as off, so "configured 0 2" passes
        // false for both.
        if (w.size() < 3 || !ToInt(w[2], v) || (w.size() > 3 && !ToInt(w[3], announce)))
            return Error("usage: configured N 0|1 [ANNOUNCE 0|1]");
        s.setConfigured(v == 1, announce == 1);
        return "ok\n";
    }
    if (cmd == "refuse") {
        if (w.size() == 3 && w[2] == "-") {
            s.clearRefusals();
            return "ok\n";
        }
        if (w.size() < 4 || !ToInt(w[2], v))
            return Error("usage: refuse N ERRCODE MATCH [ERRMSG], refuse N -");
        // The error message is whatever follows the first four words and may be empty.
        s.refuseAdds(w[3], long(v), RestAfter(line, 4));
        return "ok\n";
    }
    if (cmd == "shares") {
        if (w.size() < 4)
            return Error("usage: shares N DEFAULT SHARE...");
        // Shares start at the fourth word; "-" as DEFAULT passes an empty default.
        s.setShares(std::vector<std::string>(w.begin() + 3, w.end()), w[2] == "-" ? std::string() : w[2]);
        return "ok\n";
    }
    if (cmd == "limit") {
        if (w.size() < 3 || !ToInt(w[2], v) || v < -1)
            return Error("usage: limit N COUNT");
        s.setTaskMaxCount(int(v));
        return "ok\n";
    }
    if (cmd == "fault")
        return FaultCommand(s, w, line);
    if (cmd == "faults") {
        std::string out;
        for (const auto& f : s.faults())
            out += FaultLine(f.first, f.second);
        return out + "ok\n";
    }
    if (cmd == "clearfaults") {
        s.clearFaults();
        return "ok\n";
    }
    if (cmd == "release") {
        s.releaseHangs();
        return "ok\n";
    }
    if (cmd == "log") {
        auto log = s.requestLog();
        long last = long(log.size());
        if (w.size() > 2 && (!ToInt(w[2], last) || last < 0))
            return Error("usage: log N [LAST]");
        std::string out;
        // Shows the last LAST entries, or all by default: with 10 entries, "log 0 3" prints
        // entries 7 to 9, and a LAST larger than the log prints everything.
        size_t from = log.size() > size_t(last) ? log.size() - size_t(last) : 0;
        for (size_t i = from; i < log.size(); ++i)
            out += "#" + std::to_string(log[i].seq) + " " + EndpointName(log[i].endpoint) + " "
                + std::to_string(log[i].status) + " " + EscapeBytes(log[i].raw) + "\n";
        return out + "ok\n";
    }
    if (cmd == "clearlog") {
        s.clearRequestLog();
        return "ok\n";
    }
    if (cmd == "events") {
        std::string out;
        for (const auto& e : s.events())
            out += EscapeBytes(e) + "\n";
        return out + "ok\n";
    }
    ListKind kind = ListKind::Run;
    if (cmd == "tasks") {
        if (w.size() < 3 || !ParseListWord(w[2], kind))
            return Error("usage: tasks N run|pause|finish");
        std::string out;
        auto tasks = s.tasks(kind);
        for (size_t i = 0; i < tasks.size(); ++i)
            out += TaskLine(i, tasks[i]);
        return out + "ok\n";
    }
    if (cmd == "addtask") {
        TaskSpec newTask;
        // SIZE_MB and PERCENT are optional; when they are missing, newTask keeps its default
        // values.
        if (w.size() < 4 || !ParseListWord(w[2], kind) || (w.size() > 4 && !ToDouble(w[4], newTask.sizeMB))
            || (w.size() > 5 && !ToDouble(w[5], newTask.percent)))
            return Error("usage: addtask N run|pause|finish NAME [SIZE_MB [PERCENT]]");
        newTask.name = w[3];
        // A name that ends in ".torrent" with at least one character before it counts as a torrent
        // and gets fixed seed, peer and upload values; ".torrent" alone (8 characters) does not.
        newTask.torrent
            = newTask.name.size() > 8 && newTask.name.compare(newTask.name.size() - 8, 8, ".torrent") == 0;
        if (newTask.torrent) {
            newTask.seeds = 5;
            newTask.peers = 12;
            newTask.upRateKB = 30;
        }
        s.addTask(kind, newTask);
        return "ok\n";
    }
    if (cmd == "cleartasks") {
        s.clearTasks();
        return "ok\n";
    }
    return Error("unknown command " + cmd);
}

} // namespace stationsim

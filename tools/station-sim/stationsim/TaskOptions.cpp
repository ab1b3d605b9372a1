/*
 * Handles the task-option requests of one station. RouteTaskOption refuses unknown requests and a
 * switched-off service, sends the two add kinds to AddUrl and AddTorrent, and hands every other
 * endpoint to Command. Each add path checks the request, applies the configured refusal rules,
 * tests for a duplicate identity and then calls MakeRoom. Only then does it build a Task through
 * TaskBook::make and append it to the run list in the Connecting state. Command finds its task
 * through Address, from the "status" and "task_index" parameters, before acting on it. Every
 * change appends a line to st.events, and every reply is an XML document rooted at DL_Task.
 */
#include "stationsim/TaskOptions.h"

#include "stationsim/Bencode.h"
#include "stationsim/FormCodec.h"
#include "stationsim/Upload.h"
#include "stationsim/XmlReply.h"

#include <algorithm>
#include <cmath>

namespace stationsim {

namespace {

const char* const kRoot = "DL_Task";

HttpResponse Fail(long code, const std::string& message)
{
    return HttpResponse::xml(XmlReply::failure(kRoot, code, message));
}

HttpResponse Ok()
{
    return HttpResponse::xml(XmlReply::success(kRoot));
}

// Lowers ASCII letters only, without depending on the locale; it is used for case-insensitive
// header and scheme checks.
std::string Lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return s;
}

bool StartsWith(const std::string& s, const char* prefix)
{
    return s.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

// generate_canonical gives a value in [0, 1), so the result lies in [lo, hi); lo 60, hi 900 and a
// draw of 0.5 give 480.
double Uniform(std::mt19937& rng, double lo, double hi)
{
    return lo + (hi - lo) * std::generate_canonical<double, 32>(rng);
}

// The share named by a "saveto" path ("/Drover/Films" or "Drover/Films").
std::string ShareOf(const std::string& saveTo)
{
    // Leading slashes are skipped so both forms match: "/Drover/Films" gives start 1, end 7 and
    // the share "Drover". A path made only of slashes gives an empty share.
    size_t start = saveTo.find_first_not_of('/');
    if (start == std::string::npos)
        return std::string();
    size_t end = saveTo.find('/', start);
    return saveTo.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// Makes room for one more task: refuses at the limit, unless the service
// overwrites its oldest finished record.
bool MakeRoom(StationState& st, HttpResponse& refusal)
{
    // At the limit, the first record of the finish list is dropped only when overwriteList is set.
    // With overwriteList on but no finished tasks, the add is still refused.
    const int limit = EffectiveTaskLimit(st.config);
    if (st.book.total() < limit)
        return true;
    auto& finished = st.book.list(ListKind::Finish);
    if (st.config.settings.overwriteList && !finished.empty()) {
        st.events.push_back("overwrote finished record: " + finished.front().name);
        finished.erase(finished.begin());
        return true;
    }
    refusal = Fail(errcode::TaskLimit, "The number of tasks has reached the upper limit.");
    return false;
}

// The rule that refuses an add of `subject` (a URL or an uploaded file name), if any.
const AddRefusal* RefusalFor(const ServerConfig& cfg, const std::string& subject)
{
    for (const AddRefusal& r : cfg.refusals)
        if (!r.match.empty() && subject.find(r.match) != std::string::npos)
            return &r;
    return nullptr;
}

std::string DefaultSaveTo(const ServerConfig& cfg)
{
    // With defaultShare "Drover" this gives "/Drover". Without a default share it falls back to
    // the first configured share, and to "/" when there are none.
    if (!cfg.defaultShare.empty())
        return "/" + cfg.defaultShare;
    return cfg.shares.empty() ? std::string("/") : "/" + cfg.shares.front();
}

HttpResponse AddUrl(StationState& st, const HttpRequest& req, int64_t now)
{
    if (req.method != "POST")
        return Fail(errcode::BadParameter, "The task must be posted as a form.");
    // The content type is checked before the body is parsed. The match is a case-insensitive
    // substring, so a charset suffix still passes.
    if (Lower(req.header("Content-Type")).find("application/x-www-form-urlencoded") == std::string::npos)
        return Fail(errcode::BadParameter, "The form must be url-encoded.");
    const Params form = ParseTarnForm(req.body);
    const std::string url = ParamValue(form, "url");
    const std::string lowerUrl = Lower(url);
    if (url.empty()
        || !(StartsWith(lowerUrl, "http://") || StartsWith(lowerUrl, "https://")
            || StartsWith(lowerUrl, "ftp://")))
        return Fail(errcode::BadUrl, "Invalid URL.");
    bool hasSaveTo = false;
    std::string saveTo = ParamValue(form, "saveto", &hasSaveTo);
    // A saveto that is present but empty, or that names an unknown share, is refused. Only a
    // missing saveto falls back to the default share.
    if (hasSaveTo) {
        const std::string share = ShareOf(saveTo);
        const auto& shares = st.config.shares;
        if (share.empty() || std::find(shares.begin(), shares.end(), share) == shares.end())
            return Fail(errcode::NoSuchShare, "The share folder does not exist.");
        // front() has a character to read because a non-empty share implies a non-empty path.
        // "Drover/Films" becomes "/Drover/Films".
        if (saveTo.front() != '/')
            saveTo = "/" + saveTo;
    } else {
        saveTo = DefaultSaveTo(st.config);
    }
    const std::string user = ParamValue(form, "user");
    const std::string pwd = ParamValue(form, "pwd");
    // Refusal rules answer before the duplicate and limit checks, so a matching URL gets the
    // configured error even when it is also a duplicate.
    if (const AddRefusal* refusal = RefusalFor(st.config, url))
        return Fail(refusal->errcode, refusal->errmsg);
    if (st.book.hasActive(url))
        return Fail(errcode::Duplicate, "The task already exists.");
    HttpResponse refusal;
    // MakeRoom runs after every check that can refuse, because by the time it returns true it may
    // already have dropped a finished record.
    if (!MakeRoom(st, refusal))
        return refusal;

    TaskSpec newTask;
    newTask.name = url;
    // The size is truncated to one decimal: a draw of 1234.56 becomes 1234.5 MB.
    newTask.sizeMB = std::floor(Uniform(st.rng, 5.0, 4400.0) * 10.0) / 10.0;
    newTask.rateKB = Uniform(st.rng, 60.0, 900.0);
    newTask.saveTo = saveTo;
    Task task = st.book.make(newTask, ListKind::Run, now, st.config.defaultShare);
    task.sourceUser = user;
    task.sourcePassword = pwd;
    task.connectingLeft = 3;
    task.status = "Connecting";
    st.events.push_back("added: " + url + " -> " + saveTo);
    st.book.add(ListKind::Run, std::move(task));
    return Ok();
}

std::string BaseName(const std::string& path)
{
    size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

HttpResponse AddTorrent(StationState& st, const HttpRequest& req, int64_t now)
{
    if (req.method != "POST")
        return Fail(errcode::BadUpload, "The torrent must be uploaded.");
    if (Lower(req.header("Content-Type")).find("multipart/form-data") == std::string::npos)
        return Fail(errcode::BadUpload, "The upload must be a multipart form.");
    // Taken apart from the bytes as they arrived: the announced length must be the
    // length sent, and the body must close with its own delimiter.
    Upload upload;
    std::string error;
    if (!ParseUpload(req.raw, upload, error))
        return Fail(errcode::BadUpload, "Invalid upload: " + error + ".");
    // A body shorter or longer than its announced Content-Length is refused, even when ParseUpload
    // could read it.
    if (upload.contentLength != upload.bodyBytes)
        return Fail(errcode::BadUpload, "The upload's length does not match its Content-Length.");
    if (!upload.closedProperly)
        return Fail(errcode::BadUpload, "The upload is not closed by its delimiter.");
    // Only a file part named F_NAME counts as the torrent.
    if (upload.fieldName != "F_NAME")
        return Fail(errcode::BadUpload, "The upload carries no torrent file.");
    if (upload.content.empty())
        return Fail(errcode::BadUpload, "The torrent file is empty.");
    if (const AddRefusal* refusal = RefusalFor(st.config, upload.fileName))
        return Fail(refusal->errcode, refusal->errmsg);
    const Upload* file = &upload;

    TaskSpec newTask;
    newTask.torrent = true;
    std::string identity;
    TorrentInfo info;
    // A readable torrent is named after its info name and identified by its info bytes, so the
    // same torrent uploaded under another file name is still a duplicate. Unreadable content is
    // identified by its raw bytes.
    if (ParseTorrent(file->content, info)) {
        newTask.name = info.name + ".torrent";
        // Bytes become MB with a floor of 0.1: 52428800 bytes give 50.0 MB, and a torrent of zero
        // bytes still shows 0.1 MB.
        newTask.sizeMB = std::max(0.1, double(info.totalBytes) / (1024.0 * 1024.0));
        identity = "bt:" + info.infoBytes;
    } else {
        newTask.name = BaseName(file->fileName);
        if (newTask.name.empty())
            newTask.name = "upload.torrent";
        newTask.sizeMB = std::floor(Uniform(st.rng, 50.0, 4400.0) * 10.0) / 10.0;
        identity = "file:" + file->content;
    }
    if (st.book.hasActive(identity))
        return Fail(errcode::Duplicate, "The task already exists.");
    HttpResponse refusal;
    if (!MakeRoom(st, refusal))
        return refusal;
    newTask.rateKB = Uniform(st.rng, 80.0, 1200.0);
    newTask.upRateKB = Uniform(st.rng, 10.0, 120.0);
    // Seeds fall in 0..29 and peers in 0..59.
    newTask.seeds = int(st.rng() % 30);
    newTask.peers = int(st.rng() % 60);
    newTask.shareTimeHours = st.config.settings.shareTime;
    newTask.dht = true;
    Task task = st.book.make(newTask, ListKind::Run, now, st.config.defaultShare);
    // The save path is set after make, so a torrent task always gets the default save path,
    // whatever make filled in.
    task.saveTo = DefaultSaveTo(st.config);
    task.identity = identity;
    task.uploadFileName = file->fileName;
    task.connectingLeft = 3;
    task.status = "Connecting";
    st.events.push_back("added torrent: " + newTask.name);
    st.book.add(ListKind::Run, std::move(task));
    return Ok();
}

// Finds the task a command addresses; fills `refusal` when there is none.
Task* Address(StationState& st, const HttpRequest& req, ListKind& kind, size_t& index, HttpResponse& refusal)
{
    // The list word is checked before the index, so a request with a bad list and a bad index is
    // answered as a wrong list.
    if (!ParseListWord(ParamValue(req.params, "status"), kind)) {
        refusal = Fail(errcode::WrongList, "Unknown list.");
        return nullptr;
    }
    const std::string text = ParamValue(req.params, "task_index");
    // At most nine digits, with signs, spaces and other characters refused first, keeps std::stoul
    // from throwing or overflowing. "007" reads as index 7.
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) {
        refusal = Fail(errcode::BadParameter, "Invalid task index.");
        return nullptr;
    }
    index = size_t(std::stoul(text));
    auto& list = st.book.list(kind);
    // The index counts within the named list only: with two running tasks, index 2 of "run" is
    // refused.
    if (index >= list.size()) {
        refusal = Fail(errcode::NoSuchTask, "The task does not exist.");
        return nullptr;
    }
    return &list[index];
}

HttpResponse Move(StationState& st, ListKind from, size_t index, ListKind to)
{
    auto& src = st.book.list(from);
    // The task is moved out before erase, because erase shifts the later tasks. Rates drop to 0 in
    // both directions. A restarted task goes to the end of the run list and connects again for
    // three simulated seconds.
    Task task = std::move(src[index]);
    src.erase(src.begin() + long(index));
    task.downRateKB = 0;
    task.upRateKB = 0;
    if (to == ListKind::Pause) {
        task.status = "Paused";
    } else {
        task.status = "Connecting";
        task.connectingLeft = 3;
    }
    st.events.push_back(std::string(to == ListKind::Pause ? "paused: " : "restarted: ") + task.name);
    st.book.list(to).push_back(std::move(task));
    return Ok();
}

bool ReadFlag(const std::string& text, int& value)
{
    if (text != "0" && text != "1")
        return false;
    value = text == "1";
    return true;
}

HttpResponse Command(StationState& st, const HttpRequest& req, Endpoint e)
{
    ListKind kind;
    size_t index = 0;
    HttpResponse refusal;
    // Address runs before the switch, so an endpoint the switch does not handle still gets a list
    // or index refusal first when those parameters are bad.
    Task* task = Address(st, req, kind, index, refusal);
    if (!task)
        return refusal;
    auto& list = st.book.list(kind);
    switch (e) {
    case Endpoint::TaskPause:
        if (kind != ListKind::Run)
            return Fail(errcode::WrongList, "Only running tasks can be paused.");
        return Move(st, kind, index, ListKind::Pause);
    case Endpoint::TaskRestart:
        if (kind != ListKind::Pause)
            return Fail(errcode::WrongList, "Only paused tasks can be restarted.");
        return Move(st, kind, index, ListKind::Run);
    case Endpoint::TaskDelete: {
        int removeFiles = 0;
        // delete_file must be exactly "0" or "1"; its value only decides the wording of the event
        // line.
        if (!ReadFlag(ParamValue(req.params, "delete_file"), removeFiles))
            return Fail(errcode::BadParameter, "Invalid delete_file.");
        st.events.push_back(
            "deleted (" + std::string(removeFiles ? "files removed" : "files kept") + "): " + task->name);
        list.erase(list.begin() + long(index));
        return Ok();
    }
    case Endpoint::TaskUp:
    case Endpoint::TaskDown: {
        if (kind != ListKind::Run)
            return Fail(errcode::WrongList, "Only running tasks have a priority.");
        const bool up = e == Endpoint::TaskUp;
        // The first task cannot move up and the last cannot move down; both cases are answered
        // with WrongList.
        if ((up && index == 0) || (!up && index + 1 >= list.size()))
            return Fail(errcode::WrongList, up ? "The task is first already." : "The task is last already.");
        // After the swap, the moved task sits at the neighbouring index, so the event names it:
        // moving index 2 up swaps it with 1 and logs list[1].
        std::swap(list[index], list[up ? index - 1 : index + 1]);
        st.events.push_back(
            std::string(up ? "moved up: " : "moved down: ") + list[up ? index - 1 : index + 1].name);
        return Ok();
    }
    case Endpoint::TaskDiagnostic:
        return HttpResponse::xml(
            XmlReply(kRoot).add("result", "success").add("errmsg", st.book.diagnostic(*task, kind)).str());
    case Endpoint::TaskShare:
        return HttpResponse::xml(XmlReply(kRoot).add("result", "success").add("saveto", task->saveTo).str());
    case Endpoint::TaskShareTime: {
        if (!task->torrent)
            return Fail(errcode::NotTorrent, "The task is not a BT task.");
        bool write = false;
        // Whether the "time" parameter is present decides between read and write. A present but
        // empty value is a failed write, not a read.
        const std::string time = ParamValue(req.params, "time", &write);
        if (!write)
            return HttpResponse::xml(
                XmlReply(kRoot).add("result", "success").add("sharetime", task->shareTimeHours).str());
        // Four digits at most matches the 0..9999 hour range and keeps std::stoi from overflowing.
        // Only this task's share time changes, not the service setting.
        if (time.empty() || time.size() > 4 || time.find_first_not_of("0123456789") != std::string::npos)
            return Fail(errcode::BadParameter, "Invalid share time.");
        task->shareTimeHours = std::stoi(time);
        st.events.push_back("share time " + time + " h: " + task->name);
        return Ok();
    }
    case Endpoint::TaskDht: {
        if (!task->torrent)
            return Fail(errcode::NotTorrent, "The task is not a BT task.");
        bool write = false;
        // As with share time, the presence of "value" selects a write, and only "0" or "1" is
        // accepted.
        const std::string value = ParamValue(req.params, "value", &write);
        if (!write)
            return HttpResponse::xml(
                XmlReply(kRoot).add("result", "success").add("DHT", task->dht ? 1 : 0).str());
        int on = 0;
        if (!ReadFlag(value, on))
            return Fail(errcode::BadParameter, "Invalid DHT value.");
        task->dht = on == 1;
        st.events.push_back(std::string("DHT ") + (on ? "on" : "off") + ": " + task->name);
        return Ok();
    }
    default:
        return Fail(errcode::UnknownRequest, "Unknown request.");
    }
}

} // namespace

HttpResponse RouteTaskOption(StationState& st, const HttpRequest& req, Endpoint endpoint, int64_t now)
{
    // The unknown-request check comes before the enabled check, so an unknown request is reported
    // as unknown even while the service is off. Every other request is refused while the service
    // is off.
    if (endpoint == Endpoint::Unknown)
        return Fail(errcode::UnknownRequest, "Unknown request.");
    if (!st.config.enabled)
        return Fail(errcode::NotEnabled, "Drover Station is not enabled.");
    if (endpoint == Endpoint::AddUrl)
        return AddUrl(st, req, now);
    if (endpoint == Endpoint::AddTorrent)
        return AddTorrent(st, req, now);
    return Command(st, req, endpoint);
}

} // namespace stationsim

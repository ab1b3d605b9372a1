/*
 * Maps a request to an Endpoint and answers it from the shared StationState. Classify strips
 * kCgiPrefix from the path, picks a classifier by script name and reads that script's deciding
 * query parameter. Route takes that Endpoint and calls RouteCfg, RouteConfig or RouteList, or
 * RouteTaskOption for every other script. These handlers read and change st.config and st.book,
 * append to st.events and reply with XML or plain text. Only Classify's knownScript tells whether
 * the path named one of the four scripts.
 */
#include "stationsim/Router.h"

#include "stationsim/Settings.h"
#include "stationsim/TaskOptions.h"
#include "stationsim/XmlReply.h"

#include <cstring>

namespace stationsim {

namespace {

std::string Lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return s;
}

// Values match exactly, letter case included; a "get" for any other section or field is Unknown.
Endpoint ClassifyCfg(const Params& p)
{
    const std::string type = ParamValue(p, "type");
    if (type == "get" && ParamValue(p, "section") == "System" && ParamValue(p, "field") == "Server Name")
        return Endpoint::ServerName;
    if (type == "getdsver")
        return Endpoint::GetDsVer;
    if (type == "getdefshare")
        return Endpoint::GetDefShare;
    if (type == "getsharelist")
        return Endpoint::GetShareList;
    if (type == "set" && ParamValue(p, "section") == "BTDownload" && ParamValue(p, "field") == "Enable")
        return Endpoint::SetEnable;
    return Endpoint::Unknown;
}

Endpoint ClassifyConfig(const Params& p)
{
    const std::string todo = ParamValue(p, "todo");
    if (todo == "get")
        return Endpoint::ConfigGet;
    if (todo == "set")
        return Endpoint::ConfigSet;
    if (todo == "reset")
        return Endpoint::ConfigReset;
    return Endpoint::Unknown;
}

Endpoint ClassifyList(const Params& p)
{
    const std::string status = ParamValue(p, "status");
    if (status == "run")
        return Endpoint::ListRun;
    if (status == "pause")
        return Endpoint::ListPause;
    if (status == "finish")
        return Endpoint::ListFinish;
    return Endpoint::Unknown;
}

Endpoint ClassifyTaskOption(const Params& p)
{
    struct Entry {
        const char* todo;
        Endpoint endpoint;
    };
    static const Entry kTodo[] = {
        { "add_tarn", Endpoint::AddUrl },
        { "add", Endpoint::AddTorrent },
        { "pause", Endpoint::TaskPause },
        { "restart", Endpoint::TaskRestart },
        { "delete", Endpoint::TaskDelete },
        { "up", Endpoint::TaskUp },
        { "down", Endpoint::TaskDown },
        { "diagnostic", Endpoint::TaskDiagnostic },
        { "get_task_share", Endpoint::TaskShare },
        { "sstime", Endpoint::TaskShareTime },
        { "dht", Endpoint::TaskDht },
    };
    const std::string todo = ParamValue(p, "todo");
    for (const auto& e : kTodo)
        if (todo == e.todo)
            return e.endpoint;
    return Endpoint::Unknown;
}

// A path not starting with kCgiPrefix gives an empty script, which matches no script name below.
std::string ScriptOf(const std::string& path)
{
    const size_t prefix = std::strlen(kCgiPrefix);
    if (path.compare(0, prefix, kCgiPrefix) != 0)
        return std::string();
    return path.substr(prefix);
}

ServiceCounts Counts(const TaskBook& book)
{
    ServiceCounts c;
    c.run = int(book.list(ListKind::Run).size());
    c.pause = int(book.list(ListKind::Pause).size());
    c.finish = int(book.list(ListKind::Finish).size());
    // total is the sum of the three lists, not a separate count.
    c.total = c.run + c.pause + c.finish;
    return c;
}

HttpResponse RouteCfg(StationState& st, const HttpRequest& req, Endpoint e)
{
    ServerConfig& cfg = st.config;
    switch (e) {
    case Endpoint::ServerName:
        return HttpResponse::xml(XmlReply("config").add("result", "success").add("value", cfg.name).str());
    case Endpoint::GetDsVer:
        // The version string also selects odd replies: "0.0" answers a failure, "none" a result
        // that is neither success nor failure, and any other value is reported as the version.
        if (cfg.version == "0.0")
            return HttpResponse::xml(
                XmlReply::failure("config", errcode::NoVersion, "Unknown request type."));
        if (cfg.version == "none") // an answer that is neither "success" nor "failure"
            return HttpResponse::xml(XmlReply("config").add("result", "busy").str());
        return HttpResponse::xml(
            XmlReply("config").add("result", "success").add("Version", cfg.version).str());
    case Endpoint::GetDefShare:
        if (cfg.defaultShare.empty())
            return HttpResponse::xml(XmlReply::failure("config", errcode::NoSuchShare, "No default share."));
        return HttpResponse::xml(
            XmlReply("config").add("result", "success").add("name", cfg.defaultShare).str());
    case Endpoint::GetShareList: {
        XmlReply x("sharelist");
        x.add("result", "success");
        // Share names go in as stored, one element per share, in the order of cfg.shares.
        for (const auto& share : cfg.shares)
            x.raw("<share><Name>" + share + "</Name></share>\n");
        return HttpResponse::xml(x.str());
    }
    case Endpoint::SetEnable: {
        // Case is ignored, so "TRUE" and "False" pass; any other value fails without changing
        // state.
        const std::string value = Lower(ParamValue(req.params, "value"));
        if (value != "true" && value != "false")
            return HttpResponse::xml(XmlReply::failure("config", errcode::BadParameter, "Invalid value."));
        bool on = value == "true";
        // An event is logged only on a change; setting the current value still answers success.
        if (on != cfg.enabled)
            st.events.push_back(on ? "service enabled" : "service disabled");
        cfg.enabled = on;
        return HttpResponse::xml(XmlReply::success("config"));
    }
    default:
        return HttpResponse::xml(
            XmlReply::failure("config", errcode::UnknownRequest, "Unknown request type."));
    }
}

HttpResponse RouteConfig(StationState& st, const HttpRequest& req, Endpoint e)
{
    ServerConfig& cfg = st.config;
    switch (e) {
    case Endpoint::ConfigGet:
        return HttpResponse::xml(SettingsGetReply(
            cfg.settings, cfg.enabled, Counts(st.book), cfg.taskMaxCount, DialectOf(cfg.version)));
    case Endpoint::ConfigSet: {
        std::string error;
        // ApplySettingsSet sees every query parameter; on failure its error text goes to the
        // client and no event is logged.
        if (!ApplySettingsSet(cfg.settings, req.params, DialectOf(cfg.version), error))
            return HttpResponse::xml(XmlReply::failure("DL_Config", errcode::BadParameter, error));
        // The event records the query text before decoding.
        st.events.push_back("settings set: " + req.query);
        return HttpResponse::xml(XmlReply::success("DL_Config"));
    }
    // Reset changes no setting; it only logs an event and answers success.
    case Endpoint::ConfigReset:
        st.events.push_back("settings applied");
        return HttpResponse::xml(XmlReply::success("DL_Config"));
    default:
        return HttpResponse::xml(XmlReply::failure("DL_Config", errcode::UnknownRequest, "Unknown request."));
    }
}

HttpResponse RouteList(StationState& st, Endpoint e)
{
    // A bad status is reported before the enabled check, so it fails even while the service is
    // off.
    if (e == Endpoint::Unknown)
        return HttpResponse::xml(XmlReply::failure("DL_List", errcode::WrongList, "Unknown list."));
    // A disabled service answers status 200 with an empty text body, not an error.
    if (!st.config.enabled)
        return HttpResponse::text(std::string());
    // Unknown has already returned, so anything other than Run or Pause is Finish.
    ListKind kind = e == Endpoint::ListRun ? ListKind::Run
        : e == Endpoint::ListPause         ? ListKind::Pause
                                           : ListKind::Finish;
    return HttpResponse::text(st.book.format(kind, DialectOf(st.config.version)));
}

} // namespace

// A negative limit means 99: -1 gives 99, while 0 stays 0.
int EffectiveTaskLimit(const ServerConfig& config)
{
    return config.taskMaxCount >= 0 ? config.taskMaxCount : 99;
}

// knownScript starts true and is cleared only when the script is none of the four.
Endpoint Classify(const HttpRequest& req, bool& knownScript)
{
    const std::string script = ScriptOf(req.path);
    knownScript = true;
    if (script == "cfg.cgi")
        return ClassifyCfg(req.params);
    if (script == "DL_Config_bt.cgi")
        return ClassifyConfig(req.params);
    if (script == "Get_DL_List.cgi")
        return ClassifyList(req.params);
    if (script == "DL_Task_Option.cgi")
        return ClassifyTaskOption(req.params);
    knownScript = false;
    return Endpoint::Unknown;
}

HttpResponse Route(StationState& st, const HttpRequest& req, Endpoint endpoint, int64_t now)
{
    const std::string script = ScriptOf(req.path);
    if (script == "cfg.cgi")
        return RouteCfg(st, req, endpoint);
    if (script == "DL_Config_bt.cgi")
        return RouteConfig(st, req, endpoint);
    if (script == "Get_DL_List.cgi")
        return RouteList(st, endpoint);
    // Any other script, known or not, reaches RouteTaskOption with the endpoint Classify gave.
    return RouteTaskOption(st, req, endpoint, now);
}

} // namespace stationsim

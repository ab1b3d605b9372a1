/*
 * Converts the simulator's enums to and from the words that requests, control commands and the
 * request log use. List words are fixed in switches. Endpoint names come from one table that is
 * scanned in order in both directions. Fault kinds are turned into names in one direction only.
 */
#include "stationsim/Types.h"

namespace stationsim {

namespace {

// One row of the endpoint name table. Each endpoint and each name appears once, so a lookup in
// either direction has one answer, and the table order is the order AllEndpoints returns.
struct EndpointEntry {
    Endpoint endpoint;
    const char* name;
};

// The names are what the control commands and the request log use.
const EndpointEntry kEndpoints[] = {
    { Endpoint::Any, "*" },
    { Endpoint::ServerName, "servername" },
    { Endpoint::GetDsVer, "getdsver" },
    { Endpoint::GetDefShare, "getdefshare" },
    { Endpoint::SetEnable, "setenable" },
    { Endpoint::GetShareList, "getsharelist" },
    { Endpoint::ConfigGet, "config-get" },
    { Endpoint::ConfigSet, "config-set" },
    { Endpoint::ConfigReset, "config-reset" },
    { Endpoint::ListRun, "list-run" },
    { Endpoint::ListPause, "list-pause" },
    { Endpoint::ListFinish, "list-finish" },
    { Endpoint::AddUrl, "add-url" },
    { Endpoint::AddTorrent, "add-torrent" },
    { Endpoint::TaskPause, "pause" },
    { Endpoint::TaskRestart, "restart" },
    { Endpoint::TaskDelete, "delete" },
    { Endpoint::TaskUp, "up" },
    { Endpoint::TaskDown, "down" },
    { Endpoint::TaskDiagnostic, "diagnostic" },
    { Endpoint::TaskShare, "get_task_share" },
    { Endpoint::TaskShareTime, "sstime" },
    { Endpoint::TaskDht, "dht" },
    { Endpoint::Unknown, "unknown" },
};

} // namespace

const char* ListWord(ListKind kind)
{
    switch (kind) {
    case ListKind::Run:
        return "run";
    case ListKind::Pause:
        return "pause";
    case ListKind::Finish:
        return "finish";
    }
    // Reached only for a value outside the three enumerators, which falls back to "run".
    return "run";
}

bool ParseListWord(const std::string& word, ListKind& kind)
{
    if (word == "run")
        kind = ListKind::Run;
    else if (word == "pause")
        kind = ListKind::Pause;
    else if (word == "finish")
        kind = ListKind::Finish;
    else
        return false;
    return true;
}

const char* EndpointName(Endpoint e)
{
    for (const auto& entry : kEndpoints)
        if (entry.endpoint == e)
            return entry.name;
    // Every enumerator has a row, so this fallback answers only values outside the enum.
    return "unknown";
}

bool ParseEndpointName(const std::string& name, Endpoint& e)
{
    // The match is exact and case-sensitive. "*" parses to Any and "unknown" to Unknown, even
    // though AllEndpoints leaves both out.
    for (const auto& entry : kEndpoints) {
        if (name == entry.name) {
            e = entry.endpoint;
            return true;
        }
    }
    return false;
}

std::vector<Endpoint> AllEndpoints()
{
    std::vector<Endpoint> all;
    // Any and Unknown are skipped and the rest keep table order, giving 22 endpoints that start at
    // ServerName.
    for (const auto& entry : kEndpoints)
        if (entry.endpoint != Endpoint::Any && entry.endpoint != Endpoint::Unknown)
            all.push_back(entry.endpoint);
    return all;
}

const char* FaultKindName(Fault::Kind k)
{
    switch (k) {
    case Fault::Kind::None:
        return "none";
    case Fault::Kind::Delay:
        return "delay";
    case Fault::Kind::Hang:
        return "hang";
    // CloseMidBody is named "close", so the name differs from the enumerator; these names are not
    // parsed back here.
    case Fault::Kind::CloseMidBody:
        return "close";
    case Fault::Kind::Status:
        return "status";
    case Fault::Kind::Empty:
        return "empty";
    case Fault::Kind::Malformed:
        return "malformed";
    case Fault::Kind::Body:
        return "body";
    case Fault::Kind::Pad:
        return "pad";
    case Fault::Kind::Garbage:
        return "garbage";
    }
    return "none";
}

} // namespace stationsim

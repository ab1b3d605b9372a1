#pragma once
// What the CGI scripts of the download service do with a request: which
// endpoint it is, and the reply it gets. Works on a station's state with the
// station's lock held by the caller.
#include "stationsim/HttpMessage.h"
#include "stationsim/TaskModel.h"
#include "stationsim/Types.h"

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace stationsim {

struct StationState {
    ServerConfig config; // its `tasks` member is only read at creation
    TaskBook book;
    std::mt19937 rng;
    std::vector<std::string> events; // state changes made by a request, collected by the station
};

// The common prefix of every request path.
constexpr const char* kCgiPrefix = "/cgi-bin/Drover/";

// Classifies a request under kCgiPrefix; Endpoint::Unknown when the script is
// known but the request is not, and `knownScript` false when no such script
// exists (a 404).
Endpoint Classify(const HttpRequest& req, bool& knownScript);

HttpResponse Route(StationState& st, const HttpRequest& req, Endpoint endpoint, int64_t now);

// The task limit the service enforces: "task_max_count", or 99 without one.
int EffectiveTaskLimit(const ServerConfig& config);

} // namespace stationsim

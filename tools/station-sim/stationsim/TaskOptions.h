#pragma once
// DL_Task_Option.cgi: adding tasks (form POST and torrent upload) and the
// commands on one task ("status" names the list, "task_index" the task).
#include "stationsim/Router.h"

namespace stationsim {

HttpResponse RouteTaskOption(StationState& st, const HttpRequest& req, Endpoint endpoint, int64_t now);

} // namespace stationsim

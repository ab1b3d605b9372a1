#pragma once
// The settings of the download service as DL_Config_bt.cgi reads and writes
// them, per dialect.
#include "stationsim/FormCodec.h"
#include "stationsim/TaskModel.h"
#include "stationsim/Types.h"

#include <string>

namespace stationsim {

struct ServiceCounts {
    int total = 0, run = 0, pause = 0, finish = 0;
};

// The reply of "todo=get": the status elements ("enable", the job counts,
// "overwrite_list", "task_max_count" unless the limit is -1) and every settings
// element the dialect's settings form reads. Dialect::Other carries the
// elements of all three.
std::string SettingsGetReply(
    const ServiceSettings& s, bool enabled, const ServiceCounts& counts, int taskMaxCount, Dialect dialect);

// Applies a "todo=set" request. The parameters must be exactly those of the
// dialect's template (Dialect::Other: any one of the three templates), each
// present once and in range; nothing changes otherwise and `error` says why.
bool ApplySettingsSet(ServiceSettings& s, const Params& params, Dialect dialect, std::string& error);

} // namespace stationsim

#pragma once
// Sets of virtual servers: the bundled demo set, generic servers for load
// runs, and sets read from a configuration file.
//
// Configuration file: "#" starts a comment; each "[server]" line starts a
// server; "key = value" lines set its fields:
//   name, address, port, version, user, password, default_share,
//   shares (comma-separated), configured, announce_configured, port_tag_width,
//   enabled, task_max_count, max_running, max_download_rate, max_upload_rate,
//   port_range_from, port_range_to, sharetime, upnp_port_forward,
//   overwrite_list, protocol_encryption, download_type, s1, s1_start_hour,
//   s1_start_min, s1_end_hour, s1_end_min, s2, s2_start_hour, s2_start_min,
//   s2_end_hour, s2_end_min,
//   task = LIST | NAME [| SIZE_MB [| PERCENT [| RATE_KB]]]   (repeatable; LIST is
//          run, pause or finish; a NAME ending in ".torrent" is a torrent task)
#include "stationsim/Types.h"

#include <cstdint>
#include <string>
#include <vector>

namespace stationsim {

bool ParseServerConfigs(const std::string& text, std::vector<ServerConfig>& out, std::string& error);
bool LoadServerConfigs(const std::string& path, std::vector<ServerConfig>& out, std::string& error);

// One server per service version (also one that never answers the version
// request), one that needs a login, one with the service disabled, tasks in
// every list. Sizes, rates and swarms vary with the seed; task times lie
// before `start` (simulated epoch seconds).
std::vector<ServerConfig> DemoServers(uint32_t seed, int64_t start);

// `count` plain version-1.0 servers without account, each with a few tasks.
std::vector<ServerConfig> GenericServers(int count, uint32_t seed, int64_t start);

} // namespace stationsim

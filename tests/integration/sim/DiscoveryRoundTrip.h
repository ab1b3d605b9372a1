#pragma once
// One full discovery exchange against a simulator on `port`: a search answered
// by one announcement per switched-on server, and a status request answered
// for the server that announced no configured state. Used with a free port
// and with the real port 8097.
#include <cstdint>

namespace simtest {

void CheckDiscoveryRoundTrip(uint16_t port);

} // namespace simtest

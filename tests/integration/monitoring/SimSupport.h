#pragma once
// Small helpers for the monitoring tests that run against the station simulator.
#include "stationsim/Simulator.h"

#include <gtest/gtest.h>

#include <QString>
#include <string>

namespace monitoringtest {

// A simulator with one server per config, started on free loopback ports.
inline void StartSimulator(stationsim::Simulator& sim)
{
    std::string error;
    ASSERT_TRUE(sim.start(error)) << error;
}

// How many requests of endpoint the server has received (answered or not).
inline int CountRequests(stationsim::ServerHandle server, stationsim::Endpoint endpoint, int status = -1)
{
    int count = 0;
    for (const stationsim::RequestRecord& r : server.requestLog()) {
        if (r.endpoint == endpoint && (status < 0 || r.status == status))
            ++count;
    }
    return count;
}

inline QString Q(const std::string& text)
{
    return QString::fromStdString(text);
}

} // namespace monitoringtest

/*
 * Runs one discovery exchange end to end against a simulator with three servers on the given port,
 * checking both the probe's parsing and the simulator's answers. The probe binds first, then the
 * simulator starts discovery on the same port. The third server is switched off, so a search must
 * yield exactly two type-1 announcements, which are matched by the name in field 1. A status
 * request built from the unconfigured server's announcement must then bring back one type-5 answer
 * carrying that server's identifier and 0 in field 32.
 */
#include "DiscoveryRoundTrip.h"

#include "DiscoveryProbe.h"

#include "stationsim/Simulator.h"

#include <gtest/gtest.h>

namespace simtest {

void CheckDiscoveryRoundTrip(uint16_t port)
{
    // The client's socket is bound first; the responder shares the port.
    DiscoveryProbe probe(port);
    ASSERT_TRUE(probe.ok());

    stationsim::SimulatorOptions options;
    options.discovery = true;
    options.discoveryPort = port;
    stationsim::Simulator sim(options);
    stationsim::ServerConfig configured;
    configured.name = "Garnet";
    stationsim::ServerConfig fresh;
    fresh.name = "Flint";
    // Flint announces no field 32 and a 4-byte port field, where Garnet's port field has 2 bytes.
    fresh.configured = false;
    fresh.announceConfigured = false;
    fresh.portTagWidth = 4;
    stationsim::ServerConfig dark;
    dark.name = "Obsidian";
    ASSERT_GE(sim.addServer(configured), 0);
    ASSERT_GE(sim.addServer(fresh), 0);
    ASSERT_GE(sim.addServer(dark), 0);
    std::string error;
    ASSERT_TRUE(sim.start(error)) << error;
    // Confirms the simulator bound the requested port and not another one.
    ASSERT_EQ(sim.discoveryPort(), port);
    // With the third server off, receive(1, 2) expects exactly two announcements.
    ASSERT_TRUE(sim.server(2).switchOff());

    ASSERT_TRUE(probe.sendSearch());
    auto answers = probe.receive(1, 2);
    ASSERT_EQ(answers.size(), 2u);
    std::map<std::string, Datagram> byName;
    for (const auto& d : answers) {
        ASSERT_TRUE(d.wellFormed);
        EXPECT_EQ(d.from, "127.0.0.1");
        ASSERT_TRUE(d.fields.count(1));
        // Field 1 holds the server name; keying on it makes the checks independent of arrival
        // order.
        byName[std::string(d.fields.at(1).begin(), d.fields.at(1).end())] = d;
    }
    ASSERT_TRUE(byName.count("Garnet") && byName.count("Flint"));

    const Datagram& garnet = byName["Garnet"];
    ASSERT_TRUE(garnet.fields.count(53));
    EXPECT_EQ(garnet.fields.at(53).size(), 2u);
    // Field 53 is the HTTP port, little-endian: Garnet's 2 bytes must equal server 0's port.
    EXPECT_EQ(LittleEndianValue(garnet.fields.at(53)), sim.server(0).port());
    ASSERT_TRUE(garnet.fields.count(32));
    EXPECT_EQ(garnet.fields.at(32).size(), 4u);
    // A configured server announces field 32 as a 4-byte 1.
    EXPECT_EQ(LittleEndianValue(garnet.fields.at(32)), 1u);

    const Datagram& flint = byName["Flint"];
    EXPECT_EQ(flint.fields.at(53).size(), 4u);
    EXPECT_EQ(LittleEndianValue(flint.fields.at(53)), sim.server(1).port());
    EXPECT_FALSE(flint.fields.count(32));
    // Bytes 0–5 are the device identifier, the same bytes sendStatusRequest copies.
    EXPECT_NE(std::vector<uint8_t>(garnet.bytes.begin(), garnet.bytes.begin() + 6),
        std::vector<uint8_t>(flint.bytes.begin(), flint.bytes.begin() + 6))
        << "every server has its own device identifier";

    ASSERT_TRUE(probe.sendStatusRequest(flint));
    auto status = probe.receive(5, 1);
    ASSERT_EQ(status.size(), 1u);
    EXPECT_EQ(std::vector<uint8_t>(status[0].bytes.begin(), status[0].bytes.begin() + 6),
        std::vector<uint8_t>(flint.bytes.begin(), flint.bytes.begin() + 6));
    ASSERT_TRUE(status[0].fields.count(32));
    EXPECT_EQ(status[0].fields.at(32).size(), 4u);
    EXPECT_EQ(LittleEndianValue(status[0].fields.at(32)), 0u) << "not configured";
    // Only the one search counts here; the status request does not raise this counter.
    EXPECT_EQ(sim.discoverySearchesAnswered(), 1u);
}

} // namespace simtest

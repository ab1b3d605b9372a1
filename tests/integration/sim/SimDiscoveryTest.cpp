// LAN discovery on a free port, and the addresses the responder refuses.
#include "DiscoveryProbe.h"
#include "DiscoveryRoundTrip.h"

#include "stationsim/Discovery.h"
#include "stationsim/Simulator.h"

#include <gtest/gtest.h>

using namespace simtest;

// Uses a free UDP port rather than the real discovery port, so this test can run alongside others.
TEST(SimDiscovery, SearchAndStatusOnAFreePort)
{
    CheckDiscoveryRoundTrip(FreeUdpPort());
}

TEST(SimDiscovery, AnnouncementLayout)
{
    stationsim::DiscoveryView view;
    view.name = "Garnet";
    view.port = 0x1F90; // 8080
    view.configured = true;
    // The 3 and 42 passed here reappear at header bytes 5 and 8.
    const auto bytes = stationsim::discovery::Announcement(view, 3, 42);
    const std::vector<uint8_t> header(bytes.begin(), bytes.begin() + 16);
    EXPECT_EQ(
        header, (std::vector<uint8_t> { 0x02, 0x53, 0x53, 0, 0, 3, 0x43, 0x6C, 42, 0, 1, 0, 0, 0, 0, 0 }));
    // ParseDatagram checks the layout and maps each tag to its payload bytes. Tag 1 holds the name
    // and tag 53 the port, low byte first, so 0x1F90 arrives as 0x90, 0x1F.
    Datagram d = ParseDatagram("127.0.0.1", bytes);
    ASSERT_TRUE(d.wellFormed);
    EXPECT_EQ(d.fields.at(1), (std::vector<uint8_t> { 'G', 'a', 'r', 'n', 'e', 't' }));
    EXPECT_EQ(d.fields.at(53), (std::vector<uint8_t> { 0x90, 0x1F }));
    EXPECT_EQ(d.fields.at(32), (std::vector<uint8_t> { 1, 0, 0, 0 }));
    EXPECT_EQ(bytes[bytes.size() - 2], 0) << "the field list ends with tag 0";

    // A 300-character name arrives cut to 128 bytes in the tag-1 field.
    view.name = std::string(300, 'x');
    d = ParseDatagram("127.0.0.1", stationsim::discovery::Announcement(view, 0, 1));
    EXPECT_EQ(d.fields.at(1).size(), 128u) << "a long name is cut to what receivers keep";
}

// Only loopback destinations are accepted. The all-ones broadcast, private-network broadcasts and
// text that is not an address are refused, each with a reason written to error.
TEST(SimDiscovery, BroadcastOutsideLoopbackIsRefused)
{
    struct Case {
        const char* address;
        bool allowed;
    };
    const Case cases[] = { { "127.255.255.255", true }, { "127.0.0.1", true }, { "255.255.255.255", false },
        { "10.0.0.255", false }, { "192.168.1.255", false }, { "not an address", false } };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_EQ(stationsim::IsAllowedBroadcast(c.address, error), c.allowed) << c.address;
        if (!c.allowed) {
            EXPECT_FALSE(error.empty());
        }
    }
    // The same rule stops Simulator::start: a refused broadcast address makes the start fail, and
    // the message names the address.
    stationsim::SimulatorOptions options;
    options.discovery = true;
    options.discoveryPort = 0;
    options.broadcastAddress = "255.255.255.255";
    stationsim::Simulator sim(options);
    sim.addServer(stationsim::ServerConfig());
    std::string error;
    EXPECT_FALSE(sim.start(error));
    EXPECT_NE(error.find("255.255.255.255"), std::string::npos) << error;
}

// A server bound outside loopback is rejected when it is added: addServer returns a negative index
// and fills error.
TEST(SimDiscovery, ServerAddressesStayOnLoopback)
{
    stationsim::Simulator sim;
    stationsim::ServerConfig c;
    c.address = "192.168.0.10";
    std::string error;
    EXPECT_LT(sim.addServer(c, &error), 0);
    EXPECT_FALSE(error.empty());
}

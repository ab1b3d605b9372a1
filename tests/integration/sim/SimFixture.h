/*
 * Sets up a simulator before each test with four servers built from the same task template,
 * differing in name, service version and, for one, a user account, and starts it. The Server
 * values are the indices addServer returns in the order SetUp adds the configs, and tests pass
 * them to port, get and send. Those helpers look up the server's current config or port at call
 * time, so they follow any change a test makes to that server.
 */
#pragma once
// A simulator with one server per service version, each holding a torrent
// and an HTTP task on its run list, a paused torrent and a finished download.
#include "SimWire.h"

#include "stationsim/Simulator.h"

#include <gtest/gtest.h>

#include <string>

namespace simtest {

class SimFixture : public ::testing::Test {
protected:
    // Indices follow the add order in SetUp: Garnet, Basalt, Quartz, Shale.
    enum Server { V10 = 0, V00 = 1, V05 = 2, Silent = 3 };

    // Every server gets two run tasks (a torrent at 50 % of 800 MB and an HTTP download at 10 % of
    // 100 MB), one paused torrent and one finished download, four tasks in all.
    static stationsim::ServerConfig Standard(const std::string& name, const std::string& version)
    {
        using stationsim::ListKind;
        stationsim::ServerConfig c;
        c.name = name;
        c.version = version;
        stationsim::TaskSpec torrent;
        torrent.name = "Big.Buck.Bunny.torrent";
        torrent.torrent = true;
        torrent.sizeMB = 800;
        torrent.percent = 50;
        torrent.rateKB = 200;
        torrent.upRateKB = 20;
        torrent.seeds = 4;
        torrent.peers = 9;
        torrent.shareTimeHours = 12;
        c.tasks.push_back({ ListKind::Run, torrent });
        stationsim::TaskSpec http;
        http.name = "http://example.org/iso/debian.iso";
        http.sizeMB = 100;
        http.percent = 10;
        http.rateKB = 100;
        http.saveTo = "/Drover/iso";
        c.tasks.push_back({ ListKind::Run, http });
        // Copied from the torrent, so the paused task keeps 800 MB, share time 12 and the torrent
        // flag; only name and percent change, e.g. 40 % makes 320 MB done.
        stationsim::TaskSpec paused = torrent;
        paused.name = "Sintel.torrent";
        paused.percent = 40;
        c.tasks.push_back({ ListKind::Pause, paused });
        stationsim::TaskSpec done;
        done.name = "http://example.org/done.zip";
        done.sizeMB = 5;
        // Start and finish are seconds since the epoch; the finish list prints them as asctime
        // text.
        done.startTime = 1278317043;
        done.finishTime = 1278460799;
        c.tasks.push_back({ ListKind::Finish, done });
        return c;
    }

    void SetUp() override
    {
        stationsim::ServerConfig basalt = Standard("Basalt", "0.0");
        basalt.user = "admin";
        basalt.password = "s3cret";
        // ASSERT_GE stops SetUp if addServer returns a negative index.
        for (const auto& c :
            { Standard("Garnet", "1.0"), basalt, Standard("Quartz", "0.5"), Standard("Shale", "none") })
            ASSERT_GE(sim.addServer(c), 0);
        std::string error;
        ASSERT_TRUE(sim.start(error)) << error;
    }

    uint16_t port(int server) { return sim.server(server).port(); }

    // A GET with the server's account, as the client sends it.
    Reply get(int server, const std::string& target)
    {
        auto cfg = sim.server(server).config();
        // Uses the account from the server's current config, so only Basalt gets a user and
        // password from SetUp.
        return Get(cfg.port, target, cfg.user, cfg.password);
    }

    // Sends a hand-built request through Exchange with no account added.
    Reply send(int server, const std::string& request) { return Exchange(port(server), request); }

    stationsim::Simulator sim;
};

} // namespace simtest

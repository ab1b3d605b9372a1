#pragma once
// The station simulator as bench/run uses it: in this process, on the wall clock
// (tasks progress by themselves, so the list on screen changes as it would), with
// N servers that each have an account and tasks in all three lists. Counts the
// requests each server received between two moments, by kind.
#include "stationsim/Simulator.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

struct StationAccount {
    std::string name, address, user, password;
    int port = 0;
};

class BenchStation {
public:
    bool Start(int servers, std::string& error);
    stationsim::Simulator& Sim() { return *m_sim; }
    int Count() const { return static_cast<int>(m_accounts.size()); }
    const std::vector<StationAccount>& Accounts() const { return m_accounts; }

    // Requests of one server since Mark(), by endpoint name ("config-get", "list-run", ...).
    struct Counts {
        std::map<std::string, int> byEndpoint;
        int unauthorized = 0; // answered 401
        int total = 0;
    };
    void Mark();
    std::vector<Counts> SinceMark() const;

    // Every server answers again, nothing hangs, every server is on.
    void Heal();

private:
    std::unique_ptr<stationsim::Simulator> m_sim;
    std::vector<StationAccount> m_accounts;
    std::vector<uint64_t> m_marks;
};

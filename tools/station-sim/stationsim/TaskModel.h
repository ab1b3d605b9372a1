#pragma once
// The three task lists of one virtual server, how tasks progress with
// simulated time, and the plain-text list replies in each version's layout.
// Not thread-safe: the owning station holds its lock around every call.
#include "stationsim/Types.h"

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace stationsim {

// The dialects of the service that differ on the wire, from its version text:
// "0.0" -> V00, "1.0" -> V10, "0.5" -> V05, any other text -> Other (answers
// like "1.0" but accepts every settings template).
enum class Dialect { V00, V10, V05, Other };
Dialect DialectOf(const std::string& version);

struct Task : TaskInfo {
    double nominalRateKB = 0;
    double nominalUpKB = 0;
    double connectingLeft = 0; // seconds before a started task gets data
    std::string identity; // duplicate test: the URL, or the torrent's info bytes
    std::string diagnostic; // fixed text, else generated
};

class TaskBook {
public:
    std::vector<Task>& list(ListKind kind);
    const std::vector<Task>& list(ListKind kind) const;
    int total() const;

    // Makes a task from a description; `now` fills missing times.
    Task make(const TaskSpec& newTask, ListKind kind, int64_t now, const std::string& defaultShare);
    void add(ListKind kind, Task task) { list(kind).push_back(std::move(task)); }

    // True when an unfinished task has this identity (URL or torrent info).
    bool hasActive(const std::string& identity) const;

    // Moves simulated time on by dt seconds: running tasks gain data, tasks
    // beyond the number of simultaneous downloads wait, finished tasks move
    // to the finish list. Appends a line to `events` for each finished task.
    void advance(double dt, int64_t now, const ServiceSettings& settings, bool enabled, std::mt19937& rng,
        std::vector<std::string>& events);

    // The plain-text reply of Get_DL_List.cgi for one list.
    std::string format(ListKind kind, Dialect dialect) const;

    // The diagnostic text of a task.
    std::string diagnostic(const Task& task, ListKind kind) const;

private:
    std::vector<Task> run_, pause_, finish_;
    uint64_t nextId_ = 1;
};

// "%.1f" helpers shared by the replies.
std::string FormatNumber(double value, int decimals = 1);
// A rate with the unit suffix of version "0.5": "512 Byte", "85.2 KB", "2.1 MB".
std::string FormatRateWithUnit(double kbPerSecond);
// Time left as the service writes it: " 0:59:44", or "--:--:--" without a rate.
std::string FormatTimeLeft(double remainingMB, double rateKB);

} // namespace stationsim

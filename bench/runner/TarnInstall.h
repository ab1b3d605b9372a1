#pragma once
// A copy of the built program in a folder of its own, as an installation would
// be: the executable with its language libraries and help pages, and
// Config/main.ini naming a profile root of its own and the loopback broadcast
// address. Its profile lives under a private XDG_CONFIG_HOME and is written anew
// for every start.
#include "BenchStation.h"

#include <map>
#include <string>
#include <vector>

class TarnInstall {
public:
    // Copies builtDir/tarn (with Lang/ and Help/) into dir.
    bool Prepare(const std::string& dir, const std::string& builtDir, std::string& error);
    std::string Program() const { return m_dir + "/tarn"; }

    // A fresh profile that holds the servers (passwords remembered) and, unless
    // dropArea is -1, the drop area's switch.
    bool WriteProfile(const std::vector<StationAccount>& servers, int dropArea, std::string& error);

    // What Tarn's process gets: its profile's home and a fresh private runtime folder.
    std::map<std::string, std::string> Environment();

private:
    std::string m_dir;
    int m_runtimes = 0;
};

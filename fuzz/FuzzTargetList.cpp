// The table of every fuzz target, for the replay test. A fuzzer executable holds
// one entry function only, so this table is not part of it.
#include "FuzzTargets.h"

namespace tarnfuzz {

const std::vector<Target>& AllTargets()
{
    static const std::vector<Target> targets = {
        { "reply_readers", &FuzzReplyReaders, "net/corpus/reply_readers" },
        { "language_library", &FuzzLanguageLibrary, "resources/corpus/language_library" },
        { "task_list", &FuzzTaskList, "tasks/corpus/task_list" },
        { "discovery_datagram", &FuzzDiscoveryDatagram, "servers/corpus/discovery_datagram" },
        { "command_stream", &FuzzCommandStream, "servers/corpus/command_stream" },
        { "settings_reply", &FuzzSettingsReply, "settings/corpus/settings_reply" },
        { "share_list", &FuzzShareList, "intake/corpus/share_list" },
        { "system_log", &FuzzSystemLog, "base/corpus/system_log" },
        { "profile_text", &FuzzProfileText, "base/corpus/profile_text" },
        { "main_ini", &FuzzMainIni, "base/corpus/main_ini" },
    };
    return targets;
}

} // namespace tarnfuzz

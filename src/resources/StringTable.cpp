#include "resources/StringTable.h"

#include <algorithm>
#include <iterator>

namespace {

// Sorted by id, one entry per line. Texts are the program's own and are kept
// exactly as they are shown, double blanks, trailing blanks and all.
// clang-format off
constexpr BuiltinString kStrings[] = {
    { 100, "OLE initialization failed.  Make sure that the OLE libraries are the correct version." }, // start-up: OLE cannot be initialised
    { 128, "Tarn" }, // main window title (document template)
    { 137, "TarnOnlineHelp_ENG.mht" }, // online help file name
    { 138, "default" }, // server dialogs: port field while the default port is used
    { 139, "BTTask-setting_ENG.mht" }, // BitTorrent task property help file name
    { 151, "Authentication Failed" }, // server states: server list tool tip, tray tip
    { 152, "Disconnected" }, // server states: server list tool tip, tray tip
    { 153, "Not Enabled" }, // server states: server list tool tip, tray tip
    { 154, "Downloading" }, // server states: server list tool tip, tray tip
    { 156, "Standby" }, // server states: server list tool tip, tray tip
    { 157, "Connecting" }, // server states: server list tool tip, tray tip
    { 510, "Name" }, // add-server dialog: columns of the found-server list
    { 511, "IP Address" }, // add-server dialog: columns of the found-server list
    { 512, "Status" }, // add-server dialog: columns of the found-server list
    { 513, "Failed to search for server info. Please check if Bramble Wizard or Sallow Replicator is running. It is recommended to turn these applications off and try again." }, // add-server dialog: LAN search cannot start
    { 514, "Configured" }, // add-server dialog: state of a found server
    { 515, "Not Configured" }, // add-server dialog: state of a found server
    { 517, "The server %s has already existed in Tarn." }, // server dialogs: duplicate server
    { 518, "Connecting to %s failed(error code = %d). Please check the settings." }, // server dialogs: server check failed
    { 519, "Requesting information from %s failed(error code = %d). This error is often caused by wrong server version. Please check the server version and try again." }, // server dialogs and monitoring: HTTP status other than 200
    { 520, "Connection time out" }, // server dialogs: server check failed
    { 521, "The settings are not changed. Do you want to continue?" }, // edit-server dialog: nothing changed
    { 728, "CreateURLDownload_ENG.mht" }, // HTTP/FTP task dialog help file name
    { 750, "Current folder is:" }, // HTTP/FTP task dialog: folder browser title
    { 751, "The task has already existed in the system." }, // task creation: service refused the task
    { 752, "Failed to create a new HTTP/FTP download. %s. Please check the settings and try again." }, // HTTP/FTP task dialog: task not created
    { 753, "Failed to check HTTP/FTP string. Please check the settings and try again." }, // HTTP/FTP task dialog: task not created
    { 755, "Parser HTTP header from %s failed(error code = %d). Please check the settings." }, // HTTP/FTP task dialog: share list request
    { 756, "The number of current download tasks has reached the upper limit.  You cannot add or restart any download tasks.  Please wait for the running tasks to finish or delete them manually." }, // task creation: service refused the task
    { 757, "The folder path is too long. The server accepts at most 255 bytes (UTF-8) for it. Please choose a shorter folder." }, // HTTP/FTP task dialog: saveto does not fit
    { 758, "This series adds %d download tasks." }, // HTTP/FTP task dialog: size of a numbered series
    { 759, "The numbers of this series do not fit the wildcard width." }, // HTTP/FTP task dialog: numbered series refused
    { 760, "The end number is below the start number." }, // HTTP/FTP task dialog: numbered series refused
    { 910, "BTConfigHelp_ENG.mht" }, // service settings help file name
    { 1018, "Tarn Version %s" }, // About box
    { 1130, "Failed to create BT download task." }, // BitTorrent task dialog
    { 1131, "Add new BT task" }, // BitTorrent task dialog
    { 1201, "Keep the file already downloaded " }, // delete-task dialog: the two choices
    { 1202, "Remove the task including all download files " }, // delete-task dialog: the two choices
    { 1420, "Please input the user name and password in %s." }, // login dialog prompt
    { 10001, "Hide Tarn" }, // tray menu: first entry
    { 10002, "Open Tarn" }, // tray menu: first entry
    { 10003, "Restart Download Task" }, // task list context menu
    { 10004, "Dump Diagnostic Information" }, // task list context menu
    { 10005, "Explore Folder" }, // task list context menu
    { 10006, "Delete Download Task" }, // task list context menu
    { 10007, "Pause Download Task" }, // task list context menu
    { 10008, "Set Share Time" }, // task list context menu
    { 10009, "Increase Download Priority" }, // task list context menu
    { 10010, "Decrease Download Priority" }, // task list context menu
    { 10011, "No" }, // task list columns
    { 10012, "Download task" }, // task list columns
    { 10013, "Status" }, // task list columns
    { 10014, "Size" }, // task list columns
    { 10015, "Download rate" }, // task list columns
    { 10016, "Percent(%)" }, // task list columns
    { 10017, "Seed" }, // task list columns
    { 10018, "Peer" }, // task list columns
    { 10019, "Time Left" }, // task list columns
    { 10020, "Download total" }, // task list columns
    { 10021, "Upload total" }, // task list columns
    { 10022, "Share time" }, // task list columns
    { 10023, "Start time" }, // task list columns
    { 10024, "Finish time" }, // task list columns
    { 10025, "Are you sure to exit this program?" }, // Exit command
    { 10026, "Please select a download task." }, // task commands: no single task selected
    { 10027, "No active server exists in Tarn. Please check the settings of Tarn or the server status." }, // dropped links and torrent files
    { 10028, "%s seems to be incorrect Tarn download string. Please try again." }, // dropped links and torrent files
    { 10029, "%s seems to be incorrect torrent file. Please try again." }, // dropped links and torrent files
    { 10030, "Failed to explore the download task folder." }, // task commands: failure box text and caption
    { 10031, "Explore Folder" }, // task commands: failure box text and caption
    { 10032, "Failed to dump diagnostic information." }, // task commands: failure box text and caption
    { 10033, "Dump Diagnostic Information" }, // task commands: failure box text and caption
    { 10034, "Failed to pause the download task." }, // task commands: failure box text and caption
    { 10035, "Pause Download Task" }, // task commands: failure box text and caption
    { 10036, "Failed to delete the download task" }, // task commands: failure box text and caption
    { 10037, "Delete Download Task" }, // task commands: failure box text and caption
    { 10038, "Failed to decrease download priority." }, // task commands: failure box text and caption
    { 10039, "Decrease Download Priority" }, // task commands: failure box text and caption
    { 10040, "Failed to increase download priority." }, // task commands: failure box text and caption
    { 10041, "Increase Download Priority" }, // task commands: failure box text and caption
    { 10042, "Tarn does not set any server to control. Do you want to add one now?" }, // server list: no server yet
    { 10043, "Tarn will remove %s. Do you want to continue?" }, // server list: Remove Server
    { 10044, "%s has not enabled Drover Station. Do you want to enable Drover Station now?" }, // monitoring: offer to enable the download service
    { 10045, "Failed to enable Drover Station of %s." }, // monitoring: offer to enable the download service
    { 10047, "Failed to set configuration." }, // service settings: failure box text and caption
    { 10048, "Set Config" }, // service settings: failure box text and caption
    { 10049, "Refresh" }, // server list context menu
    { 10050, "Add Server" }, // server list context menu
    { 10051, "Remove Server" }, // server list context menu
    { 10052, "Set Config" }, // server list context menu
    { 10053, "Refresh" }, // server list context menu
    { 10055, "%s is not found." }, // second start: argument is not a torrent file
    { 10056, "Failed to set share time." }, // share-time dialogs: failure box text and caption
    { 10057, "Set Share Time" }, // share-time dialogs: failure box text and caption
    { 10059, "Requesting information from %s failed." }, // service settings: reply unreadable
    { 10060, "The maximum number of download tasks Drover supports is 99.  The current number of download tasks is %d.  You can add %d download tasks now." }, // HTTP/FTP task dialog: task count over the limit
    { 10061, "The help file cannot be found. It is recommended to reinstall Tarn." }, // help commands: help file missing
    { 10062, "The valid range is between 1 and 10." }, // service settings: value out of range
    { 10063, "The valid range is between 0 and 65535." }, // service settings: value out of range
    { 10064, "The valid value for this setting is 0 or 10~65535." }, // service settings: value out of range
    { 10065, "Run List" }, // server list: task-list entries
    { 10066, "Pause List" }, // server list: task-list entries
    { 10067, "Finish List" }, // server list: task-list entries
    { 10068, "Upload rate" }, // task list columns
    { 10069, "Seed / Peer" }, // task list columns
    { 10070, "Share Rate" }, // task list columns
    { 10071, "DHT" }, // task list columns
    { 10072, "BT Download Property" }, // share-time command on version 1.0 servers
    { 10073, "Edit Server Settings" }, // server list context menu
    { 10074, "The valid value for this setting is 0~65535." }, // service settings: value out of range
    { 10090, "The list has changed since this download task was chosen, so it was left alone:\n%s" }, // task commands: chosen task gone or changed
    { 10091, "The download task %s has finished." }, // tray message: a task of a watched server finished
    { 10092, "Finished while Tarn was not running" }, // tray message: title of the summary at start
    { 10093, "and %d more" }, // tray message: the summary's names left out
    { 57344, "Tarn" }, // application name: message box captions, window caption
};
// clang-format on

constexpr bool IsStrictlySorted()
{
    for (std::size_t i = 1; i < std::size(kStrings); ++i) {
        if (kStrings[i - 1].id >= kStrings[i].id)
            return false;
    }
    return true;
}
// Lookups are binary searches, so an entry out of order or twice would make some
// texts unreachable; catch that when the table is edited, not when a box is shown.
static_assert(IsStrictlySorted(), "string table must be sorted by id with each id once");

} // namespace

const BuiltinString* BuiltinStringsBegin()
{
    return std::begin(kStrings);
}

const BuiltinString* BuiltinStringsEnd()
{
    return std::end(kStrings);
}

const char* FindBuiltinString(int id)
{
    const BuiltinString* it = std::lower_bound(std::begin(kStrings), std::end(kStrings), id,
        [](const BuiltinString& entry, int wanted) { return entry.id < wanted; });
    if (it == std::end(kStrings) || it->id != id)
        return nullptr;
    return it->text;
}

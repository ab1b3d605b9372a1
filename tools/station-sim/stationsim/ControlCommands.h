#pragma once
// The text commands that steer a running simulator from outside: typed on
// the executable's standard input, or sent to its control port. One command
// per line; the answer is zero or more lines and then a last line "ok" or
// "error: <why>". Bytes that are not printable ASCII are written as C escapes
// (\r, \n, \t, \\, \xHH), so a request's raw bytes fit on one line.
//
//   help                                  this list
//   servers                               one line per server
//   time                                  simulated time
//   advance SECONDS                       move simulated time on
//   on N | off N                          switch server N on (listen) or off (port closed)
//   enable N 0|1                          the download service's enable state
//   version N TEXT                        "0.0", "1.0", "0.5", other text, or "none"
//   account N USER PASSWORD | account N - set or remove the account
//   name N TEXT                           server name
//   configured N 0|1 [ANNOUNCE 0|1]       discovery: configured state, tag 32 in announcements
//   limit N COUNT                         task_max_count (-1: not reported)
//   shares N DEFAULT SHARE...             the share list and the default share ("-": none)
//   refuse N ERRCODE MATCH [ERRMSG]       refuse adds whose URL or uploaded file name contains MATCH
//   refuse N -                            refuse nothing any more
//   fault N ENDPOINT [times=K] KIND [ARG] KIND: delay MS | hang | close | status CODE |
//                                         empty | malformed | body TEXT (C escapes) |
//                                         pad BYTES | garbage BYTES | none
//   faults N                              faults in force
//   clearfaults N                         remove all faults of N (releases held requests)
//   release N                             let requests held by a hang fault go on
//   log N [LAST]                          request log: "#SEQ ENDPOINT STATUS RAW"
//   clearlog N                            empty the request log
//   events N                              state changes
//   tasks N run|pause|finish              the tasks of one list
//   addtask N run|pause|finish NAME [SIZE_MB [PERCENT]]   NAME ending in .torrent: a torrent task
//   cleartasks N                          remove all tasks
//
// ENDPOINT is one of the names of EndpointName(), or "*" for all.
#include <string>

namespace stationsim {

class Simulator;

std::string RunControlCommand(Simulator& sim, const std::string& line);

// C-style escaping of arbitrary bytes, and its inverse.
std::string EscapeBytes(const std::string& bytes);
std::string UnescapeBytes(const std::string& text);

} // namespace stationsim

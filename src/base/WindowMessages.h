#pragma once
// The program's window-message numbers. A posted message becomes a queued call
// (a typed signal or QMetaObject::invokeMethod with Qt::QueuedConnection) into
// the receiving window's thread; a sent one waits for the receiver's answer.
#include <cstdint>

namespace wm {
constexpr uint32_t kAddRecord = 5790; // adder -> server list view; discovery -> add dialog
constexpr uint32_t kTrayNotify = 5791; // tray icon -> main window
constexpr uint32_t kCentreWindow = 5792; // start-up -> main window (posted)
constexpr uint32_t kCheckResult = 5793; // check thread -> its dialog: code and step
constexpr uint32_t kHttpStatus = 5794; // query thread -> server list view (sent); check thread -> dialog
constexpr uint32_t kTorrentHandOff = 5797; // second start -> main window (sent)
constexpr uint32_t kJobListNotify = 5798; // WM_JOBLIST_NOTIFY: refresh worker -> views
constexpr uint32_t kThreadStarted = 11521; // query thread -> server list view
constexpr uint32_t kThreadEnded = 11522; // query thread -> server list view
constexpr uint32_t kProbeResult = 11536; // query thread -> server list view
constexpr uint32_t kDragFeedback = 15821; // drop target -> its window
constexpr uint32_t kDroppedLink = 15822; // drop target / drop area -> main window (sent)
constexpr uint32_t kDroppedFile = 15823; // drop target / drop area -> main window (sent)
} // namespace wm

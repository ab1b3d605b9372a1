#pragma once
// The drop area's live display, as geometry: the white frame, where the percent
// text goes and the green bars of the download history. Rectangles have their
// right and bottom edges exclusive, as they are filled.
#include <QList>
#include <QPoint>
#include <QRect>
#include <array>
#include <cstdint>

namespace dropgraph {

constexpr int kHistoryLength = 20; // seconds of rates kept
constexpr int kMaxBarHeight = 29; // a bar at full scale
constexpr int kFrameThickness = 2;
const QPoint kTextOrigin(5, 4); // top left of the percent text

// The frame's four bars (top, bottom, left, right), one pixel inside the edge of a
// client area of width w and height h.
std::array<QRect, 4> FrameBars(int w, int h);

// value * 29 / fullScale in 64 bits, clamped to 0..29. A full scale of 0 or less
// has no meaningful ratio: any positive rate then shows as a full bar, so the
// graph still tells "downloading" from "idle".
int BarHeight(int64_t value, int64_t fullScale);

// The bar of the k-th newest value (k = 0 at the left), of the given height, in a
// client area of height h. Empty for a height of 0.
QRect BarRect(int k, int height, int h);

// The bars of a history given oldest first (at most kHistoryLength values used,
// the newest ones); bars of height 0 are left out.
QList<QRect> HistoryBars(const QList<int32_t>& oldestFirst, int64_t fullScale, int h);

} // namespace dropgraph

#include "intake/DropRateGraph.h"

#include <algorithm>

namespace dropgraph {

namespace {
// From (x1, y1) to (x2, y2), right and bottom exclusive; never negative in size.
QRect Span(int x1, int y1, int x2, int y2)
{
    return QRect(QPoint(x1, y1), QSize(std::max(0, x2 - x1), std::max(0, y2 - y1)));
}
} // namespace

std::array<QRect, 4> FrameBars(int w, int h)
{
    const int t = kFrameThickness;
    return { Span(1, 1, w - 1, 1 + t), Span(1, h - 1 - t, w - 1, h - 1), Span(1, 1, 1 + t, h - 1),
        Span(w - 1 - t, 1, w - 1, h - 1) };
}

int BarHeight(int64_t value, int64_t fullScale)
{
    if (value <= 0)
        return 0;
    if (fullScale <= 0)
        return kMaxBarHeight;
    // Both factors fit in 32 bits in practice, but the product of two 32-bit
    // values needs 64; clamp before narrowing.
    const int64_t height = value * kMaxBarHeight / fullScale;
    return static_cast<int>(std::clamp<int64_t>(height, 0, kMaxBarHeight));
}

QRect BarRect(int k, int height, int h)
{
    if (height <= 0)
        return QRect();
    return Span(4 + 2 * k, (h - 3) - height, 6 + 2 * k, h - 4);
}

QList<QRect> HistoryBars(const QList<int32_t>& oldestFirst, int64_t fullScale, int h)
{
    QList<QRect> bars;
    const int count = static_cast<int>(std::min<qsizetype>(oldestFirst.size(), kHistoryLength));
    for (int k = 0; k < count; ++k) {
        const int height = BarHeight(oldestFirst.at(oldestFirst.size() - 1 - k), fullScale);
        if (height > 0)
            bars.append(BarRect(k, height, h));
    }
    return bars;
}

} // namespace dropgraph

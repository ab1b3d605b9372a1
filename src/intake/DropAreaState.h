#pragma once
// What the drop area shows, without the window: picture mode or graph mode, the
// tick that walks through the running tasks, the last 20 seconds of download and
// upload rates and the percent text. The window calls OnTimer once a second and
// paints from here.
#include <QList>
#include <QString>
#include <cstdint>
#include <functional>

// The current server's run-list summary (CJobWorker::GetRunSummary); false when
// there is no run-list worker or its list is empty.
using RunSummarySource
    = std::function<bool(uint32_t tick, int32_t& downloadTotal, int32_t& uploadTotal, QString& text)>;

class DropAreaState {
public:
    enum Mode { kGraphMode = 0, kPictureMode = 1 };
    // The percent text is the service's; more than this is not shown.
    static constexpr int kMaxPercentText = 16;

    DropAreaState();

    // One second has passed. source empty: there is no server list (yet). Returns
    // the mode to show now.
    Mode OnTimer(const RunSummarySource& source);
    // Painting in picture mode starts the walk through the tasks again.
    void OnPicturePainted() { m_tick = 0; }

    Mode CurrentMode() const { return m_mode; }
    uint32_t Tick() const { return m_tick; }
    QString PercentText() const { return m_percentText; }
    const QList<int32_t>& DownloadHistory() const { return m_download; }
    const QList<int32_t>& UploadHistory() const { return m_upload; }

private:
    void Append(int32_t download, int32_t upload);

    Mode m_mode = kGraphMode; // until the window enters picture mode at creation
    uint32_t m_tick = 0;
    QString m_percentText;
    QList<int32_t> m_download, m_upload; // oldest first, always 20 values
};

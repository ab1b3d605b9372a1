/*
 * Keeps the 20-value download and upload histories, the mode and the task tick, all advanced once
 * per OnTimer call.
 */
#include "intake/DropAreaState.h"

#include "intake/DropRateGraph.h"

DropAreaState::DropAreaState()
    : m_download(dropgraph::kHistoryLength, 0)
    , m_upload(dropgraph::kHistoryLength, 0)
{
}

// Dropping the oldest value before appending keeps each list at exactly 20 values.
void DropAreaState::Append(int32_t download, int32_t upload)
{
    m_download.removeFirst();
    m_download.append(download);
    m_upload.removeFirst();
    m_upload.append(upload);
}

DropAreaState::Mode DropAreaState::OnTimer(const RunSummarySource& source)
{
    if (!source) {
        Append(0, 0);
        m_mode = kPictureMode;
        return m_mode;
    }
    // Post-increment: the first call after a reset asks the source for tick 0.
    const uint32_t tick = m_tick++;
    int32_t download = 0, upload = 0;
    QString text;
    if (source(tick, download, upload, text)) {
        Append(download, upload);
        // Text longer than 16 characters is cut to its first 16.
        m_percentText = text.left(kMaxPercentText);
        m_mode = kGraphMode;
    } else {
        Append(0, 0);
        m_mode = kPictureMode;
    }
    return m_mode;
}

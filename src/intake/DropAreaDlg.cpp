/*
 * A frameless, always-on-top, non-modal tool window that accepts dropped links and files and shows
 * either a picture or a live download-rate graph. Pictures come from the program directory, with a
 * built-in fallback. In picture mode the colour of the normal picture's top-left pixel becomes
 * see-through and shapes the window. A one-second timer asks DropAreaState, through the callback
 * AttachServerList installs, which mode to show; ApplyMode switches size, mask and opacity, and
 * paintEvent draws the picture or the graph. Drop-target signals are forwarded or switch to the
 * mouse-in picture, and mouse handling moves the window or emits requests.
 */
#include "intake/DropAreaDlg.h"

#include "base/Profile.h"
#include "base/XMLLog.h"
#include "intake/DropRateGraph.h"
#include "intake/DropTarget.h"
#include "resources/DialogTexts.h"
#include "servers/NasSvrView.h"
#include "tasks/JobItem.h"
#include "tasks/JobWorker.h"

#include <QBitmap>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImageReader>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QSvgRenderer>
#include <QWindow>

// Every pixel of the built-in picture that is less than half opaque gets this colour.
const QRgb CDropAreaDlg::kBuiltInKeyColour = qRgb(255, 0, 255);

namespace {

const QString kSource = QStringLiteral("DropAreaDlg");

// A picture from the program directory, or a null image when it is missing,
// unreadable or unreasonably large.
QImage ReadPicture(const QString& path)
{
    // The size is taken before decoding, so an oversized or unreadable file is turned down without
    // being read; an invalid size counts as unreadable.
    QImageReader reader(path);
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > CDropAreaDlg::kMaxPictureSide
        || size.height() > CDropAreaDlg::kMaxPictureSide)
        return QImage();
    QImage image = reader.read();
    return image.isNull() ? QImage() : image.convertToFormat(QImage::Format_RGB32);
}

QRect PrimaryDesktop()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a primary screen, a 1024 by 768 desktop is assumed.
    return screen ? screen->geometry() : QRect(0, 0, 1024, 768);
}

} // namespace

QImage CDropAreaDlg::BuiltInPicture()
{
    constexpr int kSide = 48;
    // Starts fully transparent, so if the resource cannot be opened the whole picture ends up in
    // the key colour.
    QImage drawn(kSide, kSide, QImage::Format_ARGB32);
    drawn.fill(Qt::transparent);
    QFile file(QStringLiteral(":/pictures/135.svg"));
    if (file.open(QIODevice::ReadOnly)) {
        QSvgRenderer renderer(file.readAll());
        QPainter painter(&drawn);
        renderer.render(&painter, QRectF(0, 0, kSide, kSide));
    }
    // A bitmap has no half-transparent pixels: each is either the key colour (seen
    // through) or fully drawn, so the mask has clean edges.
    QImage picture(kSide, kSide, QImage::Format_RGB32);
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            const QRgb pixel = drawn.pixel(x, y);
            picture.setPixel(x, y,
                qAlpha(pixel) < 128 ? kBuiltInKeyColour : qRgb(qRed(pixel), qGreen(pixel), qBlue(pixel)));
        }
    }
    return picture;
}

CDropAreaDlg::CDropAreaDlg(Profile& profile, CXMLLog& log, const QString& programDir, QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    , m_profile(profile)
    , m_log(log)
    , m_settings(LoadDropAreaSettings(profile))
{
    setObjectName(QString::number(kDialogId));
    setModal(false);
    // Showing the window does not take focus from the application the user is working in.
    setAttribute(Qt::WA_ShowWithoutActivating);
    m_font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    m_font.setFamily(QStringLiteral("Arial"));
    m_font.setWeight(QFont::Normal);
    m_font.setPixelSize(10);

    LoadPictures(programDir);
    // The key colour is whatever the normal picture has at its top-left corner, so a picture's
    // see-through area must include that pixel.
    m_keyColour = QColor::fromRgb(m_normal.pixel(0, 0));
    resize(m_normal.size());
    // The first call always applies, since no mode has been applied yet, so the mask and opacity
    // are set before the window is shown.
    ApplyMode(DropAreaState::kPictureMode);
    move(LoadDropAreaPosition(profile, PrimaryDesktop()));

    m_dropTarget = new COleListDropTarget(this);
    // A failed registration is only logged; the window is still shown.
    if (!m_dropTarget->Register(this))
        m_log.Add(QStringLiteral("Ole Register Drop Target Failed"), kSource, __LINE__, 'E');
    connect(m_dropTarget, &COleListDropTarget::dragFeedback, this, &CDropAreaDlg::OnDragFeedback);
    // Dropped links and files are passed on unchanged as the dialog's own signals.
    connect(m_dropTarget, &COleListDropTarget::droppedLink, this, &CDropAreaDlg::droppedLink);
    connect(m_dropTarget, &COleListDropTarget::droppedFile, this, &CDropAreaDlg::droppedFile);

    ApplyDialogTexts(this, kDialogId);
    show();
    // 5792, posted to itself: hidden again when the drop area is switched off.
    QMetaObject::invokeMethod(this, &CDropAreaDlg::OnPostedShowState, Qt::QueuedConnection);
    // Ticks once a second; the first tick comes one interval after construction.
    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, &CDropAreaDlg::OnTimer);
    m_timer.start();
}

CDropAreaDlg::~CDropAreaDlg()
{
    m_timer.stop();
    // The position is saved from the frame's top-left, the point LoadDropAreaPosition restores.
    SaveDropAreaPosition(m_profile, frameGeometry().topLeft());
}

void CDropAreaDlg::LoadPictures(const QString& programDir)
{
    const QDir dir(programDir);
    m_normal = ReadPicture(dir.filePath(QStringLiteral("DropArea.bmp")));
    m_mouseIn = ReadPicture(dir.filePath(QStringLiteral("DropAreaMouseIn.bmp")));
    // Only the normal picture falls back to the built-in one; a missing mouse-in picture stays
    // null, which disables the hover look.
    if (m_normal.isNull())
        m_normal = BuiltInPicture();
}

void CDropAreaDlg::AttachServerList(CNasSvrView& view)
{
    // The QPointer turns null when the view is destroyed, so the callback then returns false
    // instead of using the view.
    QPointer<CNasSvrView> guarded(&view);
    m_source = [guarded](uint32_t tick, int32_t& download, int32_t& upload, QString& text) {
        if (!guarded)
            return false;
        // Looks up the run-list worker of the view's current server; without one the callback
        // reports no data.
        CJobWorker* worker = guarded->FindListWorker(guarded->GetCurrentServerEntry(), kRunList);
        // The worker copies its held list under its own lock.
        return worker && worker->GetRunSummary(tick, download, upload, text);
    };
}

void CDropAreaDlg::OnPostedShowState()
{
    if (!ReadDropAreaEnabled(m_profile))
        hide();
}

const QImage& CDropAreaDlg::ShownPicture() const
{
    return m_showMouseIn && !m_mouseIn.isNull() ? m_mouseIn : m_normal;
}

void CDropAreaDlg::ApplyMask()
{
    const QImage& picture = ShownPicture();
    const QPixmap pixmap = QPixmap::fromImage(picture);
    // With MaskInColor every pixel in the key colour becomes see-through.
    QBitmap mask = pixmap.createMaskFromColor(m_keyColour, Qt::MaskInColor);
    if (mask.size() != size())
        mask = QBitmap(); // a mouse-in picture of another size: no see-through key then
    // A null mask means the whole rectangle of the window is shown.
    if (mask.isNull())
        clearMask();
    else
        setMask(mask);
}

void CDropAreaDlg::ApplyMode(DropAreaState::Mode mode)
{
    // After the first call, a call with the mode already shown does nothing.
    if (m_modeApplied && mode == m_mode)
        return;
    m_modeApplied = true;
    m_mode = mode;
    if (mode == DropAreaState::kPictureMode) {
        // Picture mode sizes the window to the normal picture; graph mode keeps the current size.
        resize(m_normal.size());
        ApplyMask();
    } else {
        // The graph is drawn on the whole window: no key colour, the alpha only.
        clearMask();
    }
    // The 0 to 255 alpha setting maps to opacity, so 204 gives 0.8 and 255 gives a fully opaque
    // window.
    setWindowOpacity(m_settings.alpha / 255.0);
    update();
}

void CDropAreaDlg::OnTimer()
{
    // Stopping and restarting makes the next second count from the end of this tick, so a slow
    // callback never lets ticks pile up.
    m_timer.stop();
    const DropAreaState::Mode mode = m_state.OnTimer(m_source);
    ApplyMode(mode);
    // ApplyMode repaints only when the mode changes, so the graph needs its own repaint each tick
    // to show new data.
    if (mode == DropAreaState::kGraphMode)
        update();
    m_timer.start();
}

void CDropAreaDlg::OnDragFeedback(bool over)
{
    // Without a mouse-in picture the look does not change.
    if (m_mouseIn.isNull() || m_showMouseIn == over)
        return;
    m_showMouseIn = over;
    // In graph mode only the flag changes; the mouse-in look shows once picture mode returns.
    if (m_mode == DropAreaState::kPictureMode) {
        ApplyMask();
        update();
    }
}

void CDropAreaDlg::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The picture is drawn whenever no data source is attached, even in graph mode, and the state
    // is told each time it is painted.
    if (m_mode == DropAreaState::kPictureMode || !m_source) {
        painter.drawImage(0, 0, ShownPicture());
        m_state.OnPicturePainted();
        return;
    }
    PaintGraph(painter);
}

void CDropAreaDlg::PaintGraph(QPainter& painter)
{
    const int w = width(), h = height();
    painter.fillRect(rect(), Qt::black);
    for (const QRect& bar : dropgraph::FrameBars(w, h))
        painter.fillRect(bar, Qt::white);
    painter.setFont(m_font);
    painter.setPen(QColor(0, 255, 0));
    // An opaque black background sits behind the green percent text, so the text stays readable
    // over the bars.
    painter.setBackgroundMode(Qt::OpaqueMode);
    painter.setBackground(Qt::black);
    const QString text = m_state.PercentText() + QLatin1Char('%');
    painter.drawText(QRect(dropgraph::kTextOrigin, QPoint(w - 1, h - 1)),
        Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
    // Bar heights are scaled against the configured maximum download rate and the window height.
    for (const QRect& bar : dropgraph::HistoryBars(m_state.DownloadHistory(), m_settings.maxDownloadRate, h))
        painter.fillRect(bar, QColor(0, 255, 0));
}

void CDropAreaDlg::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QDialog::mousePressEvent(event);
        return;
    }
    // As if the caption had been pressed: the window system moves the window where
    // it can; elsewhere the window follows the pointer itself.
    if (windowHandle() && windowHandle()->startSystemMove())
        return;
    m_moving = true;
    // The pointer's offset inside the window is kept, so the window follows it: grabbed at 10,5
    // with the pointer at 500,300, the window moves to 490,295.
    m_grabOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
}

void CDropAreaDlg::mouseMoveEvent(QMouseEvent* event)
{
    if (m_moving && (event->buttons() & Qt::LeftButton))
        move(event->globalPosition().toPoint() - m_grabOffset);
    else
        QDialog::mouseMoveEvent(event);
}

void CDropAreaDlg::mouseReleaseEvent(QMouseEvent* event)
{
    // Releasing the left button ends a manual move; releasing the right button asks for the tray
    // menu at the pointer.
    if (event->button() == Qt::LeftButton) {
        m_moving = false;
        return;
    }
    if (event->button() == Qt::RightButton) {
        emit trayMenuRequested(event->globalPosition().toPoint());
        return;
    }
    QDialog::mouseReleaseEvent(event);
}

void CDropAreaDlg::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        // A double click ends any manual move and asks for the main window to be shown.
        m_moving = false;
        emit showMainWindowRequested();
        return;
    }
    QDialog::mouseDoubleClickEvent(event);
}

void CDropAreaDlg::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        // The drop area is not closed by a key.
        event->accept();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

#pragma once
// CDropAreaDlg (dialog 1401): the small borderless drop area that floats above all
// windows. Links and torrent files dropped on it go to the main window; while the
// current server runs tasks it shows the percentage of one task after another and
// a bar graph of the server's download rate over the last 20 seconds.
//
// Its pictures, "DropArea.bmp" and "DropAreaMouseIn.bmp", are read from the
// program's directory (never from wherever the process was started); the built-in
// picture 135 stands in for a missing normal picture. The colour of the normal
// picture's top-left pixel is see-through (a window mask), and the whole window
// takes the profile's alpha as its opacity.
//
// GUI thread only: the run summary is read from the worker under its lock.
#include "intake/DropAreaSettings.h"
#include "intake/DropAreaState.h"

#include <QDialog>
#include <QFont>
#include <QImage>
#include <QPoint>
#include <QTimer>

class CNasSvrView;
class COleListDropTarget;
class CXMLLog;
class Profile;

class CDropAreaDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kDialogId = 1401;
    static constexpr int kTimerId = 1401;
    // Larger pictures are not taken from the program directory.
    static constexpr int kMaxPictureSide = 512;

    // programDir: the directory the pictures are read from. Shows itself (unless
    // "EnableDropArea" is 0, which hides it again right after creation).
    CDropAreaDlg(Profile& profile, CXMLLog& log, const QString& programDir, QWidget* parent = nullptr);
    // Keeps the position in the profile.
    ~CDropAreaDlg() override;

    // The server list view hands itself over: from now on the timer reads the run
    // summary of its current server. A source of its own may be given instead.
    void AttachServerList(CNasSvrView& view);
    void SetRunSummarySource(RunSummarySource source) { m_source = std::move(source); }

    const DropAreaState& State() const { return m_state; }
    DropAreaState::Mode ShownMode() const { return m_mode; }
    const DropAreaSettings& Settings() const { return m_settings; }
    QColor KeyColour() const { return m_keyColour; }
    QImage NormalPicture() const { return m_normal; }
    bool ShowsMouseInPicture() const { return m_showMouseIn; }
    bool HasMouseInPicture() const { return !m_mouseIn.isNull(); }
    COleListDropTarget* DropTarget() const { return m_dropTarget; }

    // One tick of timer 1401 (the timer calls it each second; tests may too).
    void OnTimer();
    // 15821: the drag is over the area (true) or gone (false).
    void OnDragFeedback(bool over);

    // The built-in picture 135 (48 by 48), the key colour outside the drawing.
    static QImage BuiltInPicture();
    static const QRgb kBuiltInKeyColour;

signals:
    // 15822 and 15823, passed on unchanged to the main window.
    void droppedLink(const QString& text);
    void droppedFile(const QString& path);
    // Right button released: the main window's tray menu, at this global position.
    void trayMenuRequested(const QPoint& globalPos);
    // Left double click: the main window comes to the front.
    void showMainWindowRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void LoadPictures(const QString& programDir);
    void ApplyMode(DropAreaState::Mode mode);
    void ApplyMask();
    const QImage& ShownPicture() const;
    void PaintGraph(QPainter& painter);
    void OnPostedShowState();

    Profile& m_profile;
    CXMLLog& m_log;
    DropAreaSettings m_settings;
    DropAreaState m_state;
    DropAreaState::Mode m_mode = DropAreaState::kGraphMode; // picture mode is entered at creation
    bool m_modeApplied = false;
    RunSummarySource m_source;
    QImage m_normal, m_mouseIn;
    bool m_showMouseIn = false;
    QColor m_keyColour;
    QFont m_font;
    QTimer m_timer;
    COleListDropTarget* m_dropTarget = nullptr;
    bool m_moving = false; // moved by hand where the window system cannot move it
    QPoint m_grabOffset;
};

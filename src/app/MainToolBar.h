#pragma once
// CMainToolBar: the main toolbar. Its buttons are the main window's own command
// actions (shared with the menus, so enabling and titles are kept in one place),
// in a fixed order, each with its image from the toolbar strip. The sixth entry,
// counting separators, carries 410 "Set Share Time" or, for a class-1 list, 433.
#include <QToolBar>
#include <functional>

class CMainToolBar : public QToolBar {
    Q_OBJECT
public:
    struct Button {
        int command; // 0: a separator
        int image; // image number in the strip
    };
    static constexpr int kShareTimePosition = 5;

    // actionOf gives the main window's action of a command (never null for the
    // commands of the layout).
    CMainToolBar(const std::function<QAction*(int command)>& actionOf, QWidget* parent = nullptr);

    // The layout, separators included.
    static const Button* Layout(int& count);

    // 433 on the sixth entry for version class 1, 410 for any other class.
    void SetShareTimeCommand(int versionClass);
    // The command of the entry at position (counting separators), 0 for a separator
    // or a position outside the bar.
    int CommandAt(int position) const;

private:
    std::function<QAction*(int)> m_actionOf;
};

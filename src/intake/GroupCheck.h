#pragma once
// CGroupCheck: a check box that stands in for a group box's caption and enables
// the controls inside the box while it is ticked. CSpinButtons: up and down arrows
// that step the number in a buddy edit within a range (the arrows only: the user
// may still type any digits into the edit).
#include <QCheckBox>
#include <QWidget>

class QGroupBox;
class QLineEdit;
class QToolButton;

class CGroupCheck : public QCheckBox {
    Q_OBJECT
public:
    CGroupCheck(const QString& text, QGroupBox* box);
    // Enables or disables the box's controls by the check state.
    void ApplyState();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Place();
    QGroupBox* m_box;
};

class CSpinButtons : public QWidget {
    Q_OBJECT
public:
    CSpinButtons(QLineEdit* buddy, QWidget* parent = nullptr);
    void SetRange(qint64 lower, qint64 upper);
    qint64 Lower() const { return m_lower; }
    qint64 Upper() const { return m_upper; }
    // One step up (+1) or down (-1), as a click on an arrow does.
    void Step(int direction);

private:
    QLineEdit* m_buddy;
    QToolButton* m_up;
    QToolButton* m_down;
    qint64 m_lower = 0, m_upper = 9;
};

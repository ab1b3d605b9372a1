/*
 * Turns a check box into the caption of a group box that switches the box's other direct child
 * controls on and off, and gives a line edit a pair of arrow buttons that step the number in it.
 * The check box watches its box through an event filter, so it is placed again on every resize or
 * layout request of the box, and each toggle runs ApplyState again. The arrow buttons read the
 * edit's text, move it by one and write it back, clamped to the range set by SetRange.
 */
#include "intake/GroupCheck.h"

#include "intake/UrlTaskPlan.h"

#include <QEvent>
#include <QGroupBox>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

CGroupCheck::CGroupCheck(const QString& text, QGroupBox* box)
    : QCheckBox(text, box)
    , m_box(box)
{
    // The box's own caption gives way to the check box.
    box->setTitle(QString());
    box->installEventFilter(this);
    connect(this, &QCheckBox::toggled, this, &CGroupCheck::ApplyState);
    Place();
    ApplyState();
}

void CGroupCheck::Place()
{
    // On the box's top edge, 10 pixels in, as wide as its text plus 25 pixels.
    const QSize text = fontMetrics().size(Qt::TextShowMnemonic, this->text());
    // The height is the larger of the text height and the check box's own size hint, so the
    // indicator is not cut off by a small font; raise keeps the check box above the box's other
    // children along the top edge.
    setGeometry(10, 0, text.width() + 25, std::max(text.height(), sizeHint().height()));
    raise();
}

bool CGroupCheck::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_box && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest))
        Place();
    return QCheckBox::eventFilter(watched, event);
}

void CGroupCheck::ApplyState()
{
    const bool on = isChecked();
    // Only direct children are switched, so controls nested inside inner widgets follow their
    // parent's enabled state; the check box itself is skipped so it can always be ticked again.
    for (QWidget* control : m_box->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (control != this)
            control->setEnabled(on);
    }
}

CSpinButtons::CSpinButtons(QLineEdit* buddy, QWidget* parent)
    : QWidget(parent)
    , m_buddy(buddy)
    , m_up(new QToolButton(this))
    , m_down(new QToolButton(this))
{
    m_up->setArrowType(Qt::UpArrow);
    m_down->setArrowType(Qt::DownArrow);
    m_up->setAutoRepeat(true);
    m_down->setAutoRepeat(true);
    for (QToolButton* b : { m_up, m_down })
        b->setFixedSize(16, 11);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_up);
    layout->addWidget(m_down);
    connect(m_up, &QToolButton::clicked, this, [this] { Step(1); });
    connect(m_down, &QToolButton::clicked, this, [this] { Step(-1); });
}

void CSpinButtons::SetRange(qint64 lower, qint64 upper)
{
    m_lower = lower;
    m_upper = upper;
}

void CSpinButtons::Step(int direction)
{
    const qint64 value = intake::ReadDecimal(m_buddy->text());
    // The lower bound is min(lower, upper), so an inverted range never hands clamp a low bound
    // above the high one: with range 5..2 every result is 2. Example: text 9, range 0..9,
    // direction +1 gives 10, clamped to 9.
    const qint64 next = std::clamp<qint64>(value + direction, std::min(m_lower, m_upper), m_upper);
    m_buddy->setText(QString::number(next));
}

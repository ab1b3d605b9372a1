/*
 * Builds the four-field address input and keeps each field's number inside its own range. Typing
 * is clamped as soon as it passes the high bound, and leaving a field or reading the address
 * applies the low bound as well. An event filter on the fields handles focus, dots and backspace.
 * m_jumpedTo links the automatic jump after a third digit to the key that follows it, so a dot
 * typed right after the jump is swallowed.
 */
#include "servers/IpAddressEdit.h"

#include <QEvent>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>

IpAddressEdit::IpAddressEdit(QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // One validator is shared by all four fields and allows only up to three digits; the numeric
    // range is kept separately by ClampField.
    auto* digits = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,3}")), this);
    for (int i = 0; i < 4; ++i) {
        if (i > 0)
            layout->addWidget(new QLabel(QStringLiteral("."), this));
        auto* field = new QLineEdit(this);
        field->setObjectName(QStringLiteral("field%1").arg(i));
        field->setValidator(digits);
        field->setMaxLength(3);
        field->setAlignment(Qt::AlignCenter);
        // The width holds four zeros plus 8 pixels, so a three-digit number shows whole.
        field->setFixedWidth(field->fontMetrics().horizontalAdvance(QStringLiteral("0000")) + 8);
        field->installEventFilter(this);
        m_fields[size_t(i)] = field;
        layout->addWidget(field);

        connect(field, &QLineEdit::textEdited, this, [this, i](const QString& text) {
            bool blank = false;
            // Only the high bound is applied while typing. A low bound would wreck a longer number
            // at its first digit: with low 10, a typed "1" would become "10" before the "2" of
            // "12" could follow.
            if (FieldValue(i, &blank) > m_high[size_t(i)])
                ClampField(i);
            // A third digit moves on, except in the last field. m_jumpedTo is set after FocusField
            // because the FocusIn it triggers resets m_jumpedTo to -1.
            if (text.size() == 3 && i < 3) {
                FocusField(i + 1);
                m_jumpedTo = i + 1;
            }
        });
        // Leaving the field or pressing Enter applies both bounds, so a short number below the low
        // bound is raised here.
        connect(field, &QLineEdit::editingFinished, this, [this, i] { ClampField(i); });
        connect(field, &QLineEdit::textChanged, this, &IpAddressEdit::AddressChanged);
    }
    // Focus given to the widget goes to the first field.
    setFocusProxy(m_fields[0]);
}

IpAddressEdit::~IpAddressEdit()
{
    // The fields are children and outlive this part of the object: hiding them while
    // the widget goes (focus moves away) would otherwise call back into a destroyed
    // IpAddressEdit through their signals and the event filter.
    for (QLineEdit* field : m_fields) {
        if (!field)
            continue;
        field->removeEventFilter(this);
        field->disconnect(this);
    }
}

void IpAddressEdit::SetFieldRange(int field, int low, int high)
{
    // A bad field index or an inverted range is ignored. A valid range is applied at once to the
    // field's current number.
    if (field < 0 || field > 3 || low > high)
        return;
    m_low[size_t(field)] = low;
    m_high[size_t(field)] = high;
    ClampField(field);
}

void IpAddressEdit::SetAddress(int a, int b, int c, int d)
{
    const int values[4] = { a, b, c, d };
    for (int i = 0; i < 4; ++i) {
        // Each value is written and then clamped. With the default ranges, SetAddress(300, 0, 0,
        // 1) shows 255 in the first field.
        m_fields[size_t(i)]->setText(QString::number(values[i]));
        ClampField(i);
    }
}

void IpAddressEdit::ClearAddress()
{
    for (QLineEdit* field : m_fields)
        field->clear();
}

bool IpAddressEdit::IsBlank() const
{
    for (QLineEdit* field : m_fields) {
        if (!field->text().isEmpty())
            return false;
    }
    return true;
}

int IpAddressEdit::FieldValue(int index, bool* blank) const
{
    const QString text = m_fields[size_t(index)]->text();
    *blank = text.isEmpty();
    return *blank ? 0 : text.toInt();
}

int IpAddressEdit::GetAddress(std::array<int, 4>& fields) const
{
    int filled = 0;
    for (int i = 0; i < 4; ++i) {
        bool blank = false;
        const int value = FieldValue(i, &blank);
        // Reading bounds the value without changing the field. With low 10, a field still showing
        // "5" reads as 10, while a blank field reads as 0 even below its low bound.
        fields[size_t(i)] = blank ? 0 : qBound(m_low[size_t(i)], value, m_high[size_t(i)]);
        if (!blank)
            ++filled;
    }
    return filled;
}

QString IpAddressEdit::AddressText() const
{
    std::array<int, 4> f {};
    GetAddress(f);
    return QString::asprintf("%d.%d.%d.%d", f[0], f[1], f[2], f[3]);
}

void IpAddressEdit::ClampField(int index)
{
    bool blank = false;
    const int value = FieldValue(index, &blank);
    if (blank)
        return;
    const int bounded = qBound(m_low[size_t(index)], value, m_high[size_t(index)]);
    // Also rewrites "007" as "7".
    const QString text = QString::number(bounded);
    // The text is set only when it differs, which avoids an extra AddressChanged and a caret reset
    // in the field being typed in.
    if (m_fields[size_t(index)]->text() != text)
        m_fields[size_t(index)]->setText(text);
}

void IpAddressEdit::FocusField(int index)
{
    QLineEdit* field = m_fields[size_t(index)];
    field->setFocus(Qt::OtherFocusReason);
    // The text is selected so the next digit typed replaces the old number.
    field->selectAll();
}

int IpAddressEdit::FieldIndex(const QObject* watched) const
{
    for (int i = 0; i < 4; ++i) {
        if (watched == m_fields[size_t(i)])
            return i;
    }
    return -1;
}

bool IpAddressEdit::eventFilter(QObject* watched, QEvent* event)
{
    const int index = FieldIndex(watched);
    // Events of objects other than the four fields pass on untouched.
    if (index < 0)
        return QWidget::eventFilter(watched, event);
    QLineEdit* field = m_fields[size_t(index)];
    switch (event->type()) {
    case QEvent::FocusIn: {
        // Focus reaching any field other than the jump target ends the window in which a dot is
        // swallowed.
        if (index != m_jumpedTo)
            m_jumpedTo = -1;
        // Entered from the keyboard, by the program or with its window: what is
        // typed replaces the old number. A click places the caret where the user
        // pointed instead.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::MouseFocusReason && reason != Qt::PopupFocusReason)
            field->selectAll();
        break;
    }
    case QEvent::MouseButtonPress:
        m_jumpedTo = -1;
        break;
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Shift || key->key() == Qt::Key_Control || key->key() == Qt::Key_Alt
            || key->key() == Qt::Key_Meta)
            break; // a modifier on its own is not typing
        // This is read before the reset, so only the first non-modifier key after the jump sees
        // it.
        const bool jumped = m_jumpedTo == index;
        m_jumpedTo = -1;
        if (key->key() == Qt::Key_Period) {
            // Right after the jump the dot only ends the number just typed; in an
            // empty field there is no number to end.
            if (!jumped && index < 3 && !field->text().isEmpty()) {
                ClampField(index);
                FocusField(index + 1);
            }
            return true; // a dot never goes into a field
        }
        // With the caret at the start and nothing selected, Backspace moves to the end of the
        // previous field. The key is consumed there, so it takes that field's last digit only when
        // pressed again.
        if (key->key() == Qt::Key_Backspace && index > 0 && field->cursorPosition() == 0
            && !field->hasSelectedText()) {
            QLineEdit* previous = m_fields[size_t(index - 1)];
            previous->setFocus(Qt::OtherFocusReason);
            previous->setCursorPosition(int(previous->text().size()));
            return true;
        }
        break;
    }
    default:
        break;
    }
    // Everything not consumed above still reaches the field.
    return QWidget::eventFilter(watched, event);
}

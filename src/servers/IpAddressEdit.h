#pragma once
// An IPv4 address input of four numeric fields separated by dots, each with its own
// range. A field may be blank; blank fields read as 0. Typing a dot in a field that
// holds digits, or a third digit, moves on to the next field; a dot typed right after
// such a jump by three digits is taken as the separator the user meant and dropped.
// A field entered by typing, by the jump or from the keyboard has its text selected,
// so what is typed next replaces it. Backspace in an empty field goes back to the
// previous one.
#include <QWidget>

#include <array>

class QLineEdit;

class IpAddressEdit : public QWidget {
    Q_OBJECT
public:
    explicit IpAddressEdit(QWidget* parent = nullptr);
    ~IpAddressEdit() override;

    // Values typed outside [low, high] are put into the range when the field is left
    // and whenever the address is read.
    void SetFieldRange(int field, int low, int high);
    void SetAddress(int a, int b, int c, int d);
    void ClearAddress();
    bool IsBlank() const;
    // The four numbers (blank fields 0); returns how many fields are not blank.
    int GetAddress(std::array<int, 4>& fields) const;
    // "%d.%d.%d.%d" of GetAddress.
    QString AddressText() const;

    // The field widgets ("field0" .. "field3"), for focus and input.
    QLineEdit* Field(int index) const { return m_fields[size_t(index)]; }

signals:
    void AddressChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int FieldValue(int index, bool* blank) const;
    void ClampField(int index);
    void FocusField(int index);
    int FieldIndex(const QObject* watched) const;

    std::array<QLineEdit*, 4> m_fields {};
    std::array<int, 4> m_low { 0, 0, 0, 0 };
    std::array<int, 4> m_high { 255, 255, 255, 255 };
    // The field just entered by the jump after its predecessor's third digit, until
    // the next key or click; -1 when none.
    int m_jumpedTo = -1;
};

#pragma once
// Helpers for driving the server dialogs: recorded message boxes, a script for the
// modal login dialog, and typed input into the controls by their ids.
#include "base/MessageBox.h"
#include "servers/IpAddressEdit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QNetworkProxy>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>

#include <functional>
#include <vector>

namespace dlgtest {

// A UDP port that was free a moment ago, for a LAN search that must not use 8097.
inline quint16 FreeUdpPort()
{
    QUdpSocket probe;
    probe.setProxy(QNetworkProxy::NoProxy);
    if (!probe.bind(QHostAddress::AnyIPv4, 0))
        return 0;
    return probe.localPort();
}

// Records every message box and answers it.
class BoxRecorder {
public:
    BoxRecorder()
    {
        SetMessageBoxHook([this](const MsgBoxRequest& request) {
            boxes.push_back(request);
            return answer;
        });
    }
    ~BoxRecorder() { SetMessageBoxHook(MessageBoxHook()); }

    std::vector<MsgBoxRequest> boxes;
    int answer = kAnswerOk;
};

// Waits for a modal dialog with the given resource number and hands it to act, once.
class ModalScript : public QObject {
public:
    ModalScript(const QString& id, std::function<void(QDialog*)> act)
        : m_id(id)
        , m_act(std::move(act))
    {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!dialog || dialog->objectName() != m_id)
                return;
            m_timer.stop();
            ++m_seen;
            m_act(dialog);
        });
        m_timer.start();
    }
    int Seen() const { return m_seen; }

private:
    QString m_id;
    std::function<void(QDialog*)> m_act;
    QTimer m_timer;
    int m_seen = 0;
};

template <typename T> T* Control(QWidget* dialog, const char* id)
{
    T* control = dialog->findChild<T*>(QString::fromLatin1(id));
    EXPECT_NE(control, nullptr) << "control " << id;
    return control;
}

inline void Click(QWidget* dialog, const char* id)
{
    QWidget* control = Control<QWidget>(dialog, id);
    if (control)
        QTest::mouseClick(control, Qt::LeftButton);
}

// Replaces the text of an edit by typing.
inline void Type(QLineEdit* edit, const QString& text)
{
    edit->clear();
    QTest::keyClicks(edit, text);
}

// Types the four numbers into an address control, field by field.
inline void TypeAddress(QWidget* dialog, const char* id, const QStringList& fields)
{
    auto* address = Control<IpAddressEdit>(dialog, id);
    if (!address)
        return;
    for (int i = 0; i < 4; ++i)
        Type(address->Field(i), fields.value(i));
}

} // namespace dlgtest

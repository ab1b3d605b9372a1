#pragma once
// The share-time dialogs of one BitTorrent task: CSetJobShareTimeDlg (dialog 1300
// "Set Share Time", "0.0" services) edits the sharing time after completion;
// CSetJobShareTimeDlg1 (dialog 1500 "BT Download Property", "1.0" services) also
// the use of the public DHT network. Both read the values when they open and write
// them on OK (see CJobShareTimeSession); the requests run on the GUI thread.
#include "settings/JobShareTime.h"

#include <QDialog>
#include <memory>

class CXMLLog;
class QCheckBox;
class QLineEdit;

class CShareTimeDlgBase : public QDialog {
    Q_OBJECT
public:
    // Reads the values and shows them; on a failed read the user is told that the
    // values shown are not the service's. Call once before exec.
    void LoadValues();

    void accept() override;

    QLineEdit* TimeEdit() const { return m_time; }
    QCheckBox* DhtBox() const { return m_dht; }

signals:
    // Help (1033, dialog 1500): the help file named by string stringId.
    void helpRequested(int stringId);

protected:
    CShareTimeDlgBase(int dialogId, bool withDht, ShareTimeTask task, CXMLLog& log, QWidget* parent);

private:
    std::unique_ptr<CJobShareTimeSession> m_session;
    CJobShareTimeSession::Values m_loaded;
    QLineEdit* m_time = nullptr; // 1302 / 1502
    QCheckBox* m_dht = nullptr; // 1030 (1500 only)
    bool m_timeEdited = false;
    bool m_dhtEdited = false;
};

class CSetJobShareTimeDlg : public CShareTimeDlgBase {
    Q_OBJECT
public:
    CSetJobShareTimeDlg(ShareTimeTask task, CXMLLog& log, QWidget* parent = nullptr);
};

class CSetJobShareTimeDlg1 : public CShareTimeDlgBase {
    Q_OBJECT
public:
    CSetJobShareTimeDlg1(ShareTimeTask task, CXMLLog& log, QWidget* parent = nullptr);
};

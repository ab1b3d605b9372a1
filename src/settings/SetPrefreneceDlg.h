#pragma once
// The download-service settings dialog in its three variants, chosen by the
// server's version class: CSetPrefreneceDlg (dialog 900, "0.0"), CSetPrefreneceDlg1
// (dialog 1700, "1.0", with list overwriting, encryption and a daily schedule) and
// CSetPrefreneceDlg2 (dialog 1800, "0.5", with the sharing time instead of the port
// range). Opening starts a load worker (CPreferenceLoader) and keeps OK disabled
// until the settings are shown; OK checks the fields, saves and applies them.
// Every way of closing the dialog aborts a load still in progress.
#include "net/ServerEndpoint.h"
#include "settings/PreferenceForm.h"
#include "settings/PreferenceLoader.h"

#include <QDialog>
#include <memory>

class CXMLLog;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class RemoteSite;

class CPreferenceDlgBase : public QDialog {
    Q_OBJECT
public:
    ~CPreferenceDlgBase() override;

    // The dialog for server's version class, null for a class without one (3).
    static std::unique_ptr<CPreferenceDlgBase> Create(
        RemoteSite& server, CXMLLog& log, QWidget* parent = nullptr);

    PreferenceVariant Variant() const { return m_variant; }
    bool IsBusy() const { return m_busy; }
    CPreferenceLoader& Loader() { return *m_loader; }

    void accept() override;
    void done(int result) override;

    // The fields as they stand (for the save request and for tests).
    PreferenceForm ReadForm() const;

signals:
    // Help (910): the help file named by string stringId.
    void helpRequested(int stringId);
    // The load has been handled (shown, or reported and the dialog closed).
    void loadHandled(bool loaded);

protected:
    CPreferenceDlgBase(
        PreferenceVariant variant, const ServerEndpoint& server, CXMLLog& log, QWidget* parent);

private:
    void BuildControls();
    QLineEdit* AddDigitsEdit(const char* id, int maxLength);
    void OnLoaded(const PreferenceLoadResult& result);
    void ShowSettings(const NASPreference& pref);
    void WriteBackFilled(const PreferenceForm& form);
    // Continuous (1701) or daily (1702) download and the periods' controls.
    void ApplyScheduleRule(bool daily);
    static void SelectNumber(QComboBox* list, int number);

    PreferenceVariant m_variant;
    ServerEndpoint m_server; // copied: the record may change while the dialog is open
    CXMLLog& m_log;
    QString m_source;
    std::unique_ptr<CPreferenceLoader> m_loader;
    bool m_busy = false;

    QLineEdit* m_maxNum = nullptr; // 905
    QLineEdit* m_downRate = nullptr; // 906
    QLineEdit* m_upRate = nullptr; // 907
    QLineEdit* m_portFrom = nullptr; // 909
    QLineEdit* m_portTo = nullptr; // 908
    QLineEdit* m_shareTime = nullptr; // 1302
    QCheckBox* m_upnp = nullptr; // 1021
    QCheckBox* m_overwrite = nullptr; // 1046
    QCheckBox* m_encrypt = nullptr; // 1022
    QRadioButton* m_continuous = nullptr; // 1701
    QRadioButton* m_daily = nullptr; // 1702
    QCheckBox* m_s1 = nullptr; // 1703
    QCheckBox* m_s2 = nullptr; // 1704
    QComboBox* m_schedule[8] = {}; // 1705..1712
    QPushButton* m_ok = nullptr;
};

class CSetPrefreneceDlg : public CPreferenceDlgBase {
    Q_OBJECT
public:
    CSetPrefreneceDlg(const ServerEndpoint& server, CXMLLog& log, QWidget* parent = nullptr);
};

class CSetPrefreneceDlg1 : public CPreferenceDlgBase {
    Q_OBJECT
public:
    CSetPrefreneceDlg1(const ServerEndpoint& server, CXMLLog& log, QWidget* parent = nullptr);
};

class CSetPrefreneceDlg2 : public CPreferenceDlgBase {
    Q_OBJECT
public:
    CSetPrefreneceDlg2(const ServerEndpoint& server, CXMLLog& log, QWidget* parent = nullptr);
};

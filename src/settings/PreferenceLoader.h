#pragma once
// The settings dialog's load worker: a thread of its own with an HTTP client of its
// own fetches "DL_Config_bt.cgi?todo=get" and reads the reply for the dialog's
// variant. The result reaches the GUI thread as the signal `finished`, emitted by
// this object; a result of a load that was aborted, or that arrives after this
// object (and so the dialog that owns it) is gone, is dropped.
//
// The worker copies the server's address and account when it starts, and touches
// nothing of the dialog or the server record afterwards.
#include "net/ServerEndpoint.h"
#include "settings/NASPreference.h"

#include <QObject>
#include <memory>

struct PreferenceLoadResult {
    enum Kind {
        Loaded, // pref holds the settings
        TransportFailure, // code: the failing call's error code; step 1 connect, 2 request, 3 header, 4 body
        StatusFailure, // code: the HTTP status (0 when the status line did not parse)
        Unreadable, // the reply lacks what the variant needs
    };
    Kind kind = Unreadable;
    int code = 0;
    int step = 0;
    NASPreference pref;
};
Q_DECLARE_METATYPE(PreferenceLoadResult)

class CPreferenceLoader : public QObject {
    Q_OBJECT
public:
    explicit CPreferenceLoader(QObject* parent = nullptr);
    // Aborts a load in progress. The thread is waited for briefly; one that does not
    // end in time runs on detached with its own data and reports nothing.
    ~CPreferenceLoader() override;

    // Starts the load; GUI thread only, once per object.
    void Start(const ServerEndpoint& server, PreferenceVariant variant);
    // Closes the worker's connection handles, so that a load in progress fails at
    // once, and drops its result.
    void Abort();
    bool IsRunning() const;

signals:
    void finished(const PreferenceLoadResult& result);

private:
    // GUI thread: the thread's result, queued by name; emits finished unless aborted.
    Q_INVOKABLE void TakeResult();

    struct Shared;
    std::shared_ptr<Shared> m_shared;
};

#pragma once
// What the tray icon shows for the current server: the icon resource and the tip.
// Widget-free, so the rules are checked without a tray.
#include <QString>

class RemoteSite;

// The tray tip holds at most this many characters (the platform's record has 128
// with the terminating zero).
constexpr int kTrayTipMax = 127;

struct TrayState {
    int iconId = 128;
    QString tip = QStringLiteral("Tarn");
    bool operator==(const TrayState& other) const { return iconId == other.iconId && tip == other.tip; }
};

// Without a server: icon 128 and "Tarn". With one: the state's string s (151..157),
// the tip "Tarn\n<name> : <state text>" cut to kTrayTipMax characters, and icon s;
// while connecting, frame (0..3) picks one of the icons 157..160.
TrayState TrayStateFor(const QString& serverName, int stateStringId, int frame);
// The same for a record; null for no current server. Reads its atomics and its
// guarded name, so any thread's writes are safe to race with.
TrayState TrayStateFor(const RemoteSite* server, int frame);

#pragma once
// The download service's settings as the load request ("DL_Config_bt.cgi?todo=get")
// returns them, and how that reply is read for each variant of the settings dialog.
#include <QString>

// The settings dialog variants, by the server's version class.
enum class PreferenceVariant {
    V00 = 0, // "0.0", dialog 900
    V10 = 1, // "1.0", dialog 1700
    V05 = 2, // "0.5", dialog 1800
};

struct NASPreference {
    QString enable;
    QString max_running;
    QString total_job, run_list_job, pause_list_job, finish_list_job;
    QString max_download_rate;
    QString max_upload_rate;
    QString port_range_from, port_range_to; // variants 900 and 1700
    QString sharetime; // variant 1800
    bool upnp_port_forward = false;
    bool overwrite_list = false; // 1700
    bool protocol_encryption = false; // 1700
    int download_type = 0; // 1700: 1 continuous, 2 daily, 0 anything else
    // 1700: period 1 and 2, in use and their start and end.
    struct Period {
        int used = 0;
        int startHour = 0, startMin = 0, endHour = 0, endMin = 0;
    };
    Period s1, s2;
};

// Reads the reply into pref. The reply is lower-cased first; each text element is
// the text between its first opening tag and the closing tag after it. Every
// element the variant needs must be there; for 1700 the schedule numbers must be
// hours 0..23 and minutes 0..59. False: the reply is unreadable (pref is then
// partly filled and must not be used).
bool ParseNASPreference(const QString& reply, PreferenceVariant variant, NASPreference& pref);

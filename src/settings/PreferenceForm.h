#pragma once
// What the settings dialog's fields hold, checked and turned into the save request,
// without any widget: the dialogs read their controls into a PreferenceForm and
// write the filled-in texts back.
#include "settings/NASPreference.h"

#include <QList>
#include <QString>

struct PreferenceForm {
    QString maxNum; // 905
    QString maxDownRate; // 906
    QString maxUpRate; // 907
    QString portFrom; // 909 (900, 1700)
    QString portTo; // 908 (900, 1700)
    QString shareTime; // 1302 (1800)
    bool upnp = false; // 1021
    bool overwrite = false; // 1046 (1700)
    bool encrypt = false; // 1022 (1700)
    bool daily = false; // 1702 ticked (1700)
    bool s1 = false, s2 = false; // 1703, 1704 (1700)
    // 1705..1712: the numbers of the selected entries, in control order.
    int schedule[8] = { 0, 0, 0, 0, 0, 0, 0, 0 };
};

// Maximum characters of each digits-only edit: 905 two, 906/907/908/909 five,
// 1302 four. Variant 1800 keeps the same limits (its edits have no other bound).
constexpr int kMaxNumDigits = 2;
constexpr int kRateDigits = 5;
constexpr int kPortDigits = 5;
constexpr int kShareTimeDigits = 4;

// The edits' contents as a number: empty is 0; anything but decimal digits, or a
// number beyond 64 bits, gives -1 (out of every range).
qint64 FormNumber(const QString& text);

// The check on OK. Fills empty fields first (905 with "1", the others with "0"), in
// form, then checks the texts as they were read (an empty one counts as 0). Returns
// 0 when everything passes, otherwise the string id of the first refusal:
// 10062 (905 not 1..10), 10063 (a port above 65535), 10064 (906 not 0 or
// 10..65535), 10074 (907 above 65535).
int ValidatePreferenceForm(PreferenceVariant variant, PreferenceForm& form);

// The save request's object path for the variant, from a validated form.
QString PreferenceSavePath(PreferenceVariant variant, const PreferenceForm& form);

// The numbers the schedule lists offer: hours 0..23, minutes 0, 5, ... 55.
QList<int> ScheduleHours();
QList<int> ScheduleMinutes();

// The load request and the apply request, the same for every variant.
extern const char* const kPreferenceLoadPath;
extern const char* const kPreferenceApplyPath;

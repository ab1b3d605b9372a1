/*
 * Checks the settings dialog's text fields and turns them into the save request.
 * ValidatePreferenceForm fills empty fields in place but judges a copy taken before the filling,
 * using FormNumber to turn each text into a number or -1. PreferenceSavePath then builds the
 * variant's set request from the filled form, so it is meant to follow a validation that returned
 * 0. The schedule helpers give the choices whose numbers end up in the form's schedule array.
 */
#include "settings/PreferenceForm.h"

#include "base/StringFormat.h"

const char* const kPreferenceLoadPath = "/cgi-bin/Drover/DL_Config_bt.cgi?todo=get";
const char* const kPreferenceApplyPath = "/cgi-bin/Drover/DL_Config_bt.cgi?todo=reset";

namespace {

// String ids handed back to the caller as the reason for a refusal.
constexpr int kStrMaxNumRange = 10062;
constexpr int kStrPortRange = 10063;
constexpr int kStrDownRateRange = 10064;
constexpr int kStrUpRateRange = 10074;

void FillEmpty(QString& text, const char* filler)
{
    if (text.isEmpty())
        text = QLatin1String(filler);
}

} // namespace

qint64 FormNumber(const QString& text)
{
    // 18 digits always fit in 64 bits; longer texts are out of every range anyway.
    if (text.size() > 18)
        return -1;
    // Example: "0123" gives 123, "" gives 0 because the loop does not run, and "12a" or "-5" gives
    // -1.
    qint64 value = 0;
    for (QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return -1;
        value = value * 10 + (c.unicode() - '0');
    }
    return value;
}

int ValidatePreferenceForm(PreferenceVariant variant, PreferenceForm& form)
{
    // The checks below use this copy: an empty max number is stored as "1" but read as 0, so it is
    // refused with 10062.
    const PreferenceForm read = form;
    FillEmpty(form.maxNum, "1");
    FillEmpty(form.maxDownRate, "0");
    FillEmpty(form.maxUpRate, "0");
    if (variant == PreferenceVariant::V05) {
        FillEmpty(form.shareTime, "0");
    } else {
        FillEmpty(form.portFrom, "0");
        FillEmpty(form.portTo, "0");
    }

    const qint64 maxNum = FormNumber(read.maxNum);
    if (maxNum < 1 || maxNum > 10)
        return kStrMaxNumRange;
    // Ports are checked only where the variant has them; variant 0.5 has the sharing time instead.
    if (variant != PreferenceVariant::V05) {
        const qint64 from = FormNumber(read.portFrom);
        const qint64 to = FormNumber(read.portTo);
        if (from < 0 || from > 65535 || to < 0 || to > 65535)
            return kStrPortRange;
    }
    const qint64 down = FormNumber(read.maxDownRate);
    // 0 passes, 1 to 9 are refused and 10 to 65535 pass; for example "5" returns 10064.
    if (down < 0 || (down != 0 && (down < 10 || down > 65535)))
        return kStrDownRateRange;
    const qint64 up = FormNumber(read.maxUpRate);
    if (up < 0 || up > 65535)
        return kStrUpRateRange;
    // The sharing time has no range beyond its four digits, but it goes into the
    // request as typed, so it must be digits only; only a value the server sent can
    // be anything else.
    if (variant == PreferenceVariant::V05
        && (FormNumber(read.shareTime) < 0 || read.shareTime.size() > kShareTimeDigits))
        return kStrPortRange;
    return 0;
}

QString PreferenceSavePath(PreferenceVariant variant, const PreferenceForm& f)
{
    // Only the 1.0 path carries the schedule: schedule=2 when daily is ticked and 1 otherwise,
    // followed by the eight schedule numbers in array order.
    switch (variant) {
    case PreferenceVariant::V00:
        return FormatStr(QStringLiteral("/cgi-bin/Drover/DL_Config_bt.cgi?todo=set&maxnum=%s&maxdownrate=%s&"
                                        "maxuprate=%s&portfrom=%s&portto=%s&upnpportforward=%d"),
            f.maxNum, f.maxDownRate, f.maxUpRate, f.portFrom, f.portTo, f.upnp ? 1 : 0);
    case PreferenceVariant::V10:
        return FormatStr(
            QStringLiteral(
                "/cgi-bin/Drover/DL_Config_bt.cgi?todo=set&maxnum=%s&overwritelist=%d&maxdownrate=%s&"
                "maxuprate=%s&portfrom=%s&portto=%s&upnpportforward=%d&encrypt=%d&schedule=%d&s1=%d&"
                "s2=%d&s1_start_hr=%d&s1_start_min=%d&s1_end_hr=%d&s1_end_min=%d&s2_start_hr=%d&"
                "s2_start_min=%d&s2_end_hr=%d&s2_end_min=%d"),
            f.maxNum, f.overwrite ? 1 : 0, f.maxDownRate, f.maxUpRate, f.portFrom, f.portTo, f.upnp ? 1 : 0,
            f.encrypt ? 1 : 0, f.daily ? 2 : 1, f.s1 ? 1 : 0, f.s2 ? 1 : 0, f.schedule[0], f.schedule[1],
            f.schedule[2], f.schedule[3], f.schedule[4], f.schedule[5], f.schedule[6], f.schedule[7]);
    case PreferenceVariant::V05:
        return FormatStr(QStringLiteral("/cgi-bin/Drover/DL_Config_bt.cgi?todo=set&maxnum=%s&maxdownrate=%s&"
                                        "maxuprate=%s&sharetime=%s&upnpportforward=%d"),
            f.maxNum, f.maxDownRate, f.maxUpRate, f.shareTime, f.upnp ? 1 : 0);
    }
    // Reached only for a value outside the three variants, and gives an empty path.
    return QString();
}

QList<int> ScheduleHours()
{
    QList<int> hours;
    for (int h = 0; h < 24; ++h)
        hours << h;
    return hours;
}

QList<int> ScheduleMinutes()
{
    QList<int> minutes;
    // Steps of 5 give twelve entries, from 0 to 55.
    for (int m = 0; m < 60; m += 5)
        minutes << m;
    return minutes;
}

// Feeds arbitrary bytes, decoded as a server reply is, to the settings reply
// reader for one of the three dialog variants, and checks what it promises about
// a reply it accepts: every text is one taken from the reply, and the schedule
// numbers are hours and minutes.
//
// Input: byte 0 picks the variant (0..2); the rest is the reply.
#include "FuzzTargets.h"

#include "settings/NASPreference.h"

#include <QString>

namespace {

bool IsPeriod(const NASPreference::Period& period)
{
    return (period.used == 0 || period.used == 1) && period.startHour >= 0 && period.startHour <= 23
        && period.endHour >= 0 && period.endHour <= 23 && period.startMin >= 0 && period.startMin <= 59
        && period.endMin >= 0 && period.endMin <= 59;
}

} // namespace

int FuzzSettingsReply(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const PreferenceVariant variant = static_cast<PreferenceVariant>(data[0] % 3);
    const QString reply = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));

    NASPreference pref;
    if (!ParseNASPreference(reply, variant, pref))
        return 0;
    const QString lowered = reply.toLower();
    for (const QString* text : { &pref.enable, &pref.max_running, &pref.total_job, &pref.run_list_job,
             &pref.pause_list_job, &pref.finish_list_job, &pref.max_download_rate, &pref.max_upload_rate,
             &pref.port_range_from, &pref.port_range_to, &pref.sharetime }) {
        FUZZ_CHECK(text->size() <= lowered.size());
        FUZZ_CHECK(lowered.contains(*text));
    }
    if (variant == PreferenceVariant::V05)
        FUZZ_CHECK(pref.port_range_from.isEmpty() && pref.port_range_to.isEmpty());
    else
        FUZZ_CHECK(pref.sharetime.isEmpty());
    if (variant == PreferenceVariant::V10) {
        FUZZ_CHECK(pref.download_type >= 0 && pref.download_type <= 2);
        FUZZ_CHECK(IsPeriod(pref.s1) && IsPeriod(pref.s2));
    }
    return 0;
}

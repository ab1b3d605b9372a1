/*
 * Reads the download service's settings reply into a NASPreference for one dialog variant. Text
 * fields come from a lower-cased copy of the reply by a plain tag search, while the numbers go
 * through ReadReplyTagInt on the reply as received. The first missing or out-of-range element
 * makes the whole parse fail.
 */
#include "settings/NASPreference.h"

#include "net/ReplyReader.h"

namespace {

// The text between "<name>" and the first "</name>" after it, in the lower-cased reply.
bool Element(const QString& lowered, const char* name, QString& value)
{
    const QString open = QLatin1Char('<') + QLatin1String(name) + QLatin1Char('>');
    const QString close = QStringLiteral("</") + QLatin1String(name) + QLatin1Char('>');
    // The search runs on the lower-cased text, so the value comes back lower-cased too; an empty
    // element such as "<enable></enable>" gives "" and succeeds.
    const int start = lowered.indexOf(open);
    if (start < 0)
        return false;
    const int from = start + open.size();
    const int end = lowered.indexOf(close, from);
    if (end < 0)
        return false;
    value = lowered.mid(from, end - from);
    return true;
}

bool Flag(const QString& lowered, const char* name, bool& flag)
{
    QString value;
    if (!Element(lowered, name, value))
        return false;
    // Only the exact text "1" sets the flag; "0", "true" or "" clear it, while a missing element
    // fails the parse.
    flag = value == QLatin1String("1");
    return true;
}

bool Number(const QString& reply, const QString& name, long lo, long hi, int& out)
{
    long value = 0;
    if (!ReadReplyTagInt(name, reply, value))
        return false;
    // Out-of-range values fail instead of being clamped: a start hour of 24 makes the whole reply
    // unreadable.
    if (value < lo || value > hi)
        return false;
    out = static_cast<int>(value);
    return true;
}

bool ReadPeriod(const QString& reply, int n, NASPreference::Period& period)
{
    const QString prefix = QStringLiteral("s") + QString::number(n);
    // "s%d" is a flag the dialog ticks when it is 1; other numbers leave it unticked.
    long used = 0;
    if (!ReadReplyTagInt(prefix, reply, used))
        return false;
    // A value of 2 reads as unused, the same as 0.
    period.used = used == 1 ? 1 : 0;
    return Number(reply, prefix + QStringLiteral("_start_hour"), 0, 23, period.startHour)
        && Number(reply, prefix + QStringLiteral("_start_min"), 0, 59, period.startMin)
        && Number(reply, prefix + QStringLiteral("_end_hour"), 0, 23, period.endHour)
        && Number(reply, prefix + QStringLiteral("_end_min"), 0, 59, period.endMin);
}

} // namespace

bool ParseNASPreference(const QString& reply, PreferenceVariant variant, NASPreference& pref)
{
    const QString lowered = reply.toLower();
    if (!Element(lowered, "enable", pref.enable) || !Element(lowered, "max_running", pref.max_running)
        || !Element(lowered, "total_job", pref.total_job)
        || !Element(lowered, "run_list_job", pref.run_list_job)
        || !Element(lowered, "pause_list_job", pref.pause_list_job)
        || !Element(lowered, "finish_list_job", pref.finish_list_job)
        || !Element(lowered, "max_download_rate", pref.max_download_rate)
        || !Element(lowered, "max_upload_rate", pref.max_upload_rate))
        return false;
    // Variant 0.5 needs sharetime in place of the port range; 0.0 and 1.0 need both port elements.
    if (variant == PreferenceVariant::V05) {
        if (!Element(lowered, "sharetime", pref.sharetime))
            return false;
    } else if (!Element(lowered, "port_range_from", pref.port_range_from)
        || !Element(lowered, "port_range_to", pref.port_range_to)) {
        return false;
    }
    if (!Flag(lowered, "upnp_port_forward", pref.upnp_port_forward))
        return false;
    // Variants 0.0 and 0.5 end here; only 1.0 reads the flags, the download type and the schedule
    // below.
    if (variant != PreferenceVariant::V10)
        return true;

    if (!Flag(lowered, "overwrite_list", pref.overwrite_list)
        || !Flag(lowered, "protocol_encryption", pref.protocol_encryption))
        return false;
    long type = 0;
    if (!ReadReplyTagInt(QStringLiteral("download_type"), reply, type))
        return false;
    // Any other type, for example 3, is stored as 0.
    pref.download_type = type == 1 || type == 2 ? static_cast<int>(type) : 0;
    // Period 2 is read only when period 1 was read completely.
    return ReadPeriod(reply, 1, pref.s1) && ReadPeriod(reply, 2, pref.s2);
}

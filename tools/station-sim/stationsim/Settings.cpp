/*
 * Builds the XML reply to a settings read, and validates and applies a settings write; both depend
 * on the service dialect. The read side emits elements in a fixed order through XmlReply and
 * includes some only for certain dialects. The write side first checks the parameter names against
 * the dialect's template. It then range-checks the values through Checker into a copy, which
 * replaces the caller's settings only when every check passed.
 */
#include "stationsim/Settings.h"

#include "stationsim/XmlReply.h"

#include <set>

namespace stationsim {

namespace {

const char* Flag(bool b)
{
    return b ? "1" : "0";
}

// Schedule elements in a fixed order, with s1 and s2 written as 1 or 0.
void AddSchedule(XmlReply& x, const ServiceSettings& s)
{
    x.add("download_type", s.downloadType);
    x.add("s1", s.s1 ? 1 : 0);
    x.add("s1_start_hour", s.s1StartHour);
    x.add("s1_start_min", s.s1StartMin);
    x.add("s1_end_hour", s.s1EndHour);
    x.add("s1_end_min", s.s1EndMin);
    x.add("s2", s.s2 ? 1 : 0);
    x.add("s2_start_hour", s.s2StartHour);
    x.add("s2_start_min", s.s2StartMin);
    x.add("s2_end_hour", s.s2EndHour);
    x.add("s2_end_min", s.s2EndMin);
}

} // namespace

// Element order follows the code. Any negative taskMaxCount omits task_max_count, and
// Dialect::Other gets the port range, sharetime, encryption and schedule together.
std::string SettingsGetReply(
    const ServiceSettings& s, bool enabled, const ServiceCounts& counts, int taskMaxCount, Dialect dialect)
{
    XmlReply x("DL_Config");
    x.add("result", "success");
    x.add("enable", enabled ? "true" : "false");
    x.add("max_running", s.maxRunning);
    x.add("total_job", counts.total);
    x.add("run_list_job", counts.run);
    x.add("pause_list_job", counts.pause);
    x.add("finish_list_job", counts.finish);
    if (taskMaxCount >= 0)
        x.add("task_max_count", taskMaxCount);
    x.add("overwrite_list", Flag(s.overwriteList));
    x.add("max_download_rate", s.maxDownloadRate);
    x.add("max_upload_rate", s.maxUploadRate);
    x.add("upnp_port_forward", Flag(s.upnpPortForward));
    // Every dialect except V05 reports the port range; V05 reports sharetime instead.
    if (dialect != Dialect::V05) {
        x.add("port_range_from", s.portFrom);
        x.add("port_range_to", s.portTo);
    }
    if (dialect == Dialect::V05 || dialect == Dialect::Other)
        x.add("sharetime", s.shareTime);
    if (dialect == Dialect::V10 || dialect == Dialect::Other) {
        x.add("protocol_encryption", Flag(s.protocolEncryption));
        AddSchedule(x, s);
    }
    return x.str();
}

namespace {

// Any dialect other than V10 and V05 gets the V00 template; ApplySettingsSet resolves
// Dialect::Other before calling this.
const std::vector<std::string>& TemplateKeys(Dialect d)
{
    static const std::vector<std::string> v00
        = { "todo", "maxnum", "maxdownrate", "maxuprate", "portfrom", "portto", "upnpportforward" };
    static const std::vector<std::string> v10
        = { "todo", "maxnum", "overwritelist", "maxdownrate", "maxuprate", "portfrom", "portto",
              "upnpportforward", "encrypt", "schedule", "s1", "s2", "s1_start_hr", "s1_start_min",
              "s1_end_hr", "s1_end_min", "s2_start_hr", "s2_start_min", "s2_end_hr", "s2_end_min" };
    static const std::vector<std::string> v05
        = { "todo", "maxnum", "maxdownrate", "maxuprate", "sharetime", "upnpportforward" };
    if (d == Dialect::V10)
        return v10;
    if (d == Dialect::V05)
        return v05;
    return v00;
}

// A decimal number of at most nine digits, nothing else (the forms send digits only).
bool Number(const std::string& text, long& value)
{
    // Nine digits keep the value below one billion, which fits in a long; signs, blanks and empty
    // text fail.
    if (text.empty() || text.size() > 9)
        return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

class Checker {
public:
    Checker(const Params& p, std::string& error)
        : p_(p)
        , error_(error)
    {
    }

    // Reads the parameter's text, then checks that it is a Number and within lo..hi inclusive. On
    // failure the message goes into the shared error string and the caller stops.
    bool get(const std::string& key, long lo, long hi, long& value)
    {
        std::string text = ParamValue(p_, key);
        if (!Number(text, value)) {
            error_ = "Invalid value of " + key + ".";
            return false;
        }
        if (value < lo || value > hi) {
            error_ = "The value of " + key + " is out of range.";
            return false;
        }
        return true;
    }

private:
    const Params& p_;
    std::string& error_;
};

} // namespace

bool ApplySettingsSet(ServiceSettings& s, const Params& params, Dialect dialect, std::string& error)
{
    // For Dialect::Other the parameters pick the template: overwritelist means V10, otherwise
    // sharetime means V05, otherwise V00.
    if (dialect == Dialect::Other) {
        bool hasOverwrite = false, hasShare = false;
        ParamValue(params, "overwritelist", &hasOverwrite);
        ParamValue(params, "sharetime", &hasShare);
        dialect = hasOverwrite ? Dialect::V10 : hasShare ? Dialect::V05 : Dialect::V00;
    }
    const auto& keys = TemplateKeys(dialect);
    std::set<std::string> seen;
    for (const auto& p : params) {
        if (!seen.insert(p.first).second) {
            error = "Parameter " + p.first + " given twice.";
            return false;
        }
        bool known = false;
        for (const auto& k : keys)
            known = known || k == p.first;
        if (!known) {
            error = "Unknown parameter " + p.first + ".";
            return false;
        }
    }
    for (const auto& k : keys) {
        if (!seen.count(k)) {
            error = "Missing parameter " + k + ".";
            return false;
        }
    }

    Checker c(params, error);
    // Changes go to a copy, so a failure part way through leaves `s` untouched.
    ServiceSettings n = s;
    long v = 0;
    if (!c.get("maxnum", 1, 10, v))
        return false;
    n.maxRunning = int(v);
    if (!c.get("maxdownrate", 0, 65535, v))
        return false;
    // maxdownrate is 0 or 10..65535; 5 fails with the out-of-range message.
    if (v != 0 && v < 10) {
        error = "The value of maxdownrate is out of range.";
        return false;
    }
    n.maxDownloadRate = int(v);
    if (!c.get("maxuprate", 0, 65535, v))
        return false;
    n.maxUploadRate = int(v);
    if (!c.get("upnpportforward", 0, 1, v))
        return false;
    n.upnpPortForward = v == 1;
    // V00 and V10 take portfrom and portto; V05 takes sharetime 0..9999 instead.
    if (dialect != Dialect::V05) {
        if (!c.get("portfrom", 0, 65535, v))
            return false;
        n.portFrom = int(v);
        if (!c.get("portto", 0, 65535, v))
            return false;
        n.portTo = int(v);
    } else {
        if (!c.get("sharetime", 0, 9999, v))
            return false;
        n.shareTime = int(v);
    }
    if (dialect == Dialect::V10) {
        struct Item {
            const char* key;
            long lo, hi;
            int* target;
        };
        // Flags are read into ints because each Item target is an int, and they become bools only
        // after every item has passed.
        int overwrite = 0, encrypt = 0, s1 = 0, s2 = 0;
        const Item items[] = {
            { "overwritelist", 0, 1, &overwrite },
            { "encrypt", 0, 1, &encrypt },
            { "schedule", 1, 2, &n.downloadType },
            { "s1", 0, 1, &s1 },
            { "s2", 0, 1, &s2 },
            { "s1_start_hr", 0, 23, &n.s1StartHour },
            { "s1_start_min", 0, 59, &n.s1StartMin },
            { "s1_end_hr", 0, 23, &n.s1EndHour },
            { "s1_end_min", 0, 59, &n.s1EndMin },
            { "s2_start_hr", 0, 23, &n.s2StartHour },
            { "s2_start_min", 0, 59, &n.s2StartMin },
            { "s2_end_hr", 0, 23, &n.s2EndHour },
            { "s2_end_min", 0, 59, &n.s2EndMin },
        };
        // Items are checked in table order, so the first bad one sets the error.
        for (const auto& item : items) {
            if (!c.get(item.key, item.lo, item.hi, v))
                return false;
            *item.target = int(v);
        }
        n.overwriteList = overwrite == 1;
        n.protocolEncryption = encrypt == 1;
        n.s1 = s1 == 1;
        n.s2 = s2 == 1;
    }
    s = n;
    return true;
}

} // namespace stationsim

/*
 * Saves the settings with two requests in order: first the set request built by the caller, then
 * the fixed apply request. Send runs one request and shows the failure box when a request step
 * fails. Judge reads the reply's result, logs it and shows the refusal box when the result is not
 * "success".
 */
#include "settings/PreferenceSave.h"

#include "base/StringFormat.h"
#include "base/XMLLog.h"
#include "net/CgiRequest.h"
#include "resources/Resources.h"
#include "settings/PreferenceForm.h"

namespace {

constexpr int kStrSetFailed = 10047;
constexpr int kStrSetConfig = 10048;

CgiRequest Get(const QString& path)
{
    CgiRequest request;
    request.objectPath = path;
    request.checkResult = false; // judged below, with lines of its own
    return request;
}

// One request; false after a failing step (reported with the save box).
bool Send(const ServerEndpoint& server, const QString& path, CXMLLog& log, const QString& source,
    const PreferenceBox& box, CgiOutcome& out)
{
    // RunCgiRequest logs the failing step under this source line.
    out = RunCgiRequest(server, Get(path), CgiLog { &log, source, __LINE__, CgiLogLines::Steps2To6 });
    if (out.Succeeded())
        return true;
    box(LoadStr(kStrSetFailed), LoadStr(kStrSetConfig), MsgIcon::Stop);
    return false;
}

void Judge(const CgiOutcome& out, const char* success, const char* failure, CXMLLog& log,
    const QString& source, const PreferenceBox& box)
{
    if (out.result == QLatin1String("success")) {
        log.Add(QLatin1String(success), source, __LINE__, 'I');
        return;
    }
    // A reply whose result is something other than success logs the fixed failure line; a reply
    // with no result at all logs its whole body.
    if (out.hasResult)
        log.Add(QLatin1String(failure), source, __LINE__, 'E');
    else
        log.Add(FormatStr(QStringLiteral("Wrong XML format[XML = %s]."), out.body), source, __LINE__, 'E');
    // The refusal box: the same text under the application's title.
    box(LoadStr(kStrSetFailed), QString(), MsgIcon::Stop);
}

} // namespace

void SavePreferences(const ServerEndpoint& server, const QString& savePath, CXMLLog& log,
    const QString& source, const PreferenceBox& box)
{
    CgiOutcome out;
    if (!Send(server, savePath, log, source, box, out))
        return;
    // The set reply is judged here, before the apply request reuses out.
    Judge(out, "Set NAS preference successful.", "Set NAS preference failed.", log, source, box);

    // Applied whatever the service said to the settings.
    if (!Send(server, QString::fromLatin1(kPreferenceApplyPath), log, source, box, out))
        return;
    // A refusal here can show a second box after the one shown for the set request.
    Judge(out, "Reset NAS preference successful.", "Reset NAS preference failed.", log, source, box);
}

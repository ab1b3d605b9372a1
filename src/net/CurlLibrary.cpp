#include "net/CurlLibrary.h"

#include "platform/SharedLibrary.h"

#include <mutex>

namespace {

// Set before the first Get() (tests only) and read inside its one-time step.
std::string& FirstLoadName()
{
    static std::string name = CurlLibrary::kDefaultName;
    return name;
}

} // namespace

std::unique_ptr<const CurlLibrary> CurlLibrary::Load(const std::string& name)
{
    SharedLibrary shared(name);
    if (!shared.IsOpen())
        return nullptr;
    auto library = std::make_unique<CurlLibrary>();
    CurlLibrary& l = *library;
    const bool complete = shared.Resolve("curl_global_init", l.globalInit)
        && shared.Resolve("curl_easy_init", l.easyInit) && shared.Resolve("curl_easy_cleanup", l.easyCleanup)
        && shared.Resolve("curl_easy_setopt", l.easySetopt)
        && shared.Resolve("curl_slist_append", l.slistAppend)
        && shared.Resolve("curl_slist_free_all", l.slistFreeAll)
        && shared.Resolve("curl_multi_init", l.multiInit)
        && shared.Resolve("curl_multi_cleanup", l.multiCleanup)
        && shared.Resolve("curl_multi_add_handle", l.multiAddHandle)
        && shared.Resolve("curl_multi_remove_handle", l.multiRemoveHandle)
        && shared.Resolve("curl_multi_perform", l.multiPerform)
        && shared.Resolve("curl_multi_info_read", l.multiInfoRead)
        && shared.Resolve("curl_multi_poll", l.multiPoll)
        && shared.Resolve("curl_multi_wakeup", l.multiWakeup);
    if (!complete) {
        shared.Close();
        return nullptr;
    }
    // Once for the process, and it stays initialised (the library is never unloaded).
    if (l.globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK)
        return nullptr;
    return library;
}

const CurlLibrary* CurlLibrary::Get()
{
    // std::call_once runs the load and curl_global_init on exactly one thread and
    // makes every other caller wait until they are done; that end happens-before
    // every return, so the pointer is read safely without a lock afterwards, and no
    // thread uses libcurl before it is initialised.
    static std::once_flag once;
    static std::unique_ptr<const CurlLibrary> library;
    std::call_once(once, [] { library = Load(FirstLoadName()); });
    return library.get();
}

void CurlLibrary::SetNameForFirstLoad(const std::string& name)
{
    FirstLoadName() = name;
}

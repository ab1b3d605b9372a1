#include "net/CurlLibrary.h"

#include <dlfcn.h>
#include <mutex>

namespace {

template <typename Function> bool Resolve(void* handle, const char* symbol, Function& to)
{
    to = reinterpret_cast<Function>(dlsym(handle, symbol));
    return to != nullptr;
}

// Set before the first Get() (tests only) and read inside its one-time step.
std::string& FirstLoadName()
{
    static std::string name = CurlLibrary::kDefaultName;
    return name;
}

} // namespace

std::unique_ptr<const CurlLibrary> CurlLibrary::Load(const std::string& name)
{
    // Local: the library's symbols (and those of the libraries it brings along)
    // stay out of the program's own lookups.
    void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return nullptr;
    auto library = std::make_unique<CurlLibrary>();
    CurlLibrary& l = *library;
    const bool complete = Resolve(handle, "curl_global_init", l.globalInit)
        && Resolve(handle, "curl_easy_init", l.easyInit)
        && Resolve(handle, "curl_easy_cleanup", l.easyCleanup)
        && Resolve(handle, "curl_easy_setopt", l.easySetopt)
        && Resolve(handle, "curl_slist_append", l.slistAppend)
        && Resolve(handle, "curl_slist_free_all", l.slistFreeAll)
        && Resolve(handle, "curl_multi_init", l.multiInit)
        && Resolve(handle, "curl_multi_cleanup", l.multiCleanup)
        && Resolve(handle, "curl_multi_add_handle", l.multiAddHandle)
        && Resolve(handle, "curl_multi_remove_handle", l.multiRemoveHandle)
        && Resolve(handle, "curl_multi_perform", l.multiPerform)
        && Resolve(handle, "curl_multi_info_read", l.multiInfoRead)
        && Resolve(handle, "curl_multi_poll", l.multiPoll)
        && Resolve(handle, "curl_multi_wakeup", l.multiWakeup);
    if (!complete) {
        // Nothing of it has run but its initialisers; a library that is not the
        // one asked for need not stay.
        dlclose(handle);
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

#pragma once
// libcurl, loaded by the first HTTP connection rather than linked: the library
// and the TLS, Kerberos and directory libraries it needs would otherwise be
// mapped and bound (all their symbols at once) before the first window appears,
// although no request goes out until the servers are being watched.
//
// The header supplies the types and constants at build time; the functions are
// looked up once, when the library is loaded, and curl_global_init runs right
// after, inside the same one-time step: every use of libcurl goes through Get(),
// so no thread can reach libcurl before that initialisation has finished.
#include <curl/curl.h>

#include <memory>
#include <string>

struct CurlLibrary {
    // The name the program loads; the package's run-time library.
    static constexpr const char* kDefaultName = "libcurl.so.4";

    decltype(&curl_global_init) globalInit = nullptr;
    decltype(&curl_easy_init) easyInit = nullptr;
    decltype(&curl_easy_cleanup) easyCleanup = nullptr;
    decltype(&curl_easy_setopt) easySetopt = nullptr;
    decltype(&curl_slist_append) slistAppend = nullptr;
    decltype(&curl_slist_free_all) slistFreeAll = nullptr;
    decltype(&curl_multi_init) multiInit = nullptr;
    decltype(&curl_multi_cleanup) multiCleanup = nullptr;
    decltype(&curl_multi_add_handle) multiAddHandle = nullptr;
    decltype(&curl_multi_remove_handle) multiRemoveHandle = nullptr;
    decltype(&curl_multi_perform) multiPerform = nullptr;
    decltype(&curl_multi_info_read) multiInfoRead = nullptr;
    decltype(&curl_multi_poll) multiPoll = nullptr;
    decltype(&curl_multi_wakeup) multiWakeup = nullptr;

    // Loads the library called name, looks up every function and initialises the
    // library; null when it cannot be loaded, lacks a function or fails to
    // initialise. A loaded library stays loaded for the rest of the process.
    // Not thread-safe by itself (curl_global_init is not): Get() calls it once.
    static std::unique_ptr<const CurlLibrary> Load(const std::string& name);

    // The process's libcurl, loaded and initialised by the first call on whatever
    // thread; null when it cannot be loaded (every later call says the same).
    static const CurlLibrary* Get();
    // Names the library Get() loads; only before its first call (tests use it to
    // run the program without libcurl).
    static void SetNameForFirstLoad(const std::string& name);
};

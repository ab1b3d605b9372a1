#pragma once
// libsmbclient, loaded when a share is first used rather than linked: the library
// and the hundred or so libraries it needs would otherwise be mapped and relocated
// at every start of the program, although most sessions never touch a share.
//
// The header supplies the types and constants at build time; the functions are
// looked up once, when the library is loaded. A machine without the library (or
// with one that lacks a function) has no share client: Load gives null and share
// access fails as it does for a server that cannot be reached.
#include <libsmbclient.h>

#include <memory>
#include <mutex>
#include <string>

struct SmbLibrary {
    // The name the program loads; the package's run-time library.
    static constexpr const char* kDefaultName = "libsmbclient.so.0";

    decltype(&smbc_new_context) newContext = nullptr;
    decltype(&smbc_init_context) initContext = nullptr;
    decltype(&smbc_free_context) freeContext = nullptr;
    decltype(&smbc_setDebug) setDebug = nullptr;
    decltype(&smbc_setOptionDebugToStderr) setOptionDebugToStderr = nullptr;
    decltype(&smbc_setTimeout) setTimeout = nullptr;
    decltype(&smbc_setOptionNoAutoAnonymousLogin) setOptionNoAutoAnonymousLogin = nullptr;
    decltype(&smbc_setOptionUseKerberos) setOptionUseKerberos = nullptr;
    decltype(&smbc_setOptionFallbackAfterKerberos) setOptionFallbackAfterKerberos = nullptr;
    decltype(&smbc_setOptionUseCCache) setOptionUseCCache = nullptr;
    decltype(&smbc_setOptionUserData) setOptionUserData = nullptr;
    decltype(&smbc_getOptionUserData) getOptionUserData = nullptr;
    decltype(&smbc_setFunctionAuthDataWithContext) setFunctionAuthDataWithContext = nullptr;
    decltype(&smbc_getFunctionOpendir) getFunctionOpendir = nullptr;
    decltype(&smbc_getFunctionReaddir) getFunctionReaddir = nullptr;
    decltype(&smbc_getFunctionClosedir) getFunctionClosedir = nullptr;
    decltype(&smbc_getFunctionStat) getFunctionStat = nullptr;

    // Loads the library called name and looks up every function; null when the
    // library cannot be loaded or lacks one of them. A loaded library stays loaded
    // for the rest of the process (its threads and caches outlive any one use).
    static std::unique_ptr<const SmbLibrary> Load(const std::string& name);
};

// Loads a library on first use and hands out the same result ever after, on any
// thread.
class SmbLibraryLoader {
public:
    explicit SmbLibraryLoader(std::string name = SmbLibrary::kDefaultName);
    // The library's functions, or null when it cannot be loaded. The first call
    // loads it (it may take a while: the library needs many others).
    const SmbLibrary* Get();

private:
    const std::string m_name;
    std::once_flag m_once;
    std::unique_ptr<const SmbLibrary> m_library; // written once inside m_once, read-only after
};

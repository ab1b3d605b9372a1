#include "platform/SmbLibrary.h"

#include <dlfcn.h>

namespace {

template <typename Function> bool Resolve(void* handle, const char* symbol, Function& to)
{
    to = reinterpret_cast<Function>(dlsym(handle, symbol));
    return to != nullptr;
}

} // namespace

std::unique_ptr<const SmbLibrary> SmbLibrary::Load(const std::string& name)
{
    // Local: the library's symbols (and those of the libraries it brings along)
    // stay out of the program's own lookups.
    void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return nullptr;
    auto library = std::make_unique<SmbLibrary>();
    SmbLibrary& l = *library;
    const bool complete = Resolve(handle, "smbc_new_context", l.newContext)
        && Resolve(handle, "smbc_init_context", l.initContext)
        && Resolve(handle, "smbc_free_context", l.freeContext) && Resolve(handle, "smbc_setDebug", l.setDebug)
        && Resolve(handle, "smbc_setOptionDebugToStderr", l.setOptionDebugToStderr)
        && Resolve(handle, "smbc_setTimeout", l.setTimeout)
        && Resolve(handle, "smbc_setOptionNoAutoAnonymousLogin", l.setOptionNoAutoAnonymousLogin)
        && Resolve(handle, "smbc_setOptionUseKerberos", l.setOptionUseKerberos)
        && Resolve(handle, "smbc_setOptionFallbackAfterKerberos", l.setOptionFallbackAfterKerberos)
        && Resolve(handle, "smbc_setOptionUseCCache", l.setOptionUseCCache)
        && Resolve(handle, "smbc_setOptionUserData", l.setOptionUserData)
        && Resolve(handle, "smbc_getOptionUserData", l.getOptionUserData)
        && Resolve(handle, "smbc_setFunctionAuthDataWithContext", l.setFunctionAuthDataWithContext)
        && Resolve(handle, "smbc_getFunctionOpendir", l.getFunctionOpendir)
        && Resolve(handle, "smbc_getFunctionReaddir", l.getFunctionReaddir)
        && Resolve(handle, "smbc_getFunctionClosedir", l.getFunctionClosedir)
        && Resolve(handle, "smbc_getFunctionStat", l.getFunctionStat);
    if (!complete) {
        // Nothing of it has run but its initialisers; a library that is not the
        // one asked for need not stay.
        dlclose(handle);
        return nullptr;
    }
    return library;
}

SmbLibraryLoader::SmbLibraryLoader(std::string name)
    : m_name(std::move(name))
{
}

const SmbLibrary* SmbLibraryLoader::Get()
{
    // std::call_once runs the load on exactly one thread and makes every other
    // caller wait for it; its end happens-before every return, so m_library is
    // read safely without a lock afterwards.
    std::call_once(m_once, [this] { m_library = SmbLibrary::Load(m_name); });
    return m_library.get();
}

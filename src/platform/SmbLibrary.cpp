/*
 * Loads libsmbclient through SharedLibrary and fills an SmbLibrary with its functions, giving null
 * unless every one resolves; SmbLibraryLoader runs that load once and hands the same result to
 * every later caller.
 */
#include "platform/SmbLibrary.h"

#include "platform/SharedLibrary.h"

std::unique_ptr<const SmbLibrary> SmbLibrary::Load(const std::string& name)
{
    // The SharedLibrary goes out of scope without closing, so a successful load stays mapped and
    // the resolved pointers stay valid.
    SharedLibrary shared(name);
    if (!shared.IsOpen())
        return nullptr;
    auto library = std::make_unique<SmbLibrary>();
    SmbLibrary& l = *library;
    // The && chain stops at the first missing symbol, leaving later pointers null, but the whole
    // result is then discarded.
    const bool complete = shared.Resolve("smbc_new_context", l.newContext)
        && shared.Resolve("smbc_init_context", l.initContext)
        && shared.Resolve("smbc_free_context", l.freeContext) && shared.Resolve("smbc_setDebug", l.setDebug)
        && shared.Resolve("smbc_setOptionDebugToStderr", l.setOptionDebugToStderr)
        && shared.Resolve("smbc_setTimeout", l.setTimeout)
        && shared.Resolve("smbc_setOptionNoAutoAnonymousLogin", l.setOptionNoAutoAnonymousLogin)
        && shared.Resolve("smbc_setOptionUseKerberos", l.setOptionUseKerberos)
        && shared.Resolve("smbc_setOptionFallbackAfterKerberos", l.setOptionFallbackAfterKerberos)
        && shared.Resolve("smbc_setOptionUseCCache", l.setOptionUseCCache)
        && shared.Resolve("smbc_setOptionUserData", l.setOptionUserData)
        && shared.Resolve("smbc_getOptionUserData", l.getOptionUserData)
        && shared.Resolve("smbc_setFunctionAuthDataWithContext", l.setFunctionAuthDataWithContext)
        && shared.Resolve("smbc_getFunctionOpendir", l.getFunctionOpendir)
        && shared.Resolve("smbc_getFunctionReaddir", l.getFunctionReaddir)
        && shared.Resolve("smbc_getFunctionClosedir", l.getFunctionClosedir)
        && shared.Resolve("smbc_getFunctionStat", l.getFunctionStat);
    if (!complete) {
        // Only here is the library unloaded, before any of its functions has been called.
        shared.Close();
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
    // A failed load is not retried: m_library stays null and every later call returns null.
    return m_library.get();
}

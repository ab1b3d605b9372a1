/*
 * Wraps dlopen, dlsym and dlclose around one handle; after a failed open, lookups yield null.
 */
#include "platform/SharedLibrary.h"

#include <dlfcn.h>

SharedLibrary::SharedLibrary(const std::string& name)
    : m_handle(dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL))
{
}

void* SharedLibrary::Lookup(const char* symbol) const
{
    return m_handle ? dlsym(m_handle, symbol) : nullptr;
}

void SharedLibrary::Close()
{
    if (m_handle)
        dlclose(m_handle);
    m_handle = nullptr;
}

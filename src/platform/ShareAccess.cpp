#include "platform/ShareAccess.h"

#include <atomic>

namespace {
// Set once at start-up, before other threads exist; atomic so that a query thread
// reading it later sees the installed backend whole.
std::atomic<ShareAccess*> g_installed { nullptr };
} // namespace

ShareAccess& DefaultShareAccess()
{
    static NoShareAccess none;
    ShareAccess* installed = g_installed.load();
    return installed ? *installed : none;
}

void SetDefaultShareAccess(ShareAccess* backend)
{
    g_installed.store(backend);
}

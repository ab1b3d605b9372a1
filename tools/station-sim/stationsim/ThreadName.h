#pragma once
// Every thread of the simulator carries a name starting with "sim-", so a test
// that runs the simulator in its own process can tell the simulator's threads
// from the ones it is watching (/proc/self/task/*/comm).
#ifdef __linux__
#include <pthread.h>
#endif

namespace stationsim {

constexpr const char* kThreadNamePrefix = "sim-";

// name: at most 15 characters, starting with kThreadNamePrefix.
inline void NameThisThread(const char* name)
{
#ifdef __linux__
    pthread_setname_np(pthread_self(), name);
#else
    (void)name;
#endif
}

} // namespace stationsim

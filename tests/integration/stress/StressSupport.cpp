#include "StressSupport.h"

// ThreadSanitizer's default makes every send on any socket a release and every
// receive on any socket an acquire of one shared object, as if sockets passed
// memory between threads. Here that would order a query thread's write before the
// GUI thread's next read whenever both happen to touch some socket in between
// (the query thread's next request, the command port's next command), and hide a
// reader that takes no guard. Tarn never hands memory over through a socket, so
// these tests run without that ordering (the TSAN_OPTIONS of a run still win).
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
extern "C" const char* __tsan_default_options()
{
    return "io_sync=0";
}
#endif
#endif

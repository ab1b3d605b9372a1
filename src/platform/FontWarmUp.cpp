#include "platform/FontWarmUp.h"

#include <fontconfig/fontconfig.h>

#include <system_error>

FontWarmUp::FontWarmUp()
{
    try {
        // The default configuration, loaded once per process and shared by every
        // later caller (the toolkit's font database among them).
        m_thread = std::thread([] { FcInit(); });
    } catch (const std::system_error&) {
        // No thread to spare: the toolkit loads the configuration itself, as it
        // would without this class.
    }
}

FontWarmUp::~FontWarmUp()
{
    Join();
}

void FontWarmUp::Join()
{
    if (m_thread.joinable())
        m_thread.join();
}

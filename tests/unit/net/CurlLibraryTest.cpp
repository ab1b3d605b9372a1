// libcurl loaded by the first connection: what the loader gives for a missing or
// incomplete library, and the installed one with every function.
#include "net/CurlLibrary.h"

#include <gtest/gtest.h>

namespace {

TEST(CurlLibrary, RefusesAMissingOrIncompleteLibrary)
{
    EXPECT_EQ(CurlLibrary::Load("libtarn-no-such-library.so.4"), nullptr);
    // The C library is always there and has none of the functions.
    EXPECT_EQ(CurlLibrary::Load("libc.so.6"), nullptr);
}

TEST(CurlLibrary, LoadsTheInstalledLibraryOnce)
{
    const CurlLibrary* library = CurlLibrary::Get();
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(CurlLibrary::Get(), library);
    EXPECT_NE(library->easySetopt, nullptr);
    EXPECT_NE(library->multiWakeup, nullptr);
    // Loaded and initialised: it makes handles.
    CURLM* multi = library->multiInit();
    ASSERT_NE(multi, nullptr);
    library->multiCleanup(multi);
}

} // namespace

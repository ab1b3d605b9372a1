// libsmbclient loaded on first use: what a backend does when it is missing or
// incomplete, and that the load happens once however many threads ask.
#include "platform/SmbLibrary.h"
#include "platform/SmbShareAccess.h"

#include <gtest/gtest.h>

#include <ostream>
#include <thread>
#include <vector>

namespace {

struct MissingCase {
    const char* name;
    const char* library;
};

void PrintTo(const MissingCase& c, std::ostream* os)
{
    *os << c.name;
}

class SmbWithoutLibrary : public ::testing::TestWithParam<MissingCase> { };

// No library, or one without the functions (the C library, always loaded): no
// share client. Connecting fails at once as for a server that cannot be reached,
// nothing counts as connected, and nothing else reaches the library.
TEST_P(SmbWithoutLibrary, FailsLikeAnUnreachableServer)
{
    EXPECT_EQ(SmbLibrary::Load(GetParam().library), nullptr);

    SmbShareAccess::Options options;
    options.libraryName = GetParam().library;
    options.timeLimitMs = 60000;
    SmbShareAccess shares(options);
    const QString root = QStringLiteral("\\\\127.0.0.1");
    EXPECT_EQ(shares.AddConnection(root, QStringLiteral("admin"), QStringLiteral("drover")),
        ShareAccess::kNoShareClient);
    EXPECT_EQ(shares.StatPath(root + QStringLiteral("\\Drover")), SharePathKind::Unknown);
    EXPECT_FALSE(shares.PathExists(root + QStringLiteral("\\Drover")));
    QStringList names { QStringLiteral("left over") };
    EXPECT_EQ(shares.ListFolders(root, names), SmbShareAccess::kNotConnected);
    EXPECT_TRUE(names.isEmpty());
    EXPECT_EQ(shares.CancelConnection(root), SmbShareAccess::kNotConnected);
    // A second attempt asks the loader again and gets the same answer.
    EXPECT_EQ(shares.AddConnection(root, QStringLiteral("admin"), QStringLiteral("drover")),
        ShareAccess::kNoShareClient);
    EXPECT_EQ(shares.CancelConnection(root), SmbShareAccess::kNotConnected);
}

INSTANTIATE_TEST_SUITE_P(Libraries, SmbWithoutLibrary,
    ::testing::Values(MissingCase { "Missing", "libtarn-no-such-library.so.0" },
        MissingCase { "WithoutTheFunctions", "libc.so.6" }),
    [](const ::testing::TestParamInfo<MissingCase>& info) { return std::string(info.param.name); });

// The installed library: every function found, and one load for all threads.
TEST(SmbLibraryLoader, LoadsOnceForEveryThread)
{
    SmbLibraryLoader loader;
    std::vector<const SmbLibrary*> seen(4, nullptr);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        // Each thread writes its own element; join orders the writes before the reads.
        threads.emplace_back([&loader, &seen, i] { seen[i] = loader.Get(); });
    for (std::thread& t : threads)
        t.join();
    ASSERT_NE(seen[0], nullptr);
    for (const SmbLibrary* library : seen)
        EXPECT_EQ(library, seen[0]);
    EXPECT_NE(seen[0]->newContext, nullptr);
    EXPECT_NE(seen[0]->getFunctionStat, nullptr);
}

} // namespace

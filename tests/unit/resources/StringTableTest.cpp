// The built-in English string table as LoadStr serves it without a language
// library: exact texts, unknown ids, and the table's own shape.
#include "resources/StringTable.h"
#include "resources/Resources.h"

#include <gtest/gtest.h>

#include <set>

namespace {

struct Expected {
    int id;
    const char* text;
};

// Texts whose exact bytes matter: double blanks, trailing blanks, missing full
// stops, placeholders, and the ids other parts look up by number.
const Expected kImportant[] = {
    { 100, "OLE initialization failed.  Make sure that the OLE libraries are the correct version." },
    { 128, "Tarn" },
    { 138, "default" },
    { 151, "Authentication Failed" },
    { 152, "Disconnected" },
    { 153, "Not Enabled" },
    { 154, "Downloading" },
    { 156, "Standby" },
    { 157, "Connecting" },
    { 510, "Name" },
    { 511, "IP Address" },
    { 512, "Status" },
    { 519,
        "Requesting information from %s failed(error code = %d). This error is often caused by wrong server "
        "version. Please check the server version and try again." },
    { 756,
        "The number of current download tasks has reached the upper limit.  You cannot add or restart any "
        "download tasks.  Please wait for the running tasks to finish or delete them manually." },
    { 1018, "Tarn Version %s" },
    { 1201, "Keep the file already downloaded " },
    { 1202, "Remove the task including all download files " },
    { 10001, "Hide Tarn" },
    { 10002, "Open Tarn" },
    { 10016, "Percent(%)" },
    { 10036, "Failed to delete the download task" },
    { 10060,
        "The maximum number of download tasks Drover supports is 99.  The current number of download tasks "
        "is "
        "%d.  You can add %d download tasks now." },
    { 10061, "The help file cannot be found. It is recommended to reinstall Tarn." },
    { 10065, "Run List" },
    { 10066, "Pause List" },
    { 10067, "Finish List" },
    { 10069, "Seed / Peer" },
    { 10072, "BT Download Property" },
    { 10074, "The valid value for this setting is 0~65535." },
    { 57344, "Tarn" },
};

TEST(StringTable, ImportantStringsHaveTheirExactText)
{
    ASSERT_EQ(LanguageLibrarySerial(), 0u) << "a language library is loaded";
    for (const Expected& e : kImportant) {
        EXPECT_EQ(LoadStr(e.id), QString::fromUtf8(e.text)) << "string " << e.id;
        const char* raw = FindBuiltinString(e.id);
        ASSERT_NE(raw, nullptr) << "string " << e.id;
        EXPECT_STREQ(raw, e.text) << "string " << e.id;
    }
}

TEST(StringTable, UnknownIdsGiveEmptyText)
{
    // 155 is an icon without a text, 10046/10054/10058 are gaps in the numbering,
    // 500 and 1200 are dialogs, 406 a command.
    for (int id : { 0, -1, 155, 406, 500, 1200, 10046, 10054, 10058, 65535, 70000 }) {
        EXPECT_TRUE(LoadStr(id).isEmpty()) << "string " << id;
        EXPECT_EQ(FindBuiltinString(id), nullptr) << "string " << id;
    }
}

TEST(StringTable, IsSortedWithUniqueIdsAndNonEmptyTexts)
{
    std::set<int> seen;
    int previous = 0;
    for (const BuiltinString* it = BuiltinStringsBegin(); it != BuiltinStringsEnd(); ++it) {
        EXPECT_GT(it->id, previous);
        EXPECT_LE(it->id, 65535);
        EXPECT_TRUE(seen.insert(it->id).second) << "string " << it->id << " twice";
        ASSERT_NE(it->text, nullptr);
        EXPECT_STRNE(it->text, "") << "string " << it->id;
        // Every entry is reachable through the lookup.
        EXPECT_EQ(FindBuiltinString(it->id), it->text) << "string " << it->id;
        previous = it->id;
    }
    EXPECT_GE(seen.size(), std::size(kImportant));
}

TEST(StringTable, StatusAndCommandRangesAreComplete)
{
    // Status texts and the contiguous blocks of menu, column and message strings
    // other parts address by number.
    for (int id : { 151, 152, 153, 154, 156, 157 })
        EXPECT_FALSE(LoadStr(id).isEmpty()) << "string " << id;
    for (int id = 10001; id <= 10045; ++id)
        EXPECT_FALSE(LoadStr(id).isEmpty()) << "string " << id;
    for (int id = 10059; id <= 10074; ++id)
        EXPECT_FALSE(LoadStr(id).isEmpty()) << "string " << id;
}

} // namespace

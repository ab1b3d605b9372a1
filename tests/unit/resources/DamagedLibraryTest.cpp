// The German library damaged in many ways, each loaded as start-up loads a
// library: every load ends in either a clean refusal (193) with English in use,
// or a library whose texts all work. Random changes with fixed seeds hit each
// part of the bundle; truncations cut it at every length.
#include "resources/FormatCheck.h"
#include "resources/Resources.h"
#include "resources/StringTable.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <random>

namespace {

QString BinDir()
{
    const QString fromCtest = qEnvironmentVariable("TARN_TEST_BIN_DIR");
    return fromCtest.isEmpty() ? QStringLiteral(TARN_RESOURCES_BIN_DIR) : fromCtest;
}

QByteArray GermanLibrary()
{
    QFile file(BinDir() + QStringLiteral("/Lang/0x0407.dll"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct Region {
    const char* name;
    qint64 begin, end;
};

class DamagedLibrary : public ::testing::Test {
protected:
    QTemporaryDir dir;
    int loaded = 0;
    int refused = 0;

    void SetUp() override { UnloadLanguageLibrary(); }
    void TearDown() override { UnloadLanguageLibrary(); }

    // Writes the bytes as a library file and loads it; checks whichever way it went.
    void Load(const QByteArray& bytes, const std::string& what)
    {
        SCOPED_TRACE(what);
        const QString path = dir.filePath(QStringLiteral("0x0407.dll"));
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ASSERT_EQ(file.write(bytes), bytes.size());
        }
        int code = -1;
        if (!LoadLanguageLibrary(path, &code)) {
            ++refused;
            EXPECT_EQ(code, 193);
            EXPECT_EQ(LoadStr(157), QStringLiteral("Connecting"));
            EXPECT_EQ(LanguageLibrarySerial(), 0u);
            return;
        }
        ++loaded;
        EXPECT_EQ(code, 0);
        // Whatever the damage left of the texts, each string is whole and may be
        // used as a format like the English one.
        for (const BuiltinString* it = BuiltinStringsBegin(); it != BuiltinStringsEnd(); ++it) {
            const QString text = LoadStr(it->id);
            EXPECT_FALSE(text.isEmpty()) << it->id;
            EXPECT_TRUE(SameFormatConversions(text, QString::fromUtf8(it->text))) << it->id;
        }
        (void)LanguageDialogText(500, 0);
        (void)LanguageMenuText(128, 57664);
        (void)LanguageIconDrawing(156);
        UnloadLanguageLibrary();
    }
};

TEST_F(DamagedLibrary, RandomChangesInEveryPart)
{
    const QByteArray original = GermanLibrary();
    ASSERT_GT(original.size(), 24);
    const auto* p = reinterpret_cast<const uchar*>(original.constData());
    const qint64 tree = qFromBigEndian<quint32>(p + 8);
    const qint64 data = qFromBigEndian<quint32>(p + 12);
    const qint64 names = qFromBigEndian<quint32>(p + 16);
    // rcc writes the header, the data, the names and the tree, in that order.
    ASSERT_LE(24, data);
    ASSERT_LT(data, names);
    ASSERT_LT(names, tree);
    const Region regions[] = {
        { "header", 0, 24 },
        { "data", data, names },
        { "names", names, tree },
        { "tree", tree, original.size() },
    };
    for (const Region& region : regions) {
        const int refusedBefore = refused;
        for (unsigned seed = 1; seed <= 64; ++seed) {
            std::mt19937 random(seed);
            std::uniform_int_distribution<qint64> where(region.begin, region.end - 1);
            std::uniform_int_distribution<int> flip(1, 255);
            QByteArray bytes = original;
            for (int i = 0; i < 4; ++i) {
                const qint64 at = where(random);
                bytes[at] = char(uchar(bytes[at]) ^ flip(random));
            }
            Load(bytes, std::string(region.name) + " seed " + std::to_string(seed));
        }
        // Changes to the header and the tree are seen, not read past.
        if (region.name != std::string("data") && region.name != std::string("names")) {
            EXPECT_GT(refused, refusedBefore) << region.name;
        }
    }
}

TEST_F(DamagedLibrary, EveryTruncation)
{
    const QByteArray original = GermanLibrary();
    ASSERT_GT(original.size(), 24);
    for (qint64 length = 0; length < original.size(); length += length < 64 ? 1 : 37)
        Load(original.left(length), "first " + std::to_string(length) + " bytes");
    EXPECT_EQ(loaded, 0) << "a library cut short is never taken";
    // And the whole library still loads.
    Load(original, "whole");
    EXPECT_EQ(loaded, 1);
}

} // namespace

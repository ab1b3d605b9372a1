// Every fuzz target's seed corpus and every input that once broke one of the
// parsers, fed once to the target's entry function: the checks the fuzzers make
// hold for all of them, and in the sanitizer builds nothing reads or writes out of
// bounds. A crash found by bench/fuzz-all lands in fuzz/regressions/<target>/ and
// is replayed here from then on.
#include "FuzzTargets.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSet>
#include <QString>

#include <ostream>
#include <string>

namespace {

const QString kFuzzDir = QStringLiteral(TARN_FUZZ_DIR);

// The input being replayed, named in every failed check.
QString g_currentInput;

void ReportFailure(const char* condition, const char* file, int line)
{
    ADD_FAILURE_AT(file, line) << "check failed: " << condition
                               << "\n  input: " << g_currentInput.toStdString();
}

QStringList FilesIn(const QString& folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    files.sort();
    return files;
}

void Replay(const tarnfuzz::Target& target, const QString& path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    const QByteArray bytes = file.readAll();
    g_currentInput = path;
    // A copy of exactly the file's bytes, so the sanitizers see any read past them.
    const std::string exact(bytes.constData(), size_t(bytes.size()));
    EXPECT_EQ(target.entry(reinterpret_cast<const uint8_t*>(exact.data()), exact.size()), 0)
        << path.toStdString();
    g_currentInput.clear();
}

class FuzzReplay : public ::testing::TestWithParam<tarnfuzz::Target> {
protected:
    void SetUp() override { tarnfuzz::SetFailureHandler(&ReportFailure); }
    void TearDown() override { tarnfuzz::SetFailureHandler(nullptr); }
};

TEST_P(FuzzReplay, EverySeedAndRegressionInputKeepsThePromises)
{
    const tarnfuzz::Target& target = GetParam();
    const QStringList seeds = FilesIn(kFuzzDir + QLatin1Char('/') + QLatin1String(target.corpus));
    // A target without seeds starts from nothing; every one has real replies to start from.
    EXPECT_FALSE(seeds.isEmpty()) << target.corpus;
    const QStringList regressions
        = FilesIn(kFuzzDir + QStringLiteral("/regressions/") + QLatin1String(target.name));
    for (const QString& path : seeds + regressions)
        Replay(target, path);
    // The empty input is where every reader starts.
    g_currentInput = QStringLiteral("(empty)");
    EXPECT_EQ(target.entry(nullptr, 0), 0);
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplay, ::testing::ValuesIn(tarnfuzz::AllTargets()),
    [](const ::testing::TestParamInfo<tarnfuzz::Target>& info) { return std::string(info.param.name); });

// A corpus or regression folder that no target reads would never be replayed.
TEST(FuzzFolders, EveryCorpusAndRegressionFolderBelongsToATarget)
{
    QSet<QString> known;
    for (const tarnfuzz::Target& target : tarnfuzz::AllTargets()) {
        known << QLatin1String(target.corpus);
        known << QStringLiteral("regressions/") + QLatin1String(target.name);
    }
    const QDir root(kFuzzDir);
    QStringList folders;
    for (const QString& area : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString group = area == QLatin1String("regressions") ? area : area + QStringLiteral("/corpus");
        for (const QString& name : QDir(root.filePath(group)).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            folders << group + QLatin1Char('/') + name;
    }
    EXPECT_FALSE(folders.isEmpty());
    for (const QString& folder : folders)
        EXPECT_TRUE(known.contains(folder)) << folder.toStdString();
}

} // namespace

namespace tarnfuzz {
void PrintTo(const Target& target, std::ostream* os)
{
    *os << target.name;
}
} // namespace tarnfuzz

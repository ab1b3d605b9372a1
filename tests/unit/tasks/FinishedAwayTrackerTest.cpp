/*
 * Tests CFinishedAwayTracker, which finds tasks that finished while the program was not running.
 * Each server's finish list is kept in the profile as text made of name fingerprints. The first
 * finish list of a run is compared against that text, and names not remembered are reported.
 * ToStore decides whether new text must be written back, and SummaryText formats the report. The
 * Stored helper builds profile text with the class's own Fingerprint and FormatStored.
 */
#include "tasks/FinishedAwayTracker.h"

#include <gtest/gtest.h>

namespace {

// Profile text for the given names, in the form the tracker itself writes.
QString Stored(const QStringList& names)
{
    QStringList fingerprints;
    for (const QString& name : names)
        fingerprints << CFinishedAwayTracker::Fingerprint(name);
    return CFinishedAwayTracker::FormatStored(fingerprints);
}

// The fixed expected values are left as they are; the last check shows that case is not folded
// before hashing.
TEST(FinishedAwayTracker, FingerprintIsStableAndDistinct)
{
    // 64-bit FNV-1a: fixed values, so a profile written by one run is read by the next.
    EXPECT_EQ(CFinishedAwayTracker::Fingerprint(QString()), QStringLiteral("cbf29ce484222325"));
    EXPECT_EQ(CFinishedAwayTracker::Fingerprint(QStringLiteral("a")), QStringLiteral("af63dc4c8601ec8c"));
    EXPECT_NE(CFinishedAwayTracker::Fingerprint(QStringLiteral("a.iso")),
        CFinishedAwayTracker::Fingerprint(QStringLiteral("A.iso")));
}

TEST(FinishedAwayTracker, StoredTextFromTheProfileIsCheckedAndBounded)
{
    const QString good = CFinishedAwayTracker::Fingerprint(QStringLiteral("x"));
    // Surrounding spaces are ignored. "zz", the valid fingerprint with an "x" appended and the
    // upper-case hex token are all dropped, while the valid fingerprint is kept both times it
    // appears.
    EXPECT_EQ(
        CFinishedAwayTracker::ParseStored(QStringLiteral("  %1 zz %1x ABCDEF0123456789 %1  ").arg(good)),
        QStringList({ good, good }));
    QString huge;
    for (int i = 0; i < CFinishedAwayTracker::kMaxRemembered + 50; ++i)
        huge += good + QLatin1Char(' ');
    // Input beyond kMaxRemembered entries is cut off, not rejected.
    EXPECT_EQ(CFinishedAwayTracker::ParseStored(huge).size(), CFinishedAwayTracker::kMaxRemembered);
}

TEST(FinishedAwayTracker, FirstFinishListReportsWhatWasNotRemembered)
{
    CFinishedAwayTracker tracker;
    const QStringList now { QStringLiteral("old.iso"), QStringLiteral("new.iso"), QStringLiteral("new.iso"),
        QStringLiteral("other.iso") };
    // old.iso is remembered, so only the others are reported. new.iso is reported once although it
    // appears twice, and names keep their first-seen order.
    EXPECT_EQ(tracker.FirstFinishList(QStringLiteral("s1"), Stored({ QStringLiteral("old.iso") }), now),
        QStringList({ QStringLiteral("new.iso"), QStringLiteral("other.iso") }));
    EXPECT_TRUE(tracker.HasSeen(QStringLiteral("s1")));
    // Only the first list of a run counts.
    EXPECT_TRUE(
        tracker.FirstFinishList(QStringLiteral("s1"), QString(), { QStringLiteral("later.iso") }).isEmpty());
    // Nothing remembered (a new server, or a damaged value): a baseline, no report.
    EXPECT_TRUE(tracker.FirstFinishList(QStringLiteral("s2"), QString(), now).isEmpty());
    // "garbage" yields no valid fingerprint, so it is treated like an empty value.
    EXPECT_TRUE(tracker.FirstFinishList(QStringLiteral("s3"), QStringLiteral("garbage"), now).isEmpty());
}

TEST(FinishedAwayTracker, WhatToStoreChangesOnlyWithTheList)
{
    CFinishedAwayTracker tracker;
    const QStringList list { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("a") };
    // The stored text holds a and b, and the list a, b, a has the same distinct names, so there is
    // nothing to write. After "c" is added the text is written once for a, b and c, and the
    // repeated call returns empty.
    tracker.FirstFinishList(QStringLiteral("s"), Stored(list.mid(0, 2)), list);
    // The profile holds this list already: nothing to write.
    EXPECT_TRUE(tracker.ToStore(QStringLiteral("s"), list).isEmpty());
    const QStringList grown = list + QStringList { QStringLiteral("c") };
    EXPECT_EQ(tracker.ToStore(QStringLiteral("s"), grown),
        Stored({ QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c") }));
    EXPECT_TRUE(tracker.ToStore(QStringLiteral("s"), grown).isEmpty());
    // An empty list (or one that failed to parse) never replaces a remembered one.
    EXPECT_TRUE(tracker.ToStore(QStringLiteral("s"), {}).isEmpty());
}

TEST(FinishedAwayTracker, SummaryShowsAFewNamesPerServerAndCountsTheRest)
{
    QStringList many;
    for (int i = 1; i <= 8; ++i)
        many << QStringLiteral("t%1").arg(i);
    QList<CFinishedAwayTracker::AwayTasks> servers { { QStringLiteral("Attic"), many },
        { QStringLiteral("Cellar"), { QStringLiteral("one.iso") } } };
    // Five names are shown per server, and the remaining 8 - 5 = 3 are counted.
    EXPECT_EQ(CFinishedAwayTracker::SummaryText(servers),
        QStringLiteral("Attic: t1, t2, t3, t4, t5 and 3 more\nCellar: one.iso"));

    QList<CFinishedAwayTracker::AwayTasks> crowd;
    for (int i = 0; i < CFinishedAwayTracker::kServersShown + 2; ++i)
        crowd.append({ QStringLiteral("S%1").arg(i), { QStringLiteral("a"), QStringLiteral("b") } });
    const QStringList lines = CFinishedAwayTracker::SummaryText(crowd).split(QLatin1Char('\n'));
    // kServersShown server lines and one final line. The two hidden servers hold two tasks each,
    // and the final line counts those 4 tasks, not the 2 servers.
    ASSERT_EQ(lines.size(), CFinishedAwayTracker::kServersShown + 1);
    EXPECT_EQ(lines.last(), QStringLiteral("and 4 more"));
}

} // namespace

/*
 * Checks ResolveHostAddress. It returns true and writes the dotted address for a name that
 * resolves, and returns false without touching the address for one that does not.
 */
#include "servers/HostResolve.h"

#include <gtest/gtest.h>

// Only names the machine answers itself, and names that cannot resolve: no
// query may leave the machine.
TEST(HostResolve, ResolvesLocalNamesAndAddresses)
{
    const QString inputs[] = { QStringLiteral("localhost"), QStringLiteral("127.0.0.1") };
    for (const QString& input : inputs) {
        SCOPED_TRACE(input.toStdString());
        QString address = QStringLiteral("unchanged");
        EXPECT_TRUE(ResolveHostAddress(input, address));
        EXPECT_EQ(address, QStringLiteral("127.0.0.1"));
    }
}

TEST(HostResolve, FailureLeavesTheAddressAlone)
{
    const QString inputs[] = {
        QStringLiteral("no-such-host.invalid"),
        QString(),
        QStringLiteral("127.0.0.1") + QChar(0) + QStringLiteral("x"),
    };
    for (const QString& input : inputs) {
        SCOPED_TRACE(input.toStdString());
        QString address = QStringLiteral("10.1.2.3");
        EXPECT_FALSE(ResolveHostAddress(input, address));
        EXPECT_EQ(address, QStringLiteral("10.1.2.3"));
    }
}

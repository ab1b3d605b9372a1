// Discovery on the real port 8097, shared with a client socket on the same
// machine. Runs alone: two such tests at once would hear each other.
#include "DiscoveryRoundTrip.h"

#include <gtest/gtest.h>

TEST(SimDiscovery8097, SharesThePortWithAClient)
{
    simtest::CheckDiscoveryRoundTrip(8097);
}

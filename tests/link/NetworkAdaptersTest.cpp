// The adapter list a search over "Ethernet" goes out on: which interfaces are
// adapters, their broadcast addresses and gateways, and the addresses searched.

#include "link/NetworkAdapters.h"

#include <gtest/gtest.h>

#include <net/if.h>

namespace {

using Adapter = KTX_NetworkAdapters::Adapter;
using Interface = KTX_NetworkAdapters::Interface;

// Equality over the four fields the cases fill in, so EXPECT_TRUE can check a whole selected
// adapter at once.
bool operator==(const Adapter &p_roA, const Adapter &p_roB) {
  return p_roA.u32Address == p_roB.u32Address && p_roA.u32Mask == p_roB.u32Mask &&
         p_roA.u32Gateway == p_roB.u32Gateway && p_roA.u32Broadcast == p_roB.u32Broadcast;
}

// The kernel's table: eth0's default route through 10.1.2.1, a network route
// of eth1 (no gateway of its own), and a line that does not read.
const char *const c_szRoutes =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
    "eth0\t00000000\t0102010A\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
    "eth1\t0000A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n"
    "eth2\t00000000\tnot-hex!\t0003\t0\t0\t100\t00000000\t0\t0\t0\n";

// Both flags together count as up: the "down" case below carries only IFF_BROADCAST and is not
// listed.
constexpr uint32_t kUp = IFF_UP | IFF_RUNNING;

TEST(NetworkAdapters, OnlyInterfacesThatAreUpAndNotLoopbackAreAdapters) {
  struct Case {
    const char *szWhat;
    Interface oInterface;
    bool bListed;
    Adapter oAdapter;
  };
  // Each expected broadcast is address | ~mask, e.g. 0x0A010203 | 0x000000FF = 0x0A0102FF; eth0's
  // gateway is the route's 0102010A read little-endian, and eth1 and eth2 get 0 because their
  // routes give no usable gateway.
  const Case cases[] = {
      {"loopback", {"lo", kUp | IFF_LOOPBACK, 0x7F000001u, 0xFF000000u}, false, {}},
      {"down", {"eth3", IFF_BROADCAST, 0x0A090801u, 0xFFFFFF00u}, false, {}},
      {"no address", {"eth4", kUp, 0, 0xFFFFFF00u}, false, {}},
      {"with a default route", {"eth0", kUp | IFF_BROADCAST, 0x0A010203u, 0xFFFFFF00u}, true,
       {0x0A010203u, 0xFFFFFF00u, 0x0A010201u, 0x0A0102FFu}},
      {"without one", {"eth1", kUp, 0xC0A80005u, 0xFFFF0000u}, true, {0xC0A80005u, 0xFFFF0000u, 0, 0xC0A8FFFFu}},
      {"a route that does not read", {"eth2", kUp, 0xAC100001u, 0xFFF00000u}, true,
       {0xAC100001u, 0xFFF00000u, 0, 0xAC1FFFFFu}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.szWhat);
    // Each interface goes through Select alone, against the same shared route table.
    const std::vector<Adapter> adapters = KTX_NetworkAdapters::Select({c.oInterface}, c_szRoutes);
    ASSERT_EQ(adapters.size(), c.bListed ? 1u : 0u);
    if (c.bListed) {
      EXPECT_TRUE(adapters[0] == c.oAdapter);
    }
  }
}

TEST(NetworkAdapters, ASearchGoesToTheLimitedBroadcastThenEachAdaptersOwn) {
  // An empty adapter list yields no addresses at all, not even the limited broadcast.
  EXPECT_TRUE(KTX_NetworkAdapters::SearchAddresses({}).empty()) << "no adapter: nowhere to search";
  const std::vector<Adapter> adapters = KTX_NetworkAdapters::Select(
      {{"lo", kUp | IFF_LOOPBACK, 0x7F000001u, 0xFF000000u},
       {"eth0", kUp, 0x0A010203u, 0xFFFFFF00u},
       {"eth1", kUp, 0xC0A80005u, 0xFFFF0000u}},
      c_szRoutes);
  EXPECT_EQ(KTX_NetworkAdapters::SearchAddresses(adapters),
            (std::vector<uint32_t>{0xFFFFFFFFu, 0x0A0102FFu, 0xC0A8FFFFu}));
}

} // namespace

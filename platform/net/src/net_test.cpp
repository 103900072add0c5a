#include "platform/net/net.h"

#include <gtest/gtest.h>

#include "platform/net/testing/netns.h"

namespace platform::net {
namespace {

const Interface* Find(const std::vector<Interface>& ifs, const std::string& name) {
  for (const Interface& i : ifs) {
    if (i.name == name) return &i;
  }
  return nullptr;
}

TEST(NetTextTest, DottedIPv4AndMasks) {
  for (const char* ok : {"0.0.0.0", "10.0.0.1", "255.255.255.255", "192.168.1.10"}) {
    EXPECT_TRUE(IsDottedIPv4(ok)) << ok;
  }
  for (const char* bad : {"", "1.2.3", "1.2.3.4.5", "256.1.1.1", "01.2.3.4", "1.2.3.4 ", "1.2.3.-4",
                          "a.b.c.d", "1..3.4", "1.2.3.4\"; x", "1234.1.1.1"}) {
    EXPECT_FALSE(IsDottedIPv4(bad)) << bad;
  }
  EXPECT_EQ(PrefixToMask(24), "255.255.255.0");
  EXPECT_EQ(PrefixToMask(0), "0.0.0.0");
  EXPECT_EQ(PrefixToMask(32), "255.255.255.255");
  EXPECT_EQ(PrefixToMask(20), "255.255.240.0");
  EXPECT_EQ(MappedIPv4("::ffff:10.1.2.3"), "10.1.2.3");
  EXPECT_EQ(MappedIPv4("fe80::1"), std::nullopt);
}

TEST(NetTest, ListsLoopbackOfThisMachine) {
  zel::Result<std::vector<Interface>> ifs = NewNetwork()->Interfaces();
  ASSERT_TRUE(ifs.ok()) << ifs.error().Text();
  const Interface* lo = Find(*ifs, "lo");
  ASSERT_NE(lo, nullptr);
  EXPECT_TRUE(lo->loopback);
  EXPECT_EQ(lo->index, 1);
}

TEST(NetTest, InterfacesAddressesGatewaysAndPingInNamespace) {
  testing::Netns ns;
  if (!ns.ok()) GTEST_SKIP() << ns.why();
  ASSERT_EQ(ns.Ip({"link", "add", "va", "type", "veth", "peer", "name", "vb"}), "");
  ASSERT_EQ(ns.Ip({"addr", "add", "10.200.0.1/24", "dev", "va"}), "");
  ASSERT_EQ(ns.Ip({"addr", "add", "10.200.0.9/24", "dev", "va", "valid_lft", "600", "preferred_lft",
                   "600"}),
            "");
  ASSERT_EQ(ns.Ip({"addr", "add", "10.200.0.2/24", "dev", "vb"}), "");
  ASSERT_EQ(ns.Ip({"link", "set", "va", "up"}), "");
  ASSERT_EQ(ns.Ip({"link", "set", "vb", "up"}), "");
  ASSERT_EQ(ns.Ip({"route", "add", "default", "via", "10.200.0.254", "dev", "va", "onlink"}), "");
  // Datagram ICMP sockets for every group inside the namespace.
  ASSERT_EQ(ns.Exec({"sysctl", "-q", "-w", "net.ipv4.ping_group_range=0 2147483647"}), "");

  ASSERT_TRUE(ns.Run([&] {
    auto net = NewNetwork();
    zel::Result<std::vector<Interface>> ifs = net->Interfaces();
    ASSERT_TRUE(ifs.ok()) << ifs.error().Text();
    EXPECT_EQ(ifs->size(), 3u);  // lo, va, vb
    const Interface* va = Find(*ifs, "va");
    ASSERT_NE(va, nullptr);
    EXPECT_TRUE(va->adminUp);
    EXPECT_EQ(va->mac.size(), 17u);
    std::vector<Address> v4;
    for (const Address& a : va->addresses) {
      if (a.ipv4) v4.push_back(a);
    }
    ASSERT_EQ(v4.size(), 2u);
    EXPECT_EQ(v4[0], (Address{"10.200.0.1", true, 24, false}));
    EXPECT_EQ(v4[1], (Address{"10.200.0.9", true, 24, true}));  // finite lifetime

    zel::Result<std::vector<Gateway>> gws = net->DefaultGateways();
    ASSERT_TRUE(gws.ok()) << gws.error().Text();
    ASSERT_EQ(gws->size(), 1u);
    EXPECT_EQ((*gws)[0], (Gateway{va->index, "va", "10.200.0.254"}));

    zel::Result<PingResult> r = net->Ping("10.200.0.2");
    ASSERT_TRUE(r.ok()) << r.error().Text();
    EXPECT_EQ(r->sent, 2);
    EXPECT_TRUE(r->AllAnswered()) << r->received;

    // Nobody answers 10.200.0.77: both requests are lost within the time-out.
    r = net->Ping("10.200.0.77", {.count = 2, .timeout = std::chrono::milliseconds(100)});
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->received, 0);
    EXPECT_EQ(net->Ping("10.200.0.2; ls").error().Text(),
              "ping: invalid IPv4 address \"10.200.0.2; ls\"");
  }));
}

TEST(NetTest, LinkDownIsNotConnected) {
  testing::Netns ns;
  if (!ns.ok()) GTEST_SKIP() << ns.why();
  ASSERT_EQ(ns.Ip({"link", "add", "va", "type", "veth", "peer", "name", "vb"}), "");
  ASSERT_EQ(ns.Ip({"link", "set", "va", "up"}), "");  // peer down: no carrier
  ASSERT_TRUE(ns.Run([&] {
    zel::Result<std::vector<Interface>> ifs = NewNetwork()->Interfaces();
    ASSERT_TRUE(ifs.ok());
    const Interface* va = Find(*ifs, "va");
    ASSERT_NE(va, nullptr);
    EXPECT_TRUE(va->adminUp);
    EXPECT_FALSE(va->Connected());
  }));
}

TEST(NetTest, AddressAndDefaultRouteAreSetAndPingLeavesFromItsSource) {
  testing::Netns ns;
  if (!ns.ok()) GTEST_SKIP() << ns.why();
  ASSERT_EQ(ns.Ip({"link", "add", "va", "type", "veth", "peer", "name", "vb"}), "");
  ASSERT_EQ(ns.Ip({"addr", "add", "10.201.0.1/24", "dev", "va"}), "");
  ASSERT_EQ(ns.Ip({"addr", "add", "10.201.0.7/24", "dev", "va"}), "");
  for (const char* l : {"va", "vb"}) ASSERT_EQ(ns.Ip({"link", "set", l, "up"}), "");
  ASSERT_EQ(ns.Exec({"sysctl", "-q", "-w", "net.ipv4.ping_group_range=0 2147483647"}), "");
  ASSERT_TRUE(ns.Run([&] {
    auto net = NewNetwork();
    auto v4 = [&](const char* name) {
      std::vector<std::string> out;
      auto ifs = net->Interfaces();
      for (const auto& i : *ifs) {
        if (i.name != name) continue;
        for (const auto& a : i.addresses) {
          if (a.ipv4) out.push_back(a.ip + "/" + std::to_string(a.prefixLength));
        }
      }
      return out;
    };
    // The old addresses go, the new one stays alone.
    zel::Error set = SetIPv4Address("va", "10.202.0.1", "255.255.0.0");
    ASSERT_FALSE(set) << set.Text();
    EXPECT_EQ(v4("va"), (std::vector<std::string>{"10.202.0.1/16"}));
    ASSERT_FALSE(SetIPv4Address("vb", "10.202.0.2", "255.255.0.0"));
    ASSERT_FALSE(SetDefaultGateway("va", "10.202.0.254"));
    ASSERT_FALSE(SetDefaultGateway("va", "10.202.0.253"));  // replaced, not added
    auto gws = net->DefaultGateways();
    ASSERT_EQ(gws->size(), 1u);
    EXPECT_EQ((*gws)[0].nextHop, "10.202.0.253");
    ASSERT_FALSE(SetDefaultGateway("va", ""));
    EXPECT_TRUE(net->DefaultGateways()->empty());

    auto r = net->Ping("10.202.0.2", {.count = 1, .timeout = std::chrono::seconds(1),
                                      .source = "10.202.0.1"});
    ASSERT_TRUE(r.ok()) << r.error().Text();
    EXPECT_EQ(r->received, 1);
    EXPECT_TRUE(net->Ping("10.202.0.2", {.source = "10.9.9.9"}).error());  // not ours

    const struct {
      const char* name;
      const char* ip;
      const char* mask;
      const char* want;
    } bad[] = {
        {"va", "10.202.0.300", "255.255.0.0", "invalid address \"10.202.0.300\""},
        {"va", "10.202.0.1", "255.0.255.0", "invalid netmask \"255.0.255.0\": not contiguous"},
        {"nope", "10.202.0.1", "255.255.0.0", "no network interface \"nope\""},
    };
    for (const auto& b : bad) {
      EXPECT_EQ(SetIPv4Address(b.name, b.ip, b.mask).Text().rfind(b.want, 0), 0u)
          << SetIPv4Address(b.name, b.ip, b.mask).Text();
    }
    EXPECT_EQ(v4("va"), (std::vector<std::string>{"10.202.0.1/16"}));
  }));
}

}  // namespace
}  // namespace platform::net

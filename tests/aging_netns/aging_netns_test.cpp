// The network-port loopback test of the running corvane, in a network
// namespace of its own: a veth pair (va, vb) are the console's two loopback
// ports, named so in the staged network.xml and agingtest.xml; a second pair
// (vx, vy) holds the host's third address. Each run waits as the console
// does (10 s before the pings, 2 s per address count, 10 s before the
// report), so the whole test takes about a minute and a half.
#include "harness.h"
#include "corvane/common/protocol/model/console.h"
#include "platform/net/net.h"
#include "platform/net/testing/netns.h"

namespace corvane_run {
namespace {

constexpr char kNetworkXml[] = R"(<?xml version="1.0" encoding="utf-8"?>
<Corvane version="1.0.0"><Device>
  <Networks>
    <Network SilkScreenName="1" Name="va" DefaultIp="10.210.0.1" DefaultNetMask="255.255.255.0" DefaultGateway=""/>
    <Network SilkScreenName="2" Name="vb" DefaultIp="10.210.0.2" DefaultNetMask="255.255.255.0" DefaultGateway=""/>
  </Networks>
  <BackupNetworks/>
</Device></Corvane>)";

constexpr char kAgingXml[] = R"(<?xml version="1.0" encoding="utf-8"?>
<Corvane version="1.0.0"><Device Support="1">
  <LoopbackNet>
    <Network SilkScreenName="1" Name="va" DefaultIp="10.220.0.1" DefaultNetMask="255.255.255.0" DefaultGateway=""/>
    <Network SilkScreenName="2" Name="vb" DefaultIp="10.220.0.2" DefaultNetMask="255.255.255.0" DefaultGateway=""/>
  </LoopbackNet>
  <USB Support="1"><Interfaces/></USB>
  <TimecodeInterface Support="1"><DataLinks>
    <DataLink Src="1" Dst="2"/><DataLink Src="2" Dst="3"/><DataLink Src="3" Dst="1"/>
  </DataLinks></TimecodeInterface>
</Device></Corvane>)";

// The IPv4 addresses of an interface, as "ip/prefix".
std::vector<std::string> V4(const std::string& name) {
  std::vector<std::string> out;
  auto ifs = platform::net::NewNetwork()->Interfaces();
  if (!ifs.ok()) return out;
  for (const auto& i : *ifs) {
    if (i.name != name) continue;
    for (const auto& a : i.addresses) {
      if (a.ipv4) out.push_back(a.ip + "/" + std::to_string(a.prefixLength));
    }
  }
  return out;
}

class AgingNetns : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root for a network namespace";
    ns = std::make_unique<platform::net::testing::Netns>();
    if (!ns->ok()) GTEST_SKIP() << ns->why();
    for (auto args : std::vector<std::vector<std::string>>{
             {"link", "add", "va", "type", "veth", "peer", "name", "vb"},
             {"link", "add", "vx", "type", "veth", "peer", "name", "vy"},
             {"addr", "add", "10.210.0.1/24", "dev", "va"},
             {"addr", "add", "10.210.0.2/24", "dev", "vb"},
             {"addr", "add", "10.211.0.1/24", "dev", "vx"},
             {"link", "set", "va", "up"},
             {"link", "set", "vb", "up"},
             {"link", "set", "vx", "up"},
             {"link", "set", "vy", "up"}}) {
      ASSERT_EQ(ns->Ip(args), "");
    }
    curl_global_init(CURL_GLOBAL_DEFAULT);
  }
  void TearDown() override {
    if (ns && ns->ok()) ns->Run([&] { StopAll(run, HasFailure()); });
  }

  std::string Url(const std::string& path) {
    return "http://127.0.0.1:" + std::to_string(run.httpPort) + kBase + "/trellum/agingtest/" +
           path;
  }
  int64_t Notify(int op, int action) {
    return ParseEnvelope(Request("PUT", Url("notify"),
                                 zel::Format(R"({"operationType":%d,"action":%d,"param":""})", op,
                                             action)))
        .code;
  }
  // The next result push, within `timeout`.
  zel::Result<model::AgingTestResult> NextResult(zeltest::WsClient& c,
                                                 std::chrono::milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < until) {
      auto got = c.Read(std::chrono::duration_cast<std::chrono::milliseconds>(
          until - std::chrono::steady_clock::now()));
      if (!got.ok()) return got.error();
      auto msg = uniform::Decode(Bytes(got->begin(), got->end()));
      if (!msg.ok() || msg->Tag != 0x101337) continue;
      model::AgingTestResult r;
      if (zel::Error err = zel::json::Unmarshal(msg->Data.AsString(), r)) return err;
      return r;
    }
    return zel::Error("no result pushed");
  }

  std::unique_ptr<platform::net::testing::Netns> ns;
  Staged run;
};

TEST_F(AgingNetns, LoopbackPassesFailsWithoutLinkAndWithAnUnsettableTarget) {
  ASSERT_TRUE(ns->Run([&] {
    run.prepare = [](const fs::path& dir) {
      Write(dir / "config/network.xml", kNetworkXml);
      Write(dir / "config/agingtest.xml", kAgingXml);
    };
    StartAll(run, "aging_netns");
    ASSERT_TRUE(run.started) << run.failure << "\n" << run.Logs();
    auto c = zeltest::WsClient::Dial(run.httpPort, std::string(kBase) + "/ws", {});
    ASSERT_TRUE(c.ok()) << c.error().Text();

    // Through: result 2, both ports back to their own addresses, the report
    // after the address count and its 10 s.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(Notify(4, 1), 0);
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(V4("va"), (std::vector<std::string>{"10.220.0.1/24"}));  // the test address
    EXPECT_EQ(Notify(4, 1), 500);  // refused while it runs
    auto r = NextResult(**c, 90s);
    ASSERT_TRUE(r.ok()) << r.error().Text() << run.Logs();
    EXPECT_GE(std::chrono::steady_clock::now() - start, 22s);
    EXPECT_EQ(static_cast<int>(r->OperationType), 4);
    EXPECT_EQ(r->Result, 2);
    EXPECT_EQ(V4("va"), (std::vector<std::string>{"10.210.0.1/24"}));
    EXPECT_EQ(V4("vb"), (std::vector<std::string>{"10.210.0.2/24"}));
    EXPECT_NE(Slurp(run.dir / "log/corvane.log").find("net port loop back test is running"),
              std::string::npos);

    // One end without link: the local answer does not count; result 1.
    ASSERT_EQ(ns->Ip({"link", "set", "vb", "down"}), "");
    ASSERT_EQ(Notify(4, 1), 0);
    r = NextResult(**c, 120s);
    ASSERT_TRUE(r.ok()) << r.error().Text();
    EXPECT_EQ(r->Result, 1);
    EXPECT_EQ(V4("vb"), (std::vector<std::string>{"10.210.0.2/24"}));
    ASSERT_EQ(ns->Ip({"link", "set", "vb", "up"}), "");

    // A target that cannot be set (its adapter is gone): result 3, the
    // source put back.
    ASSERT_EQ(ns->Ip({"link", "set", "vb", "name", "vgone"}), "");
    ASSERT_EQ(Notify(4, 1), 0);
    r = NextResult(**c, 90s);
    ASSERT_TRUE(r.ok()) << r.error().Text();
    EXPECT_EQ(r->Result, 3);
    EXPECT_EQ(V4("va"), (std::vector<std::string>{"10.210.0.1/24"}));

    // The time-code test resets its three links.
    ASSERT_EQ(Notify(8, 1), 0);
    auto e = ParseEnvelope(Get(Url("result?operationType=8")));
    EXPECT_EQ(e.data()["timecodeInterfaceLinkList"].AsArray().size(), 3u);
    (*c)->Close();
  }));
}

}  // namespace
}  // namespace corvane_run

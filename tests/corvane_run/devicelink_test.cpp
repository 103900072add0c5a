// A managed device's link through the running corvane (shipped zel.toml), in
// a network namespace of its own: a project report of the device (0xC0104)
// has reached the registry before the next frame of the link is relayed, and
// a device whose open link stops pinging is taken offline, and back once it
// pings and answers again.
#include "harness.h"
#include "sim/device/device.h"

namespace corvane_run {
namespace {

// The project of the listed device `sn` ("<none>", "<not listed>").
std::string ListedProject(uint16_t port, const std::string& sn) {
  Envelope e = ParseEnvelope(Get("http://127.0.0.1:" + std::to_string(port) + kBase + "/device-list"));
  if (!e.data().IsArray()) return "<no list>";
  for (const auto& d : e.data().AsArray()) {
    if (d["SN"].AsString() != sn) continue;
    const auto* id = d["projectInfo"].Find("identify");
    return id && id->IsString() && !id->AsString().empty() ? id->AsString() : "<none>";
  }
  return "<not listed>";
}

using DeviceLink = OwnRun;

TEST_F(DeviceLink, ProjectReportBeforeTheNextFrameAndAStoppedPingEndsTheDevice) {
  if (!EnterPrivateNetwork()) GTEST_SKIP() << "needs the right to make a network namespace";
  // The search's broadcast reaches the simulated device over loopback.
  ASSERT_EQ(std::system("ip route replace default dev lo >/dev/null 2>&1"), 0);

  auto dev = sim::device::Device::Start(
      {.ip = "127.0.0.9", .sn = "SN-L9", .modelId = 4097, .answerSearch = false, .token = "tok-l9"});
  ASSERT_TRUE(dev.ok()) << dev.error().Text();
  sim::device::Device& d = **dev;
  Staged& r = r_;
  StartAll(r, "devicelink");
  ASSERT_TRUE(r.started) << r.failure << "\n" << r.Logs();

  auto c = zeltest::WsClient::Dial(r.httpPort, std::string(kBase) + "/ws?client-type=0");
  ASSERT_TRUE(c.ok()) << c.error().Text();
  Frames t{std::move(*c), {}};
  d.SetAnswerSearch(true);
  ASSERT_TRUE(zeltest::Eventually([&] { return ListedProject(r.httpPort, "SN-L9") == "<none>"; }, 3s))
      << ListedProject(r.httpPort, "SN-L9") << "\n" << r.Logs();
  ASSERT_TRUE(d.WaitLinks(1, 3s));

  // Each project report, followed at once by another frame: when the frame
  // reaches the client, the registry holds the reported project.
  for (int i = 1; i <= 5; ++i) {
    SCOPED_TRACE(i);
    const std::string id = "project-" + std::to_string(i);
    d.SendFrame(0xC0104, R"({"identify":")" + id + R"(","name":"show","updateTime":)" + std::to_string(i) + "}");
    d.SendFrame(0x101200, "{\"n\":" + std::to_string(i) + "}");
    std::string projectAtFrame = "<no frame>";
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (projectAtFrame == "<no frame>" && std::chrono::steady_clock::now() < until) {
      auto m = t.c->Read(1s);
      if (!m.ok()) continue;
      auto f = uniform::Decode(Bytes(m->begin(), m->end()));
      if (f.ok() && f->Tag == 0x101200) projectAtFrame = ListedProject(r.httpPort, "SN-L9");
    }
    EXPECT_EQ(projectAtFrame, id);
  }

  // The device stops pinging on its open link (and answers no search):
  // offline within 5 s, its link closed by corvane, an offline push.
  d.SetAnswerSearch(false);
  d.SetPinging(false);
  const auto stopped = std::chrono::steady_clock::now();
  EXPECT_TRUE(zeltest::Eventually([&] { return ListedProject(r.httpPort, "SN-L9") == "<not listed>"; }, 5s));
  EXPECT_LT(std::chrono::steady_clock::now() - stopped, 5s);
  EXPECT_TRUE(d.WaitLinks(0, 2s)) << d.Links();
  EXPECT_TRUE(zeltest::Eventually([&] {
    auto pushes = t.Of(0x101101, "SN-L9");
    return !pushes.empty() && pushes.back().Data.AsString().find("\"online\":0") != std::string::npos;
  }));

  // Pinging and answering again: back, on a new link.
  d.SetPinging(true);
  d.SetAnswerSearch(true);
  EXPECT_TRUE(zeltest::Eventually([&] { return ListedProject(r.httpPort, "SN-L9") == "<none>"; }, 5s));
  EXPECT_TRUE(d.WaitLinks(1, 3s));
  d.Stop();
}

}  // namespace
}  // namespace corvane_run

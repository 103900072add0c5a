// A managed device's link through the running corvane (shipped zel.toml), in
// a network namespace of its own: a project report of the device (0xC0104)
// has reached the registry before the next frame of the link is relayed, and
// a device whose open link stops pinging is taken offline, and back once it
// pings and answers again; a firmware file of 1 GiB goes to a device with
// corvane's memory flat.
#include <fcntl.h>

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
  // Online: the project service asks the device for its project once.
  d.SetProject(R"({"identify":"project-0","name":"show","updateTime":1})");
  d.SetAnswerSearch(true);
  ASSERT_TRUE(zeltest::Eventually([&] { return ListedProject(r.httpPort, "SN-L9") == "project-0"; }, 3s))
      << ListedProject(r.httpPort, "SN-L9") << "\n" << r.Logs();
  ASSERT_TRUE(d.WaitLinks(1, 3s));

  // Each project report, followed at once by another frame: when the frame
  // reaches the client, the registry holds the reported project.
  for (int i = 1; i <= 5; ++i) {
    SCOPED_TRACE(i);
    const std::string id = "project-" + std::to_string(i);
    const std::string report = R"({"identify":")" + id + R"(","name":"show","updateTime":)" + std::to_string(i) + "}";
    d.SetProject(report);
    d.SendFrame(0xC0104, report);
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
  EXPECT_TRUE(zeltest::Eventually([&] { return ListedProject(r.httpPort, "SN-L9") == "project-5"; }, 5s));
  EXPECT_TRUE(d.WaitLinks(1, 3s));
  d.Stop();
}

// VmRSS of a process in KiB (0 when unreadable).
int64_t RssKiB(pid_t pid) {
  const std::string v = ProcStatus(pid, "VmRSS");
  return v.empty() ? 0 : std::stoll(v);
}

TEST_F(DeviceLink, GibibyteFirmwareUploadKeepsCorvaneMemoryFlat) {
  if (!EnterPrivateNetwork()) GTEST_SKIP() << "needs the right to make a network namespace";
  ASSERT_EQ(std::system("ip route replace default dev lo >/dev/null 2>&1"), 0);
  // The device counts the upload instead of keeping it.
  auto dev = sim::device::Device::Start({.ip = "127.0.0.13",
                                         .sn = "SN-L13",
                                         .modelId = 4097,
                                         .answerSearch = false,
                                         .token = "tok-l13",
                                         .countUploads = true});
  ASSERT_TRUE(dev.ok()) << dev.error().Text();
  sim::device::Device& d = **dev;
  StartAll(r_, "devicelink_upload");
  ASSERT_TRUE(r_.started) << r_.failure << "\n" << r_.Logs();
  d.SetAnswerSearch(true);
  ASSERT_TRUE(d.WaitFor([](const sim::device::Request& q) { return q.path == "/tessil/v1/system/auth/login"; }, 5s))
      << r_.Logs();
  ASSERT_TRUE(zeltest::Eventually([&] { return ListedProject(r_.httpPort, "SN-L13") == "<none>"; }, 3s));

  // 1 GiB of firmware, a sparse file (no disk space taken).
  const fs::path file = r_.dir / "firmware.bin";
  constexpr off_t kSize = off_t{1} << 30;
  {
    const int fd = ::open(file.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, kSize), 0);
    ::close(fd);
  }
  const int64_t before = RssKiB(r_.corvane);
  ASSERT_GT(before, 0);
  const HttpReply answer =
      Request("POST", Url("/device/upgrade"),
              R"({"file":")" + file.string() + R"(","deviceList":["SN-L13"],"config":"cfg-big"})");
  EXPECT_EQ(answer.body, R"({"code":0,"data":"ok","message":"ok"})");
  int64_t peak = before;
  auto uploaded = [&] {
    auto reqs = d.Requests();
    return std::any_of(reqs.begin(), reqs.end(), [](const auto& q) { return q.path == "/tessil/v1/node/upgrade/upload"; });
  };
  const auto until = std::chrono::steady_clock::now() + 240s;
  while (!uploaded() && std::chrono::steady_clock::now() < until) {
    peak = std::max(peak, RssKiB(r_.corvane));
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_TRUE(uploaded()) << r_.Logs();
  auto reqs = d.Requests();
  auto up = std::find_if(reqs.begin(), reqs.end(), [](const auto& q) { return q.path == "/tessil/v1/node/upgrade/upload"; });
  // The whole file in one exact-length body, the configuration first.
  EXPECT_GT(up->bodyBytes, static_cast<uint64_t>(kSize));
  EXPECT_EQ(up->headers["content-length"], std::to_string(up->bodyBytes));
  EXPECT_NE(up->body.find("name=\"config\"\r\n\r\ncfg-big\r\n"), std::string::npos);
  // Flat: the upload moved 1 GiB through corvane, its memory grew by no
  // more than a small bound.
  std::cout << "[devicelink] corvane VmRSS " << before << " KiB before, peak " << peak << " KiB during the 1 GiB upload"
            << std::endl;
  EXPECT_LT(peak - before, 64 * 1024) << "KiB";
  fs::remove(file);
  d.Stop();
}

}  // namespace
}  // namespace corvane_run

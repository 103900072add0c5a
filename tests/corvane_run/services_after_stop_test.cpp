// The services after a system stop that leaves the program running (power
// option 3): a run of its own, in a network namespace of its own (loopback,
// with the default route on it for the device search, and a veth pair to
// the simulated media servers), with a main screen for the KVM forwarding.
// Before the stop each service is seen working; after it the KVM agent's
// mouse still reaches the MCU, a media server that falls silent still goes
// offline and one that starts answering comes online, a device that starts
// answering the search is listed, and a camera movement still reaches the
// camera. The stop closes the WebSocket connections, so the agent connects
// again after it.
#include "corvane/common/protocol/model/device.h"
#include "harness.h"
#include "kvm_agent.h"
#include "medianet.h"
#include "sim/camera/camera.h"
#include "sim/device/device.h"

namespace corvane_run {
namespace {

constexpr const char* kCameraSecret = "cam-pw";

// The listed devices' addresses, in the list's order.
std::vector<std::string> DeviceIPs(const std::string& base) {
  std::vector<std::string> ips;
  const Envelope e = ParseEnvelope(Get(base + "/device-list"));
  if (!e.data().IsArray()) return {"<" + zel::json::Serialize(e.json) + ">"};
  for (const auto& d : e.data().AsArray()) ips.push_back(d["ip"].AsString());
  return ips;
}

TEST(ServicesAfterAStop, KvmMediaDevicesAndCamerasKeepWorking) {
  SearchNetwork search;
  if (!search.ok()) GTEST_SKIP() << "needs the right to make a network namespace with a default route";
  MediaNet net;
  if (!net.ok()) GTEST_SKIP() << "cannot make a network namespace with a veth pair here";

  // Two media servers: the first answers from the start, the second is
  // silent until after the stop.
  const fs::path simDir = fs::temp_directory_path() / ("corvane_afterstop_sims_" + std::to_string(::getpid()));
  fs::create_directories(simDir);
  std::vector<std::pair<uint16_t, uint16_t>> media;
  for (int i = 0; i < 2; ++i) {
    media.push_back(net.Start(simDir, 3));
    ASSERT_GT(media.back().first, 0) << Slurp(simDir / ("mediaserver" + std::to_string(i) + ".stderr.txt"));
  }
  const auto mediaControl = [&](size_t i, const std::string& cmd) {
    return SimControl(media[i].second, cmd, "10.214.0.2");
  };
  ASSERT_EQ(mediaControl(1, "silence on"), "ok\n");

  auto devA = sim::device::Device::Start({.ip = "127.0.0.41", .sn = "SN-A41"});
  auto devB = sim::device::Device::Start({.ip = "127.0.0.42", .sn = "SN-B42", .answerSearch = false});
  ASSERT_TRUE(devA.ok()) << devA.error().Text();
  ASSERT_TRUE(devB.ok()) << devB.error().Text();
  auto cam = sim::camera::Camera::Start({.ip = "127.0.0.51", .account = "admin", .password = kCameraSecret});
  ASSERT_TRUE(cam.ok()) << cam.error().Text();

  Staged r;
  r.prepare = WriteKvmMainScreen;
  const std::string ports = std::to_string(media[0].first) + "," + std::to_string(media[1].first);
  r.editZel = [&](std::string zel) { return WithProbePorts(std::move(zel), ports); };
  StartAll(r, "afterstop");
  bool ok = false;
  struct End {
    Staged& r;
    bool& ok;
    fs::path sims;
    ~End() {
      StopAll(r, !ok);
      if (ok) fs::remove_all(sims);
    }
  } end{r, ok, simDir};
  ASSERT_TRUE(r.started) << r.failure << "\n" << r.Logs();
  ASSERT_TRUE(r.systemService) << "servicehandler.trellum.system is not configured";
  const std::string base = "http://127.0.0.1:" + std::to_string(r.httpPort) + kBase;
  const auto call = [&](const std::string& method, const std::string& path, const std::string& body = "") {
    return ParseEnvelope(Request(method, base + path, body));
  };

  // KVM forwarding on: the MVR window shows input 0, the preset's source.
  (void)call("PUT", "/trellum/system/mvr-window-enable", R"({"enable":1})");
  ASSERT_EQ(call("GET", "/trellum/system/mvr-active-state").data()["MVRState"].AsInt(), 0);
  const Envelope preset = call("POST", "/media/kvm-preset", kKvmPresetBody);
  ASSERT_EQ(preset.code, 0) << preset.message;
  const Envelope active = call("PUT", "/media/kvm-preset-active",
                               R"({"id":)" + std::to_string(preset.data()["id"].AsInt()) + R"(,"active":1})");
  ASSERT_EQ(active.code, 0) << active.message;
  const auto mice = [&] {
    std::vector<std::string> out;
    for (const auto& w : McuInput(r.simControlPort)) {
      if (w[0] == 'm') out.push_back(w);
    }
    return out;
  };
  const std::string atCentre = "m0,26213,15533,0";  // (1440, 540) on the active screen
  {
    auto c = zeltest::WsClient::Dial(r.httpPort, std::string(kBase) + "/ws");
    ASSERT_TRUE(c.ok()) << c.error().Text();
    KvmAgent agent(std::move(*c));
    agent.Mouse(1440, 540);
    ASSERT_TRUE(zeltest::Eventually([&] { return mice() == std::vector<std::string>{atCentre}; }))
        << SimControl(r.simControlPort, "kvm");
  }

  // The first media server online, the silent one not listed.
  ASSERT_TRUE(zeltest::Eventually(
      [&] {
        auto s = ServersByPort(base);
        return s.size() == 1 && s.count(media[0].first) && s[media[0].first]["state"].AsInt() == 1;
      },
      20s))
      << r.Logs();

  // The answering device listed.
  ASSERT_TRUE(zeltest::Eventually([&] { return DeviceIPs(base) == std::vector<std::string>{"127.0.0.41"}; }, 5s))
      << testing::PrintToString(DeviceIPs(base));

  // The camera stored, a movement reaches it.
  const Envelope added = call("POST", "/ptz/signal-add",
                              "{\"name\":\"cam\",\"ip\":\"127.0.0.51\",\"port\":" + std::to_string((*cam)->Port()) +
                                  ",\"account\":\"admin\",\"password\":\"" + kCameraSecret + "\",\"speed\":5}");
  ASSERT_EQ(added.code, 0) << zel::json::Serialize(added.json);
  const std::string move =
      "{\"signalId\":" + std::to_string(added.data()["signalId"].AsInt()) + ",\"speed\":7,\"command\":1}";
  ASSERT_EQ(call("PUT", "/ptz/control", move).code, 0);
  ASSERT_EQ((*cam)->Requests("ContinuousMove").size(), 1u);

  // Power option 3: every object gets the system stop, the program runs on.
  const Envelope power = call("PUT", "/trellum/system/power", R"({"option":3})");
  ASSERT_EQ(power.code, 0) << zel::json::Serialize(power.json);
  ASSERT_TRUE(WaitFor({r.dir / "log/corvane.log"}, "system step :SystemStop", 5s, r.corvane));
  const auto silent = std::chrono::steady_clock::now();
  ASSERT_EQ(mediaControl(0, "silence on"), "ok\n");
  ASSERT_EQ(mediaControl(1, "silence off"), "ok\n");

  // The agent's mouse reaches the MCU.
  {
    auto c = zeltest::WsClient::Dial(r.httpPort, std::string(kBase) + "/ws");
    ASSERT_TRUE(c.ok()) << c.error().Text();
    KvmAgent agent(std::move(*c));
    agent.Mouse(1920, 1080);
    EXPECT_TRUE(zeltest::Eventually([&] {
      return mice() == std::vector<std::string>{atCentre, "m0,32767,31067,0"};
    })) << SimControl(r.simControlPort, "kvm");
  }

  // A device that starts answering is listed; the linked one stays.
  (*devB)->SetAnswerSearch(true);
  EXPECT_TRUE(zeltest::Eventually(
      [&] { return DeviceIPs(base) == std::vector<std::string>{"127.0.0.41", "127.0.0.42"}; }, 5s))
      << testing::PrintToString(DeviceIPs(base));

  // A movement reaches the camera.
  (*cam)->ClearRequests();
  const Envelope moved = call("PUT", "/ptz/control", move);
  EXPECT_EQ(moved.code, 0) << zel::json::Serialize(moved.json);
  EXPECT_EQ((*cam)->Requests("ContinuousMove").size(), 1u);

  // The media server that started answering comes online with its next
  // probe; the one that fell silent goes offline 20 to 22 s after its last
  // answer.
  EXPECT_TRUE(zeltest::Eventually(
      [&] {
        auto s = ServersByPort(base);
        return s.count(media[1].first) && s[media[1].first]["state"].AsInt() == 1;
      },
      15s))
      << zel::json::Serialize(ParseEnvelope(Get(base + "/media/list-detail")).json);
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(35s - (std::chrono::steady_clock::now() - silent));
  EXPECT_TRUE(
      zeltest::Eventually([&] { return ServersByPort(base)[media[0].first]["state"].AsInt() == 0; }, left))
      << zel::json::Serialize(ParseEnvelope(Get(base + "/media/list-detail")).json);

  ok = !HasFailure();
  (*devA)->Stop();
  (*devB)->Stop();
  (*cam)->Stop();
}

}  // namespace
}  // namespace corvane_run

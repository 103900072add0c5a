// The KVM service and routes of the running program: presets through the
// routes on the shared run, and forwarding end to end on a run of its own
// with a main screen of 1920x1080 whose MVR picture starts at x 960: a
// WebSocket client without client type plays the KVM agent, the console
// simulator records what reaches the MCU's keyboard and mouse emulation.
#include <set>

#include "harness.h"
#include "kvm_agent.h"

namespace corvane_run {
namespace {

Envelope Call(const std::string& base, const std::string& method, const std::string& path,
              const std::string& body = "") {
  return ParseEnvelope(Request(method, base + "/media/" + path, body));
}

std::vector<int64_t> PresetIDs(const std::string& base) {
  std::vector<int64_t> ids;
  const Envelope list = Call(base, "GET", "kvm-preset");
  for (const auto& p : list.data().AsArray()) ids.push_back(p["id"].AsInt());
  return ids;
}

void DeleteAll(const std::string& base) {
  std::string list;
  for (int64_t id : PresetIDs(base)) list += (list.empty() ? "" : ",") + std::to_string(id);
  if (!list.empty()) (void)Call(base, "DELETE", "kvm-preset", "[" + list + "]");
}

TEST_F(CorvaneRun, KvmPresetsThroughTheRoutes) {
  const std::string base = Http("");
  DeleteAll(base);
  std::vector<int64_t> ids;
  for (int i = 0; i < 4; ++i) {
    auto e = Call(base, "POST", "kvm-preset", kKvmPresetBody);
    ASSERT_EQ(e.code, 0) << e.message;
    EXPECT_EQ(e.data()["poolIndex"].AsInt(), i + 1);
    EXPECT_EQ(e.data()["name"].AsString(), "Desk-" + std::to_string(i + 1));
    EXPECT_EQ(e.data()["active"].AsInt(), 2);
    ids.push_back(e.data()["id"].AsInt());
  }
  // Slots 1, 2 and 4 in use: the next one is 3.
  ASSERT_EQ(Call(base, "DELETE", "kvm-preset", "[" + std::to_string(ids[2]) + "]").code, 0);
  auto e = Call(base, "POST", "kvm-preset", kKvmPresetBody);
  EXPECT_EQ(e.data()["poolIndex"].AsInt(), 3);
  EXPECT_EQ(e.data()["name"].AsString(), "Desk-3");
  // Up to the configured maximum (16), then refused.
  for (size_t n = PresetIDs(base).size(); n < 16; ++n) {
    ASSERT_EQ(Call(base, "POST", "kvm-preset", kKvmPresetBody).code, 0);
  }
  e = Call(base, "POST", "kvm-preset", kKvmPresetBody);
  EXPECT_EQ(e.code, 500);
  EXPECT_EQ(e.message, "KVM preset count is max");
  EXPECT_EQ(PresetIDs(base).size(), 16u);

  // Unknown ids and bad bodies: refused, nothing stored.
  e = Call(base, "PUT", "kvm-preset", R"({"id":999,"active":1,"name":"x"})");
  EXPECT_EQ(e.code, 500);
  EXPECT_EQ(e.message, "KVM preset 999 does not exist");
  e = Call(base, "PUT", "kvm-preset-active", R"({"id":999,"active":1})");
  EXPECT_EQ(e.message, "KVM preset 999 does not exist");
  for (const auto& [method, path, body] :
       std::vector<std::tuple<std::string, std::string, std::string>>{
           {"POST", "kvm-preset", R"({"name":1})"},
           {"DELETE", "kvm-preset", R"({"id":1})"},
           {"PUT", "kvm-preset-active", "{"}}) {
    e = Call(base, method, path, body);
    EXPECT_EQ(e.code, 4) << path;
  }
  EXPECT_EQ(PresetIDs(base).size(), 16u);
  // Activating one makes it the only active preset (forwarding needs a main
  // screen, which the shipped screen file may lack: then the answer says so).
  for (int64_t id : {ids[0], ids[1]}) {
    e = Call(base, "PUT", "kvm-preset-active", R"({"id":)" + std::to_string(id) + R"(,"active":1})");
    EXPECT_TRUE(e.code == 0 || e.message.rfind("set KVM mouse param err,", 0) == 0) << e.message;
  }
  std::set<int64_t> active;
  const Envelope list = Call(base, "GET", "kvm-preset");
  for (const auto& p : list.data().AsArray()) {
    if (p["active"].AsInt() == 1) active.insert(p["id"].AsInt());
  }
  EXPECT_EQ(active, std::set<int64_t>{ids[1]});

  // The media mode switch follows the FPGA's source states.
  ASSERT_EQ(SimControl(g_run->simControlPort, "source 0 0 0"), "ok\n");
  e = Call(base, "PUT", "media-onOff");
  EXPECT_EQ(e.code, 116);
  EXPECT_EQ(zel::json::Serialize(e.data()), "{}");
  ASSERT_EQ(SimControl(g_run->simControlPort, "source 1 0 0"), "ok\n");
  e = Call(base, "PUT", "media-onOff");
  EXPECT_EQ(e.code, 0) << e.message;
  ASSERT_EQ(SimControl(g_run->simControlPort, "source 0 0 0"), "ok\n");
  DeleteAll(base);
  EXPECT_TRUE(PresetIDs(base).empty());
}

bool Until(const std::function<bool()>& pred, std::chrono::milliseconds timeout = 5s) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return pred();
}

TEST_F(CorvaneRun, KvmForwardingEndToEnd) {
  Staged r;
  r.prepare = WriteKvmMainScreen;
  StartAll(r, "kvm");
  bool keep = true;
  struct Stop {
    Staged& r;
    bool& keep;
    ~Stop() { StopAll(r, keep); }
  } stop{r, keep};
  ASSERT_TRUE(r.started) << r.failure << "\n" << r.Logs();
  const std::string base = "http://127.0.0.1:" + std::to_string(r.httpPort) + kBase;

  // The MVR window on: the MVR service shows the lowest input with a signal
  // (the simulated inputs all have one, so input 0), the preset's source.
  (void)Request("PUT", base + "/trellum/system/mvr-window-enable", R"({"enable":1})");
  const Envelope shown = ParseEnvelope(Get(base + "/trellum/system/mvr-active-state"));
  ASSERT_EQ(shown.code, 0) << shown.message;
  ASSERT_EQ(shown.data()["MVRState"].AsInt(), 0);
  const std::string body = kKvmPresetBody;

  auto added = Call(base, "POST", "kvm-preset", body);
  ASSERT_EQ(added.code, 0) << added.message;
  auto on = Call(base, "PUT", "kvm-preset-active",
                 R"({"id":)" + std::to_string(added.data()["id"].AsInt()) + R"(,"active":1})");
  ASSERT_EQ(on.code, 0) << on.message;

  auto client = zeltest::WsClient::Dial(r.httpPort, std::string(kBase) + "/ws");
  ASSERT_TRUE(client.ok()) << client.error().Text();
  KvmAgent agent(std::move(*client));
  // The simulator lists mouse ("m...") and keyboard ("k...") requests apart.
  const auto of = [&](char kind) {
    std::vector<std::string> out;
    for (const auto& w : McuInput(r.simControlPort)) {
      if (w[0] == kind) out.push_back(w);
    }
    return out;
  };
  const auto mice = [&] { return of('m'); };
  const auto keys = [&] { return of('k'); };
  const auto lastOf = [](const std::vector<std::string>& v) { return v.empty() ? "" : v.back(); };

  agent.Mouse(1440, 540);
  ASSERT_TRUE(Until([&] { return lastOf(mice()) == "m0,26213,15533,0"; }))
      << SimControl(r.simControlPort, "kvm");
  agent.Mouse(1920, 1080);
  ASSERT_TRUE(Until([&] { return lastOf(mice()) == "m0,32767,31067,0"; }));
  agent.Mouse(4000, 3000);
  ASSERT_TRUE(Until([&] { return mice().size() == 3; }));
  EXPECT_EQ(lastOf(mice()), "m0,32767,31067,0");

  agent.Keys("[4,5,0,0,0,0]");
  ASSERT_TRUE(Until([&] { return lastOf(keys()) == "k0:4,5,0,0,0,0"; }));

  // Leaving the picture from (1920,1080) to (480,0): the line crosses x 960
  // at y 360; all keys released, then the left edge twice.
  agent.Mouse(480, 0);
  ASSERT_TRUE(Until([&] { return mice().size() == 5 && keys().size() == 2; }));
  std::this_thread::sleep_for(200ms);
  auto m = mice();
  ASSERT_EQ(m.size(), 5u);
  EXPECT_EQ(m[3], "m0,19660,10355,0");
  EXPECT_EQ(m[4], "m0,19660,10355,0");
  EXPECT_EQ(keys(), (std::vector<std::string>{"k0:4,5,0,0,0,0", "k0:0,0,0,0,0,0"}));
  // Keys outside the picture: released instead; moves there send nothing.
  agent.Mouse(100, 100);
  agent.Keys("[7,0,0,0,0,0]");
  ASSERT_TRUE(Until([&] { return keys().size() == 3; }));
  EXPECT_EQ(lastOf(keys()), "k0:0,0,0,0,0,0");
  EXPECT_EQ(mice().size(), 5u);

  // Bad reports: nothing reaches the MCU.
  agent.Send(kMouseTag, "not json");
  agent.Send(kKeyboardTag, R"({"keys":"x"})");
  agent.Mouse(70000, 1);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(mice().size(), 5u);
  EXPECT_EQ(keys().size(), 3u);

  // A slow MCU: moves coalesce, button changes arrive in order.
  ASSERT_EQ(SimControl(r.simControlPort, "delay mcu e1000000 80"), "ok\n");
  for (int x = 1000; x < 1200; x += 10) agent.Mouse(x, 540);
  agent.Mouse(1200, 540, 1);
  agent.Mouse(1200, 540, 0);
  ASSERT_TRUE(Until(
      [&] {
        auto all = mice();
        return all.size() >= 2 && all[all.size() - 2] == "m1,22936,15533,0" &&
               all.back() == "m0,22936,15533,0";
      },
      10s))
      << SimControl(r.simControlPort, "kvm");
  const size_t sent = mice().size() - 5;
  EXPECT_LT(sent, 22u) << "no move was coalesced";
  EXPECT_GE(sent, 3u);
  keep = HasFailure();
}

}  // namespace
}  // namespace corvane_run

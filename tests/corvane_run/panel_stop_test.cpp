// The panel after a system stop that leaves the program running (power
// option 3): the stop locks the T-bar with its light off, and then the
// selected device's state reports are still processed, T-bar readings still
// go out and the shipped T-bar lock key still acts. The stop closes the
// WebSocket connections, so the test connects again after it. A run of its
// own, since the stop reaches every object of the program.
#include "harness.h"

namespace corvane_run {
namespace {

constexpr uint32_t kDisplays = 0x101301;
constexpr uint32_t kTBar = 0x101304;

// Reads until a frame of `tag` whose data contains `part` has arrived.
bool Saw(Frames& f, uint32_t tag, const std::string& part, std::chrono::milliseconds timeout = 10s) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  for (size_t next = 0;;) {
    for (; next < f.got.size(); ++next) {
      const auto& got = f.got[next];
      if (got.Tag == tag && got.Data.IsString() && got.Data.AsString().find(part) != std::string::npos) return true;
    }
    if (std::chrono::steady_clock::now() >= until) return false;
    f.Drain(50ms);
  }
}

std::unique_ptr<zeltest::WsClient> Dial(const Staged& r, const std::string& query) {
  auto c = zeltest::WsClient::Dial(r.httpPort, std::string(kBase) + "/ws" + query);
  return c.ok() ? std::move(*c) : nullptr;
}

std::string Report(const std::string& screenName) {
  return R"({"sn":"E2E-STOP","mode":"en","screens":[{"id":7,"type":2,"key":8,"selected":0,"actived":0,"name":")" +
         screenName + R"(","icon":"","lockedPgm":1}]})";
}

TEST_F(CorvaneRun, ThePanelKeepsWorkingAfterAStopThatLeavesTheProgramRunning) {
  if (!g_run->systemService) GTEST_SKIP() << "servicehandler.trellum.system is not configured";
  Staged r;
  StartAll(r, "panelstop");
  ASSERT_TRUE(r.started) << r.failure << "\n" << r.Logs();
  bool ok = false;
  StopAtEnd cleanup{r, ok};
  const std::string base = "http://127.0.0.1:" + std::to_string(r.httpPort) + kBase + "/trellum/";
  auto sim = [&](const std::string& command) { return SimControl(r.simControlPort, command); };
  auto simState = [&](const std::string& part) {
    return zeltest::Eventually([&] { return sim("state").find(part) != std::string::npos; }, 5s);
  };
  const std::string answered = R"({"code":0,"data":null,"message":"ok"})";

  // The control client is closed: T-bar readings go to the WebSocket clients.
  {
    auto agent = Dial(r, "");
    ASSERT_NE(agent, nullptr);
    model::DataChangeWarp closed;
    closed.Tag = 0x10131D;
    closed.Data = *zel::json::Parse(R"({"serviceId":1,"action":false})");
    auto frame = uniform::Encode(closed);
    ASSERT_TRUE(frame.ok());
    ASSERT_FALSE(agent->Send(std::string(frame->begin(), frame->end())));
    ASSERT_TRUE(WaitFor({r.dir / "log/corvane.log"}, "receive service is {ServiceID:1 Action:false}", 5s, r.corvane));
  }
  {
    Frames before{Dial(r, "?client-type=2")};
    ASSERT_NE(before.c, nullptr);
    ASSERT_EQ(Request("PUT", base + "data-change", Report("Main")).body, answered);
    ASSERT_TRUE(Saw(before, kDisplays, R"("text":"Main")")) << r.Logs();
  }

  const HttpReply power = Request("PUT", base + "system/power", R"({"option":3})");
  ASSERT_EQ(power.error, "");
  ASSERT_EQ(ParseEnvelope(power).code, 0) << power.body;
  ASSERT_TRUE(WaitFor({r.dir / "log/corvane.log"}, "close t-bar light and close all screen success", 5s, r.corvane))
      << Slurp(r.dir / "log/corvane.log");
  EXPECT_TRUE(simState("tbar lock 0:3")) << sim("state");
  // The shipped panel has the T-bar lock key the stop redraws.
  EXPECT_EQ(Slurp(r.dir / "log/corvane.log").find("not found keys , action: 5009"), std::string::npos);

  Frames after{Dial(r, "?client-type=2")};
  ASSERT_NE(after.c, nullptr);
  // A renamed screen: the report is processed and the key follows it.
  ASSERT_EQ(Request("PUT", base + "data-change", Report("Renamed")).body, answered);
  EXPECT_TRUE(Saw(after, kDisplays, R"("text":"Renamed")")) << r.Logs();
  // T-bar readings go out.
  ASSERT_EQ(sim("bar 0 400"), "ok\n");
  ASSERT_EQ(sim("bar 0 2100"), "ok\n");
  EXPECT_TRUE(Saw(after, kTBar, R"({"direction":1,"percent":50})")) << r.Logs();
  // The T-bar lock key locks the T-bar with its light on, and unlocks it.
  for (const char* lock : {"tbar lock 0:0", "tbar lock 0:1"}) {
    ASSERT_EQ(sim("key 118"), "ok\n");
    ASSERT_EQ(sim("key"), "ok\n");
    EXPECT_TRUE(simState(lock)) << sim("state");
  }
  ok = !HasFailure();
}

}  // namespace
}  // namespace corvane_run

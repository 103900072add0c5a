// Paths through the running corvane that cross several services: the light
// restore at start hands the MIDI lights to the control panel's MIDI part
// (event 1009), and the aging tests' time-code link test runs through the
// smart-screen time code, fed by the simulated time-code MCU.
#include <map>

#include "harness.h"

namespace corvane_run {
namespace {

// The simulator's lights of one MCU: index -> "brightness r,g,b".
std::map<std::string, std::string> McuLights(uint16_t control, const std::string& mcu) {
  std::map<std::string, std::string> out;
  std::istringstream in(SimControl(control, "lights"));
  for (std::string at, brightness, color; in >> at >> brightness >> color;) {
    if (at.rfind(mcu + ":", 0) == 0) out[at.substr(mcu.size() + 1)] = brightness + " " + color;
  }
  return out;
}

// Runs of their own; corvane may be started again on the same database and
// the same (still lit) console.
class RestartRun : public OwnRun {
 protected:
  void RestartCorvane() {
    ASSERT_EQ(::kill(r_.corvane, SIGTERM), 0);
    ASSERT_EQ(WaitExit(r_.corvane, 30s), 0) << r_.Logs();
    fs::rename(r_.dir / "log", r_.dir / "log.first");
    fs::remove(r_.dir / "corvane.stdout.txt");
    r_.corvane = Spawn(r_.dir, (r_.dir / "corvane").string(),
                       {"-port=" + std::to_string(r_.httpPort), "-httpsPort=" + std::to_string(r_.httpsPort)},
                       "corvane", true, (r_.dir / "bin").string());
    ASSERT_TRUE(WaitFor({r_.dir / "corvane.stdout.txt", r_.dir / "log/corvane.log"}, kStartLine, 60s, r_.corvane))
        << r_.Logs();
  }
};

TEST_F(RestartRun, LightRestoreHandsTheMidiLightsToTheControlPanel) {
  StartAll(r_, "fu_lights");
  ASSERT_TRUE(r_.started) << r_.failure << "\n" << r_.Logs();
  // The knob light of the MIDI MCU lit, with a main-MCU light beside it.
  const std::string url = Url("/trellum/peripheral/light");
  ASSERT_EQ(ParseEnvelope(Request("PUT", url,
                                  R"([{"lightType":1,"index":1,"onOff":1,"brightness":100,"color":{"R":7,"G":8,"B":9}},)"
                                  R"({"lightType":4,"index":1,"onOff":1,"brightness":3,"color":{"R":4,"G":5,"B":6}}])"))
                .code,
            0);
  ASSERT_EQ(McuLights(r_.simControlPort, "1")["0"], "3 4,5,6");

  RestartCorvane();
  // The main MCU gets the stored lights back; the MIDI lights follow the MIDI
  // bindings, of which a fresh start has none: every MIDI light goes off.
  EXPECT_EQ(McuLights(r_.simControlPort, "0")["2"], "200 7,8,9");
  EXPECT_TRUE(zeltest::Eventually(
      [&] {
        auto midi = McuLights(r_.simControlPort, "1");
        return !midi.empty() && std::all_of(midi.begin(), midi.end(), [](const auto& l) { return l.second == "0 0,0,0"; });
      },
      5s))
      << SimControl(r_.simControlPort, "lights");
  // It is the restore's event that reaches the MIDI part (the lid opened at
  // the keyboard service's run switches them off as well): the event's
  // handler, which reports the missing bindings of a fresh start, runs after
  // the restore.
  const std::string log = Slurp(r_.dir / "log/corvane.log");
  const auto restore = log.find("recovery light by db");
  ASSERT_NE(restore, std::string::npos) << log;
  EXPECT_NE(log.find("handleRecoveryMidiLight err is", restore), std::string::npos) << log.substr(restore);
}

// The aging tests' time-code link test (operation 8) over REST: the
// smart-screen time code switches the time-code MCU into its test mode and
// turns each time report of an input into one link state (1 signal, 0 none),
// stored link by link over the three configured links and pushed.
TEST_F(RestartRun, TimeCodeLinkTestRunsThroughTheSmartScreenTimeCode) {
  r_.prepare = [](const fs::path& dir) {
    std::string xml = Slurp(dir / "config/agingtest.xml");
    const std::string one = R"(<DataLinks><DataLink Src="1" Dst="2"/></DataLinks>)";
    const auto at = xml.find(one);
    ASSERT_NE(at, std::string::npos) << "the shipped agingtest.xml changed its time-code links";
    xml.replace(at, one.size(),
                R"(<DataLinks><DataLink Src="1" Dst="2"/><DataLink Src="2" Dst="3"/><DataLink Src="3" Dst="1"/></DataLinks>)");
    Write(dir / "config/agingtest.xml", xml);
  };
  StartAll(r_, "fu_timecode");
  ASSERT_TRUE(r_.started) << r_.failure << "\n" << r_.Logs();
  const uint16_t sim = r_.simControlPort;
  auto notify = [&](int action) {
    return ParseEnvelope(Request("PUT", Url("/trellum/agingtest/notify"),
                                 zel::Format(R"({"operationType":8,"action":%d,"param":""})", action)))
        .code;
  };
  auto states = [](const zel::json::Value& result) {
    std::string out;
    if (!result["timecodeInterfaceLinkList"].IsArray()) return std::string("<no list>");
    for (const auto& l : result["timecodeInterfaceLinkList"].AsArray()) {
      out += zel::Format("%d>%d:%d ", l["srcId"].AsInt(), l["dstId"].AsInt(), l["linkState"].AsInt());
    }
    return out;
  };
  auto current = [&] { return states(ParseEnvelope(Get(Url("/trellum/agingtest/result?operationType=8"))).data()); };
  auto ws = zeltest::WsClient::Dial(r_.httpPort, std::string(kBase) + "/ws", {});
  ASSERT_TRUE(ws.ok()) << ws.error().Text();
  const std::string normal = SimControl(sim, "tcparam");

  ASSERT_EQ(notify(1), 0);
  // The test mode: the loop-back input, output on every port.
  EXPECT_TRUE(zeltest::Eventually([&] { return SimControl(sim, "tcparam").find("input 4 output 7") != std::string::npos; }, 5s))
      << SimControl(sim, "tcparam");
  EXPECT_EQ(current(), "1>2:0 2>3:0 3>1:0 ");

  // Signal, none, signal: one link each, every state pushed as it comes.
  // The pushed states up to the one wanted (a start may push its own first).
  auto push = [&](const std::string& want) {
    std::string got = "<no push>";
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (got != want && std::chrono::steady_clock::now() < until) {
      auto v = zel::json::Parse(NextPushOf(**ws, 0x101337, 5s));
      if (v.ok()) got = states(*v);
    }
    return got;
  };
  ASSERT_EQ(SimControl(sim, "tcreport 0 0 0 0 1 0"), "ok\n");
  EXPECT_EQ(push("1>2:1 2>3:0 3>1:0 "), "1>2:1 2>3:0 3>1:0 ");
  ASSERT_EQ(SimControl(sim, "tcreport 1 255 0 0 1 0"), "ok\n");
  EXPECT_EQ(push("1>2:1 2>3:0 3>1:0 "), "1>2:1 2>3:0 3>1:0 ");
  ASSERT_EQ(SimControl(sim, "tcreport 0 0 0 0 2 0"), "ok\n");
  EXPECT_EQ(push("1>2:1 2>3:0 3>1:1 "), "1>2:1 2>3:0 3>1:1 ");
  // The fourth result starts over at the first link.
  ASSERT_EQ(SimControl(sim, "tcreport 0 255 0 0 3 0"), "ok\n");
  EXPECT_EQ(push("1>2:0 2>3:0 3>1:1 "), "1>2:0 2>3:0 3>1:1 ");
  EXPECT_EQ(current(), "1>2:0 2>3:0 3>1:1 ");

  // Action 2: every state back to 0, the time code back to its own settings,
  // and later reports are no link results.
  ASSERT_EQ(notify(2), 0);
  EXPECT_EQ(current(), "1>2:0 2>3:0 3>1:0 ");
  EXPECT_TRUE(zeltest::Eventually([&] { return SimControl(sim, "tcparam") == normal; }, 5s))
      << SimControl(sim, "tcparam") << " against " << normal;
  ASSERT_EQ(SimControl(sim, "tcreport 0 0 0 0 4 0"), "ok\n");
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(current(), "1>2:0 2>3:0 3>1:0 ");
  (*ws)->Close();
}

}  // namespace
}  // namespace corvane_run

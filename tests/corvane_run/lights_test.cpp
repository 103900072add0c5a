// The panel lights through the running corvane: the light routes reach the
// light service, which sets the simulated console's lights by the shipped
// light configuration, keeps them in the user database and restores them
// when corvane starts again.
#include <map>

#include "harness.h"

namespace corvane_run {
namespace {

// The simulator's lights: "mcu:index" -> "brightness r,g,b".
std::map<std::string, std::string> SimLights(uint16_t control) {
  std::map<std::string, std::string> out;
  std::istringstream in(SimControl(control, "lights"));
  for (std::string at, brightness, color; in >> at >> brightness >> color;) {
    out[at] = brightness + " " + color;
  }
  return out;
}

std::string Url(const Staged& r, const std::string& path) {
  return "http://127.0.0.1:" + std::to_string(r.httpPort) + kBase + path;
}

// Two goose-neck lamps (the second ignored: the group takes the first's
// values), the ambient light at 200 with its coefficient 2.55, the MIDI knob
// light and a light the configuration does not know.
constexpr char kLights[] =
    R"([{"lightType":0,"index":2,"onOff":1,"brightness":80,"color":{"R":10,"G":20,"B":30}},)"
    R"({"lightType":0,"index":1,"onOff":1,"brightness":5,"color":{"R":1,"G":1,"B":1}},)"
    R"({"lightType":1,"index":1,"onOff":1,"brightness":200,"color":{"R":7,"G":8,"B":9}},)"
    R"({"lightType":4,"index":1,"onOff":1,"brightness":3,"color":{"R":4,"G":5,"B":6}},)"
    R"({"lightType":2,"index":9,"onOff":1,"brightness":50,"color":{"R":0,"G":0,"B":0}}])";

void ExpectSetLights(const std::map<std::string, std::string>& lights) {
  // Main MCU: both lamps with the first goose-neck light's values; the
  // ambient light 200 x 2, held to 255; the MIDI MCU: the knob light at its
  // coefficient 1, with its colour.
  const std::pair<const char*, const char*> want[] = {
      {"0:0", "80 10,20,30"}, {"0:1", "80 10,20,30"}, {"0:2", "255 7,8,9"}, {"1:0", "3 4,5,6"}};
  for (const auto& [at, value] : want) {
    SCOPED_TRACE(at);
    auto it = lights.find(at);
    ASSERT_NE(it, lights.end());
    EXPECT_EQ(it->second, value);
  }
}

TEST_F(CorvaneRun, LightsAreSetStoredAndReadBack) {
  const std::string url = Http("/trellum/peripheral/light");
  const HttpReply setReply = Request("PUT", url, kLights);
  ASSERT_EQ(ParseEnvelope(setReply).code, 0) << setReply.body;
  ExpectSetLights(SimLights(g_run->simControlPort));

  // Every row as stored, with its configured position; the group values are
  // in both goose-neck rows, the unknown light changed no row.
  const HttpReply gotReply = Get(url);
  Envelope got = ParseEnvelope(gotReply);
  ASSERT_EQ(got.code, 0) << gotReply.body;
  std::map<std::pair<int64_t, int64_t>, std::string> rows;
  for (const auto& l : got.data().AsArray()) {
    rows[{l["lightType"].AsInt(), l["index"].AsInt()}] =
        zel::Format("%d %d %d %d", l["onOff"].AsInt(), l["brightness"].AsInt(),
                    l["position"].AsInt(), l["color"]["R"].AsInt());
  }
  EXPECT_EQ(rows.size(), 11u) << gotReply.body;  // one row per configured light
  EXPECT_EQ((rows[{0, 1}]), "1 80 1 10");
  EXPECT_EQ((rows[{0, 2}]), "1 80 2 10");
  EXPECT_EQ((rows[{1, 1}]), "1 200 3 7");
  EXPECT_EQ((rows[{4, 1}]), "1 3 6 4");
  EXPECT_EQ((rows[{2, 1}]), "0 0 4 0");

  // The main MCU refuses: 500, the MIDI MCU is not asked, nothing stored.
  ASSERT_EQ(SimControl(g_run->simControlPort, "error mcu f0000000 2"), "ok\n");
  const HttpReply refused = Request(
      "PUT", url, R"([{"lightType":1,"index":1,"onOff":0,"brightness":0},{"lightType":4,"index":1,"onOff":0}])");
  ASSERT_EQ(SimControl(g_run->simControlPort, "clear"), "ok\n");
  EXPECT_EQ(ParseEnvelope(refused).code, 500) << refused.body;
  EXPECT_EQ(SimLights(g_run->simControlPort)["1:0"], "3 4,5,6");
  EXPECT_EQ(Get(url).body, gotReply.body);
}

TEST_F(CorvaneRun, StoredLightsAreRestoredWhenCorvaneStartsAgain) {
  Staged r;
  StartAll(r, "lights");
  ASSERT_TRUE(r.started) << r.failure << "\n" << r.Logs();
  auto stopAll = [&] {
    EXPECT_EQ(::kill(r.corvane, SIGTERM), 0);
    EXPECT_EQ(WaitExit(r.corvane, 30s), 0) << r.Logs();
    if (r.sim > 0) ::kill(r.sim, SIGTERM);
    if (WaitExit(r.sim, 5s) < 0) Kill(r.sim);
  };
  ASSERT_EQ(ParseEnvelope(Request("PUT", Url(r, "/trellum/peripheral/light"), kLights)).code, 0);
  ExpectSetLights(SimLights(r.simControlPort));
  stopAll();

  // A console that lost its lights, and corvane started again on the same
  // database: the stored lights come back on the main MCU.
  fs::rename(r.dir / "log", r.dir / "log.first");
  fs::remove(r.dir / "corvane.stdout.txt");
  fs::remove(r.dir / "console_sim.stdout.txt");
  r.sim = Spawn(r.dir, CONSOLE_SIM_BINARY,
                {"--fpga", "127.0.0.2", "--mcu", "127.0.0.3", "--port", std::to_string(r.sendPort),
                 "--program", "127.0.0.1:" + std::to_string(r.listenPort), "--control",
                 "127.0.0.1:" + std::to_string(r.simControlPort)},
                "console_sim", false);
  ASSERT_TRUE(WaitFor({r.dir / "console_sim.stdout.txt"}, "console_sim: FPGA", 15s, r.sim));
  ASSERT_EQ(SimLights(r.simControlPort)["0:0"], "");
  r.corvane = Spawn(r.dir, (r.dir / "corvane").string(),
                    {"-port=" + std::to_string(r.httpPort),
                     "-httpsPort=" + std::to_string(r.httpsPort)},
                    "corvane", true, (r.dir / "bin").string());
  ASSERT_TRUE(WaitFor({r.dir / "corvane.stdout.txt", r.dir / "log/corvane.log"}, kStartLine, 60s,
                      r.corvane))
      << r.Logs();
  auto lights = SimLights(r.simControlPort);
  EXPECT_EQ(lights["0:0"], "80 10,20,30");
  EXPECT_EQ(lights["0:1"], "80 10,20,30");
  EXPECT_EQ(lights["0:2"], "255 7,8,9");
  EXPECT_EQ(lights["0:3"], "0 0,0,0");
  // The MIDI lights are the control panel's to restore (event 1009): with no
  // MIDI binding since the start, they are off.
  EXPECT_TRUE(zeltest::Eventually([&] { return SimLights(r.simControlPort)["1:0"] == "0 0,0,0"; }, 5s))
      << SimLights(r.simControlPort)["1:0"];
  EXPECT_NE(Slurp(r.dir / "log/corvane.log").find("recovery light by db"), std::string::npos);

  stopAll();
  if (!HasFailure()) fs::remove_all(r.dir);
}

}  // namespace
}  // namespace corvane_run

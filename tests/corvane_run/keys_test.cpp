// The panel's keys end to end: key reports of the simulated console and the
// key routes reach the key trigger and the keyboard command service, whose
// key displays, and the system service's program requests, reach a
// WebSocket client.
#include "harness.h"

namespace corvane_run {
namespace {

constexpr uint32_t kKeyDisplays = 0x101301;
constexpr uint32_t kProgram = 0x10131D;

std::string Display(int state, int key) {
  return "[{\"state\":" + std::to_string(state) + ",\"key\":" + std::to_string(key) +
         ",\"text\":\"\",\"icon\":\"\"}]";
}

// A key-display client (client type 2) of the shared run. The tests stay in
// the suite CorvaneRun, whose last test stops the program.
class KeyClient {
 public:
  KeyClient() {
    auto c = zeltest::WsClient::Dial(g_run->httpPort, std::string(kBase) + "/ws?client-type=2");
    if (c.ok()) {
      ws_ = std::move(*c);
    } else {
      error = c.error().Text();
    }
  }
  ~KeyClient() {
    if (ws_) ws_->Close();
  }
  std::string error;

  // Reads frames until one of `tag` carries `data` (its JSON text); else the
  // data of the frames of `tag` seen on the way.
  std::string Expect(uint32_t tag, const std::string& data, std::chrono::seconds timeout = 10s) {
    if (!ws_) return "no connection: " + error;
    std::string seen;
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < until) {
      auto got = ws_->Read(std::chrono::duration_cast<std::chrono::milliseconds>(
          until - std::chrono::steady_clock::now()));
      if (!got.ok()) break;
      auto msg = uniform::Decode(Bytes(got->begin(), got->end()));
      if (!msg.ok() || msg->Tag != tag) continue;
      const std::string text = msg->Data.IsString() ? msg->Data.AsString() : "?";
      if (text == data) return "";
      seen += text + "\n";
    }
    return "not received; other frames of the tag:\n" + seen;
  }

 private:
  std::unique_ptr<zeltest::WsClient> ws_;
};

std::string Sim(const std::string& command) { return SimControl(g_run->simControlPort, command); }

TEST_F(CorvaneRun, PanelKeysShowPressAndRelease) {
  KeyClient ws;
  ASSERT_EQ(ws.error, "");
  ASSERT_EQ(Sim("key 12"), "ok\n");
  EXPECT_EQ(ws.Expect(kKeyDisplays, Display(0, 12)), "");
  ASSERT_EQ(Sim("key"), "ok\n");
  EXPECT_EQ(ws.Expect(kKeyDisplays, Display(1, 12)), "");
}

TEST_F(CorvaneRun, TaskManagerCombinationAsksTheSupervisor) {
  if (!g_run->systemService) GTEST_SKIP() << "servicehandler.trellum.system is not configured";
  KeyClient ws;
  ASSERT_EQ(ws.error, "");
  ASSERT_EQ(Sim("key 91 92 93"), "ok\n");
  EXPECT_EQ(ws.Expect(kProgram, R"({"action":1,"index":11})"), "");
  ASSERT_EQ(Sim("key"), "ok\n");
}

TEST_F(CorvaneRun, KeyRoutesReachTheTriggerAndTheKeyboardService) {
  KeyClient ws;
  ASSERT_EQ(ws.error, "");
  auto Put = [](const std::string& route, const std::string& body) {
    return Request("PUT", Http("/trellum/" + route), body);
  };
  const std::string ok = R"({"code":0,"data":{},"message":"ok"})";
  HttpReply r = Put("key/test-press", "[13]");
  EXPECT_EQ(r.body, ok);
  EXPECT_EQ(ws.Expect(kKeyDisplays, Display(0, 13)), "");
  r = Put("key/test", R"({"upKey":[13],"pressKey":[14]})");  // releases every key
  EXPECT_EQ(r.body, ok);
  EXPECT_EQ(ws.Expect(kKeyDisplays, Display(1, 13)), "");

  r = Put("key/action", R"([{"key":15,"type":7}])");
  EXPECT_EQ(r.body, ok);
  EXPECT_EQ(ws.Expect(kKeyDisplays, Display(0, 15)), "");

  if (g_run->systemService) {
    r = Put("key/test", R"({"pressKey":[91,92,93]})");
    EXPECT_EQ(r.body, ok);
    EXPECT_EQ(ws.Expect(kProgram, R"({"action":1,"index":11})"), "");
    r = Put("key/test-press", "[93, 91, 92]");
    EXPECT_EQ(r.body, ok);
    EXPECT_EQ(ws.Expect(kProgram, R"({"action":1,"index":11})"), "");
  }
  r = Put("key/test-up", "");
  EXPECT_EQ(r.body, ok);

  r = Put("key/test", R"({"pressKey":[],"upKey":[]})");
  EXPECT_EQ(r.body, R"({"code":500,"data":{},"message":"missing pressKey or upKey"})");
}

// The command routes reach the keyboard service's key-mode, MIDI and T-bar
// handlers, each answering success, and the device hub takes a data change.
TEST_F(CorvaneRun, KeyCommandRoutesReachTheKeyboardService) {
  const struct {
    const char* method;
    const char* route;
    const char* body;
  } routes[] = {
      {"PUT", "key-mode", R"({"mode":1})"},
      {"POST", "midi/binding", R"({"attributes":[]})"},
      {"PUT", "bar-calibration", R"({"id":0,"signal":2})"},
      {"GET", "midi/tbar-position", ""},
      {"GET", "midi/cap-state", ""},
      {"GET", "midi/tbar-tolerance", ""},
      {"PUT", "midi/bar-position", "[]"},
  };
  for (const auto& route : routes) {
    SCOPED_TRACE(route.route);
    HttpReply r = Request(route.method, Http(std::string("/trellum/") + route.route), route.body);
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(ParseEnvelope(r).code, 0) << r.body;
  }
  const HttpReply change = Request("PUT", Http("/trellum/data-change"), R"({"sn":"SN1"})");
  ASSERT_EQ(change.error, "");
  EXPECT_EQ(change.body, R"({"code":0,"data":null,"message":"ok"})");
}

}  // namespace
}  // namespace corvane_run

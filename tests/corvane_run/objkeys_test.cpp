// The selected device's objects on the panel end to end: state reports
// through PUT data-change, screen-key presses on the simulated console, and
// the key displays, commands and language pushes a WebSocket client reads.
#include "harness.h"

namespace corvane_run {
namespace {

constexpr uint32_t kDisplays = 0x101301;
constexpr uint32_t kCommands = 0x101307;
constexpr uint32_t kLanguage = 0x101339;

struct Frame {
  uint32_t tag;
  std::string data;
};

// A WebSocket client of the shared run that keeps every frame it reads.
class Client {
 public:
  explicit Client(int clientType = 2) {
    auto c = zeltest::WsClient::Dial(g_run->httpPort,
                                     std::string(kBase) + "/ws?client-type=" + std::to_string(clientType));
    if (c.ok()) {
      ws_ = std::move(*c);
    } else {
      error = c.error().Text();
    }
  }
  ~Client() {
    if (ws_) ws_->Close();
  }
  std::string error;
  std::vector<Frame> frames;

  // Reads until a frame of `tag` carries `data`; its index in `frames`, or
  // -1 after the time-out.
  int WaitFor(uint32_t tag, const std::string& data, std::chrono::seconds timeout = 10s) {
    for (size_t i = scanned_; i < frames.size(); ++i) {
      if (frames[i].tag == tag && frames[i].data == data) return Found(i);
    }
    scanned_ = frames.size();
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (ws_ && std::chrono::steady_clock::now() < until) {
      auto got = ws_->Read(std::chrono::duration_cast<std::chrono::milliseconds>(
          until - std::chrono::steady_clock::now()));
      if (!got.ok()) break;
      auto msg = uniform::Decode(Bytes(got->begin(), got->end()));
      if (!msg.ok()) continue;
      frames.push_back({msg->Tag, msg->Data.IsString() ? msg->Data.AsString() : "?"});
      if (frames.back().tag == tag && frames.back().data == data) return Found(frames.size() - 1);
    }
    return -1;
  }
  // The data of the frames of `tag` read so far, in order.
  std::vector<std::string> Of(uint32_t tag) const {
    std::vector<std::string> out;
    for (const auto& f : frames) {
      if (f.tag == tag) out.push_back(f.data);
    }
    return out;
  }
  std::string Dump(uint32_t tag) const {
    std::string out;
    for (const auto& d : Of(tag)) out += "\n  " + d;
    return out;
  }

 private:
  int Found(size_t i) {
    scanned_ = i + 1;
    return static_cast<int>(i);
  }
  std::unique_ptr<zeltest::WsClient> ws_;
  size_t scanned_ = 0;
};

std::string D(int state, int key, const std::string& text = "", const std::string& icon = "") {
  return R"({"state":)" + std::to_string(state) + R"(,"key":)" + std::to_string(key) + R"(,"text":")" + text +
         R"(","icon":")" + icon + R"("})";
}

const char* kFuncs = R"("funcs":[{"funcId":1006,"funcName":"Screen","icon":"","state":0},)"
                     R"({"funcId":4002,"funcName":"Preset","icon":"","state":0}])";

std::string Sim(const std::string& command) { return SimControl(g_run->simControlPort, command); }

// Presses and releases a panel key on the simulated console.
void Tap(int key) {
  ASSERT_EQ(Sim("key " + std::to_string(key)), "ok\n");
  ASSERT_EQ(Sim("key"), "ok\n");
}

TEST_F(CorvaneRun, ScreenKeysFollowTheReportsAndThePresses) {
  auto Report = [this](const std::string& members) {
    return Request("PUT", Http("/trellum/data-change"), "{" + members + "," + kFuncs + "}");
  };
  Client ws;
  ASSERT_EQ(ws.error, "");
  const std::string ok = R"({"code":0,"data":null,"message":"ok"})";
  // No screens: every screen key empty, with the page key; the language once.
  ASSERT_EQ(Report(R"("sn":"E2E-1","mode":"en","screens":[])").body, ok);
  std::string empty = "[";
  for (int k = 8; k <= 15; ++k) empty += D(200, k) + ",";
  empty += D(621, 16, "Screen-1") + "]";
  ASSERT_GE(ws.WaitFor(kLanguage, R"("en")"), 0);
  ASSERT_GE(ws.WaitFor(kDisplays, empty), 0) << ws.Dump(kDisplays);

  // An empty key asks for a screen once within 3 s.
  Tap(8);
  ASSERT_GE(ws.WaitFor(kCommands, R"({"key":8,"command":1000,"payload":null})"), 0) << ws.Dump(kCommands);
  ASSERT_GE(ws.WaitFor(kDisplays, "[" + D(1, 8) + "]"), 0);  // released
  Tap(8);
  ASSERT_GE(ws.WaitFor(kDisplays, "[" + D(1, 8) + "]"), 0);
  // The device reports the new screen on key 8: the key shows it.
  ASSERT_EQ(Report(R"("sn":"E2E-1","mode":"en","screens":[{"id":7,"type":2,"key":8,"selected":0,)"
                   R"("actived":0,"name":"Main","icon":"ic","lockedPgm":1}])")
                .body,
            ok);
  const int shown = ws.WaitFor(kDisplays, "[" + D(201, 8, "Main", "ic") + "]");
  ASSERT_GE(shown, 0) << ws.Dump(kDisplays);
  EXPECT_EQ(ws.Of(kCommands).size(), 1u) << ws.Dump(kCommands);
  EXPECT_EQ(ws.Of(kLanguage).size(), 1u);

  Tap(8);
  EXPECT_GE(ws.WaitFor(kCommands, R"({"key":8,"command":1001,"payload":[{"id":7,"type":1,"text":"Main"}]})"), 0)
      << ws.Dump(kCommands);

  // A new language mode is pushed once and every region is drawn again.
  ASSERT_EQ(Report(R"("sn":"E2E-1","mode":"zh","screens":[{"id":7,"type":2,"key":8,"selected":0,)"
                   R"("actived":0,"name":"Main","icon":"ic","lockedPgm":1}])")
                .body,
            ok);
  ASSERT_GE(ws.WaitFor(kLanguage, R"("zh")"), 0);
  EXPECT_GE(ws.WaitFor(kDisplays, "[" + D(201, 8, "Main", "ic") + "]"), 0) << ws.Dump(kDisplays);

  // A key-display client (type 5) connecting has every region re-sent.
  const size_t before = ws.Of(kDisplays).size();
  {
    Client keyDisplay(5);
    ASSERT_EQ(keyDisplay.error, "");
    EXPECT_GE(ws.WaitFor(kDisplays, "[" + D(201, 8, "Main", "ic") + "]"), 0) << ws.Dump(kDisplays);
  }
  EXPECT_GT(ws.Of(kDisplays).size(), before);

  // Presets at their slots, a 30-byte name shown as 27 bytes.
  const std::string name30 = "\u4e00\u4e00\u4e00\u4e00\u4e00\u4e00\u4e00\u4e00\u4e00\u4e00";
  ASSERT_EQ(Report(R"("sn":"E2E-1","mode":"zh","screens":[],"presets":[{"id":1,"type":2,"key":0,"name":")" +
                   name30 + R"(","icon":""},{"id":2,"type":4,"key":17,"name":"P17","icon":""}])")
                .body,
            ok);
  EXPECT_GE(ws.WaitFor(kDisplays, "[" + D(503, 64, name30.substr(0, 27)) + "]"), 0) << ws.Dump(kDisplays);
  Tap(64);
  EXPECT_GE(ws.WaitFor(kCommands, R"({"key":0,"command":4001,"payload":[{"id":1,"type":4,"text":")" + name30 +
                                      R"("}]})"),
            0)
      << ws.Dump(kCommands);

  // No device selected: a press finds nothing of the device shown before.
  ASSERT_EQ(Report(R"("sn":"","mode":"zh")").body, ok);
  ASSERT_GE(ws.WaitFor(kDisplays, empty), 0) << ws.Dump(kDisplays);
  const size_t commands = ws.Of(kCommands).size();
  Tap(64);
  ASSERT_EQ(Report(R"("sn":"","mode":"zh")").body, ok);
  ws.WaitFor(kDisplays, empty, 5s);
  EXPECT_EQ(ws.Of(kCommands).size(), commands) << ws.Dump(kCommands);
}

}  // namespace
}  // namespace corvane_run

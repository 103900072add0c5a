// The selected device's objects on the panel end to end: state reports
// through PUT data-change, key presses on the simulated console, and the key
// displays, commands and language pushes a WebSocket client reads; the
// device keys of a project of simulated devices.
#include "harness.h"
#include "sim/device/device.h"

namespace corvane_run {
namespace {

constexpr uint32_t kDisplays = 0x101301;
constexpr uint32_t kCommands = 0x101307;
constexpr uint32_t kLanguage = 0x101339;

struct Frame {
  uint32_t tag;
  std::string data;
};

// A WebSocket client of a run that keeps every frame it reads.
class Client {
 public:
  explicit Client(uint16_t port, int clientType = 2) {
    auto c = zeltest::WsClient::Dial(port, std::string(kBase) + "/ws?client-type=" + std::to_string(clientType));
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

// Presses and releases a panel key on the simulated console of a run.
void TapOn(const Staged& r, int key) {
  ASSERT_EQ(SimControl(r.simControlPort, "key " + std::to_string(key)), "ok\n");
  ASSERT_EQ(SimControl(r.simControlPort, "key"), "ok\n");
}

// The object-key tests share a corvane of their own: the shared run's other
// tests leave a language mode and armed function keys behind.
class ObjectKeysRun : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    run_ = new Staged();
    (void)EnterPrivateNetwork();
    curl_global_init(CURL_GLOBAL_DEFAULT);
    StartAll(*run_, "objkeys");
  }
  static void TearDownTestSuite() {
    StopAll(*run_, keep_);
    curl_global_cleanup();
    delete run_;
    run_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(run_->started) << run_->failure << "\n" << run_->Logs(); }
  void TearDown() override {
    if (HasFailure()) keep_ = true;
  }
  static std::string Http(const std::string& path) {
    return "http://127.0.0.1:" + std::to_string(run_->httpPort) + kBase + path;
  }
  static void Tap(int key) { TapOn(*run_, key); }

  static inline Staged* run_ = nullptr;
  static inline bool keep_ = false;
};

TEST_F(ObjectKeysRun, ScreenKeysFollowTheReportsAndThePresses) {
  auto Report = [this](const std::string& members) {
    return Request("PUT", Http("/trellum/data-change"), "{" + members + "," + kFuncs + "}");
  };
  Client ws(run_->httpPort);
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
  const auto commands8 = ws.Of(kCommands);
  EXPECT_EQ(std::count_if(commands8.begin(), commands8.end(),
                          [](const std::string& c) { return c.rfind(R"({"key":8,)", 0) == 0; }),
            1)
      << ws.Dump(kCommands);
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
    Client keyDisplay(run_->httpPort, 5);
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

// Two selected screens, the layers of the active screen and scene, the
// inputs by list position over two pages, and the preset slots, all of
// one device reported through PUT data-change, with presses on the console.
TEST_F(ObjectKeysRun, ObjectListsOfTheSelectedDevice) {
  // The page keys of all four regions.
  const std::string funcs = R"("funcs":[{"funcId":1006,"funcName":"Screen","icon":"","state":0},)"
                            R"({"funcId":2013,"funcName":"Layer","icon":"","state":0},)"
                            R"({"funcId":3001,"funcName":"Input","icon":"","state":0},)"
                            R"({"funcId":4002,"funcName":"Preset","icon":"","state":0},)"
                            R"({"funcId":5000,"funcName":"Save","icon":"","state":0},)"
                            R"({"funcId":5001,"funcName":"Del","icon":"","state":0},)"
                            R"({"funcId":5002,"funcName":"FullDel","icon":"","state":0}])";
  auto Report = [this, &funcs](const std::string& members) {
    return Request("PUT", Http("/trellum/data-change"), R"({"sn":"E2E-2","mode":"en",)" + members + "," + funcs + "}");
  };
  const std::string ok = R"({"code":0,"data":null,"message":"ok"})";
  Client ws(run_->httpPort);
  ASSERT_EQ(ws.error, "");

  // Screen 7 active in PGM and PGM-locked, screen 9 not active, both
  // selected. Layers: two of screen 7's PGM (one selected), one of its PVW,
  // one of screen 9.
  const std::string screens =
      R"("screens":[{"id":7,"type":2,"key":8,"selected":1,"actived":2,"name":"Main","icon":"","lockedPgm":0},)"
      R"({"id":9,"type":2,"key":9,"selected":1,"actived":0,"name":"Side","icon":"","lockedPgm":1}])";
  auto layer = [](int id, int screen, int scene, int selected, const std::string& name) {
    return R"({"id":)" + std::to_string(id) + R"(,"type":2,"attachScreenId":)" + std::to_string(screen) +
           R"(,"sceneType":)" + std::to_string(scene) + R"(,"sourceId":0,"sourceType":0,"key":0,"zOrder":0,"selected":)" +
           std::to_string(selected) + R"(,"name":")" + name + R"(","icon":""})";
  };
  const std::string layers = R"("layers":[)" + layer(100, 7, 2, 1, "L1") + "," + layer(101, 7, 2, 0, "L2") + "," +
                             layer(102, 7, 4, 0, "PVW") + "," + layer(103, 9, 2, 0, "Other") + "]";
  // 18 inputs on 16 keys: the last two on page 2, a crop source (type 8) and
  // a splice source (type 9); input 3 overloaded.
  auto input = [](int id, int type, int signal, int overload, const std::string& name) {
    return R"({"id":)" + std::to_string(id) + R"(,"type":)" + std::to_string(type) +
           R"(,"slotId":0,"connectorId":0,"splitId":0,"signal":)" + std::to_string(signal) + R"(,"overload":)" +
           std::to_string(overload) + R"(,"key":0,"name":")" + name + R"(","icon":""})";
  };
  std::string inputs;
  for (int i = 1; i <= 18; ++i) {
    inputs += (i > 1 ? "," : "") + input(i, i == 17 ? 8 : (i == 18 ? 9 : 2), 1, i == 3 ? 1 : 0, "In" + std::to_string(i));
  }
  // Presets at slots 0, 1, 2 and 17 (key 65 on page 2); a negative slot binds nothing.
  const std::string presets =
      R"("presets":[{"id":1,"type":2,"key":0,"name":"A","icon":""},{"id":2,"type":4,"key":1,"name":"B","icon":""},)"
      R"({"id":3,"type":6,"key":2,"name":"C","icon":""},{"id":4,"type":1,"key":17,"name":"Seventeen","icon":""},)"
      R"({"id":5,"type":0,"key":-1,"name":"Neg","icon":""}])";
  ASSERT_EQ(Report(screens + "," + layers + R"(,"inputs":[)" + inputs + "]," + presets).body, ok);

  EXPECT_GE(ws.WaitFor(kDisplays, "[" + D(204, 8, "Main") + "," + D(202, 9, "Side") + "]"), 0) << ws.Dump(kDisplays);
  std::string layerKeys = "[" + D(304, 24, "L1") + "," + D(305, 25, "L2");
  for (int k = 26; k <= 31; ++k) layerKeys += "," + D(300, k);
  EXPECT_GE(ws.WaitFor(kDisplays, layerKeys + "]"), 0) << ws.Dump(kDisplays);
  std::string page1 = "[" + D(621, 56, "Input-1");
  for (int i = 1; i <= 16; ++i) page1 += "," + D(i == 3 ? 405 : 402, 39 + i, "In" + std::to_string(i));
  EXPECT_GE(ws.WaitFor(kDisplays, page1 + "]"), 0) << ws.Dump(kDisplays);
  EXPECT_GE(ws.WaitFor(kDisplays, "[" + D(503, 64, "A") + "," + D(502, 65, "B") + "," + D(503, 66, "C") + "]"), 0)
      << ws.Dump(kDisplays);

  // A press on a selected screen of two selected ones activates it.
  Tap(8);
  EXPECT_GE(ws.WaitFor(kCommands, R"({"key":8,"command":1002,"payload":[{"id":7,"type":1,"text":"Main"}]})"), 0)
      << ws.Dump(kCommands);
  // A layer press selects that layer.
  Tap(25);
  EXPECT_GE(ws.WaitFor(kCommands, R"({"key":25,"command":2001,"payload":[{"id":101,"type":2,"text":"L2"}]})"), 0)
      << ws.Dump(kCommands);
  // The preset at slot 1.
  Tap(65);
  EXPECT_GE(ws.WaitFor(kCommands, R"({"key":1,"command":4001,"payload":[{"id":2,"type":4,"text":"B"}]})"), 0)
      << ws.Dump(kCommands);

  // Del (key 89) armed: a screen press deletes that screen and Del shows
  // 604 again; Save (88) and Del armed before a preset press save and
  // delete at its slot; full delete (90) armed, the preset page key deletes
  // every preset.
  Tap(89);
  EXPECT_GE(ws.WaitFor(kDisplays, "[" + D(605, 89, "Del") + "]"), 0) << ws.Dump(kDisplays);
  Tap(9);
  EXPECT_GE(ws.WaitFor(kCommands, R"({"key":9,"command":1004,"payload":[{"id":9,"type":1,"text":"Side"}]})"), 0)
      << ws.Dump(kCommands);
  // The 604 push may have been read while waiting for the command.
  ws.WaitFor(kDisplays, "[" + D(604, 89, "Del") + "]", 2s);
  const auto shown = ws.Of(kDisplays);
  EXPECT_NE(std::find(shown.begin(), shown.end(), "[" + D(604, 89, "Del") + "]"), shown.end()) << ws.Dump(kDisplays);
  Tap(88);
  Tap(65);
  EXPECT_GE(ws.WaitFor(kCommands, R"({"key":1,"command":4000,"payload":null})"), 0) << ws.Dump(kCommands);
  Tap(89);
  Tap(65);
  EXPECT_GE(ws.WaitFor(kCommands, R"({"key":1,"command":4006,"payload":[{"id":2,"type":4,"text":"B"}]})"), 0)
      << ws.Dump(kCommands);
  Tap(90);
  Tap(80);
  EXPECT_GE(ws.WaitFor(kCommands, R"({"key":0,"command":4005,"payload":null})"), 0) << ws.Dump(kCommands);

  // Input page 2: the last two inputs, 400 on the keys without one; their
  // payload types are 9 (crop) and 10 (splice).
  Tap(56);
  std::string page2 = "[" + D(402, 40, "In17") + "," + D(402, 41, "In18");
  for (int k = 42; k <= 55; ++k) page2 += "," + D(400, k);
  EXPECT_GE(ws.WaitFor(kDisplays, page2 + "," + D(621, 56, "Input-2") + "]"), 0) << ws.Dump(kDisplays);
  Tap(40);
  Tap(41);
  EXPECT_GE(ws.WaitFor(kCommands, R"({"key":40,"command":3000,"payload":[{"id":17,"type":9,"text":"In17"}]})"), 0)
      << ws.Dump(kCommands);
  EXPECT_GE(ws.WaitFor(kCommands, R"({"key":41,"command":3000,"payload":[{"id":18,"type":10,"text":"In18"}]})"), 0)
      << ws.Dump(kCommands);

  // An input inserted at the head moves every input on by one and page 1 is
  // drawn again with its page key; a preset list of one type-1 preset
  // empties the other preset keys.
  const std::string moved = R"("inputs":[)" + input(30, 2, 0, 0, "New") + "," + inputs + "]";
  ASSERT_EQ(Report(screens + "," + layers + "," + moved + R"(,"presets":[{"id":2,"type":1,"key":1,"name":"B","icon":""}])").body,
            ok);
  std::string redrawn = "[" + D(621, 56, "Input-1") + "," + D(401, 40, "New");
  for (int i = 1; i <= 15; ++i) redrawn += "," + D(i == 3 ? 405 : 402, 40 + i, "In" + std::to_string(i));
  EXPECT_GE(ws.WaitFor(kDisplays, redrawn + "]"), 0) << ws.Dump(kDisplays);
  EXPECT_GE(ws.WaitFor(kDisplays, "[" + D(500, 64) + "," + D(500, 66) + "," + D(501, 65, "B") + "]"), 0)
      << ws.Dump(kDisplays);
  Tap(40);
  EXPECT_GE(ws.WaitFor(kCommands, R"({"key":40,"command":3000,"payload":[{"id":30,"type":3,"text":"New"}]})"), 0)
      << ws.Dump(kCommands);
}

// Three simulated devices of one project (found by the search in a network
// namespace of the test's own, their project read from them when they come
// online): the device keys list them by model name and address, a press on
// one switches to it, and the selected device's screens change layout as
// the project shrinks to one device and grows to two again.
TEST(ObjectKeysProject, DeviceKeysOfAProjectOfSimulatedDevices) {
  if (!EnterPrivateNetwork()) GTEST_SKIP() << "needs the right to make a network namespace";
  curl_global_init(CURL_GLOBAL_DEFAULT);
  struct CurlEnd {
    ~CurlEnd() { curl_global_cleanup(); }
  } curlEnd;
  ASSERT_EQ(std::system("ip route add default dev lo >/dev/null 2>&1"), 0);
  using sim::device::Device;
  auto a = Device::Start({.ip = "127.0.0.9", .sn = "SN-9", .deviceName = "nine", .answerSearch = false});
  auto b = Device::Start({.ip = "127.0.0.10", .sn = "SN-10", .deviceName = "ten", .answerSearch = false});
  auto c = Device::Start({.ip = "127.0.0.11", .sn = "SN-11", .deviceName = "eleven", .answerSearch = false});
  ASSERT_TRUE(a.ok() && b.ok() && c.ok());
  for (Device* d : {a->get(), b->get(), c->get()}) d->SetProject(R"({"identify":"P-1","name":"show","updateTime":1})");

  Staged r;
  StartAll(r, "objkeys_project");
  ASSERT_TRUE(r.started) << r.failure << "\n" << r.Logs();
  bool ok = false;
  StopAtEnd cleanup{r, ok};
  const std::string base = "http://127.0.0.1:" + std::to_string(r.httpPort) + kBase;
  auto inProject = [&] {
    auto list = Request("GET", base + "/device-list").body;
    size_t n = 0;
    for (size_t at = 0; (at = list.find(R"("identify":"P-1")", at)) != std::string::npos; ++at) ++n;
    return n;
  };
  Client ws(r.httpPort);
  ASSERT_EQ(ws.error, "");
  for (Device* d : {a->get(), b->get(), c->get()}) d->SetAnswerSearch(true);
  ASSERT_TRUE(zeltest::Eventually([&] { return inProject() == 3; }, 10s)) << Request("GET", base + "/device-list").body;

  // SN-10 reports five screens on the screen keys 8-12.
  std::string screens;
  for (int i = 1; i <= 5; ++i) {
    screens += std::string(i > 1 ? "," : "") + R"({"id":)" + std::to_string(i) + R"(,"type":2,"key":)" +
               std::to_string(7 + i) + R"(,"selected":0,"actived":0,"name":"S)" + std::to_string(i) +
               R"(","icon":"","lockedPgm":1})";
  }
  const std::string report = R"({"sn":"SN-10","mode":"en","screens":[)" + screens + "]," + kFuncs + "}";
  ASSERT_EQ(Request("PUT", base + "/trellum/data-change", report).body, R"({"code":0,"data":null,"message":"ok"})");
  // One model: in address order (.9 < .10 < .11), the selected one 103.
  EXPECT_GE(ws.WaitFor(kDisplays, "[" + D(101, 0, "nine") + "," + D(103, 1, "ten") + "," + D(101, 2, "eleven") + "," +
                                      D(100, 3) + "]"),
            0)
      << ws.Dump(kDisplays);
  EXPECT_GE(ws.WaitFor(kDisplays, "[" + D(201, 8, "S1") + "," + D(201, 9, "S2") + "," + D(201, 10, "S3") + "," +
                                      D(201, 11, "S4") + "," + D(201, 12, "S5") + "]"),
            0)
      << ws.Dump(kDisplays);
  TapOn(r, 2);
  EXPECT_GE(ws.WaitFor(kCommands, R"({"key":2,"command":8001,"payload":[{"id":0,"type":7,"text":"SN-11"}]})"), 0)
      << ws.Dump(kCommands);

  // SN-9 and SN-11 go away: with one device left the screens take the device
  // keys first and page 1 is drawn again.
  for (Device* d : {a->get(), c->get()}) {
    d->SetAnswerSearch(false);
    d->DropLinks();
  }
  ASSERT_TRUE(zeltest::Eventually([&] { return inProject() == 1; }, 10s)) << Request("GET", base + "/device-list").body;
  std::string emptied = "[";
  for (int k = 8; k <= 15; ++k) emptied += D(200, k) + ",";
  EXPECT_GE(ws.WaitFor(kDisplays, emptied + D(621, 16, "Screen-1") + "]"), 0) << ws.Dump(kDisplays);
  EXPECT_GE(ws.WaitFor(kDisplays, "[" + D(200, 0) + "," + D(200, 1) + "," + D(200, 2) + "," + D(200, 3) + "]"), 0)
      << ws.Dump(kDisplays);
  EXPECT_GE(ws.WaitFor(kDisplays, "[" + D(201, 0, "S1") + "," + D(201, 1, "S2") + "," + D(201, 2, "S3") + "," +
                                      D(201, 3, "S4") + "," + D(201, 8, "S5") + "]"),
            0)
      << ws.Dump(kDisplays);

  // SN-9 is back: two devices, the screens back on the screen keys in order.
  (*a)->SetAnswerSearch(true);
  ASSERT_TRUE(zeltest::Eventually([&] { return inProject() == 2; }, 10s)) << Request("GET", base + "/device-list").body;
  EXPECT_GE(ws.WaitFor(kDisplays, "[" + D(201, 8, "S1") + "," + D(201, 9, "S2") + "," + D(201, 10, "S3") + "," +
                                      D(201, 11, "S4") + "," + D(201, 12, "S5") + "]"),
            0)
      << ws.Dump(kDisplays);
  ok = !::testing::Test::HasFailure();
  for (Device* d : {a->get(), b->get(), c->get()}) d->Stop();
}

}  // namespace
}  // namespace corvane_run

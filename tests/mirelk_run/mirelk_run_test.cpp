// End-to-end: the built mirelk runs from a staged installation under Xvfb
// in a network namespace of the test, against a stand-in of the main
// program's endpoint; input made with xdotool reaches that endpoint as HID
// report frames, keys are kept from a focused window by the MVR state and
// the disable-key file, shortcuts reach the daemon's side of the agent's own
// endpoint, the link redials, the HTTPS endpoint answers TLS only with its
// access log, and SIGTERM ends the agent cleanly.
#include <X11/keysym.h>

#include "harness.h"

namespace mirelk_run {
namespace {

bool g_netns = false;

class Environment : public ::testing::Environment {
 public:
  void SetUp() override { g_netns = EnterPrivateNetwork(); }
};
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new Environment);

class MirelkRun : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!g_netns) return;
    desktopDir_ = new Stage;
    desktop_ = new Desktop(desktopDir_->dir, 50);
  }
  static void TearDownTestSuite() {
    delete desktop_;
    delete desktopDir_;
    desktop_ = nullptr;
    desktopDir_ = nullptr;
  }
  void SetUp() override {
    if (!g_netns) GTEST_SKIP() << "no network namespace of its own (needs root): mirelk listens on all interfaces";
    if (!desktop_->Ready()) GTEST_SKIP() << "Xvfb and openbox did not start";
    ASSERT_EQ(stage_.failure, "");
  }
  void TearDown() override {
    if (mirelk_.pid() > 0) {
      EXPECT_EQ(mirelk_.Terminate(), 0) << stage_.Log();
    }
  }

  // Starts mirelk and the endpoint, and waits for the link.
  void StartLinked(const std::string& display, Stdout out = Stdout::File) {
    corvane_.reset();
    corvane_ = std::make_unique<FakeCorvane>(stage_.Cert(), stage_.Key(), stage_.corvanePort);
    ASSERT_TRUE(corvane_->Ok());
    mirelk_ = stage_.Start(display, out);
    ASSERT_TRUE(Eventually([&] { return corvane_->Connected(); })) << stage_.Log() << Slurp(stage_.Err());
  }
  // A client of the agent's own endpoint, as the daemon is.
  zel::Result<std::shared_ptr<platform::ws::Conn>> DialAgent(platform::ws::Handlers handlers = {}) {
    platform::ws::DialOptions opts;
    opts.pinnedCertFile = stage_.Cert().string();
    opts.handshakeTimeout = 3s;
    return platform::ws::Dial("wss://127.0.0.1:" + std::to_string(stage_.httpsPort) + "/tessil/v1/mirelk/ws", opts,
                              std::move(handlers));
  }
  bool Https(const std::string& path) {
    return std::system(("curl -sk -m 5 -o /dev/null https://127.0.0.1:" + std::to_string(stage_.httpsPort) + path)
                           .c_str()) == 0;
  }
  static size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }
  bool X(const std::string& cmd) { return desktop_->Run("xdotool " + cmd); }
  // The frames of one tag that have arrived, waiting until there are `n`.
  std::vector<std::string> Wait(uint32_t tag, size_t n) {
    std::vector<std::string> got;
    Eventually([&] {
      got.clear();
      for (const auto& f : corvane_->Frames()) {
        if (f.tag == tag) got.push_back(f.json);
      }
      return got.size() >= n;
    });
    return got;
  }

  static Stage* desktopDir_;
  static Desktop* desktop_;
  Stage stage_;
  std::unique_ptr<FakeCorvane> corvane_;
  Child mirelk_;
};
Stage* MirelkRun::desktopDir_ = nullptr;
Desktop* MirelkRun::desktop_ = nullptr;

constexpr uint32_t kKeyboard = 0x10131F, kMouse = 0x10131E;
const std::string kZero = R"({"modifier_keys":0,"reserved":0,"keys":[0,0,0,0,0,0]})";

std::string Keys(int mod, int key) {
  return "{\"modifier_keys\":" + std::to_string(mod) + ",\"reserved\":0,\"keys\":[" + std::to_string(key) +
         ",0,0,0,0,0]}";
}
std::string Mouse(int state, int x, int y, int wheel = 0) {
  return "{\"keyState\":" + std::to_string(state) + ",\"x\":" + std::to_string(x) + ",\"y\":" + std::to_string(y) +
         ",\"wheel\":" + std::to_string(wheel) + "}";
}

TEST_F(MirelkRun, KeyboardAndMouseReachTheMainProgramAsReports) {
  StartLinked(desktop_->Display());
  ASSERT_TRUE(Eventually([&] { return stage_.Log().find("machine resolutionW is 3840, resolutionH is 1080") !=
                                      std::string::npos; }));
  std::this_thread::sleep_for(300ms);  // the capture tasks start after run
  struct Case {
    const char* name;
    std::string xdotool;
    uint32_t tag;
    std::vector<std::string> frames;
  } cases[] = {
      {"A", "key a", kKeyboard, {Keys(0, 4), kZero}},
      {"left Ctrl with C", "keydown Control_L key c keyup Control_L", kKeyboard, {Keys(1, 0), Keys(1, 6), kZero, kZero}},
      // (right-hand modifiers, such as right Alt with left Shift giving 66,
      // are in the unit test: xdotool presses the left one too for them)
      {"left Shift and left Ctrl", "keydown Shift_L keydown Control_L keyup Control_L keyup Shift_L", kKeyboard,
       {Keys(2, 0), Keys(3, 0), kZero, kZero}},
      {"B up while A is held", "keydown a key b keyup a", kKeyboard, {Keys(0, 4), Keys(0, 5), kZero, kZero}},
      {"F13", "key F13", kKeyboard, {kZero, kZero}},
      // The keypad follows Num Lock, as the low-level hook reports it: its
      // digits and decimal point with Num Lock on, the navigation keys
      // without.
      {"keypad 1 and . with Num Lock", "key Num_Lock key KP_End key KP_Delete key Num_Lock", kKeyboard,
       {Keys(0, 0x53), kZero, Keys(0, 0x59), kZero, Keys(0, 0x63), kZero, Keys(0, 0x53), kZero}},
      {"keypad 1 and . without Num Lock", "key KP_End key KP_Delete", kKeyboard,
       {Keys(0, 0x4D), kZero, Keys(0, 0x4C), kZero}},
      {"a move", "mousemove 100 200", kMouse, {Mouse(0, 100, 200)}},
      {"wheel notches", "click 4 click 5", kMouse, {Mouse(0, 100, 200, 1), Mouse(0, 100, 200, 255)}},
      {"right drag with a left click in it", "mousedown 3 mousemove 110 200 mousedown 1 mouseup 1 mousemove 120 200 mouseup 3",
       kMouse,
       {Mouse(2, 100, 200), Mouse(2, 110, 200), Mouse(1, 110, 200), Mouse(0, 110, 200), Mouse(0, 120, 200),
        Mouse(0, 120, 200)}},
  };
  for (const auto& c : cases) {
    corvane_->Clear();
    ASSERT_TRUE(X(c.xdotool)) << c.name;
    auto got = Wait(c.tag, c.frames.size());
    std::this_thread::sleep_for(150ms);
    got = Wait(c.tag, c.frames.size());
    EXPECT_EQ(got, c.frames) << c.name;
  }
  // What was typed is not in the default log.
  for (const char* line : {"press keys", "press single key", "press multi key", "press modify key"}) {
    EXPECT_EQ(stage_.Log().find(line), std::string::npos) << line;
  }
}

TEST_F(MirelkRun, KeysAreKeptFromTheFocusedWindowOverTheMVRPictureAndForAltF4) {
  StartLinked(desktop_->Display());
  TestWindow window(desktop_->Display(), "kvm-target");
  ASSERT_TRUE(X("windowactivate --sync " + std::to_string(window.Id())));
  std::this_thread::sleep_for(500ms);
  ASSERT_TRUE(X("key b"));
  ASSERT_TRUE(Eventually([&] { return !window.Take().empty(); })) << "the window gets keys at first";

  corvane_->PushMVRState(1);
  ASSERT_TRUE(Eventually([&] { return stage_.Log().find("receive mvrState is") != std::string::npos; }));
  struct Case {
    const char* name;
    int x;
    std::string keys;
    std::vector<unsigned long> reach;
  } cases[] = {
      {"over the MVR picture: nothing", 2500, "key b", {}},
      {"left of it: plain keys", 100, "key b", {XK_b}},
      {"left of it: Alt+F4 loses F4 only", 100, "key alt+F4", {XK_Alt_L}},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(X("mousemove " + std::to_string(c.x) + " 500"));
    std::this_thread::sleep_for(300ms);
    (void)window.Take();
    corvane_->Clear();
    ASSERT_TRUE(X(c.keys));
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(window.Take(), c.reach) << c.name;
    // The main program gets the reports all the same.
    EXPECT_GE(Wait(kKeyboard, 2).size(), 2u) << c.name;
  }
  corvane_->PushMVRState(0);
  ASSERT_TRUE(X("mousemove 2500 500"));
  std::this_thread::sleep_for(500ms);
  (void)window.Take();
  ASSERT_TRUE(X("key b"));
  EXPECT_TRUE(Eventually([&] { return window.Take() == std::vector<unsigned long>{XK_b}; }));
}

// Another client holds the keyboard (a menu, a screen lock) while every key
// is to be swallowed: the agent's grab fails, is logged once rather than at
// every mouse event, and is taken once the other client lets go.
TEST_F(MirelkRun, AKeyboardHeldByAnotherClientIsGrabbedOnceItIsFree) {
  Display* other = XOpenDisplay(desktop_->Display().c_str());
  ASSERT_NE(other, nullptr);
  auto grab = [&] {
    const int r = XGrabKeyboard(other, DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync, CurrentTime);
    XSync(other, False);
    return r;
  };
  auto ungrab = [&] {
    XUngrabKeyboard(other, CurrentTime);
    XSync(other, False);
  };
  ASSERT_EQ(grab(), GrabSuccess);
  StartLinked(desktop_->Display());
  corvane_->PushMVRState(1);
  ASSERT_TRUE(Eventually([&] { return stage_.Log().find("receive mvrState is") != std::string::npos; }));
  for (int x = 2500; x < 2700; x += 10) ASSERT_TRUE(X("mousemove " + std::to_string(x) + " 500"));
  ASSERT_TRUE(Eventually([&] { return Count(stage_.Log(), "disable all keys: ") > 0; })) << stage_.Log();
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(Count(stage_.Log(), "disable all keys: "), 1u) << stage_.Log();

  ungrab();
  // The agent's retry takes it (no mouse event needed): another grab fails.
  EXPECT_TRUE(Eventually([&] {
    const int r = grab();
    if (r == GrabSuccess) ungrab();
    return r == AlreadyGrabbed;
  }));
  // MVR hidden: the agent lets go.
  corvane_->PushMVRState(0);
  ASSERT_TRUE(X("mousemove 2600 510"));
  EXPECT_TRUE(Eventually([&] { return grab() == GrabSuccess; }));
  ungrab();
  XCloseDisplay(other);
  EXPECT_EQ(Count(stage_.Log(), "disable all keys: "), 1u);
}

TEST_F(MirelkRun, ShortcutsAskTheDaemonToStartAProgram) {
  stage_.EditRuntime("[WindowTitle]",
                     "[[ShortCutKey]]\nName = \"reversed\"\nAppIndex = 2\nDesc = \"\"\nCodes = [162, 49]\n\n[WindowTitle]");
  StartLinked(desktop_->Display());
  std::mutex mu;
  std::vector<Frame> daemon;
  platform::ws::Handlers handlers;
  handlers.onMessage = [&](platform::ws::Message m) {
    auto in = uniform::Decode(uniform::ByteView(reinterpret_cast<const uint8_t*>(m.data.data()), m.data.size()));
    std::lock_guard l(mu);
    if (in.ok()) daemon.push_back({in->Tag, in->Data.AsString()});
  };
  auto client = DialAgent(std::move(handlers));
  ASSERT_TRUE(client.ok()) << client.error().Text();
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(X("keydown Control_L key 1 keyup Control_L"));
  ASSERT_TRUE(Eventually([&] {
    std::lock_guard l(mu);
    return !daemon.empty();
  }));
  std::this_thread::sleep_for(300ms);
  {
    std::lock_guard l(mu);
    ASSERT_EQ(daemon.size(), 1u);
    EXPECT_EQ(daemon[0].tag, 0x10131Du);
    EXPECT_EQ(daemon[0].json, R"({"index":1,"action":1})");
  }
  (*client)->Close();
  // The upgrade was a request of the access log too.
  EXPECT_TRUE(Eventually([&] { return stage_.Log().find(" GET /tessil/v1/mirelk/ws") != std::string::npos; }));
  EXPECT_TRUE(Eventually([&] { return stage_.Log().find("web connect ") != std::string::npos; }));
}

TEST_F(MirelkRun, TheLinkRedialsAndFollowsTheMainProgram) {
  mirelk_ = stage_.Start(desktop_->Display());
  ASSERT_TRUE(Eventually([&] { return stage_.Log().find("device link fail, addr: wss://127.0.0.1:") != std::string::npos; }));
  // Another certificate than the configured one is refused.
  const fs::path other = stage_.dir / "other";
  ASSERT_TRUE(Stage::MakePair(other, "localhost"));
  {
    FakeCorvane impostor(other.string() + ".crt", other.string() + ".key", stage_.corvanePort);
    ASSERT_TRUE(impostor.Ok());
    std::this_thread::sleep_for(4s);
    EXPECT_FALSE(impostor.Connected());
  }
  corvane_ = std::make_unique<FakeCorvane>(stage_.Cert(), stage_.Key(), stage_.corvanePort);
  ASSERT_TRUE(Eventually([&] { return corvane_->Connected(); })) << stage_.Log();
  ASSERT_TRUE(X("key a"));
  EXPECT_EQ(Wait(kKeyboard, 2).size(), 2u);

  // 1004 and 1014, outside the rule, fail the read as a protocol error of
  // the WebSocket layer: the error is logged as unknown, and the connection
  // still ends (its read loop does not spin on it) and is dialled again.
  for (uint16_t code : {1000, 1014, 1004}) {
    const int before = corvane_->Connects();
    corvane_->CloseAll(code);
    EXPECT_TRUE(Eventually([&] { return corvane_->Connects() == before + 1 && corvane_->Connected(); }))
        << code << stage_.Log();
  }
  EXPECT_NE(stage_.Log().find("unknown: read: "), std::string::npos) << stage_.Log();
  EXPECT_NE(stage_.Log().find("device disconnect "), std::string::npos);

  // A broken frame is logged; the next MVR state push still counts.
  corvane_->Push("ZEPH broken");
  corvane_->PushMVRState(1);
  EXPECT_TRUE(Eventually([&] { return stage_.Log().find("receive mvrState is") != std::string::npos; }));
  EXPECT_NE(stage_.Log().find("decode uniform struct failed: "), std::string::npos);
}

TEST_F(MirelkRun, HttpsOnlyWithOneAccessLineARequest) {
  StartLinked(desktop_->Display());
  const std::string base = "https://127.0.0.1:" + std::to_string(stage_.httpsPort);
  ASSERT_TRUE(Eventually([&] { return std::system(("curl -sk -o /dev/null " + base + "/one").c_str()) == 0; }));
  ASSERT_EQ(std::system(("curl -sk -o /dev/null " + base + "/two").c_str()), 0);
  EXPECT_TRUE(Eventually([&] {
    const std::string log = stage_.Log();
    return log.find(" 404 ") != std::string::npos && log.find(" GET /one\n") != std::string::npos &&
           log.find(" GET /two\n") != std::string::npos;
  }));
  const std::string log = stage_.Log();
  size_t lines = 0;
  for (size_t at = log.find(" GET /one\n"); at != std::string::npos; at = log.find(" GET /one\n", at + 1)) ++lines;
  EXPECT_EQ(lines, 1u);
  EXPECT_NE(log.find("+0800 CST"), std::string::npos);
  // Plain HTTP gets no HTTP answer.
  EXPECT_NE(std::system(("curl -s -m 3 -o /dev/null http://127.0.0.1:" + std::to_string(stage_.httpsPort) + "/").c_str()), 0);
}

// One access line per request on standard output, whatever standard output
// is: a file opened without append (`./mirelk > out`: the console lines
// written between must not overwrite the access lines), or a socket (the
// journal's stream under systemd, the daemon's), which cannot be opened
// again by name.
TEST_F(MirelkRun, OneAccessLineARequestOnAFileOrASocket) {
  for (const Stdout kind : {Stdout::File, Stdout::Socket}) {
    const char* name = kind == Stdout::File ? "file without append" : "socket";
    StartLinked(desktop_->Display(), kind);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(Eventually([&] { return Https("/first"); })) << name;
    constexpr int kRounds = 3;
    for (int i = 0; i < kRounds; ++i) {
      ASSERT_TRUE(Https("/round-" + std::to_string(i))) << name;
      // The upgrade is a request too, and its connection logs console
      // lines after the access line.
      auto client = DialAgent();
      ASSERT_TRUE(client.ok()) << name << ": " << client.error().Text();
      ASSERT_TRUE(Eventually([&] { return Count(stage_.Log(), "web connect ") == static_cast<size_t>(i + 1); }))
          << name << stage_.Log();
      (*client)->Close();
    }
    ASSERT_TRUE(Https("/last")) << name;
    ASSERT_EQ(mirelk_.Terminate(), 0) << name << stage_.Log() << Slurp(stage_.Err());
    const std::string log = stage_.Log();
    for (const std::string path : {"/first", "/round-0", "/round-1", "/round-2", "/last"}) {
      EXPECT_EQ(Count(log, " GET " + path + "\n"), 1u) << name << " " << path << "\n" << log;
    }
    EXPECT_EQ(Count(log, " GET /tessil/v1/mirelk/ws\n"), static_cast<size_t>(kRounds)) << name << "\n" << log;
    // The console lines are all there too: the stop came last.
    EXPECT_NE(log.find("web connect "), std::string::npos) << name;
  }
}

TEST_F(MirelkRun, AMissingCertificatePairEndsTheAgentWith255) {
  fs::remove(stage_.Cert());
  mirelk_ = stage_.Start(desktop_->Display());
  EXPECT_EQ(mirelk_.Wait(10s), 255);
  EXPECT_NE(stage_.Log().find("componentID=go.mirelk.protocolhandler.http.fiber.fiberserver Listen 0.0.0.0:" +
                              std::to_string(stage_.httpsPort) + " failed:"),
            std::string::npos)
      << stage_.Log();
}

// The fatal start-up texts on standard error, with status 1: no zel.toml, and
// no runtime.toml (the link's ready step fails without the main program's
// address).
TEST_F(MirelkRun, WithoutItsConfigurationTheAgentEndsWithStatus1) {
  fs::remove(stage_.dir / "mirelk/config/runtime.toml");
  mirelk_ = stage_.Start(desktop_->Display());
  EXPECT_EQ(mirelk_.Wait(10s), 1);
  EXPECT_NE(Slurp(stage_.Err()).find("appLoader start error: object protocolhandler.websocket.websocket ready: "
                                     "get datacenter data failed,err is \n\n Decode toml failed: open "
                                     "./config/runtime.toml"),
            std::string::npos)
      << Slurp(stage_.Err());
  fs::remove(stage_.dir / "mirelk/config/zel.toml");
  mirelk_ = stage_.Start(desktop_->Display());
  EXPECT_EQ(mirelk_.Wait(10s), 1);
  EXPECT_NE(Slurp(stage_.Err()).find("appLoader start error: "), std::string::npos);
}

TEST_F(MirelkRun, WithoutADisplayTheLinkAndTheEndpointStillWork) {
  StartLinked("");
  const std::string log = stage_.Log();
  EXPECT_TRUE(Eventually([&] { return stage_.Log().find("monitorTopService: DISPLAY is not set") != std::string::npos; }));
  EXPECT_NE(stage_.Log().find("keyboard capture failed: DISPLAY is not set"), std::string::npos);
  EXPECT_NE(stage_.Log().find("mouse capture failed: DISPLAY is not set"), std::string::npos);
  EXPECT_EQ(std::system(("curl -sk -o /dev/null https://127.0.0.1:" + std::to_string(stage_.httpsPort) + "/x").c_str()), 0);
}

// The desktop's X server ends under the running agent (a crash, a log-out,
// a display-manager restart): the agent logs the loss and goes on with its
// link and its HTTPS endpoint; once a server runs on the display again,
// capture resumes on it.
TEST_F(MirelkRun, ALostDisplayStopsCaptureUntilItIsBack) {
  Desktop own(stage_.dir, 57);  // beside the suite's :50
  ASSERT_TRUE(own.Ready());
  StartLinked(own.Display());
  ASSERT_TRUE(Eventually([&] { return stage_.Log().find("machine resolutionW is 3840") != std::string::npos; }));
  std::this_thread::sleep_for(300ms);  // the capture tasks start after run
  ASSERT_TRUE(own.X("key a"));
  ASSERT_EQ(Wait(kKeyboard, 2).size(), 2u);
  // Left button held when the display goes: the main program is told it is
  // released.
  ASSERT_TRUE(own.X("mousemove 300 400 mousedown 1"));
  ASSERT_TRUE(Eventually([&] {
    for (const auto& f : corvane_->Frames()) {
      if (f.tag == kMouse && f.json == Mouse(1, 300, 400)) return true;
    }
    return false;
  }));
  corvane_->Clear();

  own.Kill();
  ASSERT_TRUE(Eventually([&] { return stage_.Log().find("lost the desktop's display") != std::string::npos; }))
      << stage_.Log() << Slurp(stage_.Err());
  EXPECT_EQ(Wait(kMouse, 1), std::vector<std::string>{Mouse(0, 300, 400)});
  EXPECT_EQ(mirelk_.Wait(1s), -1) << "the agent ended: " << stage_.Log() << Slurp(stage_.Err());
  EXPECT_TRUE(corvane_->Connected());
  EXPECT_TRUE(Https("/while-lost"));
  auto client = DialAgent();
  EXPECT_TRUE(client.ok());
  if (client.ok()) (*client)->Close();

  own.Restart();
  ASSERT_TRUE(own.Ready());
  ASSERT_TRUE(Eventually([&] {
    return stage_.Log().find("the desktop's display " + own.Display() + " is open: capture runs") !=
           std::string::npos;
  })) << stage_.Log();
  std::this_thread::sleep_for(300ms);
  corvane_->Clear();
  ASSERT_TRUE(own.X("key b"));
  EXPECT_EQ(Wait(kKeyboard, 2), (std::vector<std::string>{Keys(0, 5), kZero})) << stage_.Log() << Slurp(stage_.Err());
  ASSERT_TRUE(own.X("mousemove 50 60"));
  EXPECT_EQ(Wait(kMouse, 1), std::vector<std::string>{Mouse(0, 50, 60)}) << stage_.Log() << Slurp(stage_.Err());
  // It went once: one line for the loss.
  EXPECT_EQ(Count(stage_.Log(), "lost the desktop's display"), 1u);
}

TEST_F(MirelkRun, TheKeeperBringsTheConfiguredWindowsForwardAndClicksTheCalibrationToolOnce) {
  stage_.EditRuntime("Titles = [\"数字化器校准工具\", \"Digitizer Calibration Tool\"]",
                     "Titles = [\"keeper-a\", \"Digitizer Calibration Tool\"]");
  StartLinked(desktop_->Display());
  // The windows open once frames reach the main program.
  TestWindow a(desktop_->Display(), "keeper-a");
  TestWindow cal(desktop_->Display(), "Digitizer Calibration Tool");
  auto above = [](TestWindow& w) {
    auto s = w.States();
    return std::find(s.begin(), s.end(), "_NET_WM_STATE_ABOVE") != s.end();
  };
  EXPECT_TRUE(Eventually([&] { return above(a) && above(cal); }));
  // The click at (100, 120) comes through the agent's own capture.
  EXPECT_TRUE(Eventually([&] {
    for (const auto& f : corvane_->Frames()) {
      if (f.tag == kMouse && f.json == Mouse(1, 100, 120)) return true;
    }
    return false;
  }));
  std::this_thread::sleep_for(2500ms);
  int clicks = 0;
  for (const auto& f : corvane_->Frames()) clicks += f.tag == kMouse && f.json == Mouse(1, 100, 120);
  EXPECT_EQ(clicks, 1);
}

}  // namespace
}  // namespace mirelk_run

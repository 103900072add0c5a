#include "mirelk/plugin/servicehandler/service/monitor/internal/capture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "corvane/common/protocol/uniform/frame.h"
#include "zel/json.h"

namespace mirelk::servicehandler::service::internal {
namespace {

using namespace platform::input;
namespace uniform = corvane::protocol::uniform;

class Lines : public zel::ILogger {
 public:
  bool Enabled(zel::LogLevel) const override { return true; }
  void Write(zel::LogLevel, std::string_view text) override { lines.emplace_back(text); }
  void Flush() override {}
  std::vector<std::string> lines;
  bool Has(std::string_view part) const {
    for (const auto& l : lines) {
      if (l.find(part) != std::string::npos) return true;
    }
    return false;
  }
};

struct Fixture {
  explicit Fixture(Settings s = {}) : pool(log), capture(s, log, pool, [this](uint32_t vk) { return down.count(vk) > 0; },
                                                         [this](int64_t i) { started.push_back(i); }) {}
  std::shared_ptr<Lines> log = std::make_shared<Lines>();
  SendPool pool;
  std::set<uint32_t> down;
  std::vector<int64_t> started;
  Capture capture;
};

// A step: a key message and code, the report's JSON.
struct Step {
  uint32_t message;
  uint32_t vk;
  const char* json;
};

TEST(CaptureTest, KeyboardReports) {
  const std::string zero = R"({"modifier_keys":0,"reserved":0,"keys":[0,0,0,0,0,0]})";
  struct Case {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"A alone", {{WM_KEYDOWN, 0x41, R"({"modifier_keys":0,"reserved":0,"keys":[4,0,0,0,0,0]})"}}},
      {"left Ctrl alone", {{WM_KEYDOWN, 162, R"({"modifier_keys":1,"reserved":0,"keys":[0,0,0,0,0,0]})"}}},
      {"left Ctrl then C",
       {{WM_KEYDOWN, 162, R"({"modifier_keys":1,"reserved":0,"keys":[0,0,0,0,0,0]})"},
        {WM_KEYDOWN, 0x43, R"({"modifier_keys":1,"reserved":0,"keys":[6,0,0,0,0,0]})"}}},
      {"left Shift and right Alt",
       {{WM_KEYDOWN, 160, R"({"modifier_keys":2,"reserved":0,"keys":[0,0,0,0,0,0]})"},
        {WM_SYSKEYDOWN, 165, R"({"modifier_keys":66,"reserved":0,"keys":[0,0,0,0,0,0]})"}}},
      {"A held, B pressed and released",
       {{WM_KEYDOWN, 0x41, R"({"modifier_keys":0,"reserved":0,"keys":[4,0,0,0,0,0]})"},
        {WM_KEYDOWN, 0x42, R"({"modifier_keys":0,"reserved":0,"keys":[5,0,0,0,0,0]})"},
        {WM_KEYUP, 0x42, zero.c_str()},
        // auto-repeat of the held A: the same report each time
        {WM_KEYDOWN, 0x41, R"({"modifier_keys":0,"reserved":0,"keys":[4,0,0,0,0,0]})"},
        {WM_KEYDOWN, 0x41, R"({"modifier_keys":0,"reserved":0,"keys":[4,0,0,0,0,0]})"}}},
      {"F13 outside the table", {{WM_KEYDOWN, 0x7C, zero.c_str()}, {WM_KEYUP, 0x7C, zero.c_str()}}},
      {"last normal key stays after its release",
       {{WM_KEYDOWN, 0x41, R"({"modifier_keys":0,"reserved":0,"keys":[4,0,0,0,0,0]})"},
        {WM_KEYUP, 0x41, zero.c_str()},
        {WM_KEYDOWN, 162, R"({"modifier_keys":1,"reserved":0,"keys":[0,0,0,0,0,0]})"},
        {WM_KEYDOWN, 160, R"({"modifier_keys":3,"reserved":0,"keys":[0,0,0,0,0,0]})"}}},
  };
  for (const auto& c : cases) {
    Fixture f;
    for (const auto& s : c.steps) {
      EXPECT_EQ(zel::json::Marshal(f.capture.KeyboardReport(s.message, s.vk)), s.json) << c.name;
    }
  }
}

TEST(CaptureTest, MouseReports) {
  struct Case {
    const char* name;
    std::vector<MouseEvent> events;
    std::vector<std::string> json;
  } cases[] = {
      {"left of the primary monitor", {{WM_MOUSEMOVE, -5, 7, 0, 0, 0}}, {R"({"keyState":0,"x":0,"y":7,"wheel":0})"}},
      {"right drag, left inside it",
       {{WM_RBUTTONDOWN, 10, 10}, {WM_MOUSEMOVE, 11, 10}, {WM_LBUTTONDOWN, 11, 10}, {WM_LBUTTONUP, 11, 10},
        {WM_MOUSEMOVE, 12, 10}, {WM_RBUTTONUP, 12, 10}},
       {R"({"keyState":2,"x":10,"y":10,"wheel":0})", R"({"keyState":2,"x":11,"y":10,"wheel":0})",
        R"({"keyState":1,"x":11,"y":10,"wheel":0})", R"({"keyState":0,"x":11,"y":10,"wheel":0})",
        R"({"keyState":0,"x":12,"y":10,"wheel":0})", R"({"keyState":0,"x":12,"y":10,"wheel":0})"}},
      {"middle button and a side button",
       {{WM_MBUTTONDOWN, 1, 1}, {WM_XBUTTONDOWN, 1, 1, 0x10000}, {WM_MOUSEMOVE, 2, 1}},
       {R"({"keyState":4,"x":1,"y":1,"wheel":0})", R"({"keyState":0,"x":1,"y":1,"wheel":0})",
        R"({"keyState":4,"x":2,"y":1,"wheel":0})"}},
      {"wheel notches",
       {{WM_MOUSEWHEEL, 5, 5, kWheelUp}, {WM_MOUSEWHEEL, 5, 5, kWheelDown}, {WM_MOUSEWHEEL, 5, 5, 60u << 16},
        {WM_MOUSEHWHEEL, 5, 5, kWheelUp}},
       {R"({"keyState":0,"x":5,"y":5,"wheel":1})", R"({"keyState":0,"x":5,"y":5,"wheel":255})",
        R"({"keyState":0,"x":5,"y":5,"wheel":0})", R"({"keyState":0,"x":5,"y":5,"wheel":0})"}},
  };
  for (const auto& c : cases) {
    Fixture f;
    for (size_t i = 0; i < c.events.size(); ++i) {
      EXPECT_EQ(zel::json::Marshal(f.capture.MouseReport(c.events[i])), c.json[i]) << c.name << " " << i;
    }
  }
}

TEST(CaptureTest, QueuedFramesAndTheFullQueue) {
  Fixture f;
  f.capture.OnKey({WM_KEYDOWN, 0x41});
  auto frame = f.pool.Pop();
  ASSERT_TRUE(frame.has_value());
  auto in = uniform::Decode(uniform::ByteView(reinterpret_cast<const uint8_t*>(frame->data()), frame->size()));
  ASSERT_TRUE(in.ok()) << in.error().Text();
  EXPECT_EQ(in->Tag, protocol::TagKeyboardReport);
  EXPECT_EQ(in->Data.AsString(), R"({"modifier_keys":0,"reserved":0,"keys":[4,0,0,0,0,0]})");
  // The agents' header code.
  EXPECT_EQ(uniform::ByteView(reinterpret_cast<const uint8_t*>(frame->data()), frame->size())[uniform::FirstTLVOffset],
            0x10);

  for (int i = 0; i < 80; ++i) f.capture.OnMouse({WM_MOUSEMOVE, i, 0});
  EXPECT_EQ(f.pool.Size(), 80u);
  EXPECT_FALSE(f.log->Has("sendMessagePool is full, drop message"));
  f.capture.OnKey({WM_KEYDOWN, 0x42});
  f.capture.OnMouse({WM_MOUSEMOVE, 99, 0});
  EXPECT_EQ(f.pool.Size(), 80u);
  EXPECT_TRUE(f.log->Has("sendMessagePool is full, drop message"));
  // In order, the first kept.
  frame = f.pool.Pop();
  in = uniform::Decode(uniform::ByteView(reinterpret_cast<const uint8_t*>(frame->data()), frame->size()));
  EXPECT_EQ(in->Data.AsString(), R"({"keyState":0,"x":0,"y":0,"wheel":0})");
}

// The frames queued so far, decoded as "tag json".
std::vector<std::string> Queued(SendPool& pool) {
  std::vector<std::string> out;
  while (pool.Size() > 0) {
    auto frame = pool.Pop();
    auto in = uniform::Decode(uniform::ByteView(reinterpret_cast<const uint8_t*>(frame->data()), frame->size()));
    out.push_back(in.ok() ? std::to_string(in->Tag) + " " + in->Data.AsString() : in.error().Text());
  }
  return out;
}

// The display went away with keys and a button held: one report releases
// them, and the next key is reported alone; with nothing held nothing is sent.
TEST(CaptureTest, ReleasesAfterALostDisplay) {
  Fixture f;
  f.capture.ReleaseKeys();
  f.capture.ReleaseButtons();
  EXPECT_TRUE(Queued(f.pool).empty());

  f.capture.OnKey({WM_KEYDOWN, 162});
  f.capture.OnKey({WM_KEYDOWN, 0x41});
  f.capture.OnMouse({WM_LBUTTONDOWN, 30, 40});
  (void)Queued(f.pool);
  f.capture.ReleaseKeys();
  f.capture.ReleaseButtons();
  f.capture.OnKey({WM_KEYDOWN, 0x42});
  f.capture.OnMouse({WM_MOUSEMOVE, 31, 40});
  const auto kb = std::to_string(protocol::TagKeyboardReport) + " ";
  const auto mouse = std::to_string(protocol::TagMouseReport) + " ";
  EXPECT_EQ(Queued(f.pool), (std::vector<std::string>{
                                kb + R"({"modifier_keys":0,"reserved":0,"keys":[0,0,0,0,0,0]})",
                                mouse + R"({"keyState":0,"x":30,"y":40,"wheel":0})",
                                kb + R"({"modifier_keys":0,"reserved":0,"keys":[5,0,0,0,0,0]})",
                                mouse + R"({"keyState":0,"x":31,"y":40,"wheel":0})",
                            }));
}

// The keyboard grab follows the decision; a grab another client holds is
// tried again after a growing back-off and logged once per run of failures.
TEST(KeyboardGrabTest, RetriesWithABackOffAndLogsOncePerFailureRun) {
  using Clock = KeyboardGrab::Clock;
  using std::chrono::milliseconds;
  auto log = std::make_shared<Lines>();
  KeyboardGrab grab(log);
  std::vector<std::string> calls;
  bool busy = true;  // another client holds the keyboard
  auto take = [&](bool on) -> zel::Error {
    calls.push_back(on ? "grab" : "ungrab");
    if (on && busy) return zel::Error("grab keyboard failed: another client holds it");
    return {};
  };
  const Clock::time_point t0{};
  auto at = [&](int ms) { return t0 + milliseconds(ms); };

  EXPECT_EQ(grab.Update(false, at(0), take), std::nullopt);
  EXPECT_TRUE(calls.empty()) << "nothing held, nothing wanted";

  // Failing: tried at once, then again only once each back-off is over.
  EXPECT_EQ(grab.Update(true, at(0), take), at(250));
  EXPECT_EQ(grab.Update(true, at(100), take), at(250));  // a mouse event in between
  EXPECT_EQ(grab.Update(true, at(250), take), at(750));
  EXPECT_EQ(grab.Update(true, at(750), take), at(1750));
  EXPECT_EQ(grab.Update(true, at(1750), take), at(3750));
  EXPECT_EQ(grab.Update(true, at(3750), take), at(7750));
  EXPECT_EQ(grab.Update(true, at(7750), take), at(11750));  // at most 4 s apart
  EXPECT_EQ(calls.size(), 6u);
  EXPECT_EQ(log->lines, (std::vector<std::string>{"disable all keys: grab keyboard failed: another client holds it"}));

  // The other client lets go: the next retry takes it, and nothing more is
  // tried while it is held.
  busy = false;
  EXPECT_EQ(grab.Update(true, at(11750), take), std::nullopt);
  EXPECT_TRUE(grab.Held());
  calls.clear();
  EXPECT_EQ(grab.Update(true, at(11800), take), std::nullopt);
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(grab.Update(false, at(11900), take), std::nullopt);
  EXPECT_EQ(calls, std::vector<std::string>{"ungrab"});

  // A new run of failures is logged again, from the first back-off.
  busy = true;
  EXPECT_EQ(grab.Update(true, at(20000), take), at(20250));
  EXPECT_EQ(log->lines.size(), 2u);
  // The decision changes while failing: the run ends without a retry.
  calls.clear();
  EXPECT_EQ(grab.Update(false, at(20100), take), std::nullopt);
  EXPECT_TRUE(calls.empty());
  // A new connection holds nothing.
  busy = false;
  EXPECT_EQ(grab.Update(true, at(20200), take), std::nullopt);
  grab.Reset();
  EXPECT_FALSE(grab.Held());
  EXPECT_EQ(grab.Update(true, at(20300), take), std::nullopt);
  EXPECT_EQ(calls, (std::vector<std::string>{"grab", "grab"}));
}

TEST(CaptureTest, SwallowDecision) {
  Settings s;
  s.mvrX = 1920;
  Fixture f(s);
  f.capture.SetCombinations({{{"LMENU", 164}, {"F4", 115}}, {{"RMENU", 165}, {"F4", 115}}, {{"LWIN", 91}}});
  struct Case {
    const char* name;
    int64_t mvr;
    int32_t x;
    std::set<uint32_t> down;
    uint32_t vk;
    bool swallow;
  } cases[] = {
      {"MVR right of x: every key", 1, 2500, {}, 0x41, true},
      {"MVR left of x: a plain key passes", 1, 100, {}, 0x41, false},
      {"MVR left of x: Alt+F4", 1, 100, {164}, 115, true},
      {"no MVR: F4 alone passes", 0, 2500, {}, 115, false},
      {"no MVR: F4 with right Alt", 0, 2500, {165}, 115, true},
      {"no MVR: Alt pressed while F4 is held", 0, 2500, {115}, 164, true},
      {"no MVR: the Windows key alone", 0, 0, {}, 91, true},
      {"no MVR: a plain key", 0, 0, {164}, 0x41, false},
  };
  for (const auto& c : cases) {
    f.capture.SetMVRState(c.mvr);
    f.capture.OnMouse({WM_MOUSEMOVE, c.x, 0});
    f.down = c.down;
    EXPECT_EQ(f.capture.Swallow(c.vk), c.swallow) << c.name;
    EXPECT_EQ(f.capture.SwallowAll(), c.mvr == 1 && c.x >= 1920) << c.name;
  }
  // MVR across the whole screen (x 0, or no main screen).
  Fixture whole;
  whole.capture.SetMVRState(1);
  EXPECT_TRUE(whole.capture.SwallowAll());
  EXPECT_TRUE(whole.capture.Swallow(0x41));
}

TEST(CaptureTest, ShortcutsMatchTheSortedHeldCodes) {
  Settings s;
  config::ShortCutKey ascending{"one", 7, "", zel::List<int64_t>{49, 162}};
  config::ShortCutKey descending{"two", 8, "", zel::List<int64_t>{162, 49}};
  config::ShortCutKey single{"three", 9, "", zel::List<int64_t>{0x41}};
  s.shortcuts = {descending, ascending, single};
  Fixture f(s);
  f.capture.KeyboardReport(WM_KEYDOWN, 162);
  f.capture.KeyboardReport(WM_KEYDOWN, 49);
  EXPECT_EQ(f.started, (std::vector<int64_t>{7}));
  f.capture.KeyboardReport(WM_KEYDOWN, 49);  // auto-repeat asks again
  EXPECT_EQ(f.started, (std::vector<int64_t>{7, 7}));
  f.capture.KeyboardReport(WM_KEYDOWN, 0x41);  // a third key held
  EXPECT_EQ(f.started.size(), 2u);
  Fixture g(s);
  g.capture.KeyboardReport(WM_KEYDOWN, 0x41);  // one key never matches
  EXPECT_TRUE(g.started.empty());
}

TEST(CaptureTest, HeldKeyCodesAreLoggedOnlyWithKeyTrace) {
  for (bool trace : {false, true}) {
    Settings s;
    s.keyTrace = trace;
    s.shortcuts = {config::ShortCutKey{"one", 7, "", zel::List<int64_t>{49, 162}}};
    Fixture f(s);
    f.capture.SetCombinations({{{"LWIN", 91}}});
    f.capture.OnKey({WM_KEYDOWN, 162});
    f.capture.OnKey({WM_KEYDOWN, 49});
    f.capture.OnKey({WM_KEYDOWN, 91});
    for (const char* line : {"press keys arr is", "press single key", "press multi key", "press modify key",
                             "press keys is", "press keyCodes is", "disable single key"}) {
      EXPECT_EQ(f.log->Has(line), trace) << line;
    }
  }
}

TEST(CaptureTest, CombinationsFromTheDisableKeyFile) {
  config::DisableKeyConfig cfg;
  cfg.Device.DisableKeys = {{"AltF4", zel::List<std::string>{"alt", "F4"}},
                            {"Three", zel::List<std::string>{"ALT", "Shift", "f4"}},
                            {"Empty", zel::List<std::string>{}}};
  cfg.Device.Keys = {{"Alt", zel::List<config::SubKey>{{"LMENU", 164}, {"RMENU", 165}}},
                     {"F4", zel::List<config::SubKey>{{"F4", 115}}},
                     {"Shift", zel::List<config::SubKey>{{"LSHIFT", 160}, {"RSHIFT", 161}}}};
  auto combos = BuildCombinations(cfg);
  ASSERT_TRUE(combos.ok()) << combos.error().Text();
  std::vector<std::vector<int64_t>> codes;
  for (const auto& c : *combos) {
    codes.emplace_back();
    for (const auto& k : c) codes.back().push_back(k.VKCode);
  }
  EXPECT_EQ(codes, (std::vector<std::vector<int64_t>>{{164, 115},
                                                       {165, 115},
                                                       {164, 160, 115},
                                                       {164, 161, 115},
                                                       {165, 160, 115},
                                                       {165, 161, 115}}));
  cfg.Device.DisableKeys.push_back({"Bad", zel::List<std::string>{"Nope"}});
  EXPECT_EQ(BuildCombinations(cfg).error().Text(),
            "getKeyByName failed: Nope ,plese check your disableKey xml config ");
  EXPECT_TRUE(BuildCombinations(config::DisableKeyConfig{})->empty());
}

}  // namespace
}  // namespace mirelk::servicehandler::service::internal

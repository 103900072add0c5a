// The MIDI handler through the keyboard command service: T-bar strokes,
// direction and lock, calibration, fader take-over, knobs, bindings and their
// lights, the lid and the key self-check.
#include <gtest/gtest.h>

#include <thread>

#include "corvane/plugin/datacenter/api/tag/tag.h"
#include "corvane/plugin/servicehandler/trellum/keyboard/command/testing/function_fixture.h"
#include "platform/http/testing/loopback.h"
#include "zel/json.h"

namespace corvane::servicehandler::trellum::keyboard::command {
namespace {

namespace t = testing;
namespace model = corvane::protocol::model;
namespace key = corvane::protocol::key;
namespace tag = corvane::datacenter::api::tag;
using namespace std::chrono_literals;

constexpr uint32_t kTBarPush = 0x101304;
constexpr uint32_t kMIDIPush = 0x10031C;
constexpr uint32_t kCapPush = 0x101341;

std::vector<uint8_t> BarData(uint8_t index, uint16_t adc) {
  return {index, static_cast<uint8_t>(adc & 0xFF), static_cast<uint8_t>(adc >> 8)};
}

std::vector<uint8_t> KnobData(uint8_t index, uint16_t value, uint32_t tick) {
  return {index,
          static_cast<uint8_t>(value & 0xFF),
          static_cast<uint8_t>(value >> 8),
          static_cast<uint8_t>(tick),
          static_cast<uint8_t>(tick >> 8),
          static_cast<uint8_t>(tick >> 16),
          static_cast<uint8_t>(tick >> 24)};
}

class MidiTest : public t::PanelTest {
 protected:
  void Bar(uint16_t seq, uint8_t index, uint16_t adc) {
    ASSERT_TRUE(Event(api::EventBarReport, Frame(seq, 1, BarData(index, adc))).ok());
  }
  void Knob(uint8_t index, uint16_t value, uint32_t tick) {
    ASSERT_TRUE(Event(api::EventKnobReport, Frame(0, 1, KnobData(index, value, tick))).ok());
  }
  void Lid(int deviceIndex, std::vector<uint8_t> data) {
    ASSERT_TRUE(Event(api::EventCapReport, Frame(0, deviceIndex, std::move(data))).ok());
  }
  void ClientOpen(bool open) {
    ASSERT_TRUE(Event(api::EventServiceOpenClose, model::OpenCloseService{1, open}).ok());
  }
  int64_t Code(const zel::Reply& r) { return r.value() ? r.value()->GetCode() : -1; }
  std::vector<uint8_t> TBarEnables() { return mcu.With([](t::LidMcu& x) { return x.tbar; }); }
  std::vector<std::tuple<int, int, int>> Calibrations() {
    return mcu.With([](t::LidMcu& x) { return x.calibrations; });
  }
  void Bind(std::vector<model::MIDIBinding> bindings) {
    ASSERT_TRUE(dc->get()->SetData(tag::DataCenterMemDataMIDIBindings, bindings).ok());
  }
  // The stored light of the user database.
  void StoreLight(int64_t type, int64_t index, int64_t brightness, model::Color color) {
    model::Light l{.LightType = type, .Mode = 0, .Index = index, .OnOff = 1, .Position = 0,
                   .Brightness = brightness, .Color = color};
    ASSERT_TRUE(dc->get()->SetData(tag::DataCenterLightInit, l).ok());
  }
};

TEST_F(MidiTest, TBarStrokesWithTheDefaultCalibration) {
  Make();
  Start();
  EXPECT_EQ(Calibrations(), (std::vector<std::tuple<int, int, int>>{{0, 3800, 400}}));
  ClientOpen(false);
  std::this_thread::sleep_for(50ms);  // the direction sent at creation
  sink.Clear();
  Bar(1, 0, 400);
  Bar(2, 0, 2100);
  Bar(3, 0, 3800);
  MIDI().Flush();
  EXPECT_EQ(sink.Of(kTBarPush), (std::vector<std::string>{R"({"direction":1,"percent":0})",
                                                          R"({"direction":1,"percent":50})",
                                                          R"({"direction":1,"percent":100})"}));
  EXPECT_EQ(MIDI().CurrentDirection(), 2);
  // Leaving the end announced the stroke to the media service.
  auto posted = PostedOf(1021);
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(*zel::AnyCast<int64_t>(posted[0]), 3);
  // One second after the end the MCU hears direction 2.
  const auto before = TBarEnables().size();
  std::this_thread::sleep_for(1300ms);
  auto enables = TBarEnables();
  ASSERT_GT(enables.size(), before);
  EXPECT_EQ(enables.back(), 2);

  // A stale sequence number is dropped and becomes the reference; duplicates
  // and readings that round to an end are not sent.
  sink.Clear();
  Bar(100, 0, 2100);  // 100 - 2100 from the far end: 50
  Bar(95, 0, 3000);   // stale
  Bar(96, 0, 2100);   // the same map value again
  Bar(97, 0, 3790);   // 99.9 % from the other end, not the end
  Bar(98, 0, 390);
  MIDI().Flush();
  EXPECT_EQ(sink.Of(kTBarPush), (std::vector<std::string>{R"({"direction":2,"percent":50})",
                                                          R"({"direction":2,"percent":100})"}));
  EXPECT_EQ(logger->Count("package lastSeq is invalid"), 1u);
  EXPECT_EQ(logger->Count("handleTBar mapValue invalid value =2048"), 1u);

  // During an aging test nothing goes out; command 1037 reads the bar.
  ASSERT_TRUE(Event(api::EventServiceOpenClose, model::OpenCloseService{7, true}).ok());
  sink.Clear();
  Bar(99, 0, 2100);
  MIDI().Flush();
  EXPECT_TRUE(sink.Of(kTBarPush).empty());
  mcu.SetBar(0, 2100);
  auto pos = Command(api::CommandTBarPosition);
  ASSERT_EQ(Code(pos), 0);
  EXPECT_EQ(*zel::AnyCast<model::TBarReportData>(pos.value()->GetData()), (model::TBarReportData{1, 50}));
}

TEST_F(MidiTest, TBarGoesToTheSelectedDeviceAndNeverWaitsForIt) {
  t::LoopbackDevice device;
  Make();
  Start();
  AddDevice("SN1", {t::Proto(device.Port(), "http")}, "tb");
  Select("SN1", {});
  Bar(1, 0, 400);
  Bar(2, 0, 1250);
  MIDI().Flush();
  auto got = device.Wait(2);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].path, "/tessil/v1/screen/selected/tbar");
  EXPECT_EQ(got[0].body, R"({"percent":0,"effectSelect":1})");
  EXPECT_EQ(got[1].body, R"({"percent":25,"effectSelect":1})");
  EXPECT_EQ(got[1].authorization, "tb");
  EXPECT_TRUE(sink.Of(kTBarPush).empty());

  // A device that never answers: the reports keep coming in at once, the
  // direction follows every reading, the oldest unsent readings go.
  platform::http::testing::SilentPeer silent;
  AddDevice("SN2", {t::Proto(std::stoll(silent.Port()), "http")}, "tb");
  Select("SN2", {});
  const auto start = std::chrono::steady_clock::now();
  for (uint16_t i = 0; i < 150; ++i) Bar(static_cast<uint16_t>(10 + i), 0, static_cast<uint16_t>(450 + 20 * i));
  Bar(200, 0, 3800);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  EXPECT_EQ(MIDI().CurrentDirection(), 2);
  EXPECT_GE(logger->Count("tbar queue full"), 1u);
}

TEST_F(MidiTest, CalibrationSavesSendsAndRefuses) {
  Make();
  Start();
  auto step = [&](model::CalibrationSignal s, int64_t tolerance = 0) {
    return Command(api::CommandBarCalibration, model::BarCalibrationInfo{0, s, tolerance});
  };
  auto samples = [&](int64_t bottom, int64_t top, int nBottom, int nTop) {
    EXPECT_EQ(Code(step(model::StartCalibration)), 0);
    zel::Reply last = zel::NoReply();
    mcu.SetBar(0, bottom);
    for (int i = 0; i < nBottom; ++i) last = step(model::BottomCalibration);
    mcu.SetBar(0, top);
    for (int i = 0; i < nTop; ++i) last = step(model::TopCalibration);
    return last;
  };
  auto stored = [&] {
    auto data = dc->get()->GetData(tag::DataCenterBarCalibrationParams, {zel::Any(int64_t{0})});
    const auto* v = data.ok() ? zel::AnyCast<std::vector<model::BarCalibrationParams>>(*data) : nullptr;
    return v && !v->empty() ? v->front() : model::BarCalibrationParams{-1, 0, 0, 0};
  };
  const auto sent = Calibrations().size();
  auto done = samples(300, 3900, 3, 3);
  EXPECT_EQ(Code(done), 0);
  EXPECT_EQ(Calibrations().back(), std::make_tuple(0, 3800, 400));
  EXPECT_EQ(Calibrations().size(), sent + 1);
  EXPECT_EQ(stored(), (model::BarCalibrationParams{0, 3900, 300, 0}));
  // A seventh sample is counted, not saved.
  EXPECT_EQ(Code(step(model::TopCalibration)), 0);
  EXPECT_EQ(Calibrations().size(), sent + 1);
  // The tolerance narrows the travel and starts over.
  EXPECT_EQ(Code(step(model::ToleranceCalibration, 50)), 0);
  EXPECT_EQ(Calibrations().back(), std::make_tuple(0, 3750, 450));
  EXPECT_EQ(stored().Tolerance, 50);
  auto tol = Command(api::CommandTBarTolerance);
  EXPECT_EQ((*zel::AnyCast<zel::json::Value>(tol.value()->GetData()))["tolerance"].AsInt(), 50);

  // Refusals: nothing saved or sent.
  struct Case {
    const char* name;
    int64_t bottom, top;
    int nBottom, nTop;
  } refused[] = {
      {"travel too short", 2000, 2300, 3, 3},
      {"inverted travel", 3900, 300, 3, 3},
      {"six samples, four at the bottom", 300, 3900, 4, 2},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    const auto before = Calibrations().size();
    auto r = samples(c.bottom, c.top, c.nBottom, c.nTop);
    EXPECT_EQ(Code(r), 500);
    EXPECT_FALSE(r.error().Text().empty());
    EXPECT_EQ(Calibrations().size(), before);
    EXPECT_EQ(stored(), (model::BarCalibrationParams{0, 3900, 300, 50}));
  }
  auto wide = step(model::ToleranceCalibration, 1700);
  EXPECT_EQ(Code(wide), 500);
  EXPECT_EQ(stored().Tolerance, 50);

  // An id the MCU cannot address (one byte) is refused before any bar is
  // read, any row saved or anything sent: 256 would reach bar 0.
  for (int64_t id : {int64_t{256}, int64_t{-1}, int64_t{1000}}) {
    SCOPED_TRACE(id);
    const auto sentBefore = Calibrations().size();
    const auto readsBefore = mcu.With([](t::LidMcu& x) { return x.barReads.size(); });
    mcu.SetBar(0, 300);
    for (model::CalibrationSignal s : {model::StartCalibration, model::BottomCalibration, model::BottomCalibration,
                                       model::BottomCalibration, model::TopCalibration, model::TopCalibration,
                                       model::TopCalibration, model::ToleranceCalibration}) {
      auto r = Command(api::CommandBarCalibration, model::BarCalibrationInfo{id, s, 10});
      EXPECT_EQ(Code(r), 500) << static_cast<int64_t>(s);
      EXPECT_EQ(r.error().Text(), "bar id " + std::to_string(id) + " is out of range 0-255");
    }
    EXPECT_EQ(Calibrations().size(), sentBefore);
    EXPECT_EQ(mcu.With([](t::LidMcu& x) { return x.barReads.size(); }), readsBefore);
    auto rows = dc->get()->GetData(tag::DataCenterBarCalibrationParams);
    ASSERT_TRUE(rows.ok());
    for (const auto& p : *zel::AnyCast<std::vector<model::BarCalibrationParams>>(*rows)) EXPECT_EQ(p.Index, 0);
  }
  EXPECT_EQ(stored(), (model::BarCalibrationParams{0, 3900, 300, 50}));
  // The bars in range still calibrate: the highest one.
  EXPECT_EQ(Code(Command(api::CommandBarCalibration, model::BarCalibrationInfo{255, model::StartCalibration, 0})), 0);
}

TEST_F(MidiTest, AStoredCalibrationOfAnUnaddressableBarIsNotSent) {
  Make();
  // As an earlier version stored it: a row for bar 256.
  ASSERT_TRUE(dc->get()
                  ->SetData(tag::DataCenterBarCalibrationParams, model::BarCalibrationParams{256, 3000, 1000, 0},
                            {zel::Any(int64_t{256})})
                  .ok());
  Start();
  // Bar 0 keeps its default travel; nothing reaches the MCU for 256.
  EXPECT_EQ(Calibrations(), (std::vector<std::tuple<int, int, int>>{{0, 3800, 400}}));
  EXPECT_EQ(logger->Count("bar id 256 is out of range 0-255"), 1u);
}

TEST_F(MidiTest, FaderTakeOverAndTheTBarLock) {
  Make();
  Start();
  Bind({{{"f1", model::MIDIBindFader}, 1, {}}});
  mcu.SetBar(1, 820);  // 20 %
  ASSERT_EQ(Code(Command(api::CommandBarPosition, std::vector<model::BarPosition>{{"f1", 60}, {"none", 5}})), 0);
  for (int i = 0; i < 100 && mcu.With([](t::LidMcu& x) { return x.takeOver.size(); }) == 0; ++i) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(mcu.With([](t::LidMcu& x) { return x.takeOver; }),
            (std::vector<std::tuple<int64_t, int64_t, int64_t>>{{1, 0, 60}}));
  sink.Clear();
  Bar(1, 1, 1229);  // 30
  Bar(2, 1, 2048);  // 50
  EXPECT_TRUE(sink.Of(kMIDIPush).empty());
  Bar(3, 1, 2663);  // 65 passes 60
  EXPECT_EQ(sink.Of(kMIDIPush), std::vector<std::string>{R"({"unique":"f1","value":65,"type":2,"frameValue":0})"});
  EXPECT_EQ(std::get<1>(mcu.With([](t::LidMcu& x) { return x.takeOver.back(); })), 1);
  Bar(4, 2, 2000);
  EXPECT_EQ(logger->Count("index =2 bar is not bind"), 1u);

  // The T-bar lock: locked with its light on, then the direction again.
  sink.Clear();
  Press(33);
  EXPECT_TRUE(MIDI().lockState());
  EXPECT_EQ(TBarEnables().back(), 0);
  Press(33);
  EXPECT_FALSE(MIDI().lockState());
  EXPECT_EQ(TBarEnables().back(), 1);
  EXPECT_EQ(sink.Of(0x101301), (std::vector<std::string>{R"([{"state":620,"key":33,"text":"","icon":""}])",
                                                         R"([{"state":619,"key":33,"text":"","icon":""}])"}));
  ASSERT_TRUE(System(zel::kSystemStop).ok());
  EXPECT_EQ(TBarEnables().back(), 3);
  EXPECT_EQ(mcu.With([](t::LidMcu& x) { return x.closedWindows; }), (std::vector<int64_t>{0, 1, 2}));
}

// The direction timer keeps a lock the T-bar went into after the stroke's
// end (by the TBarLock key, the lid or the service's stop): it sends the
// lock's own value when it expires.
TEST_F(MidiTest, TheDirectionTimerKeepsTheLocks) {
  Make();
  Start();
  // Waits until the MCU hears one more enable value than `before`; that value.
  auto next = [&](size_t before) -> int {
    const auto until = std::chrono::steady_clock::now() + 3s;
    while (std::chrono::steady_clock::now() < until) {
      auto enables = TBarEnables();
      if (enables.size() > before) return enables.back();
      std::this_thread::sleep_for(10ms);
    }
    return -1;
  };
  std::this_thread::sleep_for(50ms);  // the direction sent at creation
  struct Case {
    const char* name;
    uint16_t adc;  // the stroke's end, which arms the timer
    std::function<void()> lock, unlock;
    int locked;  // the lock's enable value
  } cases[] = {
      {"TBarLock key", 3800, [&] { Press(33); }, [&] { Press(33); }, 0},
      {"lid closed", 400, [&] { Lid(0, {1, 0}); }, [&] { Lid(0, {1, 1}); }, 3},
      // A stop that leaves the program running; the key sets the T-bar again.
      {"service stopped", 3800, [&] { ASSERT_TRUE(System(zel::kSystemStop).ok()); },
       [&] {
         Press(33);
         Press(33);
       },
       3},
  };
  uint16_t seq = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bar(seq++, 0, 2100);
    Bar(seq++, 0, c.adc);
    c.lock();
    const size_t locked = TBarEnables().size();
    ASSERT_EQ(TBarEnables().back(), c.locked);
    EXPECT_EQ(next(locked), c.locked) << "the timer lifted the lock";
    c.unlock();
    EXPECT_NE(TBarEnables().back(), c.locked);
  }
  // Unlocked, the timer sends the direction again.
  Bar(seq++, 0, 2100);
  Bar(seq++, 0, 3800);
  const size_t before = TBarEnables().size();
  EXPECT_EQ(next(before), 2);
}

// A stop (a power request that leaves the process running) locks the T-bar
// with its light off and closes the screens; the data-change queue and the
// T-bar sender go on working. At shutdown they end and a report is refused.
TEST_F(MidiTest, AStopLeavesThePanelWorkingUntilShutdown) {
  Make();
  Start();
  ClientOpen(false);
  ASSERT_TRUE(System(zel::kSystemStop).ok());
  EXPECT_EQ(TBarEnables().back(), 3);
  EXPECT_EQ(mcu.With([](t::LidMcu& x) { return x.closedWindows; }), (std::vector<int64_t>{0, 1, 2}));

  auto report = [&](const std::string& sn) {
    model::TrellumDataChange r;
    r.SN = sn;
    r.Mode = "en";
    return Command(api::CommandDataChange, r);
  };
  const size_t processed = logger->Count("data-change end");
  auto r = report("SN-after-stop");
  ASSERT_TRUE(r.ok()) << r.error().Text();
  EXPECT_EQ(Code(r), 0);
  const auto until = std::chrono::steady_clock::now() + 5s;
  while (logger->Count("data-change end") == processed && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(logger->Count("data-change end"), processed + 1);
  EXPECT_EQ(m->GetCommon()->mixed.GetCurrentDeviceData()->SN, "SN-after-stop");

  sink.Clear();
  Bar(1, 0, 400);
  Bar(2, 0, 2100);
  MIDI().Flush();
  EXPECT_EQ(sink.Of(kTBarPush), (std::vector<std::string>{R"({"direction":1,"percent":0})",
                                                          R"({"direction":1,"percent":50})"}));

  ASSERT_TRUE(System(zel::kSystemShutdown).ok());
  auto refused = report("SN-after-shutdown");
  EXPECT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().Text(), "trellum setDataChange failed: the data-change task has ended");
}

TEST_F(MidiTest, BindingsLightsAndKnobs) {
  Make();
  Start();
  StoreLight(4, 1, 200, {1, 2, 3});  // 2 x 200: held to 255
  StoreLight(4, 2, 10, {0, 0, 0});
  StoreLight(5, 1, 50, {9, 9, 9});
  StoreLight(5, 2, 5, {0, 0, 0});
  StoreLight(5, 3, 5, {7, 0, 0});
  model::Attributes req;
  req.List = {{"a", 2}, {"b", 0}, {"c", 1}};
  auto r = Command(api::CommandMIDIBinding, req);
  ASSERT_EQ(Code(r), 0) << r.error().Text();
  EXPECT_EQ(zel::json::Marshal(*zel::AnyCast<model::Attributes>(r.value()->GetData())),
            R"({"attributes":[{"unique":"a","type":1},{"unique":"b","type":1},{"unique":"c","type":2}]})");
  auto sets = mcu.With([](t::LidMcu& x) { return x.lightSets; });
  ASSERT_FALSE(sets.empty());
  EXPECT_EQ(sets.back().first, 1);
  const auto& lights = sets.back().second;
  ASSERT_EQ(lights.size(), 5u);
  std::map<int, model::LightMcu> byIndex;
  bool colourSeen = false;
  for (const auto& l : lights) {
    const bool black = l.R == 0 && l.G == 0 && l.B == 0;
    EXPECT_FALSE(black && colourSeen) << "black lights go first";
    colourSeen = colourSeen || !black;
    byIndex[l.Index] = l;
  }
  EXPECT_EQ(byIndex[10].Brightness, 255);
  EXPECT_EQ(byIndex[10].OnHoldTime, 100);
  EXPECT_EQ(byIndex[11].Brightness, 20);
  EXPECT_EQ(byIndex[20].Brightness, 100);
  EXPECT_EQ(byIndex[21].Brightness, 0);  // left over: off
  EXPECT_EQ(byIndex[22].R, 0);

  // Knob 1 is "a": the first step measures from tick 0, the second is slow.
  sink.Clear();
  Knob(1, 3, 1000);
  Knob(1, 3, 1012);
  Knob(1, 0x8000, 1100);  // no frames: nothing
  Knob(2, 0x8003, 1200);  // "b", turned left
  EXPECT_EQ(sink.Of(kMIDIPush), (std::vector<std::string>{R"({"unique":"a","value":3,"type":1,"frameValue":3})",
                                                          R"({"unique":"a","value":0.1,"type":1,"frameValue":3})",
                                                          R"({"unique":"b","value":-3,"type":1,"frameValue":-3})"}));

  // Six attributes over five lights: the sixth stays unbound.
  req.List = {{"1", 0}, {"2", 0}, {"3", 0}, {"4", 0}, {"5", 0}, {"6", 1}};
  r = Command(api::CommandMIDIBinding, req);
  auto* out = zel::AnyCast<model::Attributes>(r.value()->GetData());
  ASSERT_EQ(out->List.size(), 6u);
  EXPECT_EQ(out->List[5].Type, 0);
  // No attributes: the bindings go and every MIDI light is off.
  r = Command(api::CommandMIDIBinding, model::Attributes{});
  ASSERT_EQ(Code(r), 0);
  EXPECT_EQ(zel::json::Marshal(*zel::AnyCast<model::Attributes>(r.value()->GetData())), R"({"attributes":[]})");
  EXPECT_FALSE(dc->get()->GetData(tag::DataCenterMemDataMIDIBindings).ok() &&
               !zel::AnyCast<std::vector<model::MIDIBinding>>(*dc->get()->GetData(tag::DataCenterMemDataMIDIBindings))
                    ->empty());
  sets = mcu.With([](t::LidMcu& x) { return x.lightSets; });
  for (const auto& l : sets.back().second) EXPECT_EQ(l.Brightness, 0);
  EXPECT_EQ(Command(api::CommandMIDIBinding, std::string("x")).error().Text(), "get key mode failed");
}

TEST_F(MidiTest, LidAndKeySelfCheck) {
  Make();
  Start();
  Bind({{{"k", model::MIDIBindKnob}, 1, {}}});
  auto& gate = m->GetCommon()->keyEventState;
  sink.Clear();
  Lid(1, {1, 0});  // the MIDI MCU's report: ignored
  EXPECT_EQ(gate.CapState.load(), 1);
  Lid(0, {1, 0});
  EXPECT_EQ(gate.CapState.load(), 0);
  EXPECT_EQ(TBarEnables().back(), 3);
  auto sets = mcu.With([](t::LidMcu& x) { return x.lightSets; });
  ASSERT_FALSE(sets.empty());
  for (const auto& l : sets.back().second) EXPECT_EQ(l.Brightness, 2);  // level 1 x coefficient 2
  Knob(1, 1, 10);
  Bar(1, 0, 2000);
  EXPECT_TRUE(sink.Of(kMIDIPush).empty());
  EXPECT_EQ(logger->Count("knob data not report"), 1u);
  EXPECT_EQ(logger->Count("tbar data not report"), 1u);
  Lid(0, {1});  // no state byte: kept
  EXPECT_EQ(gate.CapState.load(), 0);
  Lid(0, {0, 1});
  EXPECT_EQ(logger->Count("mcu report not cap state ,index is  0"), 1u);
  Lid(0, {1, 1});
  EXPECT_EQ(gate.CapState.load(), 1);
  EXPECT_EQ(TBarEnables().back(), 1);
  EXPECT_EQ(sink.Of(kCapPush), (std::vector<std::string>{R"({"state":0})", R"({"state":1})"}));
  mcu.lidLevel = 0;
  auto cap = Command(api::CommandCapState);
  EXPECT_EQ(zel::json::Marshal(*zel::AnyCast<model::CapStateReport>(cap.value()->GetData())), R"({"state":0})");

  // The key self-check gates knobs and bars too.
  ASSERT_TRUE(Event(api::EventKeySelfCheck, model::KeySelfCheckEnter).ok());
  sink.Clear();
  Knob(1, 1, 20);
  EXPECT_TRUE(sink.Of(kMIDIPush).empty());
  ASSERT_TRUE(Event(api::EventKeySelfCheck, model::KeySelfCheckExit).ok());
  Knob(1, 1, 30);
  EXPECT_EQ(sink.Of(kMIDIPush).size(), 1u);
  EXPECT_EQ(Event(api::EventKeySelfCheck, 1).error().Text(), "message.GetData() is not model.KeySelfCheckState");
}

TEST_F(MidiTest, WithoutLid) {
  Make(/*lid=*/false);
  Start();
  m->GetCommon()->keyEventState.CapState = 0;
  Lid(0, {1, 0});
  EXPECT_EQ(m->GetCommon()->keyEventState.CapState.load(), 1);
  auto cap = Command(api::CommandCapState);
  EXPECT_EQ(Code(cap), 500);
  EXPECT_EQ(cap.error().Text(), "no support cap");
}

}  // namespace
}  // namespace corvane::servicehandler::trellum::keyboard::command

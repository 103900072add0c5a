#include "corvane/plugin/servicehandler/trellum/smartscreen/smartscreen.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "corvane/common/protocol/binary/layout.h"
#include "corvane/common/protocol/config/system.h"
#include "corvane/common/protocol/udp/frame.h"
#include "corvane/plugin/datacenter/manager/internal/userdata/userdata.h"
#include "corvane/plugin/servicehandler/trellum/mvr/testing/fakes.h"
#include "corvane/plugin/testing/fakes.h"

namespace corvane::servicehandler::trellum::smartscreen {
namespace {

namespace tag = datacenter::api::tag;
namespace fs = std::filesystem;
using Lines = std::vector<std::string>;
using Pictures = std::vector<model::StaticPicture>;

// The MVR service as a test sets its states.
class StubMvr final : public mvr::api::IMvr {
 public:
  mvr::api::MVRStates states{0, 0, 0};
  std::vector<int64_t> GetEnableSources(const mvr::api::MVRStates& s) override {
    return mvr::api::EnableSources(s);
  }
  int64_t GetMVRSelectSource() override { return 3; }
  mvr::api::MVRStates GetMVRStates() override { return states; }
  zel::Result<int64_t> PutNextSource() override { return zel::Error("unused"); }
};

// The picture rows and polling row as the user database keeps them; the
// picture store can be told to refuse the n-th new row.
class PictureStore final : public datacenter::api::DataCenter {
 public:
  int refuseInsert = 0;  // the n-th insert fails (1-based); 0 never
  Pictures rows;
  std::optional<model::StaticPictureDisplayInfo> polling;
  model::TimeCodeInfo timeCode;
  std::atomic<int> timeCodeWrites{0};
  std::string dir;

  zel::Result<zel::Any> GetData(tag::DataTag t, const datacenter::api::Keys& keys) override {
    std::lock_guard lock(mu_);
    if (t == tag::DataCenterSystemConfigRuntimeConfig) {
      protocol::config::SystemConfig sys;
      sys.ConfigPath.SmartScreenStaticPicturePath = dir;
      return zel::Any(sys);
    }
    if (t == tag::DataCenterSmartScreenStaticPicturePollingSetting) {
      if (!polling) return datacenter::manager::internal::userdata::ErrRecordNotFound;
      return zel::Any(*polling);
    }
    if (t == tag::DataCenterSmartScreenTimeCode) return zel::Any(timeCode);
    const auto* ids = zel::AnyCast<std::vector<int64_t>>(keys.at(0));
    Pictures out;
    for (const auto& r : rows) {
      if (ids->empty() || std::count(ids->begin(), ids->end(), r.ID)) out.push_back(r);
    }
    std::sort(out.begin(), out.end(), [](auto& a, auto& b) { return a.Order < b.Order; });
    if (!ids->empty() && out.empty()) return zel::Error("id is not exist");
    return zel::Any(out);
  }
  zel::Result<zel::Any> SetData(tag::DataTag t, zel::Any value, const datacenter::api::Keys& keys) override {
    std::lock_guard lock(mu_);
    if (t == tag::DataCenterSmartScreenStaticPicturePollingSetting) {
      polling = *zel::AnyCast<model::StaticPictureDisplayInfo>(value);
      return zel::Any();
    }
    if (t == tag::DataCenterSmartScreenTimeCode) {
      timeCode = *zel::AnyCast<model::TimeCodeInfo>(value);
      ++timeCodeWrites;
      return zel::Any();
    }
    auto p = *zel::AnyCast<model::StaticPicture>(value);
    if (keys.empty()) {
      if (++inserts_ == refuseInsert) return zel::Error("disk I/O error");
      p.ID = ++lastID_;
      rows.push_back(p);
      return zel::Any(p.ID);
    }
    for (auto& r : rows) {
      if (r.ID == *zel::AnyCast<int64_t>(keys[0]) && p.Order != 0) r.Order = p.Order;
    }
    return zel::Any();
  }
  zel::Error DeleteData(tag::DataTag, const datacenter::api::Keys& keys) override {
    std::lock_guard lock(mu_);
    const auto& ids = *zel::AnyCast<std::vector<int64_t>>(keys.at(0));
    std::erase_if(rows, [&](auto& r) { return std::count(ids.begin(), ids.end(), r.ID) > 0; });
    return {};
  }

 private:
  std::recursive_mutex mu_;
  int inserts_ = 0;
  int64_t lastID_ = 0;
};

protocol::udp::Frame FrameOf(uint32_t code, const auto& record) {
  protocol::binary::ByteWriter w;
  EXPECT_FALSE(protocol::binary::WriteFixed(w, record));
  protocol::udp::FrameRequestBody body;
  body.CommandCode = code;
  body.Data = std::move(w).Take();
  protocol::udp::Frame f;
  f.RequestBody.push_back(std::move(body));
  return f;
}

class SmartScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("smartscreen_test_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    store.dir = (dir / "pictures").string();
    m.SetLogger(log);
    m.DataCenter.Set(&store);
    m.Pusher.Set(&pushes);
    m.Mcu.Set(&console);
    m.Fpga.Set(&console);
    m.Eventdispatcher.Set(&events);
    m.Exception.Set(&tasks);
    m.MVR.Set(&mvr);
    ASSERT_FALSE(m.HandleMessage(*zel::AllocMessage(zel::kMessageTypeSystem, zel::kSystemInit,
                                                    zel::Any(std::string(R"({"default_start_time":"00:00:10:00","default_end_time":"00:01:00:00"})")))).error());
    ASSERT_FALSE(m.HandleMessage(*zel::AllocMessage(zel::kMessageTypeSystem, zel::kSystemReady)).error());
    m.Time().saverInterval = std::chrono::milliseconds(20);
  }
  void TearDown() override {
    m.Time().StopSaver();
    fs::remove_all(dir);
  }
  void Run() {
    ASSERT_FALSE(m.HandleMessage(*zel::AllocMessage(zel::kMessageTypeSystem, zel::kSystemRun)).error());
  }
  zel::Reply Command(uint32_t code, zel::Any data = {}) {
    return m.HandleMessage(*zel::AllocMessage(zel::kMessageTypeCommand, code, std::move(data)));
  }
  zel::Reply Event(uint32_t code, zel::Any data) {
    return m.HandleMessage(*zel::AllocMessage(zel::kMessageTypeEvent, code, std::move(data)));
  }
  zel::Reply Timing(int id, bool signal) {
    model::SourceTimingMcuData t{};
    t.InterfaceID = static_cast<uint8_t>(id);
    if (signal) t.HActive = t.VActive = t.FreqX100 = 1;
    return Event(api::EventSourceTiming, zel::Any(FrameOf(api::EventSourceTiming, t)));
  }
  size_t Files() {
    size_t n = 0;
    for (auto& e : fs::directory_iterator(store.dir)) n += e.is_regular_file();
    return n;
  }

  fs::path dir;
  std::shared_ptr<corvane::testing::LineLogger> log = std::make_shared<corvane::testing::LineLogger>();
  PictureStore store;
  corvane::testing::EventRecorder events;
  corvane::testing::TaskThreads tasks;
  mvr::testing::FakeConsole console;
  mvr::testing::Pushes pushes;
  StubMvr mvr;
  Manager m;  // last: its saver ends before the doubles go
};

TEST(TimeOrder, ComparesByValue) {
  struct {
    const char* a;
    const char* b;
    bool atOrAfter;
    bool same;
  } cases[] = {
      {"01:00:00:00", "00:59:59:24", true, false}, {"00:59:59:24", "01:00:00:00", false, false},
      {"01:00:00:00", "01:00:00:00", true, true},  {"1:0:0", "01:00:00", true, true},
      {"0:0:2:0", "00:00:02:00", true, true},      {"00:00:02", "00:00:02:01", false, false},
      {"x:1:0:0", "0:1:0:0", true, true},          {"00:00:00:00", "", true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TimeAtOrAfter(c.a, c.b), c.atOrAfter) << c.a << " " << c.b;
    EXPECT_EQ(SameTime(c.a, c.b), c.same) << c.a << " " << c.b;
  }
}

TEST_F(SmartScreenTest, AFailedWindowOpenLeavesNoInputSoTheNextReportOpensIt) {
  Run();
  mvr.states = {1, 1, 0};
  console.Take();
  console.Fail("open");
  model::LayerParam layer{.Enable = 1, .Layout = {1, 2, 3, 4}};
  EXPECT_TRUE(Command(api::CommandSetSourceLayout, zel::Any(layer)).error());
  EXPECT_EQ(m.Window().Selected(), -1);
  console.Heal();
  // Input 1 reports its signal again: the window opens with the lowest input.
  ASSERT_FALSE(Timing(1, true).error());
  EXPECT_EQ(console.Take(), (Lines{"open 3 0 1,2,3,4", "osd 1"}));
  EXPECT_EQ(m.Window().Selected(), 0);
  // The MVR service has not seen the loss yet: the report's own entry counts.
  mvr.states = {0, 1, 0};
  ASSERT_FALSE(Timing(1, false).error());
  EXPECT_EQ(console.Take(), (Lines{"close 3", "osd 0"}));
  EXPECT_EQ(m.Window().Selected(), -1);
}

TEST_F(SmartScreenTest, AnUploadStoresAllItsPicturesOrNone) {
  Run();
  ASSERT_TRUE(store.polling);  // the default row
  EXPECT_EQ(store.polling->PollingSetting.SwitchingSpeed, 5);
  EXPECT_EQ(fs::status(store.dir).permissions() & fs::perms::all,
            fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                fs::perms::others_read | fs::perms::others_exec);
  store.refuseInsert = 2;
  std::vector<api::UploadedFile> files{{"a.png", "A"}, {"b.JPG", "B"}, {"../../c.bmp", "C"}};
  auto r = Command(api::CommandUploadStaticPicture, zel::Any(files));
  EXPECT_EQ(r.error().Text(), "disk I/O error");
  EXPECT_TRUE(store.rows.empty());
  EXPECT_EQ(Files(), 0u);
  store.refuseInsert = 0;
  r = Command(api::CommandUploadStaticPicture, zel::Any(files));
  ASSERT_FALSE(r.error());
  const auto& stored = *zel::AnyCast<Pictures>(r.value()->GetData());
  ASSERT_EQ(stored.size(), 3u);
  for (const auto& p : stored) {
    // The client's name gives the ending only.
    EXPECT_EQ(fs::path(p.AbsolutePath).parent_path(), fs::path(store.dir));
    EXPECT_EQ(p.AbsolutePath.find(".."), std::string::npos);
  }
  EXPECT_EQ(Files(), 3u);
  EXPECT_EQ(store.polling->StartID, stored[0].ID);
}

TEST_F(SmartScreenTest, DeleteAndMoveKeepOrdersOneToN) {
  Run();
  std::vector<api::UploadedFile> files{{"1.png", "1"}, {"2.png", "2"}, {"3.png", "3"}, {"4.png", "4"}};
  ASSERT_FALSE(Command(api::CommandUploadStaticPicture, zel::Any(files)).error());
  auto orders = [&] {
    std::vector<std::pair<int64_t, int64_t>> out;  // (id, order) by order
    auto got = Command(api::CommandGetStaticPictureInfo);
    for (const auto& p : zel::AnyCast<model::StaticPictureDisplayInfo>(got.value()->GetData())->PictureList) {
      out.push_back({p.ID, p.Order});
    }
    return out;
  };
  using O = std::vector<std::pair<int64_t, int64_t>>;
  auto move = [&](int64_t id, int64_t order) {
    return Command(api::CommandSetStaticPictureOrder, zel::Any(Pictures{{id, order, "", ""}}));
  };
  ASSERT_FALSE(move(1, 3).error());
  EXPECT_EQ(orders(), (O{{2, 1}, {3, 2}, {1, 3}, {4, 4}}));
  ASSERT_FALSE(move(4, 1).error());
  EXPECT_EQ(orders(), (O{{4, 1}, {2, 2}, {3, 3}, {1, 4}}));
  for (int64_t bad : {0, -1, 5}) {
    EXPECT_EQ(move(2, bad).error().Text(), "param is illegal, max order is 4") << bad;
  }
  EXPECT_EQ(orders(), (O{{4, 1}, {2, 2}, {3, 3}, {1, 4}}));
  EXPECT_EQ(store.polling->StartID, 4);

  pushes.Take();
  auto r = Command(api::CommandDelStaticPicture,
                   zel::Any(std::map<std::string, std::vector<int64_t>>{{"ids", {4, 3}}}));
  ASSERT_FALSE(r.error());
  EXPECT_EQ(orders(), (O{{2, 1}, {1, 2}}));
  EXPECT_EQ(Files(), 2u);
  EXPECT_EQ(store.polling->StartID, 2);
  EXPECT_EQ(pushes.Count(api::TagPictureDisplay), 1u);
  EXPECT_EQ(Command(api::CommandDelStaticPicture, zel::Any(std::map<std::string, std::vector<int64_t>>{}))
                .error()
                .Text(),
            "missing ids parameter");
  EXPECT_EQ(Command(api::CommandDelStaticPicture, zel::Any(std::string("x"))).error().Text(),
            "assert message data to *map[string][]int failed");

  // The polling setting resets the start picture; the start picture is set
  // as asked, without a push.
  pushes.Take();
  ASSERT_FALSE(Command(api::CommandSetStaticPicturePollingSetting, zel::Any(model::PollingSetting{1, 3, 2})).error());
  EXPECT_EQ(store.polling->StartID, 0);
  ASSERT_FALSE(Command(api::CommandCutStaticPicture, zel::Any(std::map<std::string, int64_t>{{"id", 7}})).error());
  EXPECT_EQ(store.polling->StartID, 7);
  EXPECT_EQ(store.polling->PollingSetting, (model::PollingSetting{1, 3, 2}));
  auto p = pushes.Take();
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0].first, api::TagPollingSetting);
  EXPECT_EQ(p[0].second, R"({"enable":1,"switchingSpeed":3,"switchingEffect":2})");
}

TEST_F(SmartScreenTest, TimeCodeStartSaverAndInterfaceTest) {
  Run();
  // A fresh store: the configured range, LTC, frame display, output 7, all flags.
  EXPECT_EQ(console.Take(), (Lines{"tc 0 0 7 0 00:00:10:00-00:01:00:00 ctp"}));
  model::TimeCodeInfo info = m.GetTimeCodeSetting();
  EXPECT_EQ(info.TimeCodeMemoryAttribute.IsFrameDisplay, 1);
  // The saver writes at its interval.
  for (int i = 0; i < 500 && store.timeCodeWrites < 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_GE(store.timeCodeWrites, 2);

  // The interface test: the generator, then the loop-back source, type only;
  // reports then count as results and leave the record alone.
  ASSERT_FALSE(Event(api::EventTimeCodeInterfaceTest, zel::Any(int64_t{1})).error());
  EXPECT_EQ(console.Take(), (Lines{"tc 0 3 7 0 - ctp", "tc 0 4 7 0 - t"}));
  model::MCUReportTime report{};
  report.InputType = 4;
  report.InputSourceStatus = 0;
  report.Sec = 9;
  ASSERT_FALSE(Event(api::EventTimeCodeReport, zel::Any(FrameOf(api::EventTimeCodeReport, report))).error());
  auto result = events.Wait(api::EventTimeCodeTestResult, std::chrono::seconds(1));
  ASSERT_TRUE(result);
  EXPECT_EQ(*zel::AnyCast<int64_t>(result->data), 1);
  EXPECT_EQ(m.GetTimeCodeSetting(), info);
  ASSERT_FALSE(Event(api::EventTimeCodeInterfaceTest, zel::Any(int64_t{0})).error());
  EXPECT_EQ(console.Take(), (Lines{"tc 0 0 7 0 00:00:10:00-00:01:00:00 ctp"}));
}

TEST_F(SmartScreenTest, GeneratorOperations) {
  Run();
  console.Take();
  auto cmd = [&](uint32_t code, zel::Any data) { return Command(code, std::move(data)); };
  // LTC: the generator commands succeed and send nothing.
  EXPECT_FALSE(cmd(api::CommandSetTimeCodePlayState, zel::Any(int64_t{1})).error());
  EXPECT_FALSE(cmd(api::CommandSetTimeCodeFPS, zel::Any(int64_t{2})).error());
  EXPECT_FALSE(cmd(api::CommandSetTimeCodeStartEndTime, zel::Any(model::TimeCodeStartEndTime{"1", "2"})).error());
  EXPECT_FALSE(cmd(api::CommandResetTimeCode, zel::Any(model::TimeCodeTime{"0:0:0:1", 0})).error());
  EXPECT_TRUE(console.Take().empty());
  EXPECT_EQ(cmd(api::CommandSetTimeCodeStartEndTime, zel::Any(int64_t{1})).error().Text(),
            "assert message data to int failed");

  ASSERT_FALSE(cmd(api::CommandSetTimeCodeSource, zel::Any(int64_t{3})).error());
  // The current time is empty: the generator starts from the start time.
  EXPECT_EQ(console.Take(), (Lines{"tc 0 3 7 0 00:00:10:00-00:01:00:00 ctp"}));
  EXPECT_EQ(m.GetTimeCodeSetting().TimeCodeTime.CurrentTime, "00:00:10:00");
  ASSERT_FALSE(m.PutTimeCodeState());  // play
  EXPECT_EQ(console.Take(), (Lines{"tc 1 3 7 0 00:00:10:00-00:01:00:00 ct"}));
  EXPECT_EQ(cmd(api::CommandSetTimeCodeFPS, zel::Any(int64_t{1})).error().Text(),
            "the FPS cannot be modified in the non-paused state");
  EXPECT_FALSE(cmd(api::CommandSetTimeCodeFPS, zel::Any(int64_t{0})).error());  // the same rate
  EXPECT_EQ(console.Take(), (Lines{"tc 1 3 7 0 00:00:10:00-00:01:00:00 ctp"}));

  // The end reached by a report: paused, saved and pushed, the panel told.
  pushes.Take();
  const size_t posted = events.Posted().size();
  model::MCUReportTime report{};
  report.InputType = 3;
  report.Min = 1;
  ASSERT_FALSE(Event(api::EventTimeCodeReport, zel::Any(FrameOf(api::EventTimeCodeReport, report))).error());
  EXPECT_EQ(m.GetTimeCodeSetting().State, 0);
  EXPECT_EQ(m.GetTimeCodeSetting().TimeCodeTime.CurrentTime, "00:01:00:00");
  auto p = pushes.Take();
  ASSERT_EQ(p.size(), 2u);
  EXPECT_EQ(p[0].first, api::TagTimeCodeTime);
  EXPECT_EQ(p[0].second, R"({"time":"00:01:00:00","sourceStatus":0})");
  EXPECT_EQ(p[1].first, api::TagTimeCodeInfo);
  ASSERT_EQ(events.Posted().size(), posted + 1);
  EXPECT_EQ(events.Posted().back()->code, api::EventRefreshTimeCode);
  EXPECT_TRUE(console.Take().empty());  // the MCU is not told

  // At the end: play does nothing, a reset to the end (by value) is refused.
  EXPECT_FALSE(cmd(api::CommandSetTimeCodePlayState, zel::Any(int64_t{1})).error());
  EXPECT_EQ(m.GetTimeCodeSetting().State, 0);
  EXPECT_EQ(cmd(api::CommandResetTimeCode, zel::Any(model::TimeCodeTime{"0:1:0:0", 0})).error().Text(),
            "the time parameter is invalid: The start time has expired");
  ASSERT_FALSE(m.ResetTimeCodeToStartTime());
  EXPECT_EQ(console.Take(), (Lines{"tc 0 3 7 0 00:00:10:00-00:01:00:00 ctp"}));
  EXPECT_EQ(m.GetTimeCodeSetting().TimeCodeTime.CurrentTime, "00:00:10:00");
  auto captured = cmd(api::CommandCaptureTime, zel::Any());
  EXPECT_EQ(*zel::AnyCast<std::string>(captured.value()->GetData()), "00:00:10:00");

  // From the generator the next source is LTC, type only, paused, no signal.
  ASSERT_FALSE(m.PutNextTimeCodeSource());
  EXPECT_EQ(console.Take(), (Lines{"tc 0 0 7 0 00:00:10:00-00:01:00:00 t"}));
  EXPECT_EQ(m.GetTimeCodeSetting().TimeCodeTime.SourceStatus, 255);
}

// A report whose input type is no source keeps the stored one (logged once
// per run of such reports); the generator still plays.
TEST_F(SmartScreenTest, TimeReportOutsideTheSourcesKeepsTheSource) {
  Run();
  ASSERT_FALSE(Command(api::CommandSetTimeCodeSource, zel::Any(int64_t{3})).error());
  console.Take();
  model::MCUReportTime report{};
  report.Sec = 20;
  for (uint8_t type : {7, 7, 255}) {
    report.InputType = type;
    ASSERT_FALSE(Event(api::EventTimeCodeReport, zel::Any(FrameOf(api::EventTimeCodeReport, report))).error());
    EXPECT_EQ(m.GetTimeCodeSetting().SelectedSource, 3) << int(type);
  }
  EXPECT_EQ(m.GetTimeCodeSetting().TimeCodeTime.CurrentTime, "00:00:20:00");
  EXPECT_EQ(log->Count("time report with the input type 7, not a time code source: the source 3 is kept"), 1u);
  EXPECT_EQ(log->Count("time report with the input type 255"), 1u);
  ASSERT_FALSE(Command(api::CommandSetTimeCodePlayState, zel::Any(int64_t{1})).error());
  EXPECT_EQ(console.Take(), (Lines{"tc 1 3 7 0 00:00:10:00-00:01:00:00 ct"}));
  // The loop-back source (4) is still taken from a report.
  report.InputType = 4;
  ASSERT_FALSE(Event(api::EventTimeCodeReport, zel::Any(FrameOf(api::EventTimeCodeReport, report))).error());
  EXPECT_EQ(m.GetTimeCodeSetting().SelectedSource, 4);
}

TEST_F(SmartScreenTest, PanelKeysAndRefusedValues) {
  Run();
  console.Take();
  ASSERT_FALSE(m.PutNextTimeCodeSource());  // LTC -> MTC: type only
  EXPECT_EQ(console.Take(), (Lines{"tc 0 1 7 0 00:00:10:00-00:01:00:00 t"}));
  EXPECT_EQ(m.GetTimeCodeSetting().TimeCodeTime.SourceStatus, 255);
  EXPECT_TRUE(events.Wait(api::EventRefreshTimeCode, std::chrono::seconds(1)));
  EXPECT_TRUE(Command(api::CommandSetTimeCodeSource, zel::Any(int64_t{5})).error());
  EXPECT_TRUE(console.Take().empty());
  // A refused MCU call leaves the record as it was.
  console.Fail("tc");
  EXPECT_TRUE(m.PutNextTimeCodeSource());
  EXPECT_EQ(m.GetTimeCodeSetting().SelectedSource, 1);
  console.Heal();
  // Capture without a current time: a failure with a text.
  EXPECT_EQ(Command(api::CommandCaptureTime).error().Text(), "there is no current time to capture");
}

TEST_F(SmartScreenTest, StopRunsEveryStep) {
  Run();
  console.Take();
  console.Fail("osd");
  console.Fail("close 0");
  store.timeCode = {};
  ASSERT_FALSE(m.Time().PutNextTimeCodeSource());
  console.Take();
  ASSERT_FALSE(m.HandleMessage(*zel::AllocMessage(zel::kMessageTypeSystem, zel::kSystemStop)).error());
  EXPECT_EQ(console.Take(), (Lines{"close 3"}));
  EXPECT_EQ(store.timeCode.SelectedSource, 1);  // the record is saved
  EXPECT_EQ(log->Count("set fpga smart screen osd failed, err: "), 1u);
  EXPECT_EQ(log->Count("close mcu screen source failed, err: "), 1u);
}

// The saver runs for the life of the program: after a stop that leaves it
// running the record is still saved at the saver's interval; shutdown ends
// the saver.
TEST_F(SmartScreenTest, TheSaverOutlivesAStopAndEndsAtShutdown) {
  Run();
  ASSERT_FALSE(m.HandleMessage(*zel::AllocMessage(zel::kMessageTypeSystem, zel::kSystemStop)).error());
  const int atStop = store.timeCodeWrites;
  for (int i = 0; i < 500 && store.timeCodeWrites < atStop + 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_GE(store.timeCodeWrites, atStop + 2) << "the saver ended at stop";
  ASSERT_FALSE(m.HandleMessage(*zel::AllocMessage(zel::kMessageTypeSystem, zel::kSystemShutdown)).error());
  const int atShutdown = store.timeCodeWrites;
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(store.timeCodeWrites, atShutdown);
}

}  // namespace
}  // namespace corvane::servicehandler::trellum::smartscreen

#include "corvane/plugin/servicehandler/ptz/ptz/internal/manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "corvane/plugin/testing/fakes.h"

namespace corvane::servicehandler::ptz::ptz::internal {
namespace {

model::PtzPreset Stored(int64_t order, std::string token) {
  model::PtzPreset p;
  p.PtzPresetBase.PtzSignalID.SignalID = 5;
  p.PtzPresetBase.Order = order;
  p.PtzPresetBase.Name = "stored";
  p.PtzPresetToken.PresetToken = std::move(token);
  return p;
}

TEST(Presets, KnownTokensKeepTheirOrdersNewOnesTakeTheLowestFree) {
  // Stored orders 0 and 2; the camera reports those two tokens and two new
  // ones, and no longer reports "gone".
  std::vector<model::PtzPreset> stored = {Stored(2, "b"), Stored(0, "a"), Stored(4, "gone")};
  std::vector<onvif::control::Preset> camera = {
      {"n1", "new one", {}}, {"a", "A", {}}, {"n2", "new two", {}}, {"b", "B", {}}};
  auto merged = MergePresets(5, camera, stored);
  ASSERT_EQ(merged.size(), 4u);
  std::vector<std::pair<std::string, int64_t>> got;
  for (const auto& p : merged) {
    EXPECT_EQ(p.PtzPresetBase.PtzSignalID.SignalID, 5);
    got.emplace_back(p.PtzPresetToken.PresetToken, p.PtzPresetBase.Order);
  }
  EXPECT_EQ(got, (std::vector<std::pair<std::string, int64_t>>{{"n1", 1}, {"a", 0}, {"n2", 3}, {"b", 2}}));
  EXPECT_EQ(merged[1].PtzPresetBase.Name, "A");  // names come from the camera
  EXPECT_TRUE(MergePresets(5, {}, stored).empty());
}

TEST(Lists, PageCount) {
  struct Case {
    int64_t count, limit, pages;
  } cases[] = {{0, 10, 1}, {1, 10, 1}, {10, 10, 1}, {11, 10, 2}, {5, 0, 1}, {5, -3, 1}};
  for (const auto& c : cases) EXPECT_EQ(TotalPage(c.count, c.limit), c.pages) << c.count << "/" << c.limit;
}

TEST(Records, LogsAndAnswersCarryNoPassword) {
  model::PtzSignalDetail d;
  d.PtzSignalThumb.PtzSignalInfo.PtzSignal.Password = "secret";
  d.PtzSignalThumb.PtzSignalInfo.PtzSignal.Account = "admin";
  EXPECT_EQ(WithoutPassword(d).PtzSignalThumb.PtzSignalInfo.PtzSignal.Password, "");
  EXPECT_EQ(LogText(d.PtzSignalThumb.PtzSignalInfo.PtzSignal).find("secret"), std::string::npos);
}


namespace tag = corvane::datacenter::api::tag;

class CountingPusher final : public corvane::protocolhandler::websocket::websocket::api::WebSocket {
 public:
  using Frame = corvane::protocolhandler::websocket::websocket::api::Frame;
  zel::Error Broadcast(Frame) override {
    ++pushes;
    return {};
  }
  zel::Error Multicast(Frame, int64_t) override { return zel::Error("not used"); }
  zel::Error Unicast(Frame, const std::string&) override { return zel::Error("not used"); }
  std::atomic<int> pushes{0};
};

// A camera nobody answers for (a refused port): stored, status 0.
model::PtzSignalInfo Unreachable(int64_t id, std::string name, std::string ip) {
  model::PtzSignalInfo s;
  s.PtzSignalID.SignalID = id;
  s.PtzSignal.PtzSignalBase = {std::move(name), std::move(ip), 1, 0};
  s.PtzSignal.Account = "admin";
  s.PtzSignal.Password = "secret";
  return s;
}

class ManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m = std::make_shared<Manager>();
    m->DataCenter.Set(&dc);
    m->Pusher.Set(&pusher);
    m->Exception.Set(&tasks);
    m->EventDispatcher.Set(&events);
    ASSERT_FALSE(m->HandleMessage(*zel::AllocMessage(zel::kMessageTypeSystem, zel::kSystemReady)).error());
    Store({Unreachable(2, "b", "127.0.0.1"), Unreachable(1, "a", "127.0.0.2")});
  }
  void TearDown() override {
    (void)m->HandleMessage(*zel::AllocMessage(zel::kMessageTypeSystem, zel::kSystemStop));
    (void)m->HandleMessage(*zel::AllocMessage(zel::kMessageTypeSystem, zel::kSystemShutdown));
    tasks.Join();
  }
  void Store(std::vector<model::PtzSignalInfo> list) { (void)dc.SetData(tag::DataCenterPtzSignals, zel::Any(list), {}); }
  zel::Reply Command(uint32_t code, zel::Any data) {
    return m->HandleMessage(*zel::AllocMessage(zel::kMessageTypeCommand, code, std::move(data), "test"));
  }

  corvane::testing::MapDataCenter dc;
  corvane::testing::EventRecorder events;
  corvane::testing::TaskThreads tasks;
  CountingPusher pusher;
  std::shared_ptr<Manager> m;
};

TEST_F(ManagerTest, TheFirstCycleAfterStartOrAChangeIsSilent) {
  m->updatePtzSignalsInfo();
  EXPECT_EQ(pusher.pushes, 0);
  m->updatePtzSignalsInfo();
  EXPECT_EQ(pusher.pushes, 1);
  // The cache holds both cameras by id, status 0, without their passwords.
  auto cached = dc.GetData(tag::DataCenterMemDataPtzDetails, {});
  ASSERT_TRUE(cached.ok());
  const auto& list = *zel::AnyCast<std::vector<model::PtzSignalDetail>>(*cached);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].PtzSignalThumb.PtzSignalInfo.PtzSignalID.SignalID, 1);
  EXPECT_EQ(list[0].PtzSignalThumb.Status, 0);
  EXPECT_EQ(list[0].PtzSignalThumb.PtzSignalInfo.PtzSignal.Password, "");

  // A failed add sets the flag again: the next cycle pushes.
  model::PtzSignal dup = Unreachable(0, "a", "127.0.0.9").PtzSignal;
  EXPECT_EQ(Command(1067, zel::Any(&dup)).value()->GetCode(), 110u);
  EXPECT_TRUE(m->ReportFlag());
  m->updatePtzSignalsInfo();
  EXPECT_EQ(pusher.pushes, 2);
}

// The control worker outlives a stop (a power request that leaves the
// program running): a movement command afterwards is carried out and
// answered (here the camera refuses the connection). After shutdown no
// worker runs and a command is refused at once.
TEST_F(ManagerTest, MovementCommandsAreCarriedOutAfterAStop) {
  ASSERT_FALSE(m->HandleMessage(*zel::AllocMessage(zel::kMessageTypeSystem, zel::kSystemRun)).error());
  ASSERT_FALSE(m->HandleMessage(*zel::AllocMessage(zel::kMessageTypeSystem, zel::kSystemStop)).error());
  model::PtzSignalControl move;
  move.PtzSignalID.SignalID = 2;
  move.Command = 1;
  move.Speed = 3;
  // On a thread of its own, so that a command nobody takes fails the test
  // instead of holding it.
  auto answer = std::make_shared<std::promise<zel::Reply>>();
  std::future<zel::Reply> answered = answer->get_future();
  std::thread([mgr = m, answer, move] {
    answer->set_value(mgr->HandleMessage(
        *zel::AllocMessage(zel::kMessageTypeCommand, api::CommandControl, zel::Any(move), "test")));
  }).detach();
  ASSERT_EQ(answered.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "no worker took the command";
  const zel::Reply r = answered.get();
  ASSERT_TRUE(r.error());
  EXPECT_EQ(r.error().Text().find("no signal info exist"), std::string::npos) << r.error().Text();

  ASSERT_FALSE(m->HandleMessage(*zel::AllocMessage(zel::kMessageTypeSystem, zel::kSystemShutdown)).error());
  const zel::Reply refused = Command(api::CommandControl, zel::Any(move));
  EXPECT_EQ(refused.error().Text(), "ptz control worker has ended");
}

TEST_F(ManagerTest, ValidationAndLists) {
  struct Case {
    std::string name, ip;
    int64_t port;
    uint32_t code;
  } cases[] = {
      {"a", "127.0.0.9", 80, 110},  // the name first, camera by camera
      {"c", "127.0.0.1", 80, 109},
      {"c", "127.0.0.9", 0, 115},
      {"c", "127.0.0.9", 65536, 115},
  };
  for (const auto& c : cases) {
    model::PtzSignal s;
    s.PtzSignalBase = {c.name, c.ip, c.port, 0};
    auto r = Command(1067, zel::Any(&s));
    EXPECT_EQ(r.value()->GetCode(), c.code) << c.name << " " << c.ip << " " << c.port;
  }
  // Ids of 0 and below name no camera.
  auto url = Command(1074, zel::Any(model::PtzSignalID{0}));
  EXPECT_EQ(url.error().Text(), "no signal info exist, signalID: 0");

  // Before any cycle the list shows every camera with status 0 and no password.
  model::PtzSignalQuery q;
  q.Limit = 0;
  q.Page = 1;
  auto thumbs = Command(1065, zel::Any(q));
  ASSERT_TRUE(thumbs.ok());
  const auto& t = *zel::AnyCast<model::PtzSignalThumbList>(thumbs.value()->GetData());
  EXPECT_EQ(t.PageData.TotalPage, 1);  // a limit of 0: one page
  ASSERT_EQ(t.List.size(), 2u);
  EXPECT_EQ(t.List[0].PtzSignalInfo.PtzSignal.Password, "");
  q.PtzSignalThumb.Status = 1;  // reachable ones only
  EXPECT_TRUE(zel::AnyCast<model::PtzSignalThumbList>(Command(1065, zel::Any(q)).value()->GetData())->List.empty());
  EXPECT_EQ(Command(1065, zel::Any(std::string("x"))).error().Text(),
            "get thumb assert msg.data to model.PtzSignalQuery failed");
}


// A store whose first camera read waits until it is let go, and answers the
// cameras as they were when it began.
class GatedStore final : public corvane::datacenter::api::DataCenter {
 public:
  explicit GatedStore(corvane::testing::MapDataCenter& inner) : inner_(inner) {}
  zel::Result<zel::Any> GetData(tag::DataTag t, const corvane::datacenter::api::Keys& k) override {
    auto value = inner_.GetData(t, k);
    if (t == tag::DataCenterPtzSignals && first_.exchange(false)) {
      std::unique_lock lock(mu_);
      waiting_ = true;
      cv_.notify_all();
      cv_.wait(lock, [&] { return open_; });
    }
    return value;
  }
  zel::Result<zel::Any> SetData(tag::DataTag t, zel::Any v, const corvane::datacenter::api::Keys& k) override {
    return inner_.SetData(t, std::move(v), k);
  }
  zel::Error DeleteData(tag::DataTag t, const corvane::datacenter::api::Keys& k) override {
    return inner_.DeleteData(t, k);
  }
  void WaitBlocked() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return waiting_; });
  }
  void Open() {
    std::lock_guard lock(mu_);
    open_ = true;
    cv_.notify_all();
  }

 private:
  corvane::testing::MapDataCenter& inner_;
  std::atomic<bool> first_{true};
  std::mutex mu_;
  std::condition_variable cv_;
  bool waiting_ = false, open_ = false;
};

TEST_F(ManagerTest, ACycleStartedBeforeTheCachedOneDoesNotReplaceIt) {
  GatedStore gated(dc);
  m->DataCenter.Set(&gated);
  Store({Unreachable(1, "a", "127.0.0.2")});
  std::thread older([&] { m->updatePtzSignalsInfo(); });  // sees one camera, then waits
  gated.WaitBlocked();
  Store({Unreachable(1, "a", "127.0.0.2"), Unreachable(2, "new", "127.0.0.1")});
  m->updatePtzSignalsInfo();  // started later, ends first: two cameras
  gated.Open();
  older.join();
  auto cached = dc.GetData(tag::DataCenterMemDataPtzDetails, {});
  ASSERT_TRUE(cached.ok());
  EXPECT_EQ(zel::AnyCast<std::vector<model::PtzSignalDetail>>(*cached)->size(), 2u);
}

// The camera records (tag 10018) as the user database keeps them: a query by
// id or of all, an insert answering the new id, an update of the fields
// given. The first read of all cameras can be held until it is let go; it
// answers the cameras as they were when it began.
class CameraStore final : public corvane::datacenter::api::DataCenter {
 public:
  zel::Result<zel::Any> GetData(tag::DataTag t, const corvane::datacenter::api::Keys& k) override {
    if (t != tag::DataCenterPtzSignals) return inner_.GetData(t, k);
    const auto* q = k.empty() ? nullptr : zel::AnyCast<model::PtzSignalQuery>(k[0]);
    const int64_t id = q ? q->PtzSignalThumb.PtzSignalInfo.PtzSignalID.SignalID : 0;
    std::unique_lock lock(mu_);
    std::vector<model::PtzSignalInfo> out;
    for (const auto& c : cameras_) {
      if (id == 0 || c.PtzSignalID.SignalID == id) out.push_back(c);
    }
    if (id == 0 && hold_) {
      hold_ = false;
      held_ = true;
      cv_.notify_all();
      cv_.wait(lock, [&] { return !held_; });
    }
    return zel::Any(out);
  }
  zel::Result<zel::Any> SetData(tag::DataTag t, zel::Any v, const corvane::datacenter::api::Keys& k) override {
    if (t != tag::DataCenterPtzSignals) return inner_.SetData(t, std::move(v), k);
    const auto* s = zel::AnyCast<model::PtzSignal>(v);
    std::lock_guard lock(mu_);
    if (k.empty()) {
      model::PtzSignalInfo info;
      info.PtzSignal = *s;
      info.PtzSignalID.SignalID = ++lastID_;
      cameras_.push_back(info);
      return zel::Any(lastID_);
    }
    for (auto& c : cameras_) {
      if (c.PtzSignalID.SignalID != *zel::AnyCast<int64_t>(k[0])) continue;
      if (!s->PtzSignalBase.Name.empty()) c.PtzSignal.PtzSignalBase.Name = s->PtzSignalBase.Name;
      if (!s->PtzSignalBase.IP.empty()) c.PtzSignal.PtzSignalBase.IP = s->PtzSignalBase.IP;
    }
    return zel::Any();
  }
  zel::Error DeleteData(tag::DataTag t, const corvane::datacenter::api::Keys& k) override {
    return inner_.DeleteData(t, k);
  }
  void Add(model::PtzSignalInfo info) {
    std::lock_guard lock(mu_);
    lastID_ = std::max(lastID_, info.PtzSignalID.SignalID);
    cameras_.push_back(std::move(info));
  }
  // Holds the next read of all cameras; returns once it is held.
  void HoldNextRead(const std::function<void()>& reader) {
    {
      std::lock_guard lock(mu_);
      hold_ = true;
    }
    reader_ = std::thread(reader);
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return held_; });
  }
  void LetGo() {
    {
      std::lock_guard lock(mu_);
      held_ = false;
      cv_.notify_all();
    }
    reader_.join();
  }
  std::vector<std::string> Names() {
    std::lock_guard lock(mu_);
    std::vector<std::string> out;
    for (const auto& c : cameras_) out.push_back(c.PtzSignal.PtzSignalBase.Name);
    return out;
  }

 private:
  corvane::testing::MapDataCenter inner_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<model::PtzSignalInfo> cameras_;
  int64_t lastID_ = 0;
  bool hold_ = false, held_ = false;
  std::thread reader_;
};

// The name and address checks and the store of adds and updates run one at
// a time: of two changes that take one name at once, one is refused.
// The store outlives the tasks the commands start (joined at tear-down).
class RecordsTest : public ManagerTest {
 protected:
  CameraStore cameras;
};

TEST_F(RecordsTest, ConcurrentChangesCannotTakeOneNameTwice) {
  m->DataCenter.Set(&cameras);
  cameras.Add(Unreachable(1, "a", "127.0.0.2"));
  cameras.Add(Unreachable(2, "b", "127.0.0.3"));
  auto code = [](const zel::Reply& r) { return r.value() ? r.value()->GetCode() : 500u; };
  struct Case {
    std::string what;
    uint32_t held;  // the command whose check reads the old list
    zel::Any heldData;
    model::PtzSignal other;  // an add that takes the name meanwhile
  };
  model::PtzSignal addC = Unreachable(0, "c", "127.0.0.4").PtzSignal;
  model::PtzSignalInfo renameB;
  renameB.PtzSignalID.SignalID = 2;
  renameB.PtzSignal.PtzSignalBase.Name = "d";
  const Case cases[] = {
      {"two adds of one name", 1067, zel::Any(addC), Unreachable(0, "c", "127.0.0.5").PtzSignal},
      {"an update to a name an add takes", 1068, zel::Any(renameB), Unreachable(0, "d", "127.0.0.6").PtzSignal},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    uint32_t heldCode = 0;
    cameras.HoldNextRead([&] { heldCode = code(Command(c.held, c.heldData)); });
    EXPECT_EQ(code(Command(1067, zel::Any(c.other))), 0u);
    cameras.LetGo();
    EXPECT_EQ(heldCode, 110u);  // ErrSignalNameExists
  }
  EXPECT_EQ(cameras.Names(), (std::vector<std::string>{"a", "b", "c", "d"}));
}

}  // namespace
}  // namespace corvane::servicehandler::ptz::ptz::internal

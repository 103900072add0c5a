// The media service against simulated media servers on 127.0.0.1: the real
// media-server socket set probes them and hands their packets to the service
// as events; requests go back through the real media command component. The
// data center is a small store with the query rules of tags 10021/10022.
#include "corvane/plugin/servicehandler/trellum/media/media.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include "corvane/common/protocol/config/device.h"
#include "corvane/common/protocol/uniform/frame.h"
#include "corvane/plugin/hwcontroller/trellum/media/internal/quorin_only_udp.h"
#include "corvane/plugin/hwcontroller/trellum/media/media.h"
#include "corvane/plugin/hwcontroller/trellum/media/socket_set.h"
#include "corvane/plugin/testing/fakes.h"
#include "sim/mediaserver/mediaserver.h"
#include "zel/json.h"

namespace corvane::servicehandler::trellum::media {
namespace {

using namespace std::chrono_literals;
namespace tag = datacenter::api::tag;
namespace config = protocol::config;
namespace hw = hwcontroller::trellum::media;
using corvane::testing::LineLogger;
using corvane::testing::TaskThreads;

// Servers and programs as the data center keeps them.
class MediaStore final : public datacenter::api::DataCenter {
 public:
  bool failServerWrites = false;

  zel::Result<zel::Any> GetData(tag::DataTag t, const datacenter::api::Keys& keys) override {
    std::lock_guard lock(mu_);
    if (t == tag::DataCenterFeatureXMLConfig) {
      config::FeatureConfig cfg;
      cfg.Device.Media.SupportNames.push_back("Quorin");
      return zel::Any(cfg);
    }
    if (t != tag::DataCenterMediaServers || keys.empty()) return zel::Error("not found");
    const auto* q = zel::AnyCast<model::MediaServerQuery>(keys[0]);
    if (q == nullptr) return zel::Error("bad query");
    std::vector<model::MediaServerDetail> out;
    for (const auto& [id, s] : servers_) {
      const auto& b = s.MediaBase;
      if (!q->MediaBase.IP.empty() && b.IP != q->MediaBase.IP) continue;
      if (q->MediaBase.Port > 0 && b.Port != q->MediaBase.Port) continue;
      if (q->MediaBase.ServerID > 0 && b.ServerID != q->MediaBase.ServerID) continue;
      if (!q->MediaBase.Name.empty() && b.Name != q->MediaBase.Name) continue;
      if (q->MediaBase.State == 1 && b.State != 1) continue;
      if (q->MediaBase.State == 2 && b.State != 0) continue;
      out.push_back(s);
      out.back().Programs = zel::List<model::MediaProgram>::Empty();
      for (const auto& [pid, p] : programs_[id]) out.back().Programs.push_back(p);
    }
    if (q->Limit > 0) {
      const size_t skip = q->Page > 0 ? static_cast<size_t>((q->Page - 1) * q->Limit) : 0;
      out.erase(out.begin(), out.begin() + static_cast<long>(std::min(skip, out.size())));
      if (out.size() > static_cast<size_t>(q->Limit)) out.resize(static_cast<size_t>(q->Limit));
    }
    return zel::Any(out);
  }
  zel::Result<zel::Any> SetData(tag::DataTag t, zel::Any value,
                                const datacenter::api::Keys& keys) override {
    std::lock_guard lock(mu_);
    if (t == tag::DataCenterMediaServers) {
      if (failServerWrites) return zel::Error("disk full");
      auto s = *zel::AnyCast<model::MediaServerDetail>(value);
      int64_t id = 0;
      for (const auto& [k, v] : servers_) {
        if (v.MediaBase.IP == s.MediaBase.IP && v.MediaBase.Port == s.MediaBase.Port &&
            v.MediaBase.Type == s.MediaBase.Type) {
          id = k;
        }
      }
      if (id == 0) id = ++lastID_;
      s.MediaBase.ServerID = id;
      s.Programs = {};
      servers_[id] = s;
      return zel::Any(id);
    }
    if (t == tag::DataCenterMediaPrograms) {
      const int64_t id = *zel::AnyCast<int64_t>(keys.at(0));
      for (const auto& p : *zel::AnyCast<std::vector<model::MediaProgram>>(value)) {
        programs_[id][p.ProgramID] = p;
      }
      return zel::Any();
    }
    return zel::Error("not writable");
  }
  zel::Error DeleteData(tag::DataTag t, const datacenter::api::Keys& keys) override {
    std::lock_guard lock(mu_);
    if (t == tag::DataCenterMediaServers) {
      for (int64_t id : *zel::AnyCast<std::vector<int64_t>>(keys.at(0))) {
        servers_.erase(id);
        programs_.erase(id);
      }
      return {};
    }
    const auto* del = zel::AnyCast<model::DeleteProgram>(keys.at(0));
    if (del->ProgramIDs.empty()) {
      programs_.erase(del->ServerID);
    } else {
      for (int64_t id : del->ProgramIDs) programs_[del->ServerID].erase(id);
    }
    return {};
  }
  std::vector<model::MediaServerDetail> All() {
    auto r = GetData(tag::DataCenterMediaServers, {zel::Any(model::MediaServerQuery{})});
    return *zel::AnyCast<std::vector<model::MediaServerDetail>>(*r);
  }
  size_t ProgramCount(int64_t id) {
    std::lock_guard lock(mu_);
    return programs_[id].size();
  }

 private:
  std::mutex mu_;
  int64_t lastID_ = 0;
  std::map<int64_t, model::MediaServerDetail> servers_;
  std::map<int64_t, std::map<int64_t, model::MediaProgram>> programs_;
};

// Hands posted events (the socket set's packets) to the service on the
// poster's thread, and records the events the service sends.
class Loop final : public zel::IEventDispatcher, public corvane::testing::Waitable {
 public:
  Manager* target = nullptr;
  zel::Error RegisterHandler(uint32_t, std::string_view) override { return {}; }
  zel::Error UnregisterHandler(uint32_t, std::string_view) override { return {}; }
  zel::EventPtr AllocEvent(uint32_t code, zel::Any data, std::string source) override {
    auto e = std::make_shared<corvane::testing::PostedEvent>();
    e->code = code;
    e->data = std::move(data);
    e->source = std::move(source);
    return e;
  }
  zel::Error PostEvent(const zel::EventPtr& e) override {
    auto m = zel::AllocMessage(zel::kMessageTypeEvent, e->GetCode(), e->GetData(), e->GetSource());
    (void)target->HandleMessage(*m);
    return {};
  }
  zel::Error SendEvent(const zel::EventPtr& e, zel::DeliveryPolicy) override {
    std::lock_guard lock(mu);
    sent_.push_back(std::static_pointer_cast<const corvane::testing::PostedEvent>(e));
    Changed();
    return {};
  }
  std::shared_ptr<const corvane::testing::PostedEvent> WaitSent(uint32_t code) const {
    std::shared_ptr<const corvane::testing::PostedEvent> found;
    WaitUntil(5s, [&] {
      for (const auto& e : sent_) {
        if (e->GetCode() == code) found = e;
      }
      return found != nullptr;
    });
    return found;
  }

 private:
  std::vector<std::shared_ptr<const corvane::testing::PostedEvent>> sent_;
};

// Keeps every push as the decoded server list.
class Pushes final : public protocolhandler::websocket::websocket::api::WebSocket,
                     public corvane::testing::Waitable {
 public:
  zel::Error Broadcast(protocolhandler::websocket::websocket::api::Frame frame) override {
    auto msg = protocol::uniform::Decode(frame);
    if (!msg.ok() || msg->Tag != api::PushMediaServers) return {};
    std::vector<model::MediaServerDetail> list;
    if (zel::json::Unmarshal(msg->Data.AsString(), list)) return {};
    std::lock_guard lock(mu);
    pushes_.push_back(list);
    Changed();
    return {};
  }
  zel::Error Multicast(protocolhandler::websocket::websocket::api::Frame, int64_t) override { return {}; }
  zel::Error Unicast(protocolhandler::websocket::websocket::api::Frame, const std::string&) override { return {}; }
  // The first push (after `from` earlier ones) that `match` accepts.
  std::optional<std::vector<model::MediaServerDetail>> Wait(
      const std::function<bool(const std::vector<model::MediaServerDetail>&)>& match,
      std::chrono::milliseconds timeout = 5s) const {
    std::optional<std::vector<model::MediaServerDetail>> found;
    WaitUntil(timeout, [&] {
      for (const auto& p : pushes_) {
        if (match(p)) found = p;
      }
      return found.has_value();
    });
    return found;
  }
  size_t Count() const {
    std::lock_guard lock(mu);
    return pushes_.size();
  }

 private:
  std::vector<std::vector<model::MediaServerDetail>> pushes_;
};

std::vector<sim::mediaserver::Program> Programs(int n, const std::string& prefix = "Program") {
  std::vector<sim::mediaserver::Program> out;
  for (int i = 1; i <= n; ++i) out.push_back({static_cast<uint32_t>(i), prefix + " " + std::to_string(i), 1});
  return out;
}

class MediaServiceTest : public ::testing::Test {
 protected:
  // Starts the service, then the socket set probing the servers' ports.
  void Start(std::vector<sim::mediaserver::Options> servers) {
    for (auto& o : servers) {
      auto s = sim::mediaserver::MediaServer::Start(o);
      ASSERT_TRUE(s.ok()) << s.error().Text();
      ports.push_back((*s)->Port());
      sims.push_back(std::move(*s));
    }
    service.SetLogger(logger);
    service.SetClock([this] { return now.load(); });
    service.DataCenter.Set(&store);
    service.Pusher.Set(&pushes);
    service.EventDispatcher.Set(&loop);
    service.MediaAPI.Set(&command);
    loop.target = &service;
    command.UDP.Set(&udp);
    ASSERT_FALSE(service.HandleMessage(*zel::AllocMessage(zel::kMessageTypeSystem, zel::kSystemReady)).error());
    ASSERT_FALSE(service.HandleMessage(*zel::AllocMessage(zel::kMessageTypeSystem, zel::kSystemRun)).error());
    std::vector<int64_t> probePorts(ports.begin(), ports.end());
    set = std::make_unique<hw::MediaSocketSet>(
        hw::SocketSetConfig{.quorinPort = 0,
                            .boardCastPorts = probePorts,
                            .broadcastIP = "127.0.0.1",
                            .probeInterval = 200ms},
        hw::SocketSetDeps{.events = &loop, .exception = &tasks, .logger = nullptr});
    ASSERT_FALSE(set->Start());
    set->ConnectByIps({"127.0.0.1"});
    ASSERT_TRUE(WaitUntil([&] { return set->LocalPort("127.0.0.1").has_value(); }));
    consolePort = *set->LocalPort("127.0.0.1");
  }
  void TearDown() override {
    if (set) set->Close();
    (void)service.HandleMessage(*zel::AllocMessage(zel::kMessageTypeSystem, zel::kSystemStop));
    (void)service.HandleMessage(*zel::AllocMessage(zel::kMessageTypeSystem, zel::kSystemShutdown));
    tasks.Join();
  }
  static bool WaitUntil(const std::function<bool()>& pred, std::chrono::milliseconds t = 5s) {
    const auto end = std::chrono::steady_clock::now() + t;
    while (std::chrono::steady_clock::now() < end) {
      if (pred()) return true;
      std::this_thread::sleep_for(10ms);
    }
    return pred();
  }
  zel::Reply Command(uint32_t code, zel::Any data) {
    return service.HandleMessage(*zel::AllocMessage(zel::kMessageTypeCommand, code, std::move(data)));
  }
  zel::Reply Event(uint32_t code, zel::Any data) {
    return service.HandleMessage(*zel::AllocMessage(zel::kMessageTypeEvent, code, std::move(data)));
  }
  model::MediaServerList List(model::MediaServerQuery q) {
    auto r = Command(api::CommandServerListRoute, zel::Any(q));
    EXPECT_FALSE(r.error()) << r.error().Text();
    return *zel::AnyCast<model::MediaServerList>((*r)->GetData());
  }
  // The stored server of a simulator, waiting until it is online.
  std::optional<model::MediaServerDetail> Online(size_t i) {
    std::optional<model::MediaServerDetail> found;
    WaitUntil([&] {
      for (const auto& s : store.All()) {
        if (s.MediaBase.Port == ports[i] && s.MediaBase.State == 1) found = s;
      }
      return found.has_value();
    });
    return found;
  }

  std::atomic<int64_t> now{1'700'000'000'000};
  std::shared_ptr<LineLogger> logger = std::make_shared<LineLogger>();
  MediaStore store;
  Pushes pushes;
  Loop loop;
  TaskThreads tasks;
  std::unique_ptr<hw::MediaSocketSet> set;
  hw::internal::QuorinOnlyUDP udp{[this](const model::TLVFrame& f, const model::Extra& e) {
    return set->SendQuorinMessage(f, e);
  }};
  hw::Manager command;
  Manager service;
  std::vector<std::unique_ptr<sim::mediaserver::MediaServer>> sims;
  std::vector<uint16_t> ports;
  uint16_t consolePort = 0;
};

TEST_F(MediaServiceTest, AServerIsFoundItsLongListStoredOnceCompleteAndPushed) {
  Start({{.programs = Programs(300)}});
  auto pushed = pushes.Wait([](const auto& l) { return l.size() == 1 && l[0].Programs.size() == 300; });
  ASSERT_TRUE(pushed) << "no push with the whole list";
  const auto& s = (*pushed)[0];
  EXPECT_EQ(s.MediaBase.State, 1);
  EXPECT_EQ(s.MediaBase.IP, "127.0.0.1");
  EXPECT_EQ(s.MediaBase.Port, ports[0]);
  EXPECT_EQ(s.MediaBase.Name, "QuorinSim");
  EXPECT_EQ(s.HostName, "quorin-sim");
  EXPECT_EQ(s.Programs[299].ProgramName, "Program 300");
  EXPECT_EQ(logger->Count("receive all programs, media server online"), 1u);
  // Later answers only refresh the time: one program request, no new push.
  std::this_thread::sleep_for(600ms);
  const auto requests = sims[0]->Requests();
  EXPECT_EQ(std::count_if(requests.begin(), requests.end(), [](const auto& r) { return r.tag == 129; }), 1);
  EXPECT_EQ(pushes.Count(), 1u);
  EXPECT_EQ(service.OnlineKeys(), std::vector<std::string>{"127.0.0.1:" + std::to_string(ports[0])});
}

TEST_F(MediaServiceTest, UpdatesDeletionsOfflinePacketAndSilence) {
  Start({{.programs = Programs(3)}});
  auto server = Online(0);
  ASSERT_TRUE(server);
  const int64_t id = server->MediaBase.ServerID;
  ASSERT_TRUE(pushes.Wait([](const auto& l) { return l[0].Programs.size() == 3; }));

  ASSERT_FALSE(sims[0]->SendProgramUpdate("127.0.0.1", consolePort, 5, {{2, "Renamed", 1}, {9, "New", 0}}));
  auto changed = loop.WaitSent(api::EventProgramsChanged);
  ASSERT_TRUE(changed);
  const auto& infos = *zel::AnyCast<std::vector<model::MediaProgramInfo>>(changed->data);
  EXPECT_EQ(infos, (std::vector<model::MediaProgramInfo>{{2, id, "Renamed"}, {9, id, "New"}}));
  EXPECT_EQ(changed->source, "");
  ASSERT_TRUE(pushes.Wait([](const auto& l) { return l[0].Programs.size() == 4; }));

  // A pick of a program that is then deleted clears the selection.
  ASSERT_FALSE(Event(api::EventProgramPicked, zel::Any(model::MediaProgramInfo{9, id, ""})).error());
  ASSERT_FALSE(sims[0]->SendProgramDelete("127.0.0.1", consolePort, {9, 1}));
  auto deleted = loop.WaitSent(api::EventProgramsDeleted);
  ASSERT_TRUE(deleted);
  const auto& del = *zel::AnyCast<model::DeleteProgram>(deleted->data);
  EXPECT_EQ(del.ServerID, id);
  EXPECT_EQ(std::vector<int64_t>(del.ProgramIDs.begin(), del.ProgramIDs.end()), (std::vector<int64_t>{9, 1}));
  ASSERT_TRUE(pushes.Wait([](const auto& l) { return l[0].Programs.size() == 2; }));
  EXPECT_EQ(service.SelectedProgram().ProgramID, -1);

  // The offline packet: state 0 pushed; the next answer brings it back.
  ASSERT_FALSE(sims[0]->SendOffline("127.0.0.1", consolePort));
  ASSERT_TRUE(pushes.Wait([](const auto& l) { return l[0].MediaBase.State == 0; }));
  ASSERT_TRUE(WaitUntil([&] { return service.OnlineKeys().size() == 1; }));
  ASSERT_TRUE(Online(0));

  // Silence: offline only after more than 20 s without an answer.
  sims[0]->SetSilent(true);
  std::this_thread::sleep_for(400ms);  // answers already on their way are in
  const size_t before = pushes.Count();
  now += 20000;
  service.CheckOffline();
  EXPECT_EQ(service.OnlineKeys().size(), 1u) << "20 s exactly is not yet offline";
  now += 1;
  service.CheckOffline();
  EXPECT_TRUE(service.OnlineKeys().empty());
  ASSERT_TRUE(WaitUntil([&] { return pushes.Count() == before + 1; }));
  EXPECT_EQ(store.All()[0].MediaBase.State, 0);
}

// The online monitor outlives a stop (a power request that leaves the
// program running): a server that falls silent afterwards still goes
// offline at the monitor's next pass. Shutdown ends the monitor.
TEST_F(MediaServiceTest, AfterAStopTheMonitorStillTakesASilentServerOffline) {
  service.Exception.Set(&tasks);
  Start({{.programs = Programs(3)}});
  ASSERT_TRUE(Online(0));
  ASSERT_FALSE(service.HandleMessage(*zel::AllocMessage(zel::kMessageTypeSystem, zel::kSystemStop)).error());
  sims[0]->SetSilent(true);
  std::this_thread::sleep_for(400ms);  // answers already on their way are in
  now += api::OfflineAfterMs + 1;
  EXPECT_TRUE(WaitUntil([&] { return service.OnlineKeys().empty(); },
                        std::chrono::milliseconds(2 * api::CheckTimeIntervalMs + 1000)));
  EXPECT_EQ(logger->Count("mediaServerOnlineMonitor check offline server"), 1u);
  ASSERT_FALSE(service.HandleMessage(*zel::AllocMessage(zel::kMessageTypeSystem, zel::kSystemShutdown)).error());
}

TEST_F(MediaServiceTest, PagingCountsEveryMatch) {
  Start({{}, {}, {}});
  for (size_t i = 0; i < 3; ++i) ASSERT_TRUE(Online(i));
  const std::vector<std::tuple<int64_t, int64_t, int64_t, int64_t, int64_t>> cases = {
      // limit, page -> count, totalCount, totalPage
      {2, 1, 2, 3, 2}, {2, 2, 1, 3, 2}, {0, 0, 3, 3, 1}, {10, 1, 3, 3, 1}, {1, 3, 1, 3, 3},
  };
  for (auto [limit, page, count, total, pages] : cases) {
    model::MediaServerQuery q;
    q.Limit = limit;
    q.Page = page;
    auto l = List(q);
    EXPECT_EQ(l.PageData.Count, count) << limit << "/" << page;
    EXPECT_EQ(l.PageData.TotalCount, total) << limit << "/" << page;
    EXPECT_EQ(l.PageData.TotalPage, pages) << limit << "/" << page;
    EXPECT_EQ(l.PageData.Page, page);
  }
  model::MediaServerQuery none;
  none.MediaBase.IP = "10.1.1.1";
  none.Limit = 5;
  auto l = List(none);
  EXPECT_EQ(l.PageData.TotalCount, 0);
  EXPECT_EQ(l.PageData.TotalPage, 1);
  EXPECT_EQ(zel::json::Marshal(l.List), "[]");
}

TEST_F(MediaServiceTest, DeleteSendsTheEventAndTheServerReturnsUnderANewID) {
  Start({{.programs = Programs(2)}});
  auto server = Online(0);
  ASSERT_TRUE(server);
  const int64_t id = server->MediaBase.ServerID;
  ASSERT_FALSE(Event(api::EventProgramPicked, zel::Any(model::MediaProgramInfo{1, id, ""})).error());
  ASSERT_FALSE(Command(api::CommandDeleteServers, zel::Any(std::vector<int64_t>{id})).error());
  auto sent = loop.WaitSent(api::EventServersDeleted);
  ASSERT_TRUE(sent);
  EXPECT_EQ(*zel::AnyCast<std::vector<int64_t>>(sent->data), std::vector<int64_t>{id});
  EXPECT_EQ(sent->source, std::string(api::ObjectName));
  EXPECT_EQ(service.SelectedProgram().ServerID, -1);
  auto back = Online(0);
  ASSERT_TRUE(WaitUntil([&] {
    back = Online(0);
    return back && back->MediaBase.ServerID != id;
  }));
  ASSERT_TRUE(WaitUntil([&] { return store.ProgramCount(back->MediaBase.ServerID) == 2; }));
}

TEST_F(MediaServiceTest, PickSelectsTakePlaysOnceAndSecondTakeIsRefused) {
  Start({{.programs = Programs(3)}});
  auto server = Online(0);
  ASSERT_TRUE(server);
  const int64_t id = server->MediaBase.ServerID;
  auto r = Command(api::CommandPlayProgram, zel::Any(int64_t{1}));
  EXPECT_EQ(r.error().Text(), "no program were chosen");

  ASSERT_FALSE(Event(api::EventProgramPicked, zel::Any(model::MediaProgramInfo{2, id, ""})).error());
  ASSERT_TRUE(sims[0]->WaitForRequest([](const auto& q) { return q.tag == 130 && q.ids == std::vector<uint32_t>{2}; }, 5s));
  ASSERT_FALSE(Event(api::EventTakeCutTBar, zel::Any(int64_t{1})).error());
  ASSERT_TRUE(sims[0]->WaitForRequest([](const auto& q) { return q.tag == 131 && q.ids == std::vector<uint32_t>{2}; }, 5s));
  r = Command(api::CommandPlayProgram, zel::Any(int64_t{1}));
  EXPECT_EQ(r.error().Text(), "no program were chosen");
  EXPECT_EQ((*r)->GetCode(), 500u);

  // A T-bar goes out as tag 132; an unknown type keeps the pick.
  ASSERT_FALSE(Event(api::EventProgramPicked, zel::Any(model::MediaProgramInfo{3, id, ""})).error());
  r = Command(api::CommandPlayProgram, zel::Any(int64_t{7}));
  EXPECT_EQ(r.error().Text(), "play program type 7, error: illegal operation: 7");
  ASSERT_FALSE(Command(api::CommandPlayProgram, zel::Any(int64_t{3})).error());
  ASSERT_TRUE(sims[0]->WaitForRequest([](const auto& q) { return q.tag == 132 && q.ids == std::vector<uint32_t>{3}; }, 5s));

  // Unbinding the picked key clears the pick; a pick of a gone server stays.
  ASSERT_FALSE(Event(api::EventProgramPicked, zel::Any(model::MediaProgramInfo{1, id, ""})).error());
  ASSERT_FALSE(Event(api::EventProgramsUnbound, zel::Any(std::vector<model::MediaProgramInfo>{{1, id, ""}})).error());
  EXPECT_EQ(service.SelectedProgram().ProgramID, -1);
  (void)Event(api::EventProgramPicked, zel::Any(model::MediaProgramInfo{1, 999, ""}));
  EXPECT_EQ(service.SelectedProgram().ServerID, 999);
  r = Command(api::CommandPlayProgram, zel::Any(int64_t{1}));
  EXPECT_EQ(r.error().Text(), "media server [999] not find: <nil>");
}

TEST_F(MediaServiceTest, TheSendersAddressIsUsedAndAFailedStoreIsRetried) {
  store.failServerWrites = true;
  Start({{.ip = "10.99.0.7", .programs = Programs(1)}});
  ASSERT_TRUE(logger->WaitCount("mediaServerOnline saveMediaServer: disk full", 2));
  EXPECT_TRUE(service.OnlineKeys().empty()) << "not online while its record is not stored";
  store.failServerWrites = false;
  auto server = Online(0);
  ASSERT_TRUE(server);
  EXPECT_EQ(server->MediaBase.IP, "127.0.0.1");
  EXPECT_GE(logger->Count("reports the address 10.99.0.7"), 1u);
  ASSERT_TRUE(WaitUntil([&] { return store.ProgramCount(server->MediaBase.ServerID) == 1; }));
  for (const auto& r : sims[0]->Requests()) EXPECT_EQ(r.fromIP, "127.0.0.1");
}

// A program-list answer (tag 129) from ip:port: `n` records of a list of
// `count` programs.
zel::Any ProgramListFrom(const std::string& ip, uint16_t port, uint32_t count, size_t n) {
  std::vector<sim::mediaserver::Program> programs;
  for (size_t i = 1; i <= n; ++i) programs.push_back({static_cast<uint32_t>(i), "P" + std::to_string(i), 1});
  const auto datagram = sim::mediaserver::MediaServer::Packet(
      129, sim::mediaserver::MediaServer::ProgramValue(programs, 0, n, count));
  model::QuorinResponse r;
  r.Addr = {ip, port};
  EXPECT_TRUE(quorin::DecodeUDPFrame(datagram, r.Data));
  return zel::Any(r);
}

// Lists are gathered for online servers only, not beyond the bound, and
// forgotten when their server goes offline or is deleted.
TEST_F(MediaServiceTest, ProgramListsAreGatheredOnlyForOnlineServersAndBounded) {
  Start({{.programs = Programs(3)}});
  auto server = Online(0);
  ASSERT_TRUE(server);
  ASSERT_TRUE(pushes.Wait([](const auto& l) { return l[0].Programs.size() == 3; }));
  const std::string key = "127.0.0.1:" + std::to_string(ports[0]);
  ASSERT_EQ(service.Gathered(), (std::map<std::string, size_t>{{key, 0}}));
  auto gatheredAt = [&](const std::string& k) -> std::optional<size_t> {
    auto g = service.Gathered();
    if (!g.count(k)) return std::nullopt;
    return g[k];
  };

  // Senders that are no online server: nothing of theirs is kept.
  for (uint16_t port : {uint16_t{40001}, uint16_t{40002}}) {
    for (int i = 0; i < 5; ++i) {
      (void)Event(api::EventProgramList, ProgramListFrom("127.0.0.1", port, 100000, 14));
    }
  }
  (void)Event(api::EventProgramList, ProgramListFrom("10.9.9.9", ports[0], 100000, 14));
  EXPECT_EQ(service.Gathered(), (std::map<std::string, size_t>{{key, 0}}));

  // The online server: a list within the bound is gathered, one announcing
  // more is not.
  (void)Event(api::EventProgramList, ProgramListFrom("127.0.0.1", ports[0], 100, 14));
  EXPECT_EQ(gatheredAt(key), 14u);
  (void)Event(api::EventProgramList,
              ProgramListFrom("127.0.0.1", ports[0], api::MaxGatheredPrograms + 1, 14));
  EXPECT_EQ(gatheredAt(key), 14u);
  EXPECT_EQ(logger->Count("10001 programs announced, at most 10000 are kept"), 1u);
  (void)Event(api::EventProgramList,
              ProgramListFrom("127.0.0.1", ports[0], api::MaxGatheredPrograms, 14));
  EXPECT_EQ(gatheredAt(key), 28u);

  // Offline (its offline packet): the gathered list goes, and later answers
  // are not gathered.
  sims[0]->SetSilent(true);
  std::this_thread::sleep_for(400ms);  // answers already on their way are in
  ASSERT_FALSE(sims[0]->SendOffline("127.0.0.1", consolePort));
  ASSERT_TRUE(WaitUntil([&] { return service.OnlineKeys().empty(); }));
  EXPECT_EQ(gatheredAt(key), std::nullopt);
  (void)Event(api::EventProgramList, ProgramListFrom("127.0.0.1", ports[0], 100, 14));
  EXPECT_EQ(gatheredAt(key), std::nullopt);

  // Back online, then deleted: the list goes with the server.
  sims[0]->SetSilent(false);
  ASSERT_TRUE(WaitUntil([&] { return gatheredAt(key) == 0u; }));
  (void)Event(api::EventProgramList, ProgramListFrom("127.0.0.1", ports[0], 100, 14));
  EXPECT_EQ(gatheredAt(key), 14u);
  sims[0]->SetSilent(true);
  std::this_thread::sleep_for(400ms);
  server = Online(0);
  ASSERT_TRUE(server);
  ASSERT_FALSE(Command(api::CommandDeleteServers,
                       zel::Any(std::vector<int64_t>{server->MediaBase.ServerID}))
                   .error());
  EXPECT_EQ(gatheredAt(key), std::nullopt);
  EXPECT_TRUE(service.OnlineKeys().empty());
}

TEST(MediaServiceUnit, HelpersAndMessageForms) {
  std::string ip;
  int64_t port = -1;
  MediaServerIPPort("10.0.0.1:5100", ip, port);
  EXPECT_EQ(ip, "10.0.0.1");
  EXPECT_EQ(port, 5100);
  MediaServerIPPort("10.0.0.1:x", ip, port);
  EXPECT_EQ(port, 0);
  MediaServerIPPort("a:b:c", ip, port);
  EXPECT_EQ(ip, "");
  EXPECT_EQ(TotalPages(25, 10), 3);
  EXPECT_EQ(TotalPages(20, 10), 2);
  EXPECT_EQ(TotalPages(0, 10), 1);
  EXPECT_EQ(TotalPages(5, 0), 1);

  quorin::QuorinProgram p;
  std::fill(p.ProgramName.begin(), p.ProgramName.end(), 'x');
  EXPECT_EQ(ConvertProgram(p).ProgramName.size(), 128u);
  p.ProgramName.fill(0);
  p.ProgramName[0] = 'a';
  p.ProgramName[2] = 'b';
  EXPECT_EQ(ConvertProgram(p).ProgramName, std::string("a\0b", 3));

  Manager m;
  m.SetLogger(std::make_shared<LineLogger>());
  auto r = m.HandleMessage(*zel::AllocMessage(zel::kMessageTypeEvent, 4242));
  EXPECT_EQ(r.error().Text(), "message type is not defined");
  r = m.HandleMessage(*zel::AllocMessage(zel::kMessageTypeCommand, 4242));
  EXPECT_EQ(r.error().Text(), "commandMessage code is not defined");
}

}  // namespace
}  // namespace corvane::servicehandler::trellum::media

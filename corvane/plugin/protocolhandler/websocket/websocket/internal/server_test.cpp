// The WebSocket endpoint in a running component runtime, driven by real
// WebSocket clients over HTTP and HTTPS on 127.0.0.1.
#include "corvane/plugin/protocolhandler/websocket/websocket/internal/server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "corvane/common/protocol/model/console.h"
#include "corvane/common/protocol/model/messages.h"
#include "corvane/common/protocol/uniform/frame.h"
#include "corvane/plugin/protocolhandler/websocket/plugin.h"
#include "corvane/plugin/testing/fakes.h"
#include "platform/web/web.h"
#include "ws_client.h"
#include "zel/json.h"
#include "zel/websocket_server.h"

namespace {

using namespace std::chrono_literals;
namespace model = corvane::protocol::model;
namespace uniform = corvane::protocol::uniform;
namespace ws = corvane::protocolhandler::websocket::websocket;
namespace fiberapi = corvane::protocolhandler::http::fiber::fiberserver::api;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using zeltest::Eventually;
using zeltest::WsClient;

// ---------------------------------------------------------------------------
// Stand-ins: the web server on 127.0.0.1 and a receiver of the events.

struct Ports {
  uint16_t http = 0;
  uint16_t https = 0;
  std::string certFile;
  std::string keyFile;
};
Ports ports;

class TestFiber final : public corvane::protocolhandler::http::route::SystemOnlyComponent,
                        public fiberapi::FiberServer {
 public:
  std::optional<fiberapi::RouteGroup> AddGroupRouter(std::string_view prefix,
                                                     std::vector<fiberapi::Handler>) override {
    return app_->Group(prefix);
  }
  zel::Error AddMiddleware(std::string_view prefix, std::vector<fiberapi::Handler> hs) override {
    for (auto& h : hs) app_->Use(prefix, std::move(h));
    return {};
  }
  zel::Error AddRouter(const fiberapi::Method& method, std::string_view path,
                       std::vector<fiberapi::Handler> hs) override {
    for (auto& h : hs) app_->Add(method, path, std::move(h));
    return {};
  }
  zel::Error AddStatic(std::string_view, const std::string&,
                       std::optional<fiberapi::StaticOptions>) override {
    return {};
  }
  zel::Error Listen(const std::string&) override { return {}; }
  zel::Error ListenTLS(const std::string&, const std::string&, const std::string&) override {
    return {};
  }
  zel::Error Shutdown() override { return app_->ShutdownWithTimeout(3000ms); }

 protected:
  zel::Error OnReady() override {
    app_ = std::make_unique<platform::web::App>();
    return {};
  }
  zel::Error OnRun() override {
    auto http = app_->Bind("127.0.0.1:0");
    if (!http.ok()) return http.error();
    auto https = app_->Bind("127.0.0.1:0", platform::web::TlsFiles{ports.certFile, ports.keyFile});
    if (!https.ok()) return https.error();
    ports.http = *http;
    ports.https = *https;
    return {};
  }
  zel::Error OnShutdown() override { return Shutdown(); }

 private:
  std::unique_ptr<platform::web::App> app_;
};

struct Recorded {
  uint32_t code;
  std::string text;  // the data as text
  std::string source;
};

class Recorder final : public zel::Component {
 public:
  static Recorder* one;
  std::mutex mu;
  std::vector<Recorded> events;
  zel::Error refuse1031;

  std::vector<Recorded> Take(uint32_t code) {
    std::lock_guard lock(mu);
    std::vector<Recorded> out;
    for (const auto& e : events) {
      if (e.code == code) out.push_back(e);
    }
    return out;
  }
  void Clear() {
    std::lock_guard lock(mu);
    events.clear();
  }

 protected:
  zel::Error OnReady() override {
    one = this;
    auto note = [this](const zel::IMessage& m, std::string text) {
      std::lock_guard lock(mu);
      events.push_back({m.GetCode(), std::move(text), m.GetSource()});
    };
    HandleEvent(ws::internal::kEventConnect, [note](const zel::IMessage& m) {
      const auto* t = zel::AnyCast<int64_t>(m.GetData());
      note(m, t ? std::to_string(*t) : "wrong type");
      return zel::NoReply();
    });
    HandleEvent(ws::internal::kEventDisconnect, [note](const zel::IMessage& m) {
      const auto* t = zel::AnyCast<model::ClientType>(m.GetData());
      note(m, t ? std::to_string(static_cast<int64_t>(*t)) : "wrong type");
      return zel::NoReply();
    });
    for (uint32_t code : {ws::internal::kEventMouse, ws::internal::kEventKeyboard}) {
      HandleEvent(code, [note](const zel::IMessage& m) {
        const auto* b = zel::AnyCast<zel::Bytes>(m.GetData());
        note(m, b ? std::string(zel::AsText(*b)) : "wrong type");
        return zel::NoReply();
      });
    }
    HandleEvent(ws::internal::kEventServiceOpenClose, [this, note](const zel::IMessage& m) {
      const auto* s = zel::AnyCast<model::OpenCloseService>(m.GetData());
      note(m, s ? zel::json::Marshal(*s) : "wrong type");
      return zel::NoReply(refuse1031);
    });
    return {};
  }
};
Recorder* Recorder::one = nullptr;

std::shared_ptr<zel::IMessageHandler> NewFiber() { return std::make_shared<TestFiber>(); }
std::shared_ptr<zel::IMessageHandler> NewRecorder() { return std::make_shared<Recorder>(); }

// ---------------------------------------------------------------------------

std::string FrameOf(uint32_t tag, std::string_view json) {
  model::DataChangeWarp msg;
  msg.Tag = tag;
  auto data = zel::json::Parse(json);
  EXPECT_TRUE(data.ok()) << json;
  msg.Data = *data;
  auto frame = uniform::Encode(msg, uniform::HeaderCommandCodeOfAgents);
  EXPECT_TRUE(frame.ok());
  return std::string(frame->begin(), frame->end());
}

uniform::ByteView Bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The tag and data JSON of a received frame.
std::pair<uint32_t, std::string> Open(const zel::Result<std::string>& got) {
  if (!got.ok()) return {0xFFFFFFFF, got.error().Text()};
  auto msg = uniform::Decode(Bytes(*got));
  if (!msg.ok()) return {0xFFFFFFFF, msg.error().Text()};
  return {msg->Tag, msg->Data.AsString()};
}

class EndpointTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    zel::RegisterWebSocketPlugin();
    corvane::protocolhandler::websocket::RegisterPlugin();
    (void)zel::RegisterPlugin({.ID = "test/plugins",
                               .version = "1.0.0",
                               .components = {{"go.test.fiber", "1.0.0", &NewFiber},
                                              {"go.test.recorder", "1.0.0", &NewRecorder}}});
    char tmpl[] = "/tmp/corvws.XXXXXX";
    dir_ = new std::string(::mkdtemp(tmpl));
    auto [cert, key] = zeltest::MakeTestCertificate(*dir_);
    ASSERT_FALSE(cert.empty()) << "openssl failed";
    ports.certFile = cert;
    ports.keyFile = key;
    auto object = [](const std::string& id, const std::string& name, const std::string& init) {
      return "[[objects.object]]\ncomponentID = \"" + id + "\"\nobjectName = \"" + name +
             "\"\ninitParm = '" + init + "'\n";
    };
    const std::string config =
        "[objects]\n" +
        object(std::string(ws::api::ComponentID), std::string(ws::api::ObjectName),
               R"({"readdeadline":30,"writedeadline":2,"readlimit":65557,"messagetype":1})") +
        object("go.test.recorder", "test.recorder", "{}") +
        object("go.test.fiber", "protocolhandler.http.fiber.fiberserver", "{}");
    const std::string path = *dir_ + "/zel.toml";
    std::ofstream(path) << config;
    app_ = new std::shared_ptr<zel::IZELApplication>(zel::NewApplication());
    zel::Error err = (*app_)->Start(path);
    ASSERT_FALSE(err) << err.Text();
    auto pusher = zel::FindObjectAs<ws::api::WebSocket>(ws::api::ObjectName);
    ASSERT_TRUE(pusher.ok()) << pusher.error().Text();
    pusher_ = pusher->get();
  }
  static void TearDownTestSuite() {
    if (app_) (*app_)->Stop();
    std::filesystem::remove_all(*dir_);
  }
  void SetUp() override {
    ASSERT_NE(Recorder::one, nullptr);
    Recorder::one->Clear();
    Recorder::one->refuse1031 = {};
  }
  void TearDown() override {
    // Every client of a test is gone before the next begins.
    clients_.clear();
    auto server = zel::FindObjectAs<zel::WebSocket>("websocket");
    if (server.ok()) {
      ASSERT_TRUE(Eventually([&] { return (*server)->Connections() == 0; }));
    }
    // And every disconnect event has arrived.
    ASSERT_TRUE(Eventually(
        [&] { return Recorder::one->Take(1007).size() == Recorder::one->Take(1006).size(); }));
  }

  WsClient* Dial(const std::string& query = "", zeltest::WsDialOptions o = {}) {
    auto c = WsClient::Dial(o.tls ? ports.https : ports.http,
                            std::string(ws::internal::kRoute) + query, o);
    EXPECT_TRUE(c.ok()) << c.error().Text();
    if (!c.ok()) return nullptr;
    clients_.push_back(std::move(*c));
    return clients_.back().get();
  }
  size_t Connects() { return Recorder::one->Take(ws::internal::kEventConnect).size(); }

  // Nothing arrives on `c` for a moment.
  static bool Quiet(WsClient* c) { return !c->Read(300ms).ok(); }

  static std::shared_ptr<zel::IZELApplication>* app_;
  static std::string* dir_;
  static ws::api::WebSocket* pusher_;
  std::vector<std::unique_ptr<WsClient>> clients_;
};
std::shared_ptr<zel::IZELApplication>* EndpointTest::app_ = nullptr;
std::string* EndpointTest::dir_ = nullptr;
ws::api::WebSocket* EndpointTest::pusher_ = nullptr;

TEST(ClientTypeOf, ReadsTheFirstDecimalValue) {
  struct Case {
    const char* url;
    int64_t type;
    bool valid;
  } cases[] = {
      {"/ws", -1, false},
      {"/ws?client-type=2", 2, true},
      {"/ws?client-type=%2B3", 3, true},
      {"/ws?client-type=+3", -1, false},  // '+' in a query is a blank
      {"/ws?client-type=-5", -5, true},
      {"/ws?client-type=-1", -1, true},
      {"/ws?client-type=abc", -1, false},
      {"/ws?client-type=", -1, false},
      {"/ws?client-type=2x", -1, false},
      {"/ws?client-type=+-2", -1, false},
      {"/ws?client-type=99999999999999999999", -1, false},
      {"/ws?a=1&client-type=4&client-type=5", 4, true},
      {"/ws?Client-Type=4", -1, false},
  };
  for (const auto& c : cases) {
    bool valid = true;
    EXPECT_EQ(ws::internal::ClientTypeOf(c.url, &valid), c.type) << c.url;
    EXPECT_EQ(valid, c.valid) << c.url;
  }
}

TEST_F(EndpointTest, PoolsByClientTypeAndAddress) {
  WsClient* a = Dial("?client-type=2");
  WsClient* b = Dial("?client-type=2");
  WsClient* bad = Dial("?client-type=abc");
  WsClient* agent = Dial();
  ASSERT_TRUE(a && b && bad && agent);
  ASSERT_TRUE(Eventually([&] { return Connects() == 4; }));
  std::vector<std::string> types;
  for (const auto& e : Recorder::one->Take(ws::internal::kEventConnect)) {
    types.push_back(e.text);
    EXPECT_EQ(e.source, "protocolhandler.websocket.websocket");
  }
  std::sort(types.begin(), types.end());
  EXPECT_THAT(types, ElementsAre("-1", "-1", "2", "2"));

  const std::string frame = FrameOf(0x101341, R"({"state":1})");
  ASSERT_FALSE(pusher_->Multicast(Bytes(frame), 2));
  EXPECT_EQ(Open(a->Read(5s)).first, 0x101341u);
  EXPECT_EQ(Open(b->Read(5s)).first, 0x101341u);
  EXPECT_TRUE(Quiet(bad));
  EXPECT_TRUE(Quiet(agent));

  ASSERT_FALSE(pusher_->Broadcast(Bytes(frame)));
  for (WsClient* c : {a, b, bad, agent}) EXPECT_EQ(Open(c->Read(5s)).first, 0x101341u);

  ASSERT_FALSE(pusher_->Unicast(Bytes(frame), b->LocalAddr()));
  EXPECT_EQ(Open(b->Read(5s)).first, 0x101341u);
  EXPECT_TRUE(Quiet(a));
  zel::Error notPooled = pusher_->Unicast(Bytes(frame), agent->LocalAddr());
  EXPECT_EQ(notPooled.Text(), "the connection to this address does not exist");
  EXPECT_EQ(pusher_->Multicast(Bytes(frame), 7).Text(), "not find group[7]");

  // Disconnects: the type, then the address is gone.
  const std::string bAddr = b->LocalAddr();
  b->Close();
  ASSERT_TRUE(Eventually([&] { return Recorder::one->Take(1007).size() == 1; }));
  EXPECT_EQ(Recorder::one->Take(1007)[0].text, "2");
  EXPECT_EQ(pusher_->Unicast(Bytes(frame), bAddr).Text(),
            "the connection to this address does not exist");
  agent->Abort();
  ASSERT_TRUE(Eventually([&] { return Recorder::one->Take(1007).size() == 2; }));
  EXPECT_EQ(Recorder::one->Take(1007)[1].text, "-1");
  a->Close();
  ASSERT_TRUE(Eventually([&] { return Recorder::one->Take(1007).size() == 3; }));
  // The pool of type 2 is empty but exists.
  EXPECT_FALSE(pusher_->Multicast(Bytes(frame), 2));
}

TEST_F(EndpointTest, HeartbeatIsAnsweredWithTheServersOwnFrame) {
  WsClient* c = Dial("?client-type=0");
  ASSERT_TRUE(c);
  // The client's heartbeat carries a header of its own and some data.
  model::DataChangeWarp hb;
  hb.Source = "tessil";
  hb.Seq = 9;
  hb.Data = zel::json::Object{{"x", 1}};
  auto frame = uniform::Encode(hb);
  ASSERT_TRUE(frame.ok());
  ASSERT_FALSE(c->Send(std::string(frame->begin(), frame->end())));
  auto got = c->Read(5s);
  ASSERT_TRUE(got.ok()) << got.error().Text();
  EXPECT_EQ(got->size(), 79u);
  auto msg = uniform::Decode(Bytes(*got));
  ASSERT_TRUE(msg.ok());
  EXPECT_EQ(msg->Tag, 0u);
  EXPECT_EQ(msg->Data.AsString(), "{}");
  EXPECT_EQ(msg->Source, "");
  EXPECT_EQ(msg->Seq, 0);
  EXPECT_EQ(msg->SN, "");
  EXPECT_TRUE(Quiet(c));  // exactly one answer
  EXPECT_TRUE(Recorder::one->Take(1026).empty());
}

TEST_F(EndpointTest, AgentReportsBecomeEvents) {
  WsClient* agent = Dial();  // the agents connect without a client type
  ASSERT_TRUE(agent);
  const std::string mouse = R"({"keyState":1,"x":-3,"y":4,"wheel":0})";
  const std::string keys = R"({"modifier_keys":2,"reserved":0,"keys":[4,0,0,0,0,0]})";
  ASSERT_FALSE(agent->Send(FrameOf(0x10131E, mouse)));
  ASSERT_FALSE(agent->Send(FrameOf(0x10131F, keys)));
  ASSERT_TRUE(Eventually([&] { return Recorder::one->Take(1027).size() == 1; }));
  ASSERT_EQ(Recorder::one->Take(1026).size(), 1u);
  EXPECT_EQ(Recorder::one->Take(1026)[0].text, mouse);
  EXPECT_EQ(Recorder::one->Take(1027)[0].text, keys);
}

TEST_F(EndpointTest, AgentTagsFromAClientWithATypeAreRefused) {
  WsClient* web = Dial("?client-type=0");
  WsClient* agent = Dial();
  ASSERT_TRUE(web && agent);
  ASSERT_FALSE(web->Send(FrameOf(0x10131E, R"({"keyState":1,"x":1,"y":1,"wheel":0})")));
  ASSERT_FALSE(web->Send(FrameOf(0x10131D, R"({"serviceId":7,"action":true})")));
  // The refusals are handled before this heartbeat is answered.
  ASSERT_FALSE(web->Send(FrameOf(0, "{}")));
  EXPECT_EQ(Open(web->Read(5s)).first, 0u);
  ASSERT_FALSE(agent->Send(FrameOf(0x10131E, R"({"keyState":0,"x":0,"y":0,"wheel":1})")));
  ASSERT_TRUE(Eventually([&] { return Recorder::one->Take(1026).size() == 1; }));
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(Recorder::one->Take(1026).size(), 1u);
  EXPECT_EQ(Recorder::one->Take(1026)[0].text, R"({"keyState":0,"x":0,"y":0,"wheel":1})");
  EXPECT_TRUE(Recorder::one->Take(1031).empty());
  EXPECT_TRUE(Quiet(agent));  // no factory-tool notice either
}

TEST_F(EndpointTest, ServiceReportsOfTheDaemon) {
  WsClient* daemon = Dial();
  WsClient* web = Dial("?client-type=2");
  ASSERT_TRUE(daemon && web);
  ASSERT_TRUE(Eventually([&] { return Connects() == 2; }));
  struct Case {
    const char* json;
    const char* notice;  // data of the 0x101338 broadcast, or nullptr
    const char* event;
  } cases[] = {
      {R"({"serviceId":7,"action":true})", R"({"operationType":0,"action":1,"param":""})",
       R"({"serviceId":7,"action":true})"},
      {R"({"serviceId":7,"action":false})", R"({"operationType":0,"action":2,"param":""})",
       R"({"serviceId":7,"action":false})"},
      {R"({"serviceId":3,"action":true})", nullptr, R"({"serviceId":3,"action":true})"},
  };
  size_t seen = 0;
  for (const auto& c : cases) {
    ASSERT_FALSE(daemon->Send(FrameOf(0x10131D, c.json)));
    ++seen;
    ASSERT_TRUE(Eventually([&] { return Recorder::one->Take(1031).size() == seen; })) << c.json;
    EXPECT_EQ(Recorder::one->Take(1031).back().text, c.event);
    if (c.notice) {
      for (WsClient* cl : {daemon, web}) {
        auto [tag, data] = Open(cl->Read(5s));
        EXPECT_EQ(tag, 0x101338u) << c.json;
        EXPECT_EQ(data, c.notice);
      }
    } else {
      EXPECT_TRUE(Quiet(web)) << c.json;
    }
  }
}

TEST_F(EndpointTest, BadFramesLeaveTheServerServing) {
  WsClient* c = Dial();
  WsClient* other = Dial("?client-type=3");
  ASSERT_TRUE(c && other);
  ASSERT_FALSE(c->Send("not a frame"));
  ASSERT_FALSE(c->Send(FrameOf(0x999, "{}")));                       // tag without handler
  ASSERT_FALSE(c->Send(FrameOf(0x10131D, R"({"serviceId":"x"})")));  // bad JSON for the tag
  ASSERT_FALSE(c->Send(FrameOf(0, "{}")));
  EXPECT_EQ(Open(c->Read(5s)).first, 0u);
  EXPECT_TRUE(Quiet(c));
  // A message above the read limit closes only that connection.
  WsClient* big = Dial();
  ASSERT_TRUE(big);
  ASSERT_FALSE(big->Send(std::string(70000, 'x')));
  ASSERT_TRUE(Eventually([&] { return big->Closed(); }));
  ASSERT_FALSE(other->Send(FrameOf(0, "{}")));
  EXPECT_EQ(Open(other->Read(5s)).first, 0u);
}

TEST_F(EndpointTest, MulticastReachesEveryLiveClientWhenOneIsStalled) {
  zeltest::WsDialOptions stalledOpts;
  stalledOpts.readMessages = false;
  WsClient* stalled = Dial("?client-type=4", stalledOpts);
  WsClient* live = Dial("?client-type=4");
  ASSERT_TRUE(stalled && live);
  ASSERT_TRUE(Eventually([&] { return Connects() == 2; }));
  const std::string big = FrameOf(0x10131C, "\"" + std::string(60000, 'q') + "\"");
  int failures = 0;
  for (int i = 0; i < 400; ++i) {
    if (pusher_->Multicast(Bytes(big), 4)) ++failures;
    auto got = live->Read(5s);
    ASSERT_TRUE(got.ok()) << i << ": " << got.error().Text();
  }
  EXPECT_GT(failures, 0);  // the stalled client was reported, and dropped
  ASSERT_TRUE(Eventually([&] { return Recorder::one->Take(1007).size() == 1; }, 10000ms));
}

TEST_F(EndpointTest, TlsClientsArePooledToo) {
  zeltest::WsDialOptions tls;
  tls.tls = true;
  tls.caFile = ports.certFile;
  WsClient* c = Dial("?client-type=9", tls);
  ASSERT_TRUE(c);
  ASSERT_TRUE(Eventually([&] { return Connects() == 1; }));
  const std::string frame = FrameOf(0x101301, "[]");
  ASSERT_FALSE(pusher_->Multicast(Bytes(frame), 9));
  EXPECT_EQ(Open(c->Read(5s)).first, 0x101301u);
}

TEST(ServerInit, ChecksTheInitParm) {
  ws::internal::Server s;
  auto init = [&](zel::Any data) {
    return s.HandleMessage(*zel::AllocMessage(zel::kMessageTypeSystem, zel::kSystemInit, data));
  };
  EXPECT_EQ(init(42).error().Text(), "data is not string");
  EXPECT_TRUE(init(std::string("{")).error());
  EXPECT_TRUE(init(std::string(R"({"readlimit":"x"})")).error());
  EXPECT_FALSE(init(std::string("")).error());
  EXPECT_FALSE(init(std::string(R"({"readlimit":10,"agentaddresses":["10.0.0.8"]})")).error());
  EXPECT_TRUE(init(std::string(R"({"agentaddresses":"10.0.0.8"})")).error());
  auto other = s.HandleMessage(*zel::AllocMessage(zel::kMessageTypeCommand, 1006));
  EXPECT_EQ(other.error().Text(), "message type is not defined");
}

}  // namespace

namespace {

TEST(IsAgentPeer, OnlyClientsWithoutTypeFromTheConsoleOrTheList) {
  const std::vector<std::string> listed = {"10.9.9.9"};
  struct Case {
    const char* url;
    const char* remote;
    bool agent;
  } cases[] = {
      {"/ws", "127.0.0.1:5000", true},
      {"/ws?client-type=-1", "127.0.0.1:5000", true},
      {"/ws?client-type=abc", "127.0.0.1:5000", true},
      {"/ws?client-type=7", "127.0.0.1:5000", false},
      {"/ws", "10.9.9.9:4000", true},
      {"/ws?client-type=0", "10.9.9.9:4000", false},
      {"/ws", "203.0.113.5:4000", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ws::internal::IsAgentPeer(c.url, c.remote, listed), c.agent)
        << c.url << " " << c.remote;
  }
}

// A connection that records what is written to it.
class FakeConn final : public zel::IConn {
 public:
  FakeConn(std::string remote, std::string url)
      : remote_(std::move(remote)), url_(std::move(url)) {}
  zel::Error Write(std::string_view data) override {
    written.emplace_back(data);
    return {};
  }
  void Close() override {}
  bool Closed() const override { return false; }
  std::string RemoteAddr() const override { return remote_; }
  std::string LocalAddr() const override { return "127.0.0.1:19999"; }
  const std::string& RequestURL() const override { return url_; }
  std::string RequestHeader(std::string_view) const override { return {}; }
  uint64_t ID() const override { return 0; }
  std::vector<std::string> written;

 private:
  std::string remote_;
  std::string url_;
};

TEST(ServerPools, AReconnectFromTheSameAddressIsNotDroppedByTheOldDisconnect) {
  ws::internal::Server s;
  corvane::testing::EventRecorder recorder;
  s.EventDispatcher.Set(&recorder);
  auto posted = [&] { return recorder.Posted(); };
  auto old = std::make_shared<FakeConn>("127.0.0.1:40000", "/ws?client-type=2");
  auto fresh = std::make_shared<FakeConn>("127.0.0.1:40000", "/ws?client-type=2");
  s.OnConnected(old, old->RequestURL());
  s.OnConnected(fresh, fresh->RequestURL());  // replaces the entry of the address
  s.OnDisconnected(old, zel::Error("websocket: close 1006"));
  ASSERT_EQ(posted().size(), 3u);
  EXPECT_EQ(posted()[2]->GetCode(), 1007u);
  const auto* type = zel::AnyCast<model::ClientType>(posted()[2]->GetData());
  ASSERT_NE(type, nullptr);
  EXPECT_EQ(*type, model::InvalidClientType);  // the old one was no longer pooled

  const std::string frame = FrameOf(0x101301, "[]");
  EXPECT_FALSE(s.Multicast(Bytes(frame), 2));
  EXPECT_FALSE(s.Unicast(Bytes(frame), "127.0.0.1:40000"));
  EXPECT_EQ(fresh->written.size(), 2u);
  EXPECT_TRUE(old->written.empty());

  s.OnDisconnected(fresh, zel::Error("websocket: close 1000"));
  type = zel::AnyCast<model::ClientType>(posted().back()->GetData());
  ASSERT_NE(type, nullptr);
  EXPECT_EQ(*type, model::TessilTrellum);
  EXPECT_EQ(s.Unicast(Bytes(frame), "127.0.0.1:40000").Text(),
            "the connection to this address does not exist");
}

}  // namespace

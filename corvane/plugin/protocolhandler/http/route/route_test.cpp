// The route frame end to end: a real runtime from a zel.toml, the web server
// on 127.0.0.1, a stand-in service, and requests from a real HTTP client.
#include "corvane/plugin/protocolhandler/http/route/route.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "corvane/common/protocol/response/item_error.h"
#include "corvane/plugin/protocolhandler/http/fiber/plugin.h"
#include "corvane/plugin/protocolhandler/http/route/testing/testing.h"

namespace corvane::protocolhandler::http::route {
namespace {

namespace t = corvane::protocolhandler::http::testing;
namespace response = corvane::protocol::response;
using ::testing::HasSubstr;
using ::testing::StartsWith;

struct TestLight {
  static constexpr std::string_view TypeName = "model.TestLight";
  int64_t Index = 0;
  std::string Name;
  int32_t Level = 0;
  bool operator==(const TestLight&) const = default;
  static constexpr auto Fields() {
    return std::tuple{zel::Field("Index", &TestLight::Index, "index"),
                      zel::Field("Name", &TestLight::Name, "name"),
                      zel::Field("Level", &TestLight::Level, "level")};
  }
};

struct TestQuery {
  int64_t Limit = 100;
  std::string Name;
  bool operator==(const TestQuery&) const = default;
  static constexpr auto Fields() {
    return std::tuple{zel::Field("Limit", &TestQuery::Limit, "limit"),
                      zel::Field("Name", &TestQuery::Name, "name")};
  }
};

// What the stand-in service last received.
std::mutex gMu;
std::string gSource;
std::atomic<int> gCalls{0};

// The stand-in service: echoes, fails in the ways a service can.
class Service final : public zel::Component {
 protected:
  zel::Error OnReady() override {
    HandleCommand(1014, [](const zel::IMessage& m) {
      Note(m);
      if (const auto* p = zel::AnyCast<TestLight*>(m.GetData())) return zel::ReplyOk(**p);
      return zel::ReplyOk(m.GetData());
    });
    HandleCommand(1015, [](const zel::IMessage& m) {
      Note(m);
      return zel::ReplyError(zel::Error("service down"));
    });
    HandleCommand(1016, [](const zel::IMessage& m) {
      Note(m);
      return zel::ReplyError(111, response::ErrIPIsUsed);
    });
    HandleCommand(1017, [](const zel::IMessage& m) {
      Note(m);
      return zel::Reply(zel::MakeReply(116));  // a failure code without an error
    });
    HandleCommand(1018, [](const zel::IMessage& m) {
      Note(m);
      return zel::ReplyOk();  // no data
    });
    HandleCommand(1019, [](const zel::IMessage& m) {
      Note(m);
      return zel::ReplyError(zel::Error("boom"), std::string("partial"));
    });
    return {};
  }

 private:
  static void Note(const zel::IMessage& m) {
    std::lock_guard lock(gMu);
    gSource = m.GetSource();
    ++gCalls;
  }
};

// A route component; initParm "inline" and "bare" pick other failure forms.
class TestRoutes final : public RouteComponent {
 public:
  TestRoutes() : RouteComponent("go.corvane.protocolhandler.http.test") {}

 protected:
  zel::Error OnInit(const std::string& initParm) override {
    prefix_ = "/tessil/v1/corvane/test";
    if (initParm.find("inline") != std::string::npos) {
      prefix_ += "/inline";
      options().source = SourceKind::Empty;
      options().failures.parse = Failure::Inline();
      options().failures.command = Failure::Failed(Failure::Data::ReplyData);
    } else if (initParm.find("bare") != std::string::npos) {
      prefix_ += "/bare";
      options().entry = EntryForm::Plain;
      options().logger = LoggerKind::Named;
      options().source = SourceKind::Kept;
      options().failures.command = Failure::NoEnvelope();
    }
    return {};
  }
  zel::Error Routes() override {
    auto g = Fiber->AddGroupRouter(prefix_);
    if (!g) return fiber::fiberserver::api::ErrInvalidServer;
    g->Put("light", SetData<TestLight, TestLight>(1014));
    g->Put("light/pointer", SetData<TestLight, TestLight>(1014, Pass::Pointer));
    g->Get("query", GetQuery<TestQuery, TestQuery>(1014));
    g->Get("text", GetData(1014));
    g->Get("fail", GetData(1015));
    g->Get("item", GetData(1016));
    g->Get("code", GetData(1017));
    g->Get("none", GetData(1018));
    g->Get("partial", GetData(1019));
    g->Get("unregistered", GetData(1099));
    return {};
  }

 private:
  std::string prefix_;
};

std::shared_ptr<zel::IMessageHandler> NewService() { return std::make_shared<Service>(); }
std::shared_ptr<zel::IMessageHandler> NewRoutes() { return std::make_shared<TestRoutes>(); }

class RouteTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    fiber::RegisterPlugin();
    (void)zel::RegisterPlugin({.ID = "test",
                               .version = "1.0.0",
                               .components = {{"go.test.service", "1.0.0", &NewService},
                                              {"go.test.routes", "1.0.0", &NewRoutes}}});
    dir_ = new t::TempDir;
    t::EnterWorkDir(*dir_);
    t::SetWebEnv(dir_->path() + "/web");
    runtime_ = new t::Runtime;
    zel::Error err = runtime_->Start(
        *dir_, t::Object("go.test.service", "test.service") +
                   t::Object("go.test.routes", "test.route") +
                   t::Object("go.test.routes", "test.route.inline", "inline") +
                   t::Object("go.test.routes", "test.route.bare", "bare") +
                   t::Object("go.corvane.protocolhandler.http.fiber.fiberserver",
                             "protocolhandler.http.fiber.fiberserver",
                             R"({"requestLogPath":")" + dir_->path() + R"(/request.log"})"));
    ASSERT_FALSE(err) << err.Text();
    base_ = t::BaseURL();
    ASSERT_FALSE(base_.empty());
  }
  static void TearDownTestSuite() {
    delete runtime_;
    delete dir_;
  }

  static inline t::TempDir* dir_ = nullptr;
  static inline t::Runtime* runtime_ = nullptr;
  static inline std::string base_;
};

struct Case {
  std::string name;
  std::string method;
  std::string path;
  std::string contentType;
  std::string body;
  std::string want;  // the exact envelope, or "~text" for a body containing text
};

TEST_F(RouteTest, RequestsBecomeOneCommandAndOneEnvelope) {
  const std::string json = "Content-Type: application/json";
  const std::vector<Case> cases = {
      {"json body", "PUT", "/light", json, R"({"index":3,"name":"a","extra":1})",
       R"({"code":0,"data":{"index":3,"name":"a","level":0},"message":"ok"})"},
      {"json charset and letter case", "PUT", "/light",
       "Content-Type: Application/JSON; charset=utf-8", R"({"INDEX":4})",
       R"({"code":0,"data":{"index":4,"name":"","level":0},"message":"ok"})"},
      {"record by address", "PUT", "/light/pointer", json, R"({"index":9})",
       R"({"code":0,"data":{"index":9,"name":"","level":0},"message":"ok"})"},
      {"no content type", "PUT", "/light", "", R"({"index":3})",
       R"({"code":4,"data":{},"message":"Unprocessable Entity"})"},
      {"other content type", "PUT", "/light", "Content-Type: text/plain", "x",
       R"({"code":4,"data":{},"message":"Unprocessable Entity"})"},
      {"cut json", "PUT", "/light", json, R"({"index":)",
       R"({"code":4,"data":{},"message":"unexpected end of JSON input"})"},
      {"text for a number", "PUT", "/light", json, R"({"index":"x"})",
       R"({"code":4,"data":{},"message":"json: cannot unmarshal string into Go struct field TestLight.index of type int"})"},
      {"number out of range", "PUT", "/light", json, R"({"level":3000000000})",
       R"({"code":4,"data":{},"message":"json: cannot unmarshal number 3000000000 into Go struct field TestLight.level of type int32"})"},
      {"form body", "PUT", "/light", "Content-Type: application/x-www-form-urlencoded",
       "index=5&Name=b%20c",
       R"({"code":0,"data":{"index":5,"name":"b c","level":0},"message":"ok"})"},
      {"form type mismatch", "PUT", "/light", "Content-Type: application/x-www-form-urlencoded",
       "index=x",
       R"({"code":4,"data":{},"message":"schema: error converting value for \"index\""})"},
      {"xml body", "PUT", "/light", "Content-Type: text/xml",
       "<TestLight level=\"2\"><index>6</index><name>c</name></TestLight>",
       R"({"code":0,"data":{"index":6,"name":"c","level":2},"message":"ok"})"},
      {"broken xml", "PUT", "/light", "Content-Type: application/xml", "<a><b></a>",
       "~failed to unmarshal: "},
      {"query record", "GET", "/query?limit=5&name=x", "", "",
       R"({"code":0,"data":{"limit":5,"name":"x"},"message":"ok"})"},
      {"query keys are exact", "GET", "/query?LIMIT=5", "", "",
       R"({"code":0,"data":{"limit":100,"name":""},"message":"ok"})"},
      {"query mismatch", "GET", "/query?limit=abc", "", "",
       R"({"code":4,"data":{},"message":"schema: error converting value for \"limit\""})"},
      {"empty text as data", "GET", "/text", "", "", R"({"code":0,"data":"","message":"ok"})"},
      {"service error", "GET", "/fail", "", "",
       R"({"code":500,"data":{},"message":"service down"})"},
      {"service error item", "GET", "/item", "", "",
       R"({"code":111,"data":{},"message":"IP地址已被使用"})"},
      {"failure code without error", "GET", "/code", "", "",
       R"({"code":116,"data":{},"message":"mvr无源,无法开启或者关闭kvm"})"},
      {"reply without data", "GET", "/none", "", "", R"({"code":0,"data":null,"message":"ok"})"},
      {"unregistered command", "GET", "/unregistered", "", "",
       R"({"code":500,"data":{},"message":"command 1099 is not registered"})"},
      {"inline parse failure", "PUT", "/inline/light", "", "{}",
       R"({"code":500,"data":{},"message":"failed"})"},
      {"failed with reply data", "GET", "/inline/partial", "", "",
       R"({"code":500,"data":"partial","message":"boom"})"},
      {"failed with absent reply data", "GET", "/inline/fail", "", "",
       R"({"code":500,"data":null,"message":"service down"})"},
      {"code without error keeps the data form", "GET", "/inline/code", "", "",
       R"({"code":116,"data":null,"message":"mvr无源,无法开启或者关闭kvm"})"},
      {"no envelope", "GET", "/bare/fail", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    t::Request r;
    r.method = c.method;
    r.url = base_ + "/tessil/v1/corvane/test" + c.path;
    r.body = c.body;
    if (!c.contentType.empty()) r.headers.push_back(c.contentType);
    t::Response resp = t::Send(r);
    ASSERT_EQ(resp.error, "");
    EXPECT_EQ(resp.status, 200);
    if (!c.want.empty() && c.want[0] == '~') {
      EXPECT_THAT(resp.body, HasSubstr(c.want.substr(1)));
      EXPECT_THAT(resp.body, StartsWith(R"({"code":4,"data":{},"message":)"));
    } else {
      EXPECT_EQ(resp.body, c.want);
    }
    if (!c.want.empty()) {
      EXPECT_THAT(resp.Header("Content-Type"), StartsWith("application/json"));
    }
  }
}

TEST_F(RouteTest, CommandsCarryTheComponentsObjectNameOrNoName) {
  struct SourceCase {
    std::string path;
    std::string source;
  };
  for (const auto& c : std::vector<SourceCase>{
           {"/fail", "test.route"}, {"/inline/fail", ""}, {"/bare/fail", "test.route.bare"}}) {
    SCOPED_TRACE(c.path);
    const int before = gCalls;
    t::Response resp = t::Get(base_ + "/tessil/v1/corvane/test" + c.path);
    ASSERT_EQ(resp.error, "");
    EXPECT_EQ(gCalls, before + 1);
    std::lock_guard lock(gMu);
    EXPECT_EQ(gSource, c.source);
  }
}

TEST_F(RouteTest, ParseFailuresSendNoCommand) {
  const int before = gCalls;
  t::Request r;
  r.method = "PUT";
  r.url = base_ + "/tessil/v1/corvane/test/light";
  r.body = "{";
  r.headers = {"Content-Type: application/json"};
  EXPECT_THAT(t::Send(r).body, HasSubstr(R"("code":4)"));
  EXPECT_EQ(gCalls, before);
}

TEST_F(RouteTest, EntryFormsAnswerCommandsAndEvents) {
  struct FormCase {
    std::string object;
    uint32_t type;
    std::string want;
  };
  const std::vector<FormCase> cases = {
      {"test.route", zel::kMessageTypeCommand, "commandMessage code is not defined"},
      {"test.route", zel::kMessageTypeEvent, "eventMessage code is not defined"},
      {"test.route.bare", zel::kMessageTypeCommand, "message type is not defined"},
      {"test.route.bare", zel::kMessageTypeEvent, "message type is not defined"},
      {"protocolhandler.http.fiber.fiberserver", zel::kMessageTypeEvent,
       "message type is not defined"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.object);
    auto obj = zel::FindObject(c.object);
    ASSERT_TRUE(obj.ok());
    zel::Reply reply = (*obj)->HandleMessage(*zel::AllocMessage(c.type, 10016));
    EXPECT_EQ(reply.error().Text(), c.want);
  }
}

TEST(QueryHelpers, IntParamRules) {
  // Exercised through a bare application: the helpers only read the query.
  platform::web::App app;
  struct Seen {
    std::string value;
  };
  std::mutex mu;
  std::vector<std::string> seen;
  app.Get("/q", [&](Ctx& c) {
    auto limit = QueryInt(c, "limit", 100);
    std::lock_guard lock(mu);
    seen.push_back(limit.ok() ? std::to_string(*limit) : limit.error().Text());
    seen.push_back("[" + QueryText(c, "name") + "]");
    return c.SendString("");
  });
  auto port = app.Bind("127.0.0.1:0");
  ASSERT_TRUE(port.ok());
  const std::string base = "http://127.0.0.1:" + std::to_string(*port) + "/q";
  for (const char* q : {"", "?limit=7&name=a&name=b", "?limit=-3", "?limit=%2B4", "?limit=x1",
                        "?limit=", "?Limit=5", "?limit=99999999999999999999"}) {
    ASSERT_EQ(t::Get(base + q).error, "");
  }
  app.Shutdown();
  EXPECT_EQ(seen, (std::vector<std::string>{"100", "[]", "7", "[a]", "-3", "[]", "4", "[]",
                                            "invalid limit:x1", "[]", "invalid limit:", "[]", "100",
                                            "[]", "invalid limit:99999999999999999999", "[]"}));
}

}  // namespace
}  // namespace corvane::protocolhandler::http::route

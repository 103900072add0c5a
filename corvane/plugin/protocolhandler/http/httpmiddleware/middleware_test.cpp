// CORS, recover and timing in front of a route, in a real runtime.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "corvane/plugin/protocolhandler/http/fiber/plugin.h"
#include "corvane/plugin/protocolhandler/http/httpmiddleware/cors/internal/cors.h"
#include "corvane/plugin/protocolhandler/http/httpmiddleware/plugin.h"
#include "corvane/plugin/protocolhandler/http/httpmiddleware/timing/internal/timing.h"
#include "corvane/plugin/protocolhandler/http/route/route.h"
#include "corvane/plugin/protocolhandler/http/route/testing/testing.h"

namespace corvane::protocolhandler::http::httpmiddleware {
namespace {

namespace t = corvane::protocolhandler::http::testing;
using ::testing::HasSubstr;
using ::testing::Not;

TEST(CorsPolicyTest, DefaultAllowsTheConsolesNetworkOnly) {
  cors::internal::OriginPolicy policy(cors::internal::Settings{}, {"console-7", "203.0.113.9"});
  struct Case {
    std::string origin;
    bool allowed;
  };
  const std::vector<Case> cases = {
      {"http://192.168.1.5:8080", true},
      {"http://10.0.0.1", true},
      {"https://172.16.4.4", true},
      {"http://172.31.255.1", true},
      {"http://172.32.0.1", false},
      {"http://127.0.0.1:19999", true},
      {"http://169.254.3.3", true},
      {"http://localhost:3000", true},
      {"http://LocalHost", true},
      {"http://app.localhost", true},
      {"http://[::1]:8080", true},
      {"http://[fd00::5]", true},
      {"http://[fe80::1]", true},
      {"http://[2001:db8::1]", false},
      {"http://console-7:19999", true},
      {"http://203.0.113.9", true},
      {"https://example.com", false},
      {"http://8.8.8.8", false},
      {"http://192.168.1.5.evil.com", false},
      {"http://evil.com@192.168.1.5", false},
      {"http://localhost.evil.com", false},
      {"null", false},
      {"", false},
      {"192.168.1.5", false},
  };
  for (const auto& c : cases) EXPECT_EQ(policy.Allowed(c.origin), c.allowed) << c.origin;

  cors::internal::OriginPolicy listed({{"https://Panel.example.com"}, false}, {});
  EXPECT_TRUE(listed.Allowed("https://panel.example.com"));
  EXPECT_FALSE(listed.Allowed("http://192.168.1.5"));
  cors::internal::OriginPolicy all({{"*"}, false}, {});
  EXPECT_TRUE(all.Allowed("https://example.com"));
}

TEST(TimingFormatTest, BodiesAreIndentedRedactedAndCapped) {
  using timing::internal::IndentBody;
  struct Case {
    std::string in;
    std::string want;
  };
  const std::vector<Case> cases = {
      {R"({"a":1})", "{\n  \"a\": 1\n}"},
      {R"( {"a" : [1, {"b":null}], "c":{} ,"d":[]})",
       "{\n  \"a\": [\n    1,\n    {\n      \"b\": null\n    }\n  ],\n  \"c\": {},\n  \"d\": "
       "[]\n}"},
      {R"("x\"y")", R"("x\"y")"},
      {"a=1&b=2", ""},
      {"", ""},
      {"{", ""},
      {R"({"account":"admin","Password":"s3cret","nested":{"accessToken":{"t":1}},"n":2})",
       "{\n  \"account\": \"***\",\n  \"Password\": \"***\",\n  \"nested\": {\n    "
       "\"accessToken\": \"***\"\n  },\n  \"n\": 2\n}"},
      {R"([{"passwd":1,"AUTHORIZATION":"Bearer x"}])",
       "[\n  {\n    \"passwd\": \"***\",\n    \"AUTHORIZATION\": \"***\"\n  }\n]"},
  };
  // Each text twice in a row: a repeat gives the same as the first time.
  for (const auto& c : cases) {
    EXPECT_EQ(IndentBody(c.in), c.want) << c.in;
    EXPECT_EQ(IndentBody(c.in), c.want) << c.in << " (repeated)";
  }
  // The same text with another cap is cut by that cap.
  EXPECT_EQ(IndentBody(R"(["ééééé"])"), "[\n  \"ééééé\"\n]");
  EXPECT_EQ(IndentBody(R"(["ééééé"])", 8), "[\n  \"é...(18 bytes)");
  EXPECT_EQ(IndentBody(R"(["ééééé"])"), "[\n  \"ééééé\"\n]");
}

TEST(TimingFormatTest, LineTemplate) {
  timing::internal::FormatValue v{"1.2.3.4", "PUT", "/p", 200, "id", std::chrono::milliseconds(15),
                                  "{}",      "x"};
  std::string out;
  timing::internal::Render(out, v);
  EXPECT_EQ(out,
            "\n\t[1.2.3.4] [PUT] [/p] [200]\n    uuid: id\n    cost: 15ms\n    requestBody: {}\n"
            "    responseBody: x");
  EXPECT_TRUE(std::regex_match(
      timing::internal::NewRequestID(),
      std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
}

// Request IDs of several threads: each a version-4 UUID, none twice.
TEST(TimingFormatTest, RequestIDsAreVersion4AndNeverRepeat) {
  const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::vector<std::vector<std::string>> made(4);
  std::vector<std::thread> threads;
  for (auto& ids : made) {
    threads.emplace_back([&ids] {
      for (int i = 0; i < 2000; ++i) ids.push_back(timing::internal::NewRequestID());
    });
  }
  for (auto& t : threads) t.join();
  std::set<std::string> seen;
  for (const auto& ids : made) {
    for (const auto& id : ids) {
      ASSERT_TRUE(std::regex_match(id, form)) << id;
      EXPECT_TRUE(seen.insert(id).second) << id;
    }
  }
}

std::atomic<int> gRouteCalls{0};

class Echo final : public zel::Component {
 protected:
  zel::Error OnReady() override {
    HandleCommand(1000, [](const zel::IMessage& m) { return zel::ReplyOk(m.GetData()); });
    return {};
  }
};

class TestRoutes final : public route::RouteComponent {
 public:
  TestRoutes() : RouteComponent("go.test.routes") {}

 protected:
  zel::Error Routes() override {
    auto g = Fiber->AddGroupRouter("/tessil/v1/corvane/test");
    if (!g) return fiber::fiberserver::api::ErrInvalidServer;
    g->Put("echo", [h = SetData<zel::json::Value>(1000)](platform::web::Ctx& c) {
      ++gRouteCalls;
      return h(c);
    });
    g->Get("echo", [](platform::web::Ctx& c) {
      ++gRouteCalls;
      return c.SendString("got");
    });
    g->Get("panic", [](platform::web::Ctx&) -> zel::Error { throw std::runtime_error("oops"); });
    return {};
  }
};

std::shared_ptr<zel::IMessageHandler> NewEcho() { return std::make_shared<Echo>(); }
std::shared_ptr<zel::IMessageHandler> NewRoutes() { return std::make_shared<TestRoutes>(); }

class MiddlewareTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    fiber::RegisterPlugin();
    RegisterPlugin();
    (void)zel::RegisterPlugin({.ID = "test",
                               .version = "1.0.0",
                               .components = {{"go.test.echo", "1.0.0", &NewEcho},
                                              {"go.test.routes", "1.0.0", &NewRoutes}}});
  }
  void SetUp() override {
    t::EnterWorkDir(dir_);
    dir_.Write("web/index.html", "hello");
    t::SetWebEnv(dir_.path() + "/web");
    timingLog_ = dir_.path() + "/timing.log";
    const std::string logging =
        "[[appender]]\nname = \"timing\"\ntype = \"file\"\npath = \"" + timingLog_ +
        "\"\npattern = \"%v\"\n[[logger]]\nname = "
        "\"go.corvane.protocolhandler.http.httpmiddleware.timing\"\nlevel = \"info\"\nflushLevel = "
        "\"info\"\nappenders = [\"timing\"]\n";
    // CORS first, then timing around recover, then the routes and the server.
    zel::Error err =
        runtime_.Start(dir_,
                       t::Object("go.test.echo", "test.echo") +
                           t::Object("go.corvane.protocolhandler.http.httpmiddleware.cors",
                                     "protocolhandler.http.httpmiddleware.cors") +
                           t::Object("go.corvane.protocolhandler.http.httpmiddleware.timing",
                                     "protocolhandler.http.httpmiddleware.timing") +
                           t::Object("go.corvane.protocolhandler.http.httpmiddleware.recover",
                                     "protocolhandler.http.httpmiddleware.recover") +
                           t::Object("go.test.routes", "test.routes") +
                           t::Object("go.corvane.protocolhandler.http.fiber.fiberserver",
                                     "protocolhandler.http.fiber.fiberserver",
                                     R"({"requestLogPath":")" + dir_.path() + R"(/request.log"})"),
                       logging);
    ASSERT_FALSE(err) << err.Text();
    base_ = t::BaseURL();
    ASSERT_FALSE(base_.empty());
    gRouteCalls = 0;
  }
  void TearDown() override { runtime_.Stop(); }

  std::string TimingLog() {
    zel::FlushLoggers();
    return t::ReadFile(timingLog_);
  }

  t::Response Send(const std::string& method, const std::string& path, std::string body = "",
                   std::vector<std::string> headers = {}) {
    t::Request r;
    r.method = method;
    r.url = base_ + path;
    r.body = std::move(body);
    r.headers = std::move(headers);
    return t::Send(r);
  }

  t::TempDir dir_;
  t::Runtime runtime_;
  std::string base_, timingLog_;
};

TEST_F(MiddlewareTest, PreflightIsAnsweredBeforeEverythingElse) {
  t::Response r = Send("OPTIONS", "/tessil/v1/corvane/test/echo", "",
                       {"Origin: http://192.168.1.5:8080", "Access-Control-Request-Method: PUT"});
  EXPECT_EQ(r.status, 204);
  EXPECT_EQ(r.body, "");
  EXPECT_EQ(r.Header("Access-Control-Allow-Origin"), "http://192.168.1.5:8080");
  EXPECT_EQ(r.Header("Access-Control-Allow-Methods"), "GET,POST,HEAD,PUT,DELETE,OPTIONS");
  EXPECT_EQ(r.Header("Access-Control-Allow-Headers"), "*");
  EXPECT_EQ(r.Header("Access-Control-Allow-Credentials"), "true");
  EXPECT_FALSE(r.Has("Access-Control-Max-Age"));
  EXPECT_THAT(r.Header("Vary"), HasSubstr("Origin"));
  EXPECT_THAT(r.Header("Vary"), HasSubstr("Access-Control-Request-Method"));
  EXPECT_THAT(r.Header("Vary"), HasSubstr("Access-Control-Request-Headers"));
  EXPECT_EQ(gRouteCalls, 0);

  t::Response foreign =
      Send("OPTIONS", "/tessil/v1/corvane/test/echo", "", {"Origin: https://example.com"});
  EXPECT_EQ(foreign.status, 204);
  EXPECT_FALSE(foreign.Has("Access-Control-Allow-Origin"));
  EXPECT_FALSE(foreign.Has("Access-Control-Allow-Credentials"));
  EXPECT_EQ(gRouteCalls, 0);
  EXPECT_THAT(TimingLog(), Not(HasSubstr("[OPTIONS]")));
}

TEST_F(MiddlewareTest, AnswersCarryTheOriginOnlyForAllowedOrigins) {
  t::Response ok = Send("GET", "/tessil/v1/corvane/test/echo", "", {"Origin: http://10.1.2.3"});
  EXPECT_EQ(ok.body, "got");
  EXPECT_EQ(ok.Header("Access-Control-Allow-Origin"), "http://10.1.2.3");
  EXPECT_EQ(ok.Header("Access-Control-Allow-Credentials"), "true");
  EXPECT_EQ(ok.Header("Vary"), "Origin");

  t::Response foreign =
      Send("GET", "/tessil/v1/corvane/test/echo", "", {"Origin: https://evil.example"});
  EXPECT_EQ(foreign.body, "got");
  EXPECT_FALSE(foreign.Has("Access-Control-Allow-Origin"));
  EXPECT_FALSE(foreign.Has("Access-Control-Allow-Credentials"));
}

TEST_F(MiddlewareTest, PanicBecomes500AndTimingSeesIt) {
  t::Response r = Send("GET", "/tessil/v1/corvane/test/panic");
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.body, "Internal Server Error");
  // The server goes on serving.
  EXPECT_EQ(Send("GET", "/tessil/v1/corvane/test/echo").body, "got");
  EXPECT_THAT(TimingLog(), HasSubstr("LOG_CORVANE_RESP: \n\t[127.0.0.1] [GET] "
                                     "[/tessil/v1/corvane/test/panic] [500]\n"));
}

TEST_F(MiddlewareTest, TimingLogsRequestAndResponseLines) {
  t::Response r =
      Send("PUT", "/tessil/v1/corvane/test/echo", R"({"a":1})", {"Content-Type: application/json"});
  EXPECT_EQ(r.body, R"({"code":0,"data":{"a":1},"message":"ok"})");
  const std::string log = TimingLog();
  const std::regex lines(
      "LOG_TESSIL_REQ: \n\t\\[127\\.0\\.0\\.1\\] \\[PUT\\] \\[/tessil/v1/corvane/test/echo\\] "
      "\\[0\\]\n    uuid: ([0-9a-f-]{36})\n    cost: 0s\n    requestBody: \\{\n  \"a\": 1\n\\}\n"
      "    responseBody: \n"
      "LOG_CORVANE_RESP: \n\t\\[127\\.0\\.0\\.1\\] \\[PUT\\] \\[/tessil/v1/corvane/test/echo\\] "
      "\\[200\\]\n    uuid: ([0-9a-f-]{36})\n    cost: [0-9]+m?s\n    requestBody: \\{\n  \"a\": "
      "1\n\\}\n"
      "    responseBody: \\{\n  \"code\": 0,\n  \"data\": \\{\n    \"a\": 1\n  \\},\n  "
      "\"message\": "
      "\"ok\"\n\\}\n");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(log, m, lines)) << log;
  EXPECT_EQ(m[1], m[2]);
}

TEST_F(MiddlewareTest, TimingSkipsUploadsOtherPathsAndRedactsSecrets) {
  Send("POST", "/tessil/v1/corvane/trellum/smartscreen/staticpicture", "x");
  Send("PUT", "/tessil/v1/corvane/trellum/smartscreen/staticpicture", "{}",
       {"Content-Type: application/json"});
  Send("GET", "/web/index.html");
  Send("GET", "/tessil/v1/corvane/test/echo?a=1");
  Send("PUT", "/tessil/v1/corvane/test/echo", R"({"account":"admin","password":"s3cret"})",
       {"Content-Type: application/json"});
  const std::string log = TimingLog();
  EXPECT_THAT(log, Not(HasSubstr("[POST]")));
  EXPECT_THAT(log, HasSubstr("[PUT] [/tessil/v1/corvane/trellum/smartscreen/staticpicture] [404]"));
  EXPECT_THAT(log, Not(HasSubstr("/web/index.html")));
  EXPECT_THAT(log, HasSubstr("[GET] [/tessil/v1/corvane/test/echo] [0]\n    uuid: "));
  EXPECT_THAT(log, HasSubstr("requestBody: \n    responseBody: \nLOG_CORVANE_RESP"));
  EXPECT_THAT(log, Not(HasSubstr("s3cret")));
  EXPECT_THAT(log, Not(HasSubstr("admin")));
  EXPECT_THAT(log, HasSubstr("\"password\": \"***\""));
}

TEST_F(MiddlewareTest, MiddlewareAnswersNoCommandsOrEvents) {
  for (const char* name :
       {"protocolhandler.http.httpmiddleware.cors", "protocolhandler.http.httpmiddleware.recover",
        "protocolhandler.http.httpmiddleware.timing"}) {
    auto obj = zel::FindObject(name);
    ASSERT_TRUE(obj.ok()) << name;
    for (uint32_t type : {zel::kMessageTypeCommand, zel::kMessageTypeEvent}) {
      EXPECT_EQ((*obj)->HandleMessage(*zel::AllocMessage(type, 10016)).error().Text(),
                "message type is not defined");
    }
  }
}

}  // namespace
}  // namespace corvane::protocolhandler::http::httpmiddleware

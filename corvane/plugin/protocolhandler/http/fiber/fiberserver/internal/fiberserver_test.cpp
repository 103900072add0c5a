// The web-server component in a real runtime, driven over HTTP and HTTPS.
#include "corvane/plugin/protocolhandler/http/fiber/fiberserver/internal/fiberserver.h"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <thread>

#include "corvane/plugin/protocolhandler/http/fiber/plugin.h"
#include "corvane/plugin/protocolhandler/http/route/testing/testing.h"
#include "zel/json.h"

namespace corvane::protocolhandler::http::fiber::fiberserver::internal {
namespace {

namespace t = corvane::protocolhandler::http::testing;
using ::testing::HasSubstr;

const std::string kStderrLogger =
    "[[appender]]\nname = \"err\"\ntype = \"console\"\ntarget = \"stderr\"\n"
    "[[logger]]\nname = \"default\"\nlevel = \"info\"\nappenders = [\"err\"]\n";

std::string ServerObject(const std::string& initParm) {
  return t::Object(std::string(api::ComponentID), std::string(api::ObjectName), initParm);
}

std::shared_ptr<FiberServer> FindServer() {
  auto s = zel::FindObjectAs<FiberServer>(api::ObjectName);
  return s.ok() ? *s : nullptr;
}

class FiberServerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { fiber::RegisterPlugin(); }
  void SetUp() override {
    ca_ = t::EnterWorkDir(dir_);
    dir_.Write("web/index.html", "hello");
    t::SetWebEnv(dir_.path() + "/web");
    log_ = dir_.path() + "/log/request.log";
    std::filesystem::create_directories(dir_.path() + "/log");
    zel::Error err = runtime_.Start(
        dir_,
        ServerObject(
            R"({"listen":"1.2.3.4:1","listenHttps":":2","static":[{"staticPath":"/etc","staticURL":"/etc"}],"bodyLimit":1,"readTimeOut":30,"requestLogPath":")" +
            log_ + R"("})"));
    ASSERT_FALSE(err) << err.Text();
    server_ = FindServer();
    ASSERT_NE(server_, nullptr);
    http_ = t::BaseURL(false);
    https_ = t::BaseURL(true);
    ASSERT_TRUE(!http_.empty() && !https_.empty());
  }
  void TearDown() override { runtime_.Stop(); }

  t::TempDir dir_;
  t::Runtime runtime_;
  std::shared_ptr<FiberServer> server_;
  std::string ca_, log_, http_, https_;
};

TEST_F(FiberServerTest, EnvironmentReplacesListenersAndStaticRoots) {
  const Config& c = server_->GetConfig();
  EXPECT_EQ(c.Listen, "127.0.0.1:0");
  EXPECT_EQ(c.ListenHTTPS, "127.0.0.1:0");
  EXPECT_EQ(c.StaticConf, (std::vector<StaticConf>{{dir_.path() + "/web", "/web"}}));
  EXPECT_EQ(c.BodyLimit, 1);
  EXPECT_EQ(c.ReadTimeOut, 30);
  EXPECT_EQ(c.RequestLogMaxSize, 10485760);  // not given: the access log still rotates
  EXPECT_EQ(c.RequestLogMaxBackups, 5);

  t::Response plain = t::Get(http_ + "/web/");
  EXPECT_EQ(plain.status, 200);
  EXPECT_EQ(plain.body, "hello");
  EXPECT_FALSE(plain.Has("Server"));

  t::Request secure;
  secure.url = https_ + "/WEB/index.html";
  secure.caFile = ca_;
  t::Response tls = t::Send(secure);
  EXPECT_EQ(tls.error, "");
  EXPECT_EQ(tls.body, "hello");

  EXPECT_EQ(t::Get(http_ + "/etc/hostname").status, 404);
}

TEST_F(FiberServerTest, UnknownPathsAnswer404WithTheFrameworksText) {
  t::Response r = t::Get(http_ + "/nothing/here?x=1");
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(r.body, "Not FoundCannot GET /nothing/here");
}

TEST_F(FiberServerTest, RoutesMatchWithoutCaseOrTrailingSlashAndTheBodyLimitHolds) {
  ASSERT_FALSE(server_->AddRouter(
      api::MethodPost, "/tessil/v1/corvane/size",
      {[](platform::web::Ctx& c) { return c.SendString(std::to_string(c.Body().size())); }}));
  auto group = server_->AddGroupRouter("/tessil/v1/corvane/");
  ASSERT_TRUE(group.has_value());
  group->Get("first", [](platform::web::Ctx& c) { return c.SendString("first"); });
  group->Get("first", [](platform::web::Ctx& c) { return c.SendString("second"); });

  EXPECT_EQ(t::Get(http_ + "/TESSIL/V1/Corvane/First/").body, "first");

  t::Request r;
  r.method = "POST";
  r.url = http_ + "/tessil/v1/corvane/size";
  r.body.assign(1024 * 1024, 'x');
  t::Response ok = t::Send(r);
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.body, "1048576");
  r.body += 'x';
  EXPECT_EQ(t::Send(r).status, 413);
}

TEST_F(FiberServerTest, EveryRequestWritesOneAccessLine) {
  ASSERT_EQ(t::Get(http_ + "/web/index.html?q=1").status, 200);
  ASSERT_EQ(t::Get(http_ + "/nothing").status, 404);
  zel::FlushLoggers();  // the lines are queued and written by the log writer
  const std::string text = t::ReadFile(log_);
  ASSERT_EQ(text.rfind("\nRequestLogger init success-----------\n", 0), 0u) << text;
  std::vector<std::string> lines;
  std::istringstream in(text.substr(39));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 2u) << text;
  const std::regex line(
      R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d(\.\d{1,9})? \+0800 CST (\d{3}) ( *[0-9.]+(ns|µs|ms|s)) 127\.0\.0\.1 GET (\S+))");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(lines[0], m, line)) << lines[0];
  EXPECT_EQ(m[2], "200");
  EXPECT_GE(m[3].length(), 7);
  EXPECT_EQ(m[5], "/web/index.html");
  ASSERT_TRUE(std::regex_match(lines[1], m, line)) << lines[1];
  EXPECT_EQ(m[2], "404");
  EXPECT_EQ(m[5], "/nothing");
}

TEST(FiberServerUnitTest, InitNeedsTextAndJSONAndNothingListensBeforeReady) {
  t::SetWebEnv("/srv/web");
  FiberServer s;
  auto init = [&](zel::Any data) {
    return s.HandleMessage(*zel::AllocMessage(zel::kMessageTypeSystem, zel::kSystemInit, data))
        .error()
        .Text();
  };
  EXPECT_EQ(init(5), "data is not string");
  EXPECT_EQ(init(std::string("{")), "unexpected end of JSON input");
  EXPECT_EQ(init(std::string(R"({"debug":true})")), "");
  EXPECT_TRUE(s.GetConfig().Debug);
  EXPECT_EQ(s.GetConfig().StaticConf, (std::vector<StaticConf>{{"/srv/web", "/web"}}));

  EXPECT_TRUE(s.Listen("127.0.0.1:0").Is(api::ErrInvalidServer));
  EXPECT_TRUE(s.ListenTLS("127.0.0.1:0", "a", "b").Is(api::ErrInvalidServer));
  EXPECT_TRUE(s.AddMiddleware("/", {}).Is(api::ErrInvalidServer));
  EXPECT_FALSE(s.AddGroupRouter("/x").has_value());
  EXPECT_FALSE(s.Shutdown());
}

TEST(FiberServerStartTest, ReadyFailsWithoutAnAccessLog) {
  fiber::RegisterPlugin();
  t::TempDir dir;
  t::SetWebEnv(dir.path());
  t::Runtime runtime;
  EXPECT_TRUE(runtime.Start(dir, ServerObject(R"({"requestLogPath":""})")));
}

// A listener that cannot start ends the process with status 255 after the
// fatal line.
void StartAndWait(const std::string& initParm) {
  fiber::RegisterPlugin();
  t::TempDir dir;
  t::Runtime runtime;
  if (zel::Error err = runtime.Start(dir, ServerObject(initParm), kStderrLogger)) {
    std::fprintf(stderr, "start failed: %s\n", err.Text().c_str());
    return;
  }
  std::this_thread::sleep_for(std::chrono::seconds(5));
}

TEST(FiberServerDeathTest, TakenPortEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        t::TempDir dir;
        t::EnterWorkDir(dir);
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd, 1);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        t::SetWebEnv(dir.path());
        zel::SetEnv("httpPort", std::to_string(ntohs(a.sin_port)));
        StartAndWait(R"({"requestLogPath":")" + dir.path() + R"(/r.log"})");
      },
      ::testing::ExitedWithCode(255),
      "componentID=go\\.corvane\\.protocolhandler\\.http\\.fiber\\.fiberserver Listen "
      "127\\.0\\.0\\.1:[0-9]+ failed:listen tcp4 127\\.0\\.0\\.1:[0-9]+: bind: Address already in "
      "use");
}

TEST(FiberServerDeathTest, MissingCertificateEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        t::TempDir dir;
        std::filesystem::current_path(dir.path());
        t::SetWebEnv(dir.path());
        StartAndWait(R"({"requestLogPath":")" + dir.path() + R"(/r.log"})");
      },
      ::testing::ExitedWithCode(255),
      "componentID=go\\.corvane\\.protocolhandler\\.http\\.fiber\\.fiberserver Listen "
      "127\\.0\\.0\\.1:0 failed:open config/common/server\\.crt");
}

// The initParm's thread and connection settings as the web server gets them.
TEST(WebConfigTest, SettingsReachTheWebServer) {
  struct Case {
    const char* initParm;
    int ioThreads;
    size_t handlerThreads;
    std::chrono::milliseconds head, idle;
    size_t maxConns;
  };
  const platform::web::Config defaults;
  const Case cases[] = {
      // 0 leaves the web server's defaults (cores, 30 s, 120 s, its cap).
      {R"({"ioThreads":0,"handlerThreads":0,"headTimeout":0,"idleTimeout":0,"maxConns":0})",
       defaults.ioThreads, defaults.maxWorkers, defaults.headTimeout, defaults.idleTimeout,
       defaults.maxConnections},
      {R"({"ioThreads":3,"handlerThreads":9,"headTimeout":5,"idleTimeout":7,"maxConns":100})", 3, 9,
       std::chrono::seconds(5), std::chrono::seconds(7), 100},
      // Below 0: no time limit.
      {R"({"headTimeout":-1,"idleTimeout":-1})", defaults.ioThreads, defaults.maxWorkers,
       std::chrono::milliseconds(0), std::chrono::milliseconds(0), defaults.maxConnections},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.initParm);
    Config config;
    ASSERT_FALSE(zel::json::Unmarshal(c.initParm, config));
    platform::web::Config web = WebConfig(config);
    EXPECT_EQ(web.ioThreads, c.ioThreads);
    EXPECT_EQ(web.maxWorkers, c.handlerThreads);
    EXPECT_EQ(web.headTimeout, c.head);
    EXPECT_EQ(web.idleTimeout, c.idle);
    EXPECT_EQ(web.maxConnections, c.maxConns);
  }
}

}  // namespace
}  // namespace corvane::protocolhandler::http::fiber::fiberserver::internal

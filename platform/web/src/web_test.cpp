#include "platform/web/web.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "internal.h"
#include "platform/web/websocket.h"
#include "test_client.h"
#include "zel/blocking.h"
#include "zel/log_batch.h"

namespace platform::web {
namespace {

using testing::FetchOptions;
using testing::Reply;
namespace fs = std::filesystem;

std::string Base(uint16_t port, const char* scheme = "http") {
  return std::string(scheme) + "://127.0.0.1:" + std::to_string(port);
}

uint16_t MustBind(App& app, std::optional<TlsFiles> tls = {}) {
  auto port = app.Bind("127.0.0.1:0", std::move(tls));
  EXPECT_TRUE(port.ok()) << port.error().Text();
  return *port;
}

Handler Text(std::string body) {
  return [body](Ctx& c) { return c.SendString(body); };
}

class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/web_test_XXXXXX";
    path_ = mkdtemp(tmpl);
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  std::string Write(const std::string& rel, const std::string& content) const {
    fs::path p = fs::path(path_) / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
    return p.string();
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A self-signed certificate for 127.0.0.1, made for the test run.
struct TestCert {
  TempDir dir;
  std::string cert = dir.path() + "/server.crt";
  std::string key = dir.path() + "/server.key";
  TestCert() {
    std::string cmd = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
                      "-addext subjectAltName=IP:127.0.0.1 -keyout " + key + " -out " + cert +
                      " >/dev/null 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
  }
};

TEST(StatusError, CarriesCodeThroughWrapping) {
  zel::Error e = NewStatusError(404, "Cannot GET /x");
  EXPECT_EQ(StatusCodeOf(e), 404);
  EXPECT_EQ(e.Text(), "Cannot GET /x");
  EXPECT_EQ(StatusCodeOf(zel::Error("outer", e)), 404);
  EXPECT_EQ(StatusCodeOf(zel::Error("404")), 0);  // same text, not a status error
  EXPECT_EQ(NewStatusError(413).Text(), "Request Entity Too Large");
}

TEST(Parse, QueryString) {
  Args a = ParseQueryString("a=1&b=x%20y+z&a=2&c&&d=%zz");
  ASSERT_EQ(a.size(), 5u);
  EXPECT_EQ(a[0], (std::pair<std::string, std::string>{"a", "1"}));
  EXPECT_EQ(a[1].second, "x y z");
  EXPECT_EQ(a[2].second, "2");
  EXPECT_EQ(a[3], (std::pair<std::string, std::string>{"c", ""}));
  EXPECT_EQ(a[4].second, "%zz");
}

// Every byte value at every place of texts longer and shorter than a word:
// only 'A'..'Z' change, and nothing else does; CR and LF are found anywhere.
TEST(Parse, LowerCaseAndLineBreaksByteByByte) {
  std::string all;
  for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
  auto expected = [](std::string_view s) {
    std::string out(s);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  };
  for (size_t start = 0; start < 9; ++start) {
    for (size_t len : {size_t{0}, size_t{1}, size_t{7}, size_t{8}, size_t{9}, size_t{17}, all.size() - start}) {
      const std::string_view piece = std::string_view(all).substr(start, len);
      EXPECT_EQ(detail::ToLower(piece), expected(piece)) << start << "+" << len;
    }
  }
  // A line break anywhere in a text, and the bytes next to CR and LF, which
  // are none.
  for (size_t len : {size_t{1}, size_t{7}, size_t{8}, size_t{9}, size_t{23}}) {
    for (size_t at = 0; at < len; ++at) {
      for (char c : {'\r', '\n', '\x0c', '\x0b', '\x0e', '\x8d', '\x8a'}) {
        std::string text(len, 'a');
        text[at] = c;
        EXPECT_EQ(detail::HasLineBreak(text), c == '\r' || c == '\n') << len << " " << at << " " << int(c);
      }
    }
  }
  EXPECT_FALSE(detail::HasLineBreak(""));
  EXPECT_EQ(detail::NormalizePath("/TeSSiL/V1/Corvane/VERSION/"), "/tessil/v1/corvane/version");
  EXPECT_EQ(detail::NormalizePath("\xC3\x84Z@[`{/"), "\xC3\x84z@[`{");
}

TEST(Parse, MultipartBodies) {
  std::string body =
      "--XyZ\r\nContent-Disposition: form-data; name=\"title\"\r\n\r\nhello; world\r\n"
      "--XyZ\r\nContent-Disposition: form-data; name=\"pic\"; filename=\"C:\\\\dir\\\\a.png\"\r\n"
      "Content-Type: image/png\r\n\r\n\x01\x02\r\n\x03\r\n--XyZ--\r\n";
  auto form = ParseMultipart(body, "XyZ");
  ASSERT_TRUE(form.ok()) << form.error().Text();
  ASSERT_NE(form->Value("title"), nullptr);
  EXPECT_EQ(*form->Value("title"), "hello; world");
  const FormFile* f = form->File("pic");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->fileName, "a.png");
  EXPECT_EQ(f->contentType, "image/png");
  EXPECT_EQ(f->content, std::string("\x01\x02\r\n\x03"));
  EXPECT_FALSE(ParseMultipart("--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nno end", "XyZ").ok());
  EXPECT_FALSE(ParseMultipart("garbage", "XyZ").ok());
}

// ---------------------------------------------------------------------------

class Routing : public ::testing::Test {
 protected:
  void SetUp() override {
    app.Use("/", [](Ctx& c) {
      c.Set("X-Order", "1");
      return c.Next();
    });
    app.Use("/api", [](Ctx& c) {
      c.Set("X-Order", std::string(c.GetRespHeader("X-Order")) + ",2");
      return c.Next();
    });
    auto api = app.Group("/api/");
    api.Get("items", Text("items-1"));
    api.Get("/items/", Text("items-2"));
    api.Get("pass", [](Ctx& c) { return c.Next(); });
    api.Get("pass", Text("second"));
    api.Get("users/:id", [](Ctx& c) { return c.SendString("user " + c.Params("id")); });
    api.All("files/*", [](Ctx& c) { return c.SendString("rest=" + c.Params("*")); });
    api.Post("items", Text("posted"));
    api.Get("", Text("api-root"));
    auto sub = api.Group("v2");
    sub.Put("thing", Text("v2-thing"));
    app.Get("/", Text("root"));
    // Fixed routes of one path on both sides of a middleware: each in turn.
    app.Get("/again", [](Ctx& c) { return c.Next(); });
    app.Use("/again", [](Ctx& c) {
      c.Set("X-Again", "between");
      return c.Next();
    });
    app.Post("/again", Text("again-post"));
    app.Get("/again", [](Ctx& c) { return c.SendString("again-2 " + std::string(c.GetRespHeader("X-Again"))); });
    app.Get("/tessil/v1/x", Text("x"));
    app.Get("/fail", [](Ctx&) { return zel::Error("plain failure"); });
    app.Get("/throw", [](Ctx&) -> zel::Error { throw std::runtime_error("boom"); });
    app.Group("/tessil").All("*", [](Ctx& c) { return c.SendString("proxy:" + std::string(c.Path())); });
    base = Base(MustBind(app));
  }
  App app;
  std::string base;
};

TEST_F(Routing, RulesTable) {
  struct Case {
    const char* method;
    const char* path;
    long status;
    const char* body;
  } cases[] = {
      {"GET", "/api/items", 200, "items-1"},          // first registered match answers
      {"GET", "/API/Items/", 200, "items-1"},         // letter case and trailing slash ignored
      {"GET", "/api/pass", 200, "second"},            // Next() passes on to the next route
      {"GET", "//api///items", 200, "items-1"},       // runs of slashes are one
      {"GET", "/again", 200, "again-2 between"},      // past a middleware to the next route
      {"POST", "/again/", 200, "again-post"},
      {"GET", "/api/users/Ab9", 200, "user Ab9"},     // parameter keeps its case
      {"DELETE", "/api/files/a/B/c", 200, "rest=a/B/c"},
      {"POST", "/api/items", 200, "posted"},
      {"GET", "/api", 200, "api-root"},               // empty route path = group prefix
      {"PUT", "/api/v2/thing", 200, "v2-thing"},
      {"PUT", "/api/items", 404, "Not FoundCannot PUT /api/items"},
      {"GET", "/tessil/v1/x", 200, "x"},
      {"GET", "/tessil/v1/other?q=1", 200, "proxy:/tessil/v1/other"},
      {"POST", "/tessil", 200, "proxy:/tessil"},
      {"GET", "/", 200, "root"},
      {"GET", "/nothing/Here", 404, "Not FoundCannot GET /nothing/Here"},
      {"GET", "/fail", 200, ""},                      // plain error: response as left
      {"GET", "/throw", 500, "Internal Server Error"},
  };
  for (const auto& c : cases) {
    Reply r = testing::Fetch(c.method, base + c.path);
    EXPECT_EQ(r.status, c.status) << c.method << " " << c.path << " " << r.error;
    EXPECT_EQ(r.body, c.body) << c.method << " " << c.path;
    EXPECT_EQ(r.headers.count("server"), 0u);
  }
}

TEST_F(Routing, MiddlewareRunsInOrderOnItsPrefix) {
  EXPECT_EQ(testing::Fetch("GET", base + "/api/items").headers["x-order"], "1,2");
  EXPECT_EQ(testing::Fetch("GET", base + "/apix").headers["x-order"], "1");  // not below /api
  EXPECT_EQ(testing::Fetch("GET", base + "/").headers["x-order"], "1");
}

TEST_F(Routing, ErrorHandlerWritesControllerErrorLine) {
  ::testing::internal::CaptureStderr();
  Reply r = testing::Fetch("GET", base + "/missing");
  Reply f = testing::Fetch("GET", base + "/fail");
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(r.status, 404);
  EXPECT_NE(err.find("CONTROLLER ERROR: Cannot GET /missing\n"), std::string::npos) << err;
  EXPECT_NE(err.find("CONTROLLER ERROR: plain failure\n"), std::string::npos) << err;
}

TEST_F(Routing, KeepAlivePipelinedRequestsAndHttp10) {
  uint16_t port = static_cast<uint16_t>(std::stoi(base.substr(base.rfind(':') + 1)));
  std::string out = testing::RawExchange(
      port, "GET /api/items HTTP/1.1\r\nHost: x\r\n\r\n"
            "POST /api/items HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nabc"
            "GET /api HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  size_t a = out.find("items-1"), b = out.find("posted"), c = out.find("api-root");
  EXPECT_TRUE(a != std::string::npos && b != std::string::npos && c != std::string::npos && a < b && b < c)
      << out;
  std::string old = testing::RawExchange(port, "GET /api/items HTTP/1.0\r\n\r\n");
  EXPECT_EQ(old.rfind("HTTP/1.0 200 OK\r\n", 0), 0u) << old;
  EXPECT_NE(old.find("\r\n\r\nitems-1"), std::string::npos);
  std::string bad = testing::RawExchange(port, "NOT HTTP\r\n\r\n");
  EXPECT_EQ(bad.rfind("HTTP/1.1 400 Bad Request\r\n", 0), 0u) << bad;
}

// A connection reuses its request and answer buffers: nothing of one
// exchange may reach the next one on the same connection.
TEST(KeepAlive, NextRequestSeesNothingOfThePreviousExchange) {
  App app;
  app.Post("/mark", [](Ctx& c) {
    c.Status(201);
    c.Set("X-Mark", "first");
    return c.SendString("marked " + std::string(c.Body()));
  });
  app.Get("/seen", [](Ctx& c) {
    return c.SendString("q=" + std::string(c.QueryString()) + " h=" + std::string(c.Get("X-A")) +
                        " body=" + c.Body() + " path=" + std::string(c.Path()));
  });
  uint16_t port = MustBind(app);
  std::string out = testing::RawExchange(
      port, "POST /mark?q=1 HTTP/1.1\r\nHost: x\r\nX-A: a\r\nContent-Length: 3\r\n\r\nabc"
            "GET /seen HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  size_t second = out.find("HTTP/1.1 200 OK\r\n");
  ASSERT_NE(second, std::string::npos) << out;
  EXPECT_EQ(out.rfind("HTTP/1.1 201 Created\r\n", 0), 0u) << out;
  EXPECT_NE(out.find("X-Mark: first\r\n"), std::string::npos) << out;
  EXPECT_NE(out.find("marked abc"), std::string::npos) << out;
  std::string next = out.substr(second);
  EXPECT_EQ(next.find("X-Mark"), std::string::npos) << next;
  EXPECT_NE(next.find("Connection: close\r\n"), std::string::npos) << next;
  EXPECT_NE(next.find("\r\n\r\nq= h= body= path=/seen"), std::string::npos) << next;
}

TEST_F(Routing, HeadAnswersGetRouteWithoutBody) {
  Reply r = testing::Fetch("HEAD", base + "/api/items");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "");
  EXPECT_EQ(r.headers["content-length"], "7");
}

TEST(ErrorHandler, CustomHandlerAndHandleError) {
  Config cfg;
  cfg.errorHandler = [](Ctx& c, const zel::Error& e) {
    c.Status(StatusCodeOf(e) ? StatusCodeOf(e) : 500);
    return c.SendString("custom:" + e.Text());
  };
  App app(cfg);
  app.Use("/", [](Ctx& c) {
    zel::Error err = c.Next();
    if (err) (void)c.HandleError(err);  // the status is final from here on
    c.Set("X-Status", std::to_string(c.ResponseStatus()));
    return zel::Error();
  });
  std::string base = Base(MustBind(app));
  Reply r = testing::Fetch("GET", base + "/x");
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(r.body, "custom:Cannot GET /x");
  EXPECT_EQ(r.headers["x-status"], "404");
}

// ---------------------------------------------------------------------------

struct StaticCase {
  const char* path;
  long status;
  const char* body;  // not checked when null
};

// Fetches each path as written (no dot segments removed by the client) and
// checks status and body; `hidden`, when given, must appear in no body.
void ExpectStatic(const std::string& base, std::initializer_list<StaticCase> cases,
                  const char* hidden = nullptr) {
  FetchOptions raw;
  raw.pathAsIs = true;
  for (const auto& c : cases) {
    Reply r = testing::Fetch("GET", base + c.path, {}, raw);
    EXPECT_EQ(r.status, c.status) << c.path;
    if (c.body) {
      EXPECT_EQ(r.body, c.body) << c.path;
    }
    if (hidden) {
      EXPECT_EQ(r.body.find(hidden), std::string::npos) << c.path;
    }
  }
}

TEST(Static, ServesIndexAndFilesAndPassesOnWhenMissing) {
  TempDir dir;
  dir.Write("index.html", "<h1>home</h1>");
  dir.Write("sub/a.txt", "file a");
  dir.Write("sub/index.html", "sub home");
  dir.Write("../web_secret_for_static_test", "secret");
  App app;
  app.Static("/web", dir.path());
  app.Get("/web/missing.txt", Text("fallback"));
  std::string base = Base(MustBind(app));
  ExpectStatic(base, {
                         {"/web", 200, "<h1>home</h1>"},
                         {"/web/", 200, "<h1>home</h1>"},
                         {"/WEB/sub/a.txt", 200, "file a"},
                         {"/web/sub", 200, "sub home"},
                         {"/web/missing.txt", 200, "fallback"},
                         {"/web/nope", 404, "Not FoundCannot GET /web/nope"},
                         {"/web/../web_secret_for_static_test", 404, nullptr},
                         {"/web/%2e%2e/web_secret_for_static_test", 404, nullptr},
                     });
  Reply first = testing::Fetch("GET", base + "/web");
  EXPECT_EQ(first.headers["content-type"], "text/html; charset=utf-8");
  FetchOptions cached;
  cached.headers = {"If-Modified-Since: " + first.headers["last-modified"]};
  Reply again = testing::Fetch("GET", base + "/web", {}, cached);
  EXPECT_EQ(again.status, 304);
  EXPECT_EQ(again.body, "");
  std::filesystem::remove(fs::path(dir.path()).parent_path() / "web_secret_for_static_test");
}

// Every case names a file that exists (or would, were the path taken as
// written), so a 404 shows the path was refused rather than not found.
TEST(Static, RefusesDotsBackslashesAndNulRawOrEncoded) {
  TempDir dir;
  dir.Write("index.html", "home");
  dir.Write("back\\slash.txt", "backslash file");
  dir.Write("sub/a.txt", "file a");
  App app;
  app.Static("/web", dir.path() + "/sub");
  app.Static("/root", dir.path());
  uint16_t port = MustBind(app);
  std::string base = Base(port);
  FetchOptions raw;
  raw.pathAsIs = true;
  for (const char* path :
       {"/web/../index.html", "/web/%2e%2e/index.html", "/web/.%2E/index.html",
        "/web/%2E%2e%2findex.html", "/web/..%2findex.html", "/root/index%2ehtml",
        "/root/%2e/index.html", "/root/back%5cslash.txt", "/root/back%5Cslash.txt",
        "/root/index.html%00.txt", "/web/..%5cindex.html"}) {
    Reply r = testing::Fetch("GET", base + path, {}, raw);
    EXPECT_EQ(r.status, 404) << path;
    EXPECT_EQ(r.body, "Not FoundCannot GET " + std::string(path)) << path;
  }
  EXPECT_EQ(testing::Fetch("GET", base + "/root/sub/a.txt").body, "file a");
  // A backslash or NUL sent as it is, not through curl, which might encode it.
  for (std::string target :
       {std::string("/root/back\\slash.txt"), std::string("/root/index.html\0.txt", 21)}) {
    std::string reply = testing::RawExchange(
        port, "GET " + target + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(reply.find("HTTP/1.1 200"), std::string::npos) << reply;
    EXPECT_EQ(reply.find("backslash file"), std::string::npos) << reply;
    EXPECT_EQ(reply.find("home"), std::string::npos) << reply;
  }
}

TEST(Static, FollowsLinksOnlyWhileTheyStayBelowTheRoot) {
  TempDir outside;
  outside.Write("secret.txt", "outside-content");
  outside.Write("dir/inner.txt", "outside-content");
  TempDir real;
  real.Write("site/index.html", "home");
  real.Write("site/files/a.txt", "file a");
  fs::path site = fs::path(real.path()) / "site";
  fs::create_symlink(site / "files/a.txt", site / "alias.txt");  // inside -> inside
  fs::create_symlink("files", site / "docs");                    // relative dir link
  fs::create_symlink(fs::path(outside.path()) / "secret.txt", site / "leak.txt");
  fs::create_symlink(outside.path(), site / "out");  // dir link out
  fs::create_symlink("../../../" + fs::path(outside.path()).filename().string() + "/secret.txt",
                     site / "files/up.txt");  // relative link out
  fs::create_symlink(fs::path(outside.path()) / "missing", site / "dangling");
  fs::create_symlink(site, fs::path(real.path()) / "root-link");  // root is a link
  App app;
  app.Static("/web", (fs::path(real.path()) / "root-link").string());
  app.Get("/web/leak.txt", Text("route after the root"));
  std::string base = Base(MustBind(app));
  ExpectStatic(base,
               {
                   {"/web", 200, "home"},
                   {"/web/alias.txt", 200, "file a"},
                   {"/web/docs/a.txt", 200, "file a"},
                   {"/web/leak.txt", 200, "route after the root"},  // refused, passed on
                   {"/web/out/secret.txt", 404, nullptr},
                   {"/web/out/dir/inner.txt", 404, nullptr},
                   {"/web/out", 404, nullptr},
                   {"/web/files/up.txt", 404, nullptr},
                   {"/web/dangling", 404, nullptr},
               },
               "outside-content");
}

// ---------------------------------------------------------------------------

TEST(BodyLimit, LargerBodyGets413BeforeAnyHandler) {
  Config cfg;
  cfg.bodyLimit = 1024;
  App app(cfg);
  std::atomic<int> calls{0};
  app.Use("/", [&](Ctx& c) {
    ++calls;
    return c.Next();
  });
  app.Post("/up", [](Ctx& c) { return c.SendString(std::to_string(c.Body().size())); });
  std::string base = Base(MustBind(app));
  ::testing::internal::CaptureStderr();
  Reply ok = testing::Fetch("POST", base + "/up", std::string(1024, 'a'));
  Reply big = testing::Fetch("POST", base + "/up", std::string(1025, 'a'));
  Reply huge = testing::Fetch("POST", base + "/up", std::string(3 << 20, 'a'));
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.body, "1024");
  EXPECT_EQ(big.status, 413);
  EXPECT_EQ(big.body.rfind("Request Entity Too Large", 0), 0u) << big.body;
  EXPECT_EQ(huge.status, 413);
  EXPECT_EQ(calls.load(), 1);
  EXPECT_NE(err.find("CONTROLLER ERROR: Request Entity Too Large"), std::string::npos);
}

// Small bodies go out in one write with the head, larger ones after it.
TEST(Response, BodiesOnBothSidesOfTheJoinedWriteArriveWhole) {
  App app;
  app.Get("/size/:n", [](Ctx& c) {
    size_t n = std::stoul(c.Params("n"));
    std::string body(n, 'x');
    for (size_t i = 0; i < n; i += 997) body[i] = static_cast<char>('a' + i % 26);
    return c.SendString(body);
  });
  std::string base = Base(MustBind(app));
  for (size_t n : {size_t{0}, size_t{1}, size_t{65536}, size_t{65537}, size_t{1} << 20}) {
    Reply r = testing::Fetch("GET", base + "/size/" + std::to_string(n));
    ASSERT_EQ(r.status, 200) << n;
    ASSERT_EQ(r.body.size(), n);
    for (size_t i = 0; i < n; i += 997) ASSERT_EQ(r.body[i], static_cast<char>('a' + i % 26)) << i;
    EXPECT_EQ(r.headers["content-length"], std::to_string(n));
  }
}

// A header's name or value cannot end the header early: line breaks in it
// are dropped, the rest stays.
TEST(Response, LineBreaksInHeadersAreDropped) {
  App app;
  app.Get("/h", [](Ctx& c) {
    c.Set("X-Value", "a\r\nX-Evil: 1\nb");
    c.Set("X-Na\rme", "plain");
    return c.SendString("ok");
  });
  Reply r = testing::Fetch("GET", Base(MustBind(app)) + "/h");
  ASSERT_EQ(r.status, 200) << r.error;
  EXPECT_EQ(r.headers["x-value"], "aX-Evil: 1b");
  EXPECT_EQ(r.headers["x-name"], "plain");
  EXPECT_EQ(r.headers.count("x-evil"), 0u);
  EXPECT_EQ(r.body, "ok");
}

// About `kib` KiB of stack, one 1 KiB frame per level.
[[gnu::noinline]] int UseStack(int kib) {
  volatile char frame[1024];
  frame[0] = static_cast<char>(kib);
  return kib == 0 ? frame[0] : UseStack(kib - 1) + frame[0];
}

// Handlers run on a stack of their own with a guard page below it: half a
// MiB of stack is fine, a runaway recursion ends the process at the guard
// instead of writing over other memory.
TEST(HandlerStack, DeepIsFineAndOverflowFaultsAtTheGuard) {
  auto serve = [](int kib) {
    App app;
    app.Get("/deep", [kib](Ctx& c) { return c.SendString(std::to_string(UseStack(kib))); });
    return testing::Fetch("GET", Base(MustBind(app)) + "/deep");
  };
  EXPECT_EQ(serve(512).status, 200);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH((void)serve(4096), "");
}

TEST(BodyLimit, DefaultIsFourMiB) {
  App app;
  EXPECT_EQ(app.GetConfig().bodyLimit, 4u * 1024 * 1024);
}

// ---------------------------------------------------------------------------

TEST(Parsing, QueryJsonMultipartAndForm) {
  App app;
  app.Get("/q", [](Ctx& c) {
    return c.SendString(c.Query("a") + "|" + c.Query("b") + "|" + (c.HasQuery("c") ? "c" : "-") +
                        "|" + c.Query("missing", "def") + "|" + std::string(c.QueryString()));
  });
  app.Post("/json", [](Ctx& c) {
    boost::json::value v;
    if (zel::Error err = c.BodyJSON(v)) return c.SendString("bad:" + err.Text());
    return c.SendString(std::to_string(v.at("a").as_int64()));
  });
  app.Post("/multi", [](Ctx& c) {
    auto form = c.MultipartFormData();
    if (!form.ok()) return c.SendString("bad:" + form.error().Text());
    const FormFile* f = form->File("file");
    return c.SendString(*form->Value("name") + "|" + (f ? f->fileName + ":" + f->content : "-") +
                        "|" + c.FormValue("name"));
  });
  app.Post("/form", [](Ctx& c) { return c.SendString(c.FormValue("x") + "|" + c.FormValue("y", "none")); });
  app.Get("/hdr", [](Ctx& c) {
    return c.SendString(std::string(c.Get("x-custom")) + "|" + c.IP() + "|" + std::string(c.Protocol()) +
                        "|" + std::string(c.OriginalURL()));
  });
  std::string base = Base(MustBind(app));

  EXPECT_EQ(testing::Fetch("GET", base + "/q?a=1&b=x%20y&a=2&c").body, "1|x y|c|def|a=1&b=x%20y&a=2&c");
  FetchOptions json;
  json.headers = {"Content-Type: application/json"};
  EXPECT_EQ(testing::Fetch("POST", base + "/json", R"({"a": 42})", json).body, "42");
  EXPECT_EQ(testing::Fetch("POST", base + "/json", "{", json).body.rfind("bad:", 0), 0u);

  FetchOptions multi;
  multi.parts = {{"name", "Bob", "", ""}, {"file", "file bytes\r\n--x", "notes.txt", "text/plain"}};
  EXPECT_EQ(testing::Fetch("POST", base + "/multi", {}, multi).body, "Bob|notes.txt:file bytes\r\n--x|Bob");
  EXPECT_EQ(testing::Fetch("POST", base + "/multi", "x=1").body.rfind("bad:", 0), 0u);

  FetchOptions form;
  form.headers = {"Content-Type: application/x-www-form-urlencoded"};
  EXPECT_EQ(testing::Fetch("POST", base + "/form", "x=a+b%21", form).body, "a b!|none");

  FetchOptions hdr;
  hdr.headers = {"X-Custom: v1"};
  EXPECT_EQ(testing::Fetch("GET", base + "/hdr?z=1", {}, hdr).body, "v1|127.0.0.1|http|/hdr?z=1");
}

TEST(Parsing, ExpectContinueIsAnswered) {
  App app;
  app.Post("/up", [](Ctx& c) { return c.SendString(std::to_string(c.Body().size())); });
  std::string base = Base(MustBind(app));
  FetchOptions opt;
  opt.headers = {"Expect: 100-continue"};
  opt.timeoutMs = 900;  // curl would wait 1 s for an unanswered 100-continue
  EXPECT_EQ(testing::Fetch("POST", base + "/up", std::string(200000, 'z'), opt).body, "200000");
}

// ---------------------------------------------------------------------------

TEST(Tls, ServesHttpsWithGeneratedCertificate) {
  TestCert cert;
  App app;
  app.Get("/hello", [](Ctx& c) { return c.SendString(std::string(c.Protocol())); });
  uint16_t plain = MustBind(app);
  uint16_t secure = MustBind(app, TlsFiles{cert.cert, cert.key});
  FetchOptions opt;
  opt.caFile = cert.cert;
  Reply r = testing::Fetch("GET", Base(secure, "https") + "/hello", {}, opt);
  EXPECT_EQ(r.status, 200) << r.error;
  EXPECT_EQ(r.body, "https");
  EXPECT_EQ(testing::Fetch("GET", Base(plain) + "/hello").body, "http");  // one routing table

  auto missing = app.Bind("127.0.0.1:0", TlsFiles{cert.dir.path() + "/none.crt", cert.key});
  EXPECT_FALSE(missing.ok());
  EXPECT_NE(missing.error().Text().find("none.crt"), std::string::npos);
}

TEST(Listen, AddressErrors) {
  App app;
  EXPECT_FALSE(app.Bind("127.0.0.1").ok());
  EXPECT_FALSE(app.Bind("[::1]:0").ok());
  uint16_t port = MustBind(app);
  auto taken = app.Bind("127.0.0.1:" + std::to_string(port));
  ASSERT_FALSE(taken.ok());
  EXPECT_NE(taken.error().Text().find("bind"), std::string::npos);
}

// ---------------------------------------------------------------------------

// A handler that blocks until released and tells when it has been entered.
struct Gate {
  std::promise<void> entered, release;
  std::shared_future<void> released = release.get_future().share();
  std::future<void> enteredFuture = entered.get_future();
  Handler Hold(std::string body) {
    return [this, body](Ctx& c) {
      entered.set_value();
      released.wait_for(std::chrono::seconds(10));
      return c.SendString(body);
    };
  }
  bool WaitEntered() {
    return enteredFuture.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  }
};

TEST(Concurrency, SlowHandlerDelaysOnlyItsOwnRequest) {
  Gate gate;  // outlives the app, whose handlers use it
  App app;
  app.Get("/slow", gate.Hold("slow"));
  app.Get("/fast", Text("fast"));
  std::string base = Base(MustBind(app));
  auto slow = std::async(std::launch::async, [&] { return testing::Fetch("GET", base + "/slow"); });
  ASSERT_TRUE(gate.WaitEntered());
  for (int i = 0; i < 5; ++i) {
    Reply fast = testing::Fetch("GET", base + "/fast");
    EXPECT_EQ(fast.body, "fast");
  }
  EXPECT_EQ(slow.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  gate.release.set_value();
  EXPECT_EQ(slow.get().body, "slow");
}

// With one I/O thread every connection shares it: a handler that holds it
// must have its other connections taken over. Each handler below holds its
// thread until another client has had its answer, so a stall shows as the
// "stalled" answer, not as a slow test.
struct HoldCase {
  const char* name;
  // Holds the thread until `other` is ready (at most 10 s), then answers.
  std::function<zel::Error(Ctx&, std::shared_future<void> other)> handler;
  std::string body;  // the answer the client must get
};

std::string Released(const std::shared_future<void>& other) {
  return other.wait_for(std::chrono::seconds(10)) == std::future_status::ready ? "released" : "stalled";
}

TEST(Concurrency, HandlerHoldingTheOnlyIoThreadDoesNotStallOthers) {
  const std::string big(2 << 20, 'z');  // more than the socket buffers hold
  const std::vector<HoldCase> cases = {
      {"waits", [](Ctx& c, std::shared_future<void> other) { return c.SendString(Released(other)); },
       "released"},
      {"says it may block, then waits",
       [](Ctx& c, std::shared_future<void> other) {
         zel::MayBlock();
         return c.SendString(Released(other));
       },
       "released"},
      {"streams, waits, streams",
       [&big](Ctx& c, std::shared_future<void> other) {
         // "released" or "stalled": 8 bytes after the big part.
         if (zel::Error e = c.StreamBegin(static_cast<int64_t>(big.size()) + 8, std::chrono::seconds(10))) {
           return e;
         }
         if (zel::Error e = c.StreamWrite(big)) return e;
         if (zel::Error e = c.StreamWrite(Released(other))) return e;
         return c.StreamEnd();
       },
       big + "released"},
      {"computes",
       [](Ctx& c, std::shared_future<void> other) {
         // Never asleep: taken over once it has held the thread for long.
         const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         while (other.wait_for(std::chrono::seconds(0)) != std::future_status::ready &&
                std::chrono::steady_clock::now() < until) {
         }
         return c.SendString(Released(other));
       },
       "released"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    std::promise<void> entered, served;
    std::shared_future<void> other = served.get_future().share();
    Config config;
    config.ioThreads = 1;
    App app(config);
    app.Get("/hold", [&](Ctx& c) {
      entered.set_value();
      return tc.handler(c, other);
    });
    app.Get("/fast", Text("fast"));
    app.Get("/after", Text("after"));
    uint16_t port = MustBind(app);
    std::string base = Base(port);
    // The held request and one behind it on the same connection: answered in order.
    auto held = std::async(std::launch::async, [&] {
      return testing::RawExchange(port,
                                  "GET /hold HTTP/1.1\r\nHost: x\r\n\r\n"
                                  "GET /after HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
                                  15000);
    });
    ASSERT_EQ(entered.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
    Reply fast = testing::Fetch("GET", base + "/fast");
    EXPECT_EQ(fast.body, "fast");
    served.set_value();
    std::string out = held.get();
    size_t first = out.find(tc.body), second = out.find("\r\n\r\nafter");
    EXPECT_NE(first, std::string::npos) << out.substr(0, 200);
    EXPECT_NE(second, std::string::npos) << out.substr(0, 200);
    EXPECT_LT(first, second);
    EXPECT_EQ(out.find("stalled"), std::string::npos);
  }
}

// A handler that computes for a few milliseconds keeps its thread to itself:
// no spare comes for it, so the threads do not follow the load.
TEST(Concurrency, ShortComputationGetsNoSpareThread) {
  auto threads = [] {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
    return n;
  };
  Config config;
  config.ioThreads = 1;
  App app(config);
  app.Get("/compute", [](Ctx& c) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(5);
    while (std::chrono::steady_clock::now() < until) {
    }
    return c.SendString("done");
  });
  std::string base = Base(MustBind(app));
  const size_t before = threads();
  for (int i = 0; i < 5; ++i) EXPECT_EQ(testing::Fetch("GET", base + "/compute").body, "done");
  EXPECT_EQ(threads(), before);
}

// What the log writer got from the threads' batches (this test program has no
// logger manager: the records are the texts added).
struct BatchRecorder {
  static BatchRecorder& Get() {
    static BatchRecorder r;
    return r;
  }
  static void Write(const void*, std::string_view records, uint32_t) {
    std::lock_guard lock(Get().mu);
    Get().written += records;
  }
  bool WaitFor(std::string_view text, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
      {
        std::lock_guard lock(mu);
        if (written.find(text) != std::string::npos) return true;
      }
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  std::mutex mu;
  std::string written;
};

// Lines a handler adds to its thread's log batch reach the writer once the
// thread has nothing else to run, with no later request needed, and before
// a handler that blocks returns.
TEST(Concurrency, HandlerLogLinesReachTheWriterWithoutWaitingForMoreWork) {
  zel::internal::SetLogBatchWriter(&BatchRecorder::Write);
  auto& rec = BatchRecorder::Get();
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  Config config;
  config.ioThreads = 1;
  auto app = std::make_unique<App>(config);
  app->Get("/line", [](Ctx& c) {
    zel::LogBatch* batch = zel::CurrentLogBatch();
    if (batch == nullptr) return c.SendString("no batch");
    batch->Add(nullptr, "", "<" + c.Query("n") + ">");
    return c.SendString("ok");
  });
  app->Get("/block", [released](Ctx& c) {
    zel::CurrentLogBatch()->Add(nullptr, "", "<before blocking>");
    released.wait_for(std::chrono::seconds(10));
    return c.SendString("done");
  });
  const uint16_t port = MustBind(*app);
  const std::string base = Base(port);
  EXPECT_EQ(testing::Fetch("GET", base + "/line?n=1").body, "ok");
  EXPECT_TRUE(rec.WaitFor("<1>", std::chrono::seconds(2)));

  auto blocked = std::async(std::launch::async, [&] { return testing::Fetch("GET", base + "/block"); });
  EXPECT_TRUE(rec.WaitFor("<before blocking>", std::chrono::seconds(2)));
  EXPECT_EQ(testing::Fetch("GET", base + "/line?n=2").body, "ok");
  EXPECT_TRUE(rec.WaitFor("<2>", std::chrono::seconds(2)));
  release.set_value();
  EXPECT_EQ(blocked.get().body, "done");
  app.reset();
  zel::internal::SetLogBatchWriter(nullptr);
}

// The connection rules with short limits.
struct RulesFixture {
  explicit RulesFixture(Config config) : app(config) {
    app.Get("/", Text("ok"));
    app.Get("/slow", [this](Ctx& c) {
      // Runs well past both limits: a handler's run is not limited.
      std::this_thread::sleep_for(slowFor);
      return c.SendString("slow done");
    });
    port = MustBind(app);
  }
  App app;
  uint16_t port = 0;
  std::chrono::milliseconds slowFor{0};
};

Config ShortLimits() {
  Config config;
  config.headTimeout = std::chrono::milliseconds(300);
  config.idleTimeout = std::chrono::milliseconds(300);
  return config;
}

TEST(ConnectionRules, HalfHeadIsClosedAfterTheHeadTimeOutWhileOthersAreServed) {
  RulesFixture f(ShortLimits());
  testing::RawConn silent(f.port);  // never sends a byte
  testing::RawConn half(f.port);
  ASSERT_TRUE(half.Send("GET / HTTP/1.1\r\nHost: x\r\n"));
  // Served meanwhile, on a connection of its own.
  EXPECT_EQ(testing::Fetch("GET", Base(f.port) + "/").body, "ok");
  EXPECT_TRUE(half.WaitClosed());
  EXPECT_TRUE(silent.WaitClosed());
  EXPECT_EQ(half.Received(), "");  // closed without an answer
  EXPECT_EQ(testing::Fetch("GET", Base(f.port) + "/").body, "ok");
}

TEST(ConnectionRules, IdleKeepAliveIsClosedButLongHandlersAndSlowBodiesAreNot) {
  RulesFixture f(ShortLimits());
  f.slowFor = std::chrono::milliseconds(1000);
  testing::RawConn idle(f.port);
  ASSERT_TRUE(idle.Send("GET / HTTP/1.1\r\nHost: x\r\n\r\n"));
  ASSERT_TRUE(idle.ReadUntil("\r\n\r\nok"));
  EXPECT_TRUE(idle.WaitClosed());

  // The handler runs past both limits and still answers.
  testing::RawConn slow(f.port);
  ASSERT_TRUE(slow.Send("GET /slow HTTP/1.1\r\nHost: x\r\n\r\n"));
  EXPECT_TRUE(slow.ReadUntil("slow done", 10000)) << slow.Received();

  // A body may come slower than the head limit once the head is complete.
  testing::RawConn body(f.port);
  ASSERT_TRUE(body.Send("GET / HTTP/1.1\r\nHost: x\r\nContent-Length: 4\r\n\r\nab"));
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  ASSERT_TRUE(body.Send("cd"));
  EXPECT_TRUE(body.ReadUntil("\r\n\r\nok")) << body.Received();
}

TEST(ConnectionRules, ConnectionsBeyondTheCapAreRefusedOthersServed) {
  Config config;
  config.maxConnections = 2;
  RulesFixture f(config);
  auto exchange = [](testing::RawConn& c) {
    c.Send("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
    return c.ReadUntil("\r\n\r\nok");
  };
  auto a = std::make_unique<testing::RawConn>(f.port);
  testing::RawConn b(f.port);
  ASSERT_TRUE(exchange(*a));
  ASSERT_TRUE(exchange(b));
  testing::RawConn over(f.port);
  EXPECT_TRUE(over.WaitClosed());
  EXPECT_EQ(over.Received(), "");
  EXPECT_TRUE(exchange(b));  // the open ones go on
  a.reset();
  // Once one has gone, a new one is served again.
  bool served = false;
  for (int i = 0; i < 100 && !served; ++i) {
    testing::RawConn again(f.port);
    served = exchange(again);
    if (!served) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(served);
}

TEST(Shutdown, RunningRequestFinishesAndNewConnectionsAreRefused) {
  Gate gate;  // outlives the app, whose handlers use it
  App app;
  app.Get("/slow", gate.Hold("done"));
  app.Get("/fast", Text("fast"));
  uint16_t port = MustBind(app);
  std::string base = Base(port);
  auto blocking = std::async(std::launch::async, [&] { return app.Listen("127.0.0.1:0"); });
  auto slow = std::async(std::launch::async, [&] { return testing::Fetch("GET", base + "/slow"); });
  ASSERT_TRUE(gate.WaitEntered());
  auto shut = std::async(std::launch::async, [&] { return app.ShutdownWithTimeout(std::chrono::seconds(10)); });
  // Listeners close at once.
  bool refused = false;
  for (int i = 0; i < 100 && !refused; ++i) {
    FetchOptions opt;
    opt.timeoutMs = 500;
    refused = !testing::Fetch("GET", base + "/fast", {}, opt).error.empty();
    if (!refused) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(refused);
  EXPECT_EQ(shut.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  gate.release.set_value();
  Reply r = slow.get();
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "done");
  EXPECT_FALSE(shut.get());
  ASSERT_EQ(blocking.wait_for(std::chrono::seconds(5)), std::future_status::ready);
}

TEST(Shutdown, IdleKeepAliveConnectionsCloseAtOnce) {
  App app;
  app.Get("/", Text("ok"));
  uint16_t port = MustBind(app);
  // Served and waiting for their next request, or never sent a byte: none of
  // them holds the shutdown up to its deadline.
  std::vector<std::unique_ptr<testing::RawConn>> idle;
  for (int i = 0; i < 16; ++i) {
    idle.push_back(std::make_unique<testing::RawConn>(port));
    if (i % 4 == 3) continue;
    ASSERT_TRUE(idle.back()->Send("GET / HTTP/1.1\r\nHost: x\r\n\r\n"));
    ASSERT_TRUE(idle.back()->ReadUntil("\r\n\r\nok"));
  }
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(app.ShutdownWithTimeout(std::chrono::seconds(5)));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  for (auto& c : idle) EXPECT_TRUE(c->WaitClosed(1000));
}

TEST(Shutdown, AskedForByAHandler) {
  App app;
  app.Post("/quit", [](Ctx& c) {
    (void)c.Application().Shutdown();
    return c.SendString("bye");
  });
  std::string base = Base(MustBind(app));
  Reply r = testing::Fetch("POST", base + "/quit");
  EXPECT_EQ(r.body, "bye");
  bool refused = false;
  for (int i = 0; i < 100 && !refused; ++i) {
    refused = !testing::Fetch("GET", base + "/quit").error.empty();
    if (!refused) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(refused);
}

TEST(Shutdown, DeadlineClosesWhatIsLeft) {
  Gate gate;  // outlives the app, whose handlers use it
  App app;
  app.Get("/stuck", gate.Hold("late"));
  std::string base = Base(MustBind(app));
  auto stuck = std::async(std::launch::async, [&] { return testing::Fetch("GET", base + "/stuck"); });
  ASSERT_TRUE(gate.WaitEntered());
  zel::Error err = app.ShutdownWithTimeout(std::chrono::milliseconds(200));
  EXPECT_TRUE(err);
  EXPECT_FALSE(stuck.get().error.empty());  // connection closed under it
  gate.release.set_value();
}

// ---------------------------------------------------------------------------

class ForwardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    device.Get("/tessil/missing", [](Ctx& c) { return c.Status(404).SendString("device 404"); });
    device.Get("/tessil/big", [](Ctx& c) { return c.SendString(std::string(3 << 20, 'b')); });
    device.Get("/tessil/chunked", [](Ctx& c) {
      c.Type("txt");
      if (zel::Error e = c.StreamBegin(-1, std::chrono::seconds(5))) return e;
      for (int i = 0; i < 3; ++i) (void)c.StreamWrite("part" + std::to_string(i) + ";");
      return c.StreamEnd();
    });
    device.Get("/tessil/sleep", [this](Ctx& c) {
      wake.wait_for(std::chrono::seconds(5));
      return c.SendString("woke");
    });
    device.All("/*", [](Ctx& c) {
      std::string headers;
      for (const auto& [k, v] : c.RequestHeaders()) {
        std::string lower = k;
        for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        if (lower == "ip" || lower == "x-test" || lower == "host" || lower == "connection") {
          headers += lower + "=" + v + ";";
        }
      }
      c.Set("Server", "device");
      c.Add("Set-Cookie", "a=1");
      c.Add("Set-Cookie", "b=2");
      return c.SendString(std::string(c.Method()) + " " + std::string(c.OriginalURL()) + " " + headers +
                          " body=" + c.Body());
    });
    devicePort = std::to_string(MustBind(device));

    proxy.Get("/local", Text("local"));
    proxy.All("/tessil/*", [this](Ctx& c) {
      ForwardTarget t;
      t.scheme = std::string(c.Get("Protocol", "http"));
      t.host = std::string(c.Get("Ip"));
      t.port = std::string(c.Get("Port"));
      t.timeout = timeout;
      t.caFile = caFile;
      if (zel::Error err = Forward(c, t)) return c.Status(200).SendString("failed:" + err.Text());
      return zel::Error();
    });
    base = Base(MustBind(proxy));
  }
  void TearDown() override {
    wakeUp.set_value();
    proxy.Shutdown();
    device.Shutdown();
  }
  FetchOptions To(const std::string& port, const std::string& protocol = "") {
    FetchOptions o;
    o.headers = {"Ip: 127.0.0.1", "Port: " + port, "X-Test: yes"};
    if (!protocol.empty()) o.headers.push_back("Protocol: " + protocol);
    return o;
  }
  std::string devicePort;
  std::string base;
  std::chrono::milliseconds timeout{5000};
  std::string caFile;
  std::promise<void> wakeUp;
  std::shared_future<void> wake = wakeUp.get_future().share();
  App device;
  App proxy;
};

TEST_F(ForwardTest, PassesRequestAndAnswerThrough) {
  Reply r = testing::Fetch("POST", base + "/tessil/v1/a?x=1&y=%20", "payload", To(devicePort));
  EXPECT_EQ(r.status, 200) << r.error;
  EXPECT_EQ(r.body.rfind("POST /tessil/v1/a?x=1&y=%20 ", 0), 0u) << r.body;
  EXPECT_NE(r.body.find("host=127.0.0.1:" + devicePort + ";"), std::string::npos) << r.body;
  EXPECT_NE(r.body.find("ip=127.0.0.1;"), std::string::npos);
  EXPECT_NE(r.body.find("x-test=yes;"), std::string::npos);
  EXPECT_EQ(r.body.find("connection="), std::string::npos);
  EXPECT_EQ(r.body.substr(r.body.size() - 13), " body=payload");
  EXPECT_EQ(r.headers.count("server"), 0u);
  int cookies = 0;
  for (const auto& h : r.rawHeaders) cookies += h.rfind("Set-Cookie:", 0) == 0;
  EXPECT_EQ(cookies, 2);

  EXPECT_EQ(testing::Fetch("GET", base + "/local", {}, To(devicePort)).body, "local");
  Reply missing = testing::Fetch("GET", base + "/tessil/missing", {}, To(devicePort));
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body, "device 404");
  Reply big = testing::Fetch("GET", base + "/tessil/big", {}, To(devicePort));
  EXPECT_EQ(big.body.size(), 3u << 20);
  Reply chunked = testing::Fetch("GET", base + "/tessil/chunked", {}, To(devicePort));
  EXPECT_EQ(chunked.body, "part0;part1;part2;");
  Reply head = testing::Fetch("HEAD", base + "/tessil/big", {}, To(devicePort));
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.headers["content-length"], std::to_string(3 << 20));
  // The connection stays usable after a streamed answer: a second request on keep-alive.
  EXPECT_EQ(testing::Fetch("GET", base + "/tessil/chunked", {}, To(devicePort)).body, "part0;part1;part2;");
}

TEST_F(ForwardTest, ClearErrors) {
  Reply refused = testing::Fetch("GET", base + "/tessil/x", {}, To("1"));
  EXPECT_EQ(refused.body.rfind("failed:GET http://127.0.0.1:1/tessil/x: dial tcp 127.0.0.1:1: ", 0), 0u)
      << refused.body;
  Reply badPort = testing::Fetch("GET", base + "/tessil/x", {}, To("80x"));
  EXPECT_NE(badPort.body.find("invalid port"), std::string::npos) << badPort.body;
  Reply scheme = testing::Fetch("GET", base + "/tessil/x", {}, To(devicePort, "ftp"));
  EXPECT_NE(scheme.body.find("unsupported protocol scheme"), std::string::npos);
  timeout = std::chrono::milliseconds(300);
  Reply slow = testing::Fetch("GET", base + "/tessil/sleep", {}, To(devicePort));
  EXPECT_NE(slow.body.find("i/o timeout"), std::string::npos) << slow.body;
}

TEST_F(ForwardTest, Https) {
  TestCert cert;
  App secureDevice;
  secureDevice.Get("/tessil/v1/s", [](Ctx& c) { return c.SendString(std::string(c.Protocol())); });
  std::string port = std::to_string(MustBind(secureDevice, TlsFiles{cert.cert, cert.key}));
  Reply untrusted = testing::Fetch("GET", base + "/tessil/v1/s", {}, To(port, "https"));
  EXPECT_NE(untrusted.body.find("failed:"), std::string::npos) << untrusted.body;
  caFile = cert.cert;
  Reply r = testing::Fetch("GET", base + "/tessil/v1/s", {}, To(port, "https"));
  EXPECT_EQ(r.body, "https");
}

// ---------------------------------------------------------------------------

class WebSocketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app.Get("/ws", [this](Ctx& c) {
      WsOptions opt;
      opt.readLimit = 64;
      opt.allowOrigins = {"http://good"};
      zel::Error err = c.UpgradeWebSocket(
          [this](std::shared_ptr<WsConn> conn) {
            url = conn->RequestURL();
            conn->Start({
                .onMessage =
                    [c = conn.get()](WsMessage msg) {
                      if (msg.data == "close") return c->Close(kWsCloseNormal, "bye");
                      (void)c->Send(MakeWsPayload(std::move(msg.data)), msg.type);
                    },
                .onClose = [this](const std::string& reason) { lastError.set_value(reason); },
            });
          },
          opt);
      if (err) return c.SendString(err.Text());
      return zel::Error();
    });
    app.Get("/deadline", [this](Ctx& c) {
      WsOptions opt;
      opt.readDeadline = std::chrono::milliseconds(200);
      return c.UpgradeWebSocket(
          [this](std::shared_ptr<WsConn> conn) {
            conn->Start({.onMessage = nullptr, .onClose = [this, c = conn.get()](const std::string& reason) {
              closedAfter = c->Closed() && c->Send(MakeWsPayload("x"), WsMessageType::kText);
              deadlineError.set_value(reason);
            }});
          },
          opt);
    });
    app.Get("/push", [](Ctx& c) {
      return c.UpgradeWebSocket(
          [](std::shared_ptr<WsConn> conn) {
            // Pushes from several threads at once.
            std::vector<std::thread> pushers;
            for (int t = 0; t < 4; ++t) {
              pushers.emplace_back([conn, t] {
                for (int i = 0; i < 50; ++i) {
                  (void)conn->Send(MakeWsPayload(std::string(100 + t, static_cast<char>('a' + t))));
                }
              });
            }
            for (auto& p : pushers) p.join();
            conn->Start({});
          },
          WsOptions{});
    });
    app.Get("/fanout", [this](Ctx& c) {
      return c.UpgradeWebSocket(
          [this](std::shared_ptr<WsConn> conn) {
            // A slow open callback: it waits (briefly) for the test's broadcast
            // before the connection joins the broadcasts.
            {
              std::unique_lock lock(broadcastMu);
              broadcastCv.wait_for(lock, std::chrono::milliseconds(500), [this] { return broadcastSent; });
            }
            fanout.Add(conn, WsMessageType::kBinary);
            conn->Start({.onMessage = nullptr,
                         .onClose = [this, c = conn.get()](const std::string&) { fanout.Remove(c); }});
          },
          WsOptions{});
    });
    port = MustBind(app);
  }
  uint16_t port = 0;
  WsFanout fanout;
  std::mutex broadcastMu;
  std::condition_variable broadcastCv;
  bool broadcastSent = false;
  std::promise<std::string> deadlineError;
  std::atomic<bool> closedAfter{false};
  std::string url;
  std::promise<std::string> lastError;
  App app;  // destroyed first: handlers end before the values they use
};

TEST_F(WebSocketTest, EchoPingAndReadLimit) {
  testing::RawWs ws;
  std::string head = ws.Connect(port, "/ws?client-type=2");
  ASSERT_EQ(head.rfind("HTTP/1.1 101", 0), 0u) << head;
  EXPECT_NE(head.find("s3pPLMBiTxaQ9kYGzzhZRbK+xOo="), std::string::npos);
  int op = 0;
  std::string data;
  ASSERT_TRUE(ws.SendFrame(1, "hi"));
  ASSERT_TRUE(ws.ReadFrame(op, data));
  EXPECT_EQ(op, 1);
  EXPECT_EQ(data, "hi");
  ASSERT_TRUE(ws.SendFrame(2, std::string("\x00\x01", 2)));
  ASSERT_TRUE(ws.ReadFrame(op, data));
  EXPECT_EQ(op, 2);
  EXPECT_EQ(data, std::string("\x00\x01", 2));
  ASSERT_TRUE(ws.SendFrame(9, "p"));
  ASSERT_TRUE(ws.ReadFrame(op, data));
  EXPECT_EQ(op, 10);
  EXPECT_EQ(data, "p");
  ASSERT_TRUE(ws.SendFrame(2, std::string(100, 'x')));  // above the read limit
  ASSERT_TRUE(ws.ReadFrame(op, data));
  EXPECT_EQ(op, 8);
  ASSERT_GE(data.size(), 2u);
  EXPECT_EQ((static_cast<unsigned char>(data[0]) << 8) | static_cast<unsigned char>(data[1]), 1009);
  ASSERT_TRUE(ws.SendFrame(8, data.substr(0, 2)));  // answer the close
  auto err = lastError.get_future();
  ASSERT_EQ(err.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(err.get(), "websocket: read limit exceeded");
  EXPECT_EQ(url, "/ws?client-type=2");
}

// The open callback runs before the 101 goes out, so a broadcast made once
// the client has its answer reaches it, however long the callback takes.
TEST_F(WebSocketTest, ABroadcastRightAfterTheAnswerReachesTheNewClient) {
  testing::RawWs ws;
  ASSERT_EQ(ws.Connect(port, "/fanout").rfind("HTTP/1.1 101", 0), 0u);
  fanout.Send(MakeWsPayload("first"));
  {
    std::lock_guard lock(broadcastMu);
    broadcastSent = true;
  }
  broadcastCv.notify_all();
  int op = 0;
  std::string data;
  ASSERT_TRUE(ws.ReadFrame(op, data, 2000));
  EXPECT_EQ(op, 2);
  EXPECT_EQ(data, "first");
}

TEST_F(WebSocketTest, ServerCloseAndRefusedHandshakes) {
  testing::RawWs ws;
  ASSERT_EQ(ws.Connect(port, "/ws").rfind("HTTP/1.1 101", 0), 0u);
  ASSERT_TRUE(ws.SendFrame(1, "close"));
  int op = 0;
  std::string data;
  ASSERT_TRUE(ws.ReadFrame(op, data));
  EXPECT_EQ(op, 8);
  EXPECT_EQ(data.substr(2), "bye");

  Reply plain = testing::Fetch("GET", Base(port) + "/ws");
  EXPECT_EQ(plain.status, 400);
  EXPECT_NE(plain.body.find("'upgrade' token not found"), std::string::npos);
  testing::RawWs bad;
  EXPECT_EQ(bad.Connect(port, "/ws", "Origin: http://evil\r\n").rfind("HTTP/1.1 403", 0), 0u);
}

TEST_F(WebSocketTest, ReadDeadlineEndsTheConnection) {
  testing::RawWs ws;
  ASSERT_EQ(ws.Connect(port, "/deadline").rfind("HTTP/1.1 101", 0), 0u);
  auto err = deadlineError.get_future();
  ASSERT_EQ(err.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(err.get(), "i/o timeout");
  int op = 0;
  std::string data;
  EXPECT_FALSE(ws.ReadFrame(op, data, 2000));  // dropped without a frame
  EXPECT_TRUE(closedAfter.load());
}

TEST_F(WebSocketTest, WritesFromSeveralThreadsArriveWhole) {
  testing::RawWs ws;
  ASSERT_EQ(ws.Connect(port, "/push").rfind("HTTP/1.1 101", 0), 0u);
  std::map<char, int> counts;
  for (int i = 0; i < 200; ++i) {
    int op = 0;
    std::string data;
    ASSERT_TRUE(ws.ReadFrame(op, data)) << i;
    ASSERT_EQ(op, 2);
    ASSERT_FALSE(data.empty());
    EXPECT_EQ(data, std::string(data.size(), data[0]));
    EXPECT_EQ(data.size(), static_cast<size_t>(100 + (data[0] - 'a')));
    ++counts[data[0]];
  }
  EXPECT_EQ(counts, (std::map<char, int>{{'a', 50}, {'b', 50}, {'c', 50}, {'d', 50}}));
}

TEST_F(WebSocketTest, WorksOverTls) {
  TestCert cert;
  uint16_t securePort = MustBind(app, TlsFiles{cert.cert, cert.key});
  testing::RawWs ws;
  ASSERT_EQ(ws.Connect(securePort, "/ws", {}, true).rfind("HTTP/1.1 101", 0), 0u);
  std::string big(40, 'b');
  ASSERT_TRUE(ws.SendFrame(2, big));
  int op = 0;
  std::string data;
  ASSERT_TRUE(ws.ReadFrame(op, data));
  EXPECT_EQ(op, 2);
  EXPECT_EQ(data, big);
}

TEST_F(WebSocketTest, ShutdownClosesConnections) {
  testing::RawWs ws;
  ASSERT_EQ(ws.Connect(port, "/ws").rfind("HTTP/1.1 101", 0), 0u);
  auto shut = std::async(std::launch::async, [&] { return app.ShutdownWithTimeout(std::chrono::seconds(5)); });
  int op = 0;
  std::string data;
  ASSERT_TRUE(ws.ReadFrame(op, data));
  EXPECT_EQ(op, 8);
  ws.CloseSocket();
  EXPECT_FALSE(shut.get());
}

}  // namespace
}  // namespace platform::web

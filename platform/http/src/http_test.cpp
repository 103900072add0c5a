#include "platform/http/http.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/http/testing/loopback.h"
#include "platform/web/web.h"

namespace platform::http {
namespace {

using namespace std::chrono_literals;

// Certificate pairs for 127.0.0.1 and for another name.
struct Certs : testing::CertDir {
  std::string dir = Path();
  Certs() {
    EXPECT_TRUE(Make("ok", "IP:127.0.0.1"));
    EXPECT_TRUE(Make("wrongname", "DNS:device.invalid"));
  }
  web::TlsFiles Files(const std::string& name) const { return {Cert(name), Key(name)}; }
};

// A loopback server that echoes what it received as JSON-free text lines.
class HttpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    web::Config cfg;
    cfg.bodyLimit = 64 << 20;
    app_ = std::make_unique<web::App>(cfg);
    web::Handler echo = [](web::Ctx& c) {
      std::string out = std::string(c.Method()) + " " + std::string(c.OriginalURL()) + "\n";
      for (const auto& [k, v] : c.RequestHeaders()) out += k + "=" + v + "\n";
      out += "body=" + std::to_string(c.Body().size()) + "\n";
      c.Set("X-Reply", "yes");
      return c.SendString(out);
    };
    for (const char* m : {"GET", "POST", "PUT", "DELETE"}) app_->Add(m, "/echo", echo);
    app_->Get("/missing", [](web::Ctx& c) { return c.Status(404).SendString("nope"); });
    app_->Get("/moved", [](web::Ctx& c) {
      c.Set("Location", "/echo");
      return c.Status(302).SendString("");
    });
    app_->Get("/slow", [](web::Ctx& c) {
      std::this_thread::sleep_for(1500ms);
      return c.SendString("late");
    });
    app_->Get("/big", [](web::Ctx& c) { return c.SendString(std::string(3 << 20, 'b')); });
    auto port = app_->Bind("127.0.0.1:0");
    ASSERT_TRUE(port.ok()) << port.error().Text();
    base_ = "http://127.0.0.1:" + std::to_string(*port);
  }
  void TearDown() override { (void)app_->Shutdown(); }

  std::unique_ptr<web::App> app_;
  std::string base_;
};

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST_F(HttpTest, MethodsHeadersAndBodies) {
  struct Case {
    std::string method, body, wantLine;
  } cases[] = {
      {"GET", "", "GET /echo?a=1&b=x%20y"},
      {"POST", "{\"k\":1}", "POST /echo?a=1&b=x%20y"},
      {"PUT", "", "PUT /echo?a=1&b=x%20y"},
      {"DELETE", "", "DELETE /echo?a=1&b=x%20y"},
  };
  for (const auto& tc : cases) {
    Request req;
    req.method = tc.method;
    req.url = base_ + "/echo?a=1&b=x%20y";
    req.headers = {{"Content-Type", "application/json"}, {"Authorization", ""}};
    req.body = tc.body;
    req.timeout = 5s;
    auto res = Do(req);
    ASSERT_TRUE(res.ok()) << tc.method << ": " << res.error().Text();
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(HeaderValue(res->headers, "x-reply"), "yes");
    const std::string& b = res->body;
    EXPECT_TRUE(b.starts_with(tc.wantLine + "\n")) << b;
    EXPECT_TRUE(Has(b, "Authorization=\n")) << b;  // an empty value is sent as such
    EXPECT_TRUE(Has(b, "body=" + std::to_string(tc.body.size()))) << b;
    EXPECT_FALSE(Has(b, "Expect=")) << b;
    EXPECT_FALSE(Has(b, "Transfer-Encoding=")) << b;
    if (tc.method == "POST" || tc.method == "PUT") {
      EXPECT_TRUE(Has(b, "Content-Length=" + std::to_string(tc.body.size()) + "\n")) << b;
    }
  }
}

TEST_F(HttpTest, StatusesPassAndRedirectsAreNotFollowed) {
  Request req;
  req.url = base_ + "/missing";
  auto res = Do(req);
  ASSERT_TRUE(res.ok()) << res.error().Text();
  EXPECT_EQ(res->status, 404);
  EXPECT_EQ(res->body, "nope");

  req.url = base_ + "/moved";
  res = Do(req);
  ASSERT_TRUE(res.ok()) << res.error().Text();
  EXPECT_EQ(res->status, 302);
}

TEST_F(HttpTest, OnlyHttpAndHttpsUrls) {
  for (std::string url : {"file:///etc/hostname", "ftp://127.0.0.1/x", "gopher://127.0.0.1/", "127.0.0.1:1/x"}) {
    Request req;
    req.url = url;
    req.timeout = 2s;
    auto res = Do(req);
    EXPECT_FALSE(res.ok()) << url;
  }
}

TEST_F(HttpTest, StreamedUploadHasExactLength) {
  const int64_t size = 20 << 20;
  int64_t produced = 0;
  Request req;
  req.method = "POST";
  req.url = base_ + "/echo";
  req.headers = {{"Content-Type", "application/octet-stream"}};
  req.uploadLength = size;
  req.upload = [&](char* buf, size_t max) -> zel::Result<size_t> {
    size_t n = std::min<size_t>(max, 32768);
    std::memset(buf, 'u', n);
    produced += static_cast<int64_t>(n);
    return n;
  };
  auto res = Do(req);
  ASSERT_TRUE(res.ok()) << res.error().Text();
  EXPECT_EQ(produced, size);  // never asked beyond the length
  EXPECT_TRUE(Has(res->body, "Content-Length=" + std::to_string(size) + "\n")) << res->body;
  EXPECT_TRUE(Has(res->body, "body=" + std::to_string(size) + "\n")) << res->body;
}

TEST_F(HttpTest, UploadSourceThatFailsOrEndsEarlyAbortsTheRequest) {
  struct Case {
    const char* name;
    bool fail;
  } cases[] = {{"read error", true}, {"early end", false}};
  for (const auto& tc : cases) {
    int64_t produced = 0;
    Request req;
    req.method = "POST";
    req.url = base_ + "/echo";
    req.uploadLength = 1 << 20;
    req.upload = [&](char* buf, size_t max) -> zel::Result<size_t> {
      if (produced >= 100000) {
        if (tc.fail) return zel::Error("disk gone");
        return size_t{0};
      }
      size_t n = std::min<size_t>(max, 1000);
      std::memset(buf, 'x', n);
      produced += static_cast<int64_t>(n);
      return n;
    };
    req.timeout = 5s;
    auto res = Do(req);
    ASSERT_FALSE(res.ok()) << tc.name;
    EXPECT_TRUE(Has(res.error().Text(), tc.fail ? "disk gone" : "ended after")) << res.error().Text();
  }
}

TEST_F(HttpTest, StreamedDownload) {
  size_t got = 0;
  int pieces = 0;
  Request req;
  req.url = base_ + "/big";
  req.onBody = [&](std::string_view p) {
    got += p.size();
    ++pieces;
    return true;
  };
  auto res = Do(req);
  ASSERT_TRUE(res.ok()) << res.error().Text();
  EXPECT_EQ(got, size_t{3} << 20);
  EXPECT_GT(pieces, 1);
  EXPECT_TRUE(res->body.empty());

  req.onBody = [](std::string_view) { return false; };
  EXPECT_FALSE(Do(req).ok());
}

TEST_F(HttpTest, TotalTimeout) {
  Request req;
  req.url = base_ + "/slow";
  req.timeout = 200ms;
  auto res = Do(req);
  ASSERT_FALSE(res.ok());
  EXPECT_TRUE(Has(res.error().Text(), "GET " + base_ + "/slow: ")) << res.error().Text();
  EXPECT_TRUE(Has(res.error().Text(), "timed out")) << res.error().Text();
}

// A peer that accepts the connection and then never answers.
TEST(HttpStall, SilentPeerIsAbortedByTheStallTimeout) {
  testing::SilentPeer peer;
  Request req;
  req.url = "http://127.0.0.1:" + peer.Port() + "/x";
  req.stallTimeout = 300ms;
  auto res = Do(req);
  ASSERT_FALSE(res.ok());
  EXPECT_TRUE(Has(res.error().Text(), "stalled")) << res.error().Text();
}

TEST(HttpTls, VerifiesAgainstTheTrust) {
  Certs certs;
  struct Case {
    const char* name;
    std::string serverCert;
    Trust trust;
    bool ok;
  } cases[] = {
      {"trusted", "ok", Trust{certs.Cert("ok"), ""}, true},
      {"system store only", "ok", Trust{}, false},
      {"trusted but wrong name", "wrongname", Trust{certs.Cert("wrongname"), ""}, false},
      {"missing bundle", "ok", Trust{certs.dir + "/none.pem", ""}, false},
  };
  for (const auto& tc : cases) {
    web::App app;
    app.Get("/x", [](web::Ctx& c) { return c.SendString("secure"); });
    auto port = app.Bind("127.0.0.1:0", certs.Files(tc.serverCert));
    ASSERT_TRUE(port.ok()) << port.error().Text();
    Request req;
    req.url = "https://127.0.0.1:" + std::to_string(*port) + "/x";
    req.trust = tc.trust;
    req.timeout = 5s;
    auto res = Do(req);
    EXPECT_EQ(res.ok(), tc.ok) << tc.name << ": " << res.error().Text();
    if (tc.ok && res.ok()) {
      EXPECT_EQ(res->body, "secure");
    }
    (void)app.Shutdown();
  }
}

TEST(HttpTrust, DefaultRequestTakesTheDeviceTrust) {
  SetDeviceTrust({"/etc/devices.pem", ""});
  EXPECT_EQ(Request{}.trust.caFile, "/etc/devices.pem");
  SetDeviceTrust({});
  EXPECT_EQ(Request{}.trust, Trust{});
}

}  // namespace
}  // namespace platform::http

namespace platform::http {
namespace {

// Answers every request on a connection with "ok" and counts the
// connections it accepted.
class CountingPeer {
 public:
  CountingPeer() {
    std::string port;
    fd_ = testing::ListenLoopback(port);
    url = "http://127.0.0.1:" + port + "/x";
    thread_ = std::thread([this] {
      for (;;) {
        const int c = ::accept(fd_, nullptr, nullptr);
        if (c < 0) return;
        ++accepted;
        conns_.emplace_back([c] { Serve(c); });
      }
    });
  }
  ~CountingPeer() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
    for (auto& t : conns_) t.join();
  }
  std::string url;
  std::atomic<int> accepted{0};

 private:
  static void Serve(int c) {
    std::string in;
    char buf[4096];
    for (;;) {
      const auto head = in.find("\r\n\r\n");
      if (head != std::string::npos) {
        size_t length = 0;
        if (auto at = in.find("Content-Length: "); at != std::string::npos && at < head) {
          length = std::strtoul(in.c_str() + at + 16, nullptr, 10);
        }
        if (in.size() >= head + 4 + length) {
          in.erase(0, head + 4 + length);
          const char answer[] = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
          (void)!::write(c, answer, sizeof answer - 1);
          continue;
        }
      }
      const ssize_t n = ::read(c, buf, sizeof buf);
      if (n <= 0) break;
      in.append(buf, static_cast<size_t>(n));
    }
    ::close(c);
  }
  int fd_ = -1;
  std::thread thread_;
  std::vector<std::thread> conns_;
};

TEST(HttpClient, KeepsItsConnectionAcrossRequestsOfAnyMethod) {
  CountingPeer peer;
  {
    Client client;
    for (const char* method : {"PUT", "GET", "PUT"}) {
      Request req;
      req.method = method;
      req.url = peer.url;
      if (std::string(method) == "PUT") req.body = R"({"percent":5})";
      req.timeout = 2s;
      auto res = client.Do(req);
      ASSERT_TRUE(res.ok()) << res.error().Text();
      EXPECT_EQ(res->status, 200);
      EXPECT_EQ(res->body, "ok");
    }
  }
  EXPECT_EQ(peer.accepted.load(), 1);
  // The free function opens one connection per request.
  for (int i = 0; i < 2; ++i) {
    Request req;
    req.url = peer.url;
    req.timeout = 2s;
    ASSERT_TRUE(Do(req).ok());
  }
  EXPECT_EQ(peer.accepted.load(), 3);
}

}  // namespace
}  // namespace platform::http

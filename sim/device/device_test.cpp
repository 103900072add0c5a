#include "sim/device/device.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "platform/http/http.h"
#include "platform/net/testing/netns.h"
#include "platform/ws/ws.h"
#include "corvane/common/protocol/uniform/frame.h"

namespace sim::device {
namespace {

using namespace std::chrono_literals;

// The 55-byte search frame as a console sends it.
std::string SearchFrame() {
  std::string tlv = std::string("\x01\x00\x01\x00", 4) + std::string("\x00\x00", 2) + std::string("\x0f\x00", 2) +
                    "{searchInfo:[]}";
  std::string body = std::string("\x01\x00\x00\x00\x01\x00\x00\x00\x00\x00", 10) + tlv;
  std::string head = "ZEPH" + std::string(18, '\0');
  head[16] = static_cast<char>(body.size());
  return head + body;
}

// Sends the search to 127.0.0.1:5600 and collects the answers for `wait`.
std::vector<std::pair<std::string, std::string>> Search(std::chrono::milliseconds wait) {
  int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(5600);
  inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
  std::string f = SearchFrame();
  ::sendto(fd, f.data(), f.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
  timeval tv{0, static_cast<suseconds_t>(wait.count() * 1000)};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  std::vector<std::pair<std::string, std::string>> out;
  char buf[2048];
  for (;;) {
    sockaddr_in from{};
    socklen_t len = sizeof from;
    ssize_t n = ::recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
    if (n <= 0) break;
    char ip[32];
    inet_ntop(AF_INET, &from.sin_addr, ip, sizeof ip);
    out.emplace_back(ip, std::string(buf, n));
  }
  ::close(fd);
  return out;
}

TEST(SimDevice, AnswersTheSearchFromItsOwnAddressAndMoves) {
  platform::net::testing::Netns ns;
  if (!ns.ok()) GTEST_SKIP() << ns.why();
  ns.Run([&] {
    auto dev = Device::Start({.ip = "127.0.0.9", .sn = "SN9", .modelId = 28944});
    ASSERT_TRUE(dev.ok()) << dev.error().Text();
    auto answers = Search(300ms);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].first, "127.0.0.9");
    const std::string& a = answers[0].second;
    ASSERT_GT(a.size(), 40u);
    EXPECT_EQ(a.substr(0, 4), "ZEPH");
    std::string json = a.substr(40);
    EXPECT_NE(json.find("\"SN\":\"SN9\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"linkType\":\"websocket\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"port\":" + std::to_string((*dev)->HttpPort())), std::string::npos) << json;

    ASSERT_FALSE((*dev)->MoveTo("127.0.0.12"));
    answers = Search(300ms);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].first, "127.0.0.12");

    (*dev)->SetAnswerSearch(false);
    EXPECT_TRUE(Search(200ms).empty());
    EXPECT_EQ((*dev)->SearchesAnswered(), 2);
  });
}

// The console's login request to the device at `base`.
platform::http::Request Login(const std::string& base) {
  platform::http::Request login;
  login.method = "POST";
  login.url = base + "/tessil/v1/system/auth/login";
  login.body = R"({"username":"admin","password":"x"})";
  return login;
}

TEST(SimDevice, LoginScriptedPathsAndLinks) {
  auto dev = Device::Start({.ip = "127.0.0.1", .sn = "SNL", .searchPort = 0, .token = "tok-1"});
  ASSERT_TRUE(dev.ok()) << dev.error().Text();
  std::string base = "http://127.0.0.1:" + std::to_string((*dev)->HttpPort());

  auto res = platform::http::Do(Login(base));
  ASSERT_TRUE(res.ok()) << res.error().Text();
  EXPECT_EQ(res->body, R"({"code":0,"message":"ok","data":{"token":"tok-1"}})");

  (*dev)->Script("/tessil/v1/x", {.status = 500, .body = "boom", .contentType = "text/plain"});
  platform::http::Request other;
  other.url = base + "/tessil/v1/x?q=1";
  res = platform::http::Do(other);
  ASSERT_TRUE(res.ok());
  EXPECT_EQ(res->status, 500);
  EXPECT_EQ(res->body, "boom");
  EXPECT_TRUE((*dev)->WaitFor([](const Request& r) { return r.path == "/tessil/v1/x" && r.query == "q=1"; }, 1s));

  // A link gets pings and the frames the device sends.
  std::atomic<int> pings{0}, frames{0};
  std::atomic<bool> closed{false};
  auto conn = platform::ws::Dial("ws://127.0.0.1:" + std::to_string((*dev)->HttpPort()) + "/tessil/v1/ws", {},
                                 {.onMessage = [&](platform::ws::Message m) {
                                    if (m.data.substr(0, 4) == "ZEPH") ++frames;
                                  },
                                  .onPing = [&](std::string_view) { ++pings; },
                                  .onClose = [&](const platform::ws::CloseInfo&) { closed = true; }});
  ASSERT_TRUE(conn.ok()) << conn.error().Text();
  ASSERT_TRUE((*dev)->WaitLinks(1, 2s));
  (*dev)->SendFrame(0xC0104, R"({"projectId":"p"})");
  for (int i = 0; i < 300 && (pings < 1 || frames < 1); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_GE(pings.load(), 1);
  EXPECT_EQ(frames.load(), 1);
  // Pinging stops on the open link and comes back.
  (*dev)->SetPinging(false);
  std::this_thread::sleep_for(1100ms);  // a ping already on its way
  const int before = pings.load();
  std::this_thread::sleep_for(2500ms);
  EXPECT_EQ(pings.load(), before);
  EXPECT_FALSE(closed.load());
  (*dev)->SetPinging(true);
  for (int i = 0; i < 300 && pings == before; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_GT(pings.load(), before);
  (*dev)->DropLinks();
  for (int i = 0; i < 300 && !closed; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(closed.load());
}

TEST(SimDevice, CountingServerAnswersAndKeepsOnlyTheHeadOfABody) {
  auto dev = Device::Start({.ip = "127.0.0.1", .sn = "SNC", .searchPort = 0, .token = "tok-c", .countUploads = true});
  ASSERT_TRUE(dev.ok()) << dev.error().Text();
  const std::string port = std::to_string((*dev)->CountingPort());
  EXPECT_NE((*dev)->Description().find("{\"port\":" + port + ",\"linkType\":\"http\""), std::string::npos);
  const std::string base = "http://127.0.0.1:" + port;

  auto res = platform::http::Do(Login(base));
  ASSERT_TRUE(res.ok()) << res.error().Text();
  EXPECT_EQ(res->body, R"({"code":0,"message":"ok","data":{"token":"tok-c"}})");

  platform::http::Request upload;
  upload.method = "POST";
  upload.url = base + "/tessil/v1/node/upgrade/upload?x=1";
  upload.body.resize(size_t{3} << 20);
  for (size_t i = 0; i < upload.body.size(); ++i) upload.body[i] = static_cast<char>(i * 13);
  res = platform::http::Do(upload);
  ASSERT_TRUE(res.ok()) << res.error().Text();
  EXPECT_EQ(res->status, 200);
  auto reqs = (*dev)->Requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].body, Login(base).body);
  EXPECT_EQ(reqs[1].path, "/tessil/v1/node/upgrade/upload");
  EXPECT_EQ(reqs[1].query, "x=1");
  EXPECT_EQ(reqs[1].bodyBytes, upload.body.size());
  EXPECT_EQ(reqs[1].headers["content-length"], std::to_string(upload.body.size()));
  EXPECT_EQ(reqs[1].body, upload.body.substr(0, kKeptBody));
}

TEST(SimDevice, FrameLayout) {
  std::string f = Device::Frame(0xC0104, "{}", "SN", 7);
  ASSERT_GE(f.size(), 32u + 8u);
  EXPECT_EQ(f.substr(0, 4), "ZEPH");
  EXPECT_EQ(static_cast<unsigned char>(f[16]) | (static_cast<unsigned char>(f[17]) << 8),
            static_cast<int>(f.size()) - 22);
  EXPECT_EQ(f.substr(f.size() - 2), "{}");
  auto in = corvane::protocol::uniform::Decode(
      corvane::protocol::uniform::ByteView(reinterpret_cast<const uint8_t*>(f.data()), f.size()));
  ASSERT_TRUE(in.ok()) << in.error().Text();
  EXPECT_EQ(in->Tag, 0xC0104);
  EXPECT_EQ(in->SN, "SN");
}

}  // namespace
}  // namespace sim::device

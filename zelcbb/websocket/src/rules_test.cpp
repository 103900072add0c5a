#include <gtest/gtest.h>

#include "zel/websocket_server.h"

namespace {

TEST(ClosedConnRule, ClassifiesErrorTexts) {
  struct Case {
    const char* text;
    bool closed;
  } cases[] = {
      {"websocket: close 1000 (normal)", true},
      {"websocket: close 1001 going away", true},
      {"websocket: close 1003 ", true},
      {"websocket: close 1004 ", false},
      {"websocket: close 1005 (no status)", true},
      {"websocket: close 1013 ", true},
      {"websocket: close 1014 ", false},
      {"websocket: close 1015 TLS handshake", true},
      {"websocket: close 4000 app", false},
      {"write tcp 127.0.0.1:1->127.0.0.1:2: write: broken pipe", true},
      {"websocket: Broken pipe", true},
      {"read: connection Reset By Peer", true},
      {"unexpected EOF", true},
      {"use of closed network connection", true},
      {"i/o timeout", true},
      {"websocket: End of file", true},
      {"websocket: stream truncated", true},
      {"websocket: Software caused connection abort", true},  // 10053
      {"websocket: Connection timed out", true},              // 10060
      {"websocket: No route to host", true},                  // 10065
      {"websocket: Network is unreachable", true},            // 10051
      {"websocket: connection closed: server stopped", true},
      {"websocket: invalid UTF-8 in text frame", false},
      {"json: cannot unmarshal", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(zel::IsClosedConnError(std::string_view(c.text)), c.closed) << c.text;
  }
  EXPECT_FALSE(zel::IsClosedConnError(zel::Error()));
  EXPECT_TRUE(zel::IsClosedConnError(zel::Error("i/o timeout")));
}

TEST(OriginRule, DefaultsToTheConsolesOwnNetwork) {
  const std::vector<std::string> none;
  struct Case {
    const char* origin;
    bool allowed;
  } cases[] = {
      {"", true},
      {"http://localhost:8080", true},
      {"http://127.0.0.1", true},
      {"https://10.1.2.3:19998", true},
      {"http://172.16.0.9", true},
      {"http://172.31.255.1", true},
      {"http://172.32.0.1", false},
      {"http://192.168.0.20", true},
      {"http://169.254.3.4", true},
      {"http://[::1]:9000", true},
      {"http://[fd00::5]", true},
      {"http://8.8.8.8", false},
      {"https://evil.example.com", false},
      {"http://192.168.0.20.evil.example.com", false},
      {"http://user@evil.example.com", false},
      {"null", false},
      {"garbage", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(zel::OriginAllowed(c.origin, none), c.allowed) << c.origin;
  }
}

TEST(OriginRule, ConfiguredOriginsAreAddedToTheDefault) {
  EXPECT_TRUE(zel::OriginAllowed("https://App.Example.com", {"https://app.example.com"}));
  EXPECT_FALSE(zel::OriginAllowed("https://app.example.com:444", {"https://app.example.com"}));
  EXPECT_TRUE(zel::OriginAllowed("http://192.168.1.1", {"https://app.example.com"}));
  EXPECT_TRUE(zel::OriginAllowed("https://anything.example.org", {"*"}));
}

TEST(LocalAddresses, LoopbackIsLocal) {
  EXPECT_TRUE(zel::IsLocalAddress("127.0.0.1"));
  EXPECT_TRUE(zel::IsLocalAddress("127.0.0.2"));
  EXPECT_TRUE(zel::IsLocalAddress("::1"));
  EXPECT_TRUE(zel::IsLocalAddress("::ffff:127.0.0.1"));
  EXPECT_FALSE(zel::IsLocalAddress("203.0.113.7"));
  EXPECT_FALSE(zel::IsLocalAddress(""));
  for (const auto& a : zel::LocalAddresses()) EXPECT_TRUE(zel::IsLocalAddress(a)) << a;
}

TEST(HostOfAddr, SplitsThePort) {
  EXPECT_EQ(zel::HostOfAddr("127.0.0.1:5000"), "127.0.0.1");
  EXPECT_EQ(zel::HostOfAddr("[::1]:5000"), "::1");
  EXPECT_EQ(zel::HostOfAddr("10.0.0.1"), "10.0.0.1");
  EXPECT_EQ(zel::HostOfAddr("::1"), "::1");
}

TEST(ParseWebSocketConfig, ReadsTheKeys) {
  auto c = zel::ParseWebSocketConfig(
      R"({"readdeadline":60,"writedeadline":10,"pingperiod":54,"readlimit":65557,)"
      R"("handshaketimeout":5,"alloworigins":["https://a"],"readbuffersize":1024,)"
      R"("writebuffersize":2048,"linkslimit":100,"pingtimeout":3,"messagetype":1,"other":true})");
  ASSERT_TRUE(c.ok()) << c.error().Text();
  EXPECT_EQ(c->ReadDeadline, 60);
  EXPECT_EQ(c->WriteDeadline, 10);
  EXPECT_EQ(c->PingPeriod, 54);
  EXPECT_EQ(c->ReadLimit, 65557);
  EXPECT_EQ(c->HandshakeTimeout, 5);
  EXPECT_EQ(c->AllowOrigins, std::vector<std::string>{"https://a"});
  EXPECT_EQ(c->ReadBufferSize, 1024);
  EXPECT_EQ(c->WriteBufferSize, 2048);
  EXPECT_EQ(c->LinksLimit, 100);
  EXPECT_EQ(c->PingTimeout, 3);
  EXPECT_EQ(c->MessageType, 1);

  auto empty = zel::ParseWebSocketConfig("{}");
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty->ReadDeadline, 0);
  EXPECT_TRUE(empty->AllowOrigins.empty());

  EXPECT_FALSE(zel::ParseWebSocketConfig("{").ok());
  EXPECT_FALSE(zel::ParseWebSocketConfig(R"({"readlimit":"big"})").ok());
}

}  // namespace

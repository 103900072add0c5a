#include "corvane/plugin/protocolhandler/http/proxy/http/internal/proxy.h"

#include <gtest/gtest.h>

namespace corvane::protocolhandler::http::proxy::http::internal {
namespace {

TEST(ProxyTarget, Checks) {
  struct Case {
    const char *protocol, *ip, *port;
    bool ok;
  } cases[] = {
      {"", "192.168.0.9", "80", true},      {"https", "dev-9.site.lan", "443", true},
      {"http", "127.0.0.9", "65535", true}, {"ftp", "192.168.0.9", "21", false},
      {"HTTP", "192.168.0.9", "80", false}, {"http", "192.168.0.9/x", "80", false},
      {"http", "a b", "80", false},         {"http", "user@host", "80", false},
      {"http", "host", "0", false},         {"http", "host", "65536", false},
      {"http", "host", "80x", false},       {"http", "host", "", false},
      {"http", "", "80", false},            {"http", "-host", "80", false},
      {"http", "::1", "80", false},
  };
  for (const auto& tc : cases) {
    auto t = CheckTarget(tc.protocol, tc.ip, tc.port);
    EXPECT_EQ(t.ok(), tc.ok) << tc.protocol << " " << tc.ip << " " << tc.port << ": " << t.error().Text();
    if (tc.ok && t.ok() && std::string(tc.protocol).empty()) {
      EXPECT_EQ(t->protocol, "http");
    }
  }
}

}  // namespace
}  // namespace corvane::protocolhandler::http::proxy::http::internal

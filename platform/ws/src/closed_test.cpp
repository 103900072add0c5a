#include "platform/ws/ws.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace platform::ws {
namespace {

TEST(LinkErrors, ClosedConnectionRule) {
  struct Case {
    CloseInfo error;
    bool closed;
    std::string logStart;
  } cases[] = {
      {{"websocket: close 1000 bye", 1000, 0}, true, ""},
      {{"websocket: close 1005", 1005, 0}, true, ""},
      {{"websocket: close 1015", 1015, 0}, true, ""},
      {{"websocket: close 1004", 1004, 0}, false, "unknown: "},
      {{"websocket: close 4000 app", 4000, 0}, false, "unknown: "},
      {{"unexpected EOF", 0, 0}, true, ""},
      {{"read: connection reset by peer", 0, ECONNRESET}, true, ""},
      {{"write: broken pipe", 0, EPIPE}, true, ""},
      {{"i/o timeout", 0, ETIMEDOUT}, true, ""},
      {{"use of closed network connection", 0, 0}, true, ""},
      {{"http: contain forbidden trailer", 0, 0}, true, ""},
      {{"read: network is unreachable", 0, ENETUNREACH}, true, "windows syscall error: "},
      {{"read: no buffer space", 0, ENOBUFS}, false, "windows syscall error: "},
      {{"read: something odd", 0, 0}, false, "unknown: read: something odd"},
  };
  for (const auto& tc : cases) {
    Verdict v = Judge(tc.error);
    EXPECT_EQ(v.closed, tc.closed) << tc.error.text;
    EXPECT_EQ(v.log.rfind(tc.logStart, 0), 0u) << tc.error.text << ": " << v.log;
    if (tc.logStart.empty()) {
      EXPECT_TRUE(v.log.empty()) << v.log;
    }
  }
  EXPECT_FALSE(Judge({}).closed);  // no error
}

}  // namespace
}  // namespace platform::ws

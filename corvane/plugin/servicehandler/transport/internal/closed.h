// Whether a read or write error of a device link means the connection is
// gone (the link then closes) or is some other error.
#pragma once

#include <string>

#include "platform/ws/ws.h"

namespace corvane::servicehandler::transport::internal {

// The verdict on one link error; `log` is the error-level line to write
// first, empty for none ("windows syscall error: ..." for a system error,
// "unknown: ..." for an error of no known kind).
struct Verdict {
  bool closed = false;
  std::string log;
};

// Closed: a close frame with 1000-1003, 1005-1013 or 1015; a text with
// "broken pipe", "reset by peer", "unexpected EOF", "use of closed network
// connection", "i/o timeout" or "contain forbidden trailer"; a system error
// whose number is one of the socket errors the link treats as a lost peer
// (the Linux numbers of the Windows socket errors 10013, 10035, 10039, 10040,
// 10050-10054, 10058, 10060, 10064, 10065, 10091 and 10101, where Linux has
// one).
Verdict Judge(const platform::ws::CloseInfo& error);

}  // namespace corvane::servicehandler::transport::internal

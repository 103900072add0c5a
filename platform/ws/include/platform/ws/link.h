// The client half of the agents' links: one WebSocket connection per
// address, dialled again while there is none, tested for the server's pings,
// written to with a deadline, and dropped by the closed-connection rule.
//
//   platform::ws::LinkConfig config;
//   config.dial.pinnedCertFile = "../corvane/config/common/server.crt";
//   platform::ws::Links links(config, logger, [](const std::string& addr, platform::ws::Message m) {
//     ...                               // one message at a time per connection, in order
//   });
//   exception->Start([&] { links.Reconnect("127.0.0.1:19998/tessil/v1/corvane/ws"); });
//   links.SendMessage("127.0.0.1:19998/tessil/v1/corvane/ws", frame, 2);
//
// Addresses are host, port and path without a scheme; the URL is "wss://"
// (or the configured scheme) and the address, with no headers or query.
// Each open connection reads ahead at most `dial.readAhead` messages of the
// handler. Log lines (logger given): "device link fail, addr: %v, error: %v"
// and "device link success, addr: %v" per dial, "device connect %s->%s" and
// "device disconnect %s->%s. err: %v" as a connection joins and leaves the
// list, "connect: %v, error: %v" for a failed test's dial, and the rule's
// "windows syscall error: ..." / "unknown: ..." lines.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "platform/ws/ws.h"
#include "zel/logger.h"
#include "zel/result.h"

namespace platform::ws {

struct LinkConfig {
  std::string scheme = "wss://";
  DialOptions dial;
  // Between two connection tests of an address (and before the first); also
  // how long a test waits for a ping of the server.
  std::chrono::milliseconds period{3000};
  // How long SendMessage waits for its write.
  std::chrono::milliseconds writeDeadline{10000};
};

class Links {
 public:
  using OnMessage = std::function<void(const std::string& addr, Message message)>;

  Links(LinkConfig config, zel::LoggerPtr logger, OnMessage onMessage);
  // Ends Reconnect loops and closes the connections; no handler runs after.
  ~Links();
  Links(const Links&) = delete;
  Links& operator=(const Links&) = delete;

  // Every period, the first one period from now, the connection test of
  // `addr`, which dials when there is no connection. A test that takes longer
  // delays the next one. Runs until Stop (or destruction): call it on a task.
  void Reconnect(const std::string& addr);
  // Ends the Reconnect loops at once, with a connection test under way
  // (which fails); later tests wait for no ping.
  void Stop();

  // The connection test: dials `addr` when no connection is open, then waits
  // up to a period for a ping of the server; the answer is whether one came.
  // A failed test changes nothing.
  bool Ping(const std::string& addr);
  // Dials `addr` and lists the connection under it.
  zel::Result<std::shared_ptr<Conn>> Connect(const std::string& addr);
  // Writes one message (type 2 binary, 1 text) on the connection of `addr`
  // and waits for the write; "find conn by addr not found , addr is <addr>"
  // when there is none.
  zel::Error SendMessage(const std::string& addr, std::string data, int messageType = 2);
  // Closes the connection of `addr`, if any.
  zel::Error Disconnect(const std::string& addr);
  // The open connection of `addr`, or null.
  std::shared_ptr<Conn> Find(const std::string& addr) const;

 private:
  struct State;
  std::shared_ptr<State> st_;
};

}  // namespace platform::ws

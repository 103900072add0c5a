// What the dial (dial.cpp) and the connection (conn.cpp) share: the network
// threads, the texts of errors, and the step from a connected byte stream to
// an open WebSocket connection.
#pragma once

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/system/error_code.hpp>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "any_stream.h"
#include "platform/ws/ws.h"

namespace platform::ws::detail {

namespace net = boost::asio;
using Strand = net::strand<net::io_context::executor_type>;

// The network threads and the callback pool, made at first use and kept for
// the life of the process.
struct Engine {
  net::io_context ioc;
  net::executor_work_guard<net::io_context::executor_type> work{ioc.get_executor()};
  net::thread_pool callbacks{4};
  std::vector<std::thread> threads;
  Engine();
};
Engine& TheEngine();

// The texts of the usual causes, so that callers can tell a closed connection.
CloseInfo Describe(const boost::system::error_code& ec, const char* op, int closeCode, const std::string& reason);
// "<what>: <cause>", the cause's text once.
zel::Error Fail(const char* what, const boost::system::error_code& ec);

// The opening handshakes of a connected stream.
struct Opening {
  bool tls = false;    // a TLS handshake first
  std::string host;    // the Host header: "host:port"
  std::string target;  // "/path?query"
  std::chrono::steady_clock::time_point deadline;  // of the handshakes together
  std::string local, remote;                       // "ip:port"
  size_t readAhead = 64;
};

// Runs the handshakes on `stream` (connected; its executor is `strand`) and
// waits for them: the open connection, or "tls: ..." / "websocket:
// handshake: ...". `keep` lives as long as the connection (the TLS context).
zel::Result<std::shared_ptr<Conn>> Open(web::detail::AnyStream&& stream, Strand strand, Opening opening,
                                        Handlers handlers, std::shared_ptr<void> keep);

}  // namespace platform::ws::detail

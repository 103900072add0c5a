// Network side of the application: the I/O threads and their contexts,
// listeners, the registry of live connections and the connection rules (head
// and idle time-outs, the cap on open HTTP connections). Private; pulls in Asio.
#pragma once

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "internal.h"
#include "runners.h"

namespace platform::web::detail {

namespace net = boost::asio;
using tcp = net::ip::tcp;

// A live connection as the registry sees it.
class Session {
 public:
  virtual ~Session() = default;
  // Closes the connection if it waits for a new request (WebSockets: close
  // with "going away"); thread-safe.
  virtual void StopIfIdle() = 0;
  // Closes the connection now; thread-safe.
  virtual void ForceClose() = 0;
  // Closes the connection when a time limit of its own has passed; called
  // now and then by the server's sweep (on no particular thread).
  virtual void Sweep(int64_t /*nowNs*/) {}
};

// Steady-clock time in ns, the unit of connection deadlines.
int64_t SteadyNowNs();

class Server {
 public:
  explicit Server(App::Core& core);
  ~Server();

  zel::Result<uint16_t> Bind(std::string_view address, const std::optional<TlsFiles>& tls);
  // Blocks until Shutdown has finished.
  void Wait();
  zel::Error Shutdown(std::optional<std::chrono::milliseconds> deadline);

  bool Stopping() const { return stopping_.load(); }
  bool IoStopped() const { return ioStopped_.load(); }
  void Add(const std::shared_ptr<Session>& s);
  void Remove(Session* s);

  // Open HTTP connections (not those upgraded to WebSocket), for the cap and
  // the sweep: an HTTP session counts itself from its start to its end.
  void HttpOpened();
  void HttpClosed() { httpConns_.fetch_sub(1); }

  App::Core& core;

 private:
  struct Listener {
    explicit Listener(net::io_context& ioc) : acceptor(net::make_strand(ioc)) {}
    tcp::acceptor acceptor;
    std::shared_ptr<net::ssl::context> tls;
  };
  void Accept(std::shared_ptr<Listener> l);
  void ArmSweep();
  void SweepNow();

  std::mutex regMu_;
  std::condition_variable regCv_;
  std::unordered_map<Session*, std::weak_ptr<Session>> sessions_;

  std::atomic<int64_t> httpConns_{0};
  std::atomic<bool> sweepArmed_{false};
  std::unique_ptr<net::steady_timer> sweepTimer_;
  std::chrono::milliseconds sweepEvery_;

  std::vector<std::shared_ptr<Listener>> listeners_;
  std::mutex stateMu_;
  std::condition_variable stateCv_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> ioStopped_{false};
  bool done_ = false;

 public:
  // Last: the contexts go first, and with them the connections they hold,
  // which then still find the registry.
  Runners runners;
};

void StartPlainSession(Server& server, tcp::socket socket);
void StartTlsSession(Server& server, tcp::socket socket, std::shared_ptr<net::ssl::context> tls);

}  // namespace platform::web::detail

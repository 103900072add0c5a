// Network side of the application: io_context, listeners, worker pool and the
// registry of live connections. Private; pulls in Asio.
#pragma once

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/strand.hpp>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "internal.h"
#include "worker_pool.h"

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
};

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

  App::Core& core;

 private:
  struct Listener {
    explicit Listener(net::io_context& ioc) : acceptor(net::make_strand(ioc)) {}
    tcp::acceptor acceptor;
    std::shared_ptr<net::ssl::context> tls;
  };
  void Accept(std::shared_ptr<Listener> l);

  std::mutex regMu_;
  std::condition_variable regCv_;
  std::unordered_map<Session*, std::weak_ptr<Session>> sessions_;

 public:
  net::io_context ioc;

 private:
  net::executor_work_guard<net::io_context::executor_type> guard_;
  std::vector<std::thread> ioThreads_;
  std::vector<std::shared_ptr<Listener>> listeners_;
  std::mutex stateMu_;
  std::condition_variable stateCv_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> ioStopped_{false};
  bool done_ = false;

 public:
  WorkerPool workers;
};

void StartPlainSession(Server& server, tcp::socket socket);
void StartTlsSession(Server& server, tcp::socket socket, std::shared_ptr<net::ssl::context> tls);

}  // namespace platform::web::detail

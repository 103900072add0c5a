// One HTTP connection, on a plain or a TLS stream alike (AnyStream).
//
// The connection is a chain of asynchronous steps: read bytes, parse them
// with Beast's parser, run the handler chain in place (on a fiber, task.h),
// write the answer as raw bytes (head text from ResponseHead, then the body),
// read the next request. The stream sees one read and one write operation
// type in all. The chain has one operation in flight at a time, so it keeps
// its own order: reads and writes complete on the I/O context directly, not
// through the stream's strand; the strand serves the handler's runs and
// resumptions, and the WebSocket connection a request may become.
// Deadlines (request head, keep-alive idle) are kept by the server's sweep,
// and shutdown's end of idle connections, from other threads: they shut the
// socket's reading side (the read in flight, or the next one, then ends),
// under the lock that keeps the socket from being closed meanwhile.

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <sys/socket.h>

#include <array>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>

#include "any_stream.h"
#include "server.h"
#include "task.h"
#include "ws.h"

namespace platform::web::detail {

namespace beast = boost::beast;
namespace http = beast::http;

// The one completion handler type of a session: every asynchronous operation
// on the stream completes through it, so each Beast/Asio operation is
// instantiated once per stream type (this keeps the TLS unit's build small).
template <class Self>
struct Done {
  std::shared_ptr<Self> self;
  void (Self::*fn)(beast::error_code, size_t);
  void operator()(beast::error_code ec, size_t n = 0) { ((*self).*fn)(ec, n); }
};

namespace {

// Bodies up to this size are sent in the same write as the response head.
constexpr size_t kJoinedBodyLimit = 64 * 1024;
// A streamed answer's pieces are kept up to this size, to go out together.
constexpr size_t kStreamKeep = 256 * 1024;

class HttpSession : public Session, public ConnHooks, public std::enable_shared_from_this<HttpSession> {
  using Self = HttpSession;
  using Step = void (Self::*)(beast::error_code, size_t);

 public:
  HttpSession(Server& server, AnyStream stream, bool secure)
      : server_(server), stream_(std::move(stream)), secure_(secure) {
    boost::system::error_code ec;
    auto& sock = stream_.ops().Socket();
    auto remote = sock.remote_endpoint(ec);
    if (!ec) {
      remoteIp_ = remote.address().to_string();
      remotePort_ = remote.port();
    }
    auto local = sock.local_endpoint(ec);
    if (!ec) localAddr_ = local.address().to_string() + ":" + std::to_string(local.port());
    headNs_ = std::chrono::nanoseconds(server_.core.config.headTimeout).count();
    idleNs_ = std::chrono::nanoseconds(server_.core.config.idleTimeout).count();
    stream_.ops().CompleteOnContext(true);
    server_.HttpOpened();
    // The head of the first request is due from the start (TLS handshake included).
    SetDeadline(headNs_);
  }

  ~HttpSession() override {
    if (file_) std::fclose(file_);
    server_.HttpClosed();
    server_.Remove(this);
  }

  AnyStream& stream() { return stream_; }

  // Ends a connection whose TLS handshake failed.
  void Abandon() {
    MarkClosed();
    deadline_ = 0;
    stream_.close();
    server_.Remove(this);
  }

  void DoRead() {
    if (server_.Stopping() && buffer_.size() == 0) return Close();
    parser_.emplace();
    parser_->eager(true);
    parser_->body_limit(server_.core.config.bodyLimit);
    parser_->header_limit(static_cast<uint32_t>(server_.core.config.headerLimit));
    headerDone_ = false;
    if (buffer_.size() > 0) {
      // A pipelined request is already here.
      SetDeadline(headNs_);
      return Parse();
    }
    idle_ = true;
    // A shutdown that began before idle_ was seen ends the connection here;
    // one that sees it ends the read (StopIfIdle).
    if (server_.Stopping()) {
      idle_ = false;
      return Close();
    }
    if (served_) SetDeadline(idleNs_);
    ReadMore();
  }

  void StopIfIdle() override {
    std::lock_guard lock(closeMu_);
    if (closed_) return;  // the stream may have moved on (WebSocket)
    // Bytes that came meanwhile are still read and answered; then the read
    // ends and the connection closes.
    if (idle_) ::shutdown(stream_.ops().Socket().native_handle(), SHUT_RD);
  }

  void ForceClose() override {
    // A handler of this connection may run for long: the descriptor is shut
    // down at once (the chain then ends), under the lock that keeps it from
    // being closed and reused meanwhile.
    forced_ = true;
    std::lock_guard lock(closeMu_);
    if (!closed_) ::shutdown(stream_.ops().Socket().native_handle(), SHUT_RDWR);
  }

  void Sweep(int64_t now) override {
    int64_t due = deadline_.load(std::memory_order_relaxed);
    if (due == 0 || now < due) return;
    std::lock_guard lock(closeMu_);
    if (closed_) return;
    // The read in progress ends and the chain closes.
    ::shutdown(stream_.ops().Socket().native_handle(), SHUT_RD);
  }

  // Called by the handler chain, the connection's one step running. Small
  // pieces are kept (up to kStreamKeep) and go out with the rest of the
  // answer once the handler has returned, on this thread and without waiting:
  // a forwarded answer that came back at once costs no thread change. A piece
  // that does not fit, and FlushRaw (the handler is about to wait), send what
  // is kept now and wait for it.
  zel::Error WriteRaw(std::string_view bytes, std::chrono::milliseconds timeout) override {
    if (raw_.size() + bytes.size() <= kStreamKeep) {
      raw_.append(bytes);
      return {};
    }
    raw_.append(bytes);
    return SendRaw(timeout);
  }

  zel::Error FlushRaw(std::chrono::milliseconds timeout) override {
    if (raw_.empty()) return {};
    return SendRaw(timeout);
  }

  // Writes raw_ and waits: a handler on a fiber pauses until the write is
  // done. Elsewhere the write's completion runs on the plain context (another
  // thread of it), and the context is handed over first, since this thread
  // waits.
  zel::Error SendRaw(std::chrono::milliseconds timeout) {
    if (timeout.count() <= 0) timeout = std::chrono::seconds(60);
    if (Task* task = Task::Current()) return SendRawPaused(*task, timeout);
    zel::MayBlock();
    auto deadline = std::chrono::steady_clock::now() + timeout;
    stream_.ops().ExpiresAfter({});
    size_t done = 0;
    bool cut = false;
    while (done < raw_.size()) {
      auto wait = std::make_shared<RawWait>();
      stream_.ops().WriteSomeOffStrand(
          net::buffer(raw_.data() + done, raw_.size() - done),
          ErasedHandler([self = this->shared_from_this(), wait](beast::error_code ec, size_t n) {
            std::lock_guard lock(wait->mu);
            wait->ec = ec;
            wait->n = n;
            wait->done = true;
            wait->cv.notify_all();
          }));
      std::unique_lock lock(wait->mu);
      while (!wait->cv.wait_for(lock, std::chrono::milliseconds(200), [&] { return wait->done; })) {
        // The buffer stays with the session and the operation holds the
        // session, so giving up here is safe.
        if (server_.IoStopped()) {
          streamBroken_ = true;
          return zel::Error("connection closed: server stopped");
        }
        auto now = std::chrono::steady_clock::now();
        if (!cut && (forced_ || now >= deadline)) {
          // Ends the write in progress; nothing else uses the socket now.
          cut = true;
          deadline = now + std::chrono::seconds(1);
          ::shutdown(stream_.ops().Socket().native_handle(), SHUT_RDWR);
        } else if (cut && now >= deadline) {
          break;  // no thread has run the completion yet
        }
      }
      if (cut) {
        streamBroken_ = true;
        return zel::Error(forced_ ? "write to client: connection closed" : "write to client: i/o timeout");
      }
      if (wait->ec) {
        streamBroken_ = true;
        return zel::Error("write to client: " + wait->ec.message());
      }
      done += wait->n;
    }
    ClearRaw();
    return {};
  }

  void ClearRaw() {
    raw_.clear();
    if (raw_.capacity() > 2 * kStreamKeep) std::string().swap(raw_);
  }

  // SendRaw for a handler on a fiber: each write's completion (on the strand)
  // resumes it. At the time-out the connection is shut down, which ends the
  // write in progress.
  zel::Error SendRawPaused(Task& task, std::chrono::milliseconds timeout) {
    stream_.ops().ExpiresAfter({});
    struct Wait {
      HttpSession* self = nullptr;
      Task* task = nullptr;
      bool cut = false;
      beast::error_code ec;
      size_t n = 0;
    } wait;
    wait.self = this;
    wait.task = &task;
    TaskTimer limit(task, std::chrono::steady_clock::now() + timeout, [](void* arg) {
      auto* w = static_cast<Wait*>(arg);
      if (w->cut) return;
      w->cut = true;
      ::shutdown(w->self->stream_.ops().Socket().native_handle(), SHUT_RDWR);
    }, &wait);
    size_t sent = 0;
    while (sent < raw_.size()) {
      // Its completion resumes the handler on the strand, where the handler
      // runs, so only once it has paused.
      stream_.ops().WriteSome(net::buffer(raw_.data() + sent, raw_.size() - sent),
                              ErasedHandler([w = &wait](beast::error_code ec, size_t n) {
                                w->ec = ec;
                                w->n = n;
                                w->task->Wake();
                              }));
      task.Pause();
      if (wait.cut || forced_) {
        streamBroken_ = true;
        return zel::Error(forced_ ? "write to client: connection closed" : "write to client: i/o timeout");
      }
      if (wait.ec) {
        streamBroken_ = true;
        return zel::Error("write to client: " + wait.ec.message());
      }
      sent += wait.n;
    }
    ClearRaw();
    return {};
  }

 protected:
  void Close() {
    idle_ = false;
    deadline_ = 0;
    if (!MarkClosed()) return;
    CloseStream();
    server_.Remove(this);
  }

  void CloseStream() {
    // The session stays alive until the goodbye (TLS close notify) is done.
    stream_.ops().Teardown(ErasedHandler([self = shared_from_this()](beast::error_code, size_t) {}));
  }

  Done<Self> Then(Step fn) { return Done<Self>{this->shared_from_this(), fn}; }

  Server& server_;
  AnyStream stream_;
  bool secure_;

 private:
  struct RawWait {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    beast::error_code ec;
    size_t n = 0;
  };

  // True for the first caller: from then on the stream is this thread's to
  // close or hand on.
  bool MarkClosed() {
    std::lock_guard lock(closeMu_);
    if (closed_) return false;
    closed_ = true;
    return true;
  }

  void SetDeadline(int64_t limitNs) {
    deadline_.store(limitNs > 0 ? SteadyNowNs() + limitNs : 0, std::memory_order_relaxed);
  }

  void ReadMore() {
    size_t want = headerDone_ ? 64 * 1024 : 16 * 1024;
    auto room = buffer_.prepare(want);
    stream_.ops().ReadSome(room, ErasedHandler(Then(&Self::OnRead)));
  }

  void OnRead(beast::error_code ec, size_t n) {
    if (ec) return Close();
    buffer_.commit(n);
    Parse();
  }

  // Feeds the buffered bytes to the parser until the request is complete or
  // more bytes are needed.
  void Parse() {
    for (;;) {
      beast::error_code ec;
      if (buffer_.size() > 0) {
        size_t used = parser_->put(buffer_.data(), ec);
        buffer_.consume(used);
      } else {
        ec = http::error::need_more;
      }
      if (ec && ec != http::error::need_more) return OnReadError(ec);
      if (parser_->is_header_done() && !headerDone_) {
        headerDone_ = true;
        idle_ = false;
        deadline_.store(0, std::memory_order_relaxed);  // the body may take its time
        if (IEquals(parser_->get()[http::field::expect], "100-continue")) {
          static const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
          return Write(kContinue, {}, &Self::OnContinueSent);
        }
      }
      if (parser_->is_done()) return OnRequest();
      if (ec == http::error::need_more) {
        if (idle_) {
          // The first bytes of a request: its head is due from now.
          idle_ = false;
          SetDeadline(headNs_);
        }
        return ReadMore();
      }
    }
  }

  // Writes `a`, then `b`, whole (the bytes stay where they are until then),
  // then runs `next`. The write goes out piece by piece on the stream's own
  // completion handler (no composed operation to allocate per answer).
  void Write(std::string_view a, std::string_view b, Step next) {
    pending_[0] = net::buffer(a.data(), a.size());
    pending_[1] = net::buffer(b.data(), b.size());
    written_ = 0;
    afterWrite_ = next;
    WriteMore();
  }

  void WriteMore() {
    for (net::const_buffer& part : pending_) {
      if (part.size() == 0) continue;
      return stream_.ops().WriteSome(part, ErasedHandler(Then(&Self::OnSomeWritten)));
    }
    // Nothing (left) to write: the step follows as a completion would.
    net::post(stream_.get_executor(), [self = shared_from_this()] {
      ((*self).*(self->afterWrite_))({}, self->written_);
    });
  }

  void OnSomeWritten(beast::error_code ec, size_t n) {
    written_ += n;
    for (net::const_buffer& part : pending_) {
      const size_t used = std::min(n, part.size());
      part += used;
      n -= used;
    }
    if (!ec && (pending_[0].size() > 0 || pending_[1].size() > 0)) return WriteMore();
    pending_ = {};
    ((*this).*afterWrite_)(ec, written_);
  }

  void OnContinueSent(beast::error_code ec, size_t) {
    if (ec) return Close();
    Parse();
  }

  void OnRequest() {
    auto& ex = NewExchange();
    auto& req = parser_->get();
    FillRequest(ex, req);
    ex.req.body = std::move(req.body());
    // The handler chain runs on a fiber, so that a handler can pause (task.h);
    // OnHandled follows once it has returned. It starts on the connection's
    // strand, where the fiber's resumptions and deadlines run too: the reads
    // and writes complete on the plain context, but a run of the handler
    // never overlaps a completion's resumption of it.
    net::dispatch(stream_.get_executor(), [self = shared_from_this()] {
      self->task_.Start(&Self::RunHandler, &Self::AfterHandler, &Self::Hold, self.get());
    });
  }

  static void RunHandler(void* self) {
    auto* s = static_cast<Self*>(self);
    s->server_.core.Handle(*s->ex_, s);
  }
  static void AfterHandler(void* self) { static_cast<Self*>(self)->OnHandled(); }
  static std::shared_ptr<void> Hold(void* self) { return static_cast<Self*>(self)->shared_from_this(); }

  void OnReadError(beast::error_code ec) {
    int status = 0;
    if (ec == http::error::body_limit) {
      status = 413;
    } else if (ec == http::error::header_limit) {
      status = 431;
    } else if (ec.category() == http::make_error_code(http::error::bad_target).category() &&
               ec != http::error::end_of_stream && ec != http::error::partial_message) {
      status = 400;
    }
    if (!status) return Close();
    auto& ex = NewExchange();
    FillRequest(ex, parser_->get());
    ex.req.keepAlive = false;
    {
      Runners::Busy busy;
      server_.core.HandleFrameworkError(ex, NewStatusError(status));
    }
    OnHandled();
  }

  Exchange& NewExchange() {
    // After an answer the exchange was made fresh (OnWritten), keeping its buffers.
    if (!ex_) ex_.emplace();
    ex_->req.secure = secure_;
    ex_->req.remoteIp = remoteIp_;
    ex_->req.remotePort = remotePort_;
    ex_->req.localAddr = localAddr_;
    return *ex_;
  }

  static void FillRequest(Exchange& ex, http::request<http::string_body>& req) {
    ex.req.method.assign(req.method_string());
    std::string_view target = req.target();
    ex.req.target.assign(target);
    size_t q = target.find('?');
    ex.req.path.assign(target.substr(0, q));
    if (q != std::string::npos) ex.req.query.assign(target.substr(q + 1));
    if (ex.req.path.empty()) ex.req.path = "/";
    ex.req.version = req.version() == 10 ? 10 : 11;
    for (const auto& f : req) {
      ex.req.headers.emplace_back(std::piecewise_construct, std::forward_as_tuple(f.name_string()),
                                  std::forward_as_tuple(f.value()));
    }
    ex.req.keepAlive = req.keep_alive();
  }

  void OnHandled() {
    served_ = true;
    Exchange& ex = *ex_;
    if (ex.upgrade) {
      WsStart start;
      start.onOpen = std::move(ex.wsOpen);
      start.options = ex.wsOptions.value_or(WsOptions{});
      start.target = ex.req.target;
      start.headers = std::move(ex.req.headers);
      start.remoteAddr = remoteIp_ + ":" + std::to_string(remotePort_);
      start.localAddr = localAddr_;
      // The connection leaves the HTTP rules (deadlines, the cap), and its
      // operations complete on its strand again.
      MarkClosed();
      deadline_ = 0;
      stream_.ops().CompleteOnContext(false);
      start.secure = secure_;
      server_.Remove(this);
      StartWebSocket(server_, std::move(stream_), parser_->release(), std::move(start));
      return;
    }
    if (ex.streamed) {
      keepAlive_ = !(ex.streamFailed || streamBroken_ || ex.closeAfter || !ex.req.keepAlive);
      ex_.reset();
      // What the stream calls kept goes out now (also before the close of
      // a failed stream, as it would have without keeping it).
      if (!raw_.empty() && !streamBroken_) return Write(raw_, {}, &Self::OnStreamWritten);
      raw_.clear();
      if (!keepAlive_) return Close();
      return DoRead();
    }
    WriteResponse();
  }

  void OnStreamWritten(beast::error_code ec, size_t) {
    raw_.clear();
    if (raw_.capacity() > 2 * kStreamKeep) std::string().swap(raw_);
    if (ec || !keepAlive_) return Close();
    DoRead();
  }

  void WriteResponse() {
    Exchange& ex = *ex_;
    keepAlive_ = ex.req.keepAlive && !ex.closeAfter && !server_.Stopping();
    bool head = ex.req.method == "HEAD";
    bool withBody = BodyAllowed(ex.resp.status);
    int64_t length = 0;
    if (!ex.resp.filePath.empty() && withBody) {
      file_ = std::fopen(ex.resp.filePath.c_str(), "rb");
      if (file_ && std::fseek(file_, 0, SEEK_END) == 0) {
        length = std::ftell(file_);
        std::fseek(file_, 0, SEEK_SET);
      } else {
        if (file_) std::fclose(file_);
        file_ = nullptr;
        ex.resp.status = 404;
        ex.resp.body = "Not Found";
      }
    }
    if (!file_) {
      if (!withBody) ex.resp.body.clear();
      length = static_cast<int64_t>(ex.resp.body.size());
      if (length > 0 && !FindHeader(ex.resp.headers, "Content-Type")) {
        ex.resp.AddHeader("Content-Type", "text/plain; charset=utf-8");
      }
    }
    head_.clear();
    if (!file_ && withBody && ex.resp.body.size() <= kJoinedBodyLimit) head_.reserve(256 + ex.resp.body.size());
    AppendResponseHead(head_, ex, withBody ? length : -1, false, keepAlive_);
    if (head || !withBody) {
      if (file_) std::fclose(file_);
      file_ = nullptr;
      return Write(head_, {}, &Self::OnWritten);
    }
    remaining_ = length;
    if (file_) return Write(head_, {}, &Self::OnFilePart);
    // The transport writes one buffer at a time, so a small body joins the head:
    // one write and one segment for the client instead of two.
    if (ex.resp.body.size() <= kJoinedBodyLimit) {
      head_ += ex.resp.body;
      return Write(head_, {}, &Self::OnWritten);
    }
    Write(head_, ex.resp.body, &Self::OnWritten);
  }

  // Sends the open file piece by piece.
  void OnFilePart(beast::error_code ec, size_t) {
    if (ec) return OnWritten(ec, 0);
    if (remaining_ <= 0) return OnWritten(ec, 0);
    chunk_.resize(static_cast<size_t>(std::min<int64_t>(64 * 1024, remaining_)));
    size_t n;
    {
      // A slow disk holds only this connection.
      Runners::Busy busy;
      n = std::fread(chunk_.data(), 1, chunk_.size(), file_);
    }
    if (n == 0) {
      // The file shrank while being sent: the answer stays short, so close.
      return OnWritten(net::error::broken_pipe, 0);
    }
    remaining_ -= static_cast<int64_t>(n);
    Write(std::string_view(chunk_.data(), n), {}, &Self::OnFilePart);
  }

  void OnWritten(beast::error_code ec, size_t) {
    // The buffers stay for the next answer unless a large body grew them.
    if (head_.capacity() > 16 * 1024) {
      std::string().swap(head_);
    } else {
      head_.clear();
    }
    chunk_.clear();
    ex_->Reset();
    if (file_) {
      std::fclose(file_);
      file_ = nullptr;
    }
    if (ec || !keepAlive_) return Close();
    DoRead();
  }

  beast::flat_buffer buffer_;
  // The write in progress (Write): what is left of its two parts, the bytes
  // written so far and the step that follows.
  std::array<net::const_buffer, 2> pending_{};
  size_t written_ = 0;
  Step afterWrite_ = nullptr;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::optional<Exchange> ex_;
  std::string head_;
  std::string chunk_;
  std::FILE* file_ = nullptr;
  int64_t remaining_ = 0;
  bool keepAlive_ = false;
  std::string raw_;
  bool streamBroken_ = false;
  std::atomic<bool> forced_{false};
  std::atomic<bool> idle_{false};  // waiting for the first byte of a request
  bool served_ = false;    // a request has been answered
  bool headerDone_ = false;
  std::mutex closeMu_;
  bool closed_ = false;  // under closeMu_ where another thread reads it
  Task task_{stream_.get_executor()};
  // When the connection is closed unless it moves on (steady ns; 0: none).
  std::atomic<int64_t> deadline_{0};
  int64_t headNs_ = 0;
  int64_t idleNs_ = 0;
  std::string remoteIp_;
  uint16_t remotePort_ = 0;
  std::string localAddr_;
};

}  // namespace

void StartPlainSession(Server& server, tcp::socket socket) {
  auto s = std::make_shared<HttpSession>(server, PlainStream(std::move(socket)), false);
  server.Add(s);
  net::post(s->stream().get_executor(), [s] { s->DoRead(); });
}

void StartTlsSession(Server& server, tcp::socket socket, std::shared_ptr<net::ssl::context> tls) {
  auto s = std::make_shared<HttpSession>(server, TlsStream(std::move(socket), *tls, true), true);
  server.Add(s);
  net::post(s->stream().get_executor(), [s, tls] {
    s->stream().ops().ExpiresAfter(std::chrono::seconds(10));
    s->stream().ops().Handshake(true, ErasedHandler([s, tls](beast::error_code ec, size_t) {
      s->stream().ops().ExpiresAfter({});
      if (ec) return s->Abandon();
      s->DoRead();
    }));
  });
}

}  // namespace platform::web::detail

// One HTTP connection, on a plain or a TLS stream alike (AnyStream).
//
// Requests are parsed by Beast; answers are written as raw bytes (head text
// from ResponseHead, then the body), so the stream sees one read-header, one
// read and one write operation type in all.

#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <array>
#include <cstdio>
#include <future>
#include <optional>

#include "any_stream.h"
#include "server.h"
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
  void (Self::*fn)(beast::error_code);
  void operator()(beast::error_code ec, size_t = 0) { ((*self).*fn)(ec); }
};

namespace {

// Bodies up to this size are sent in the same write as the response head.
constexpr size_t kJoinedBodyLimit = 64 * 1024;

class HttpSession : public Session, public ConnHooks, public std::enable_shared_from_this<HttpSession> {
  using Self = HttpSession;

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
  }

  ~HttpSession() override {
    if (file_) std::fclose(file_);
    server_.Remove(this);
  }

  AnyStream& stream() { return stream_; }

  void DoRead() {
    idle_ = true;
    if (server_.Stopping() && buffer_.size() == 0) return Close();
    parser_.emplace();
    parser_->body_limit(server_.core.config.bodyLimit);
    parser_->header_limit(static_cast<uint32_t>(server_.core.config.headerLimit));
    stream_.ops().ExpiresAfter(server_.core.config.idleTimeout);
    http::async_read_header(stream_, buffer_, *parser_, Then(&Self::OnHeader));
  }

  void StopIfIdle() override {
    net::post(stream_.get_executor(), [self = this->shared_from_this()] {
      if (self->idle_ && self->buffer_.size() == 0) {
        beast::error_code ec;
        self->stream_.ops().Socket().cancel(ec);
      }
    });
  }

  void ForceClose() override {
    net::post(stream_.get_executor(), [self = this->shared_from_this()] {
      self->stream_.close();
    });
  }

  zel::Error WriteRaw(std::string_view bytes, std::chrono::milliseconds timeout) override {
    auto done = std::make_shared<std::promise<beast::error_code>>();
    auto fut = done->get_future();
    net::post(stream_.get_executor(), [self = this->shared_from_this(), data = std::string(bytes), done] {
      self->raw_ = std::move(data);
      self->rawDone_ = done;
      self->stream_.ops().ExpiresAfter({});
      self->Write(self->raw_, {}, &Self::OnRawWritten);
    });
    if (timeout.count() <= 0) timeout = std::chrono::seconds(60);
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (fut.wait_for(std::chrono::milliseconds(200)) != std::future_status::ready) {
      if (server_.IoStopped()) return zel::Error("connection closed: server stopped");
      if (std::chrono::steady_clock::now() >= deadline) {
        ForceClose();
        return zel::Error("write to client: i/o timeout");
      }
    }
    beast::error_code ec = fut.get();
    if (ec) return zel::Error("write to client: " + ec.message());
    return {};
  }

 protected:
  void Close() {
    idle_ = false;
    CloseStream();
    server_.Remove(this);
  }

  void CloseStream() {
    // The session stays alive until the goodbye (TLS close notify) is done.
    stream_.ops().Teardown(ErasedHandler([self = shared_from_this()](beast::error_code, size_t) {}));
  }

  Done<Self> Then(void (Self::*fn)(beast::error_code)) { return Done<Self>{this->shared_from_this(), fn}; }

  Server& server_;
  AnyStream stream_;
  bool secure_;

 private:
  void Write(std::string_view a, std::string_view b, void (Self::*next)(beast::error_code)) {
    std::array<net::const_buffer, 2> buffers{net::buffer(a.data(), a.size()), net::buffer(b.data(), b.size())};
    net::async_write(stream_, buffers, Then(next));
  }

  void OnRawWritten(beast::error_code ec) {
    raw_.clear();
    if (auto done = std::move(rawDone_)) done->set_value(ec);
  }

  void OnHeader(beast::error_code ec) {
    idle_ = false;
    stream_.ops().ExpiresAfter({});
    if (ec) return OnReadError(ec);
    if (IEquals(parser_->get()[http::field::expect], "100-continue")) {
      static const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
      return Write(kContinue, {}, &Self::OnContinueSent);
    }
    ReadBody();
  }

  void OnContinueSent(beast::error_code ec) {
    if (ec) return Close();
    ReadBody();
  }

  void ReadBody() { http::async_read(stream_, buffer_, *parser_, Then(&Self::OnBody)); }

  void OnBody(beast::error_code ec) {
    if (ec) return OnReadError(ec);
    auto ex = NewExchange();
    auto& req = parser_->get();
    FillRequest(*ex, req);
    ex->req.body = std::move(req.body());
    server_.workers.Post([self = this->shared_from_this(), ex] {
      self->server_.core.Handle(*ex, self.get());
      net::post(self->stream_.get_executor(), [self] { self->OnHandled(); });
    });
  }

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
    auto ex = NewExchange();
    FillRequest(*ex, parser_->get());
    ex->req.keepAlive = false;
    server_.workers.Post([self = this->shared_from_this(), ex, status] {
      self->server_.core.HandleFrameworkError(*ex, NewStatusError(status));
      net::post(self->stream_.get_executor(), [self] { self->OnHandled(); });
    });
  }

  std::shared_ptr<Exchange> NewExchange() {
    ex_ = std::make_shared<Exchange>();
    ex_->req.secure = secure_;
    ex_->req.remoteIp = remoteIp_;
    ex_->req.remotePort = remotePort_;
    ex_->req.localAddr = localAddr_;
    return ex_;
  }

  static void FillRequest(Exchange& ex, http::request<http::string_body>& req) {
    ex.req.method = std::string(req.method_string());
    ex.req.target = std::string(req.target());
    size_t q = ex.req.target.find('?');
    ex.req.path = ex.req.target.substr(0, q);
    if (q != std::string::npos) ex.req.query = ex.req.target.substr(q + 1);
    if (ex.req.path.empty()) ex.req.path = "/";
    ex.req.version = req.version() == 10 ? 10 : 11;
    for (const auto& f : req) {
      ex.req.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
    }
    ex.req.keepAlive = req.keep_alive();
  }

  void OnHandled() {
    Exchange& ex = *ex_;
    if (ex.upgrade) {
      WsStart start;
      start.onOpen = std::move(ex.wsOpen);
      start.options = ex.wsOptions.value_or(WsOptions{});
      start.target = ex.req.target;
      start.headers = std::move(ex.req.headers);
      start.remoteAddr = remoteIp_ + ":" + std::to_string(remotePort_);
      start.localAddr = localAddr_;
      start.secure = secure_;
      server_.Remove(this);
      StartWebSocket(server_, std::move(stream_), parser_->release(), std::move(start));
      return;
    }
    if (ex.streamed) {
      if (ex.streamFailed || ex.closeAfter || !ex.req.keepAlive) return Close();
      return DoRead();
    }
    WriteResponse();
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
        ex.resp.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
      }
    }
    head_ = ResponseHead(ex, withBody ? length : -1, false, keepAlive_);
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
  void OnFilePart(beast::error_code ec) {
    if (ec) return OnWritten(ec);
    if (remaining_ <= 0) return OnWritten(ec);
    chunk_.resize(static_cast<size_t>(std::min<int64_t>(64 * 1024, remaining_)));
    size_t n = std::fread(chunk_.data(), 1, chunk_.size(), file_);
    if (n == 0) {
      // The file shrank while being sent: the answer stays short, so close.
      return OnWritten(net::error::broken_pipe);
    }
    remaining_ -= static_cast<int64_t>(n);
    Write(std::string_view(chunk_.data(), n), {}, &Self::OnFilePart);
  }

  void OnWritten(beast::error_code ec) {
    head_.clear();
    chunk_.clear();
    ex_.reset();
    if (file_) {
      std::fclose(file_);
      file_ = nullptr;
    }
    if (ec || !keepAlive_) return Close();
    DoRead();
  }

  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::shared_ptr<Exchange> ex_;
  std::string head_;
  std::string chunk_;
  std::FILE* file_ = nullptr;
  int64_t remaining_ = 0;
  bool keepAlive_ = false;
  std::string raw_;
  std::shared_ptr<std::promise<beast::error_code>> rawDone_;
  bool idle_ = false;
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
  net::post(s->stream().get_executor(), [s, tls, &server] {
    s->stream().ops().ExpiresAfter(std::chrono::seconds(10));
    s->stream().ops().Handshake(true, ErasedHandler([s, tls, &server](beast::error_code ec, size_t) {
      s->stream().ops().ExpiresAfter({});
      if (ec) {
        s->stream().close();
        server.Remove(s.get());
        return;
      }
      s->DoRead();
    }));
  });
}

}  // namespace platform::web::detail

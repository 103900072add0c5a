// One HTTP connection, for a plain or a TLS stream. Instantiated once per
// stream type (session_plain.cpp, session_tls.cpp).
#pragma once

#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <future>
#include <optional>

#include "server.h"
#include "ws.h"

namespace platform::web::detail {

namespace beast = boost::beast;
namespace http = beast::http;

template <class Stream>
class HttpSession : public Session,
                    public ConnHooks,
                    public std::enable_shared_from_this<HttpSession<Stream>> {
 public:
  HttpSession(Server& server, Stream stream, bool secure)
      : server_(server), stream_(std::move(stream)), secure_(secure) {
    boost::system::error_code ec;
    auto& sock = beast::get_lowest_layer(stream_).socket();
    auto remote = sock.remote_endpoint(ec);
    if (!ec) {
      remoteIp_ = remote.address().to_string();
      remotePort_ = remote.port();
    }
    auto local = sock.local_endpoint(ec);
    if (!ec) localAddr_ = local.address().to_string() + ":" + std::to_string(local.port());
  }

  ~HttpSession() override { server_.Remove(this); }

  Stream& stream() { return stream_; }

  void DoRead() {
    idle_ = true;
    if (server_.Stopping() && buffer_.size() == 0) return Close();
    parser_.emplace();
    parser_->body_limit(server_.core.config.bodyLimit);
    parser_->header_limit(static_cast<uint32_t>(server_.core.config.headerLimit));
    auto& low = beast::get_lowest_layer(stream_);
    if (server_.core.config.idleTimeout.count() > 0) {
      low.expires_after(server_.core.config.idleTimeout);
    } else {
      low.expires_never();
    }
    http::async_read_header(stream_, buffer_, *parser_,
                            [self = this->shared_from_this()](beast::error_code ec, size_t) {
                              self->OnHeader(ec);
                            });
  }

  void StopIfIdle() override {
    net::post(stream_.get_executor(), [self = this->shared_from_this()] {
      if (self->idle_ && self->buffer_.size() == 0) {
        beast::error_code ec;
        beast::get_lowest_layer(self->stream_).socket().cancel(ec);
      }
    });
  }

  void ForceClose() override {
    net::post(stream_.get_executor(), [self = this->shared_from_this()] {
      beast::get_lowest_layer(self->stream_).close();
    });
  }

  zel::Error WriteRaw(std::string_view bytes, std::chrono::milliseconds timeout) override {
    auto data = std::make_shared<std::string>(bytes);
    auto done = std::make_shared<std::promise<beast::error_code>>();
    auto fut = done->get_future();
    net::post(stream_.get_executor(), [self = this->shared_from_this(), data, done] {
      beast::get_lowest_layer(self->stream_).expires_never();
      net::async_write(self->stream_, net::buffer(*data),
                       [data, done](beast::error_code ec, size_t) { done->set_value(ec); });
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

  void CloseStream();  // per stream type (TLS says goodbye first)

  Server& server_;
  Stream stream_;
  bool secure_;

 private:
  void OnHeader(beast::error_code ec) {
    idle_ = false;
    beast::get_lowest_layer(stream_).expires_never();
    if (ec) return OnReadError(ec);
    auto& req = parser_->get();
    auto expect = req[http::field::expect];
    if (IEquals(expect, "100-continue")) {
      static const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
      net::async_write(stream_, net::buffer(kContinue),
                       [self = this->shared_from_this()](beast::error_code ec, size_t) {
                         if (ec) return self->Close();
                         self->ReadBody();
                       });
      return;
    }
    ReadBody();
  }

  void ReadBody() {
    http::async_read(stream_, buffer_, *parser_,
                     [self = this->shared_from_this()](beast::error_code ec, size_t) {
                       if (ec) return self->OnReadError(ec);
                       self->OnRequest();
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
    ex.req.version = req.version();
    for (const auto& f : req) {
      ex.req.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
    }
    ex.req.keepAlive = req.keep_alive();
  }

  void OnRequest() {
    auto ex = NewExchange();
    auto& req = parser_->get();
    FillRequest(*ex, req);
    ex->req.body = std::move(req.body());
    server_.workers.Post([self = this->shared_from_this(), ex] {
      self->server_.core.Handle(*ex, self.get());
      net::post(self->stream_.get_executor(), [self] { self->OnHandled(); });
    });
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

  template <class Body>
  void Prepare(http::response<Body>& res, bool keepAlive) {
    Exchange& ex = *ex_;
    res.version(ex.req.version == 10 ? 10 : 11);
    res.result(static_cast<unsigned>(ex.resp.status));
    for (const auto& [k, v] : ex.resp.headers) {
      if (IEquals(k, "Content-Length") || IEquals(k, "Transfer-Encoding") || IEquals(k, "Connection"))
        continue;
      res.insert(k, v);
    }
    if (res.find(http::field::date) == res.end()) {
      res.set(http::field::date, HttpDate(std::chrono::system_clock::now()));
    }
    res.keep_alive(keepAlive);
  }

  void WriteResponse() {
    Exchange& ex = *ex_;
    bool keepAlive = ex.req.keepAlive && !ex.closeAfter && !server_.Stopping();
    bool head = ex.req.method == "HEAD";
    int status = ex.resp.status;
    bool noBody = status < 200 || status == 204 || status == 304;
    if (!ex.resp.filePath.empty() && !noBody) {
      beast::error_code ec;
      http::file_body::value_type body;
      body.open(ex.resp.filePath.c_str(), beast::file_mode::scan, ec);
      if (!ec) {
        fileRes_.emplace();
        Prepare(*fileRes_, keepAlive);
        fileRes_->body() = std::move(body);
        fileRes_->prepare_payload();
        fileSr_.emplace(*fileRes_);
        return Send(*fileSr_, head, keepAlive);
      }
      ex.resp.status = 404;
      ex.resp.body = "Not Found";
    }
    strRes_.emplace();
    Prepare(*strRes_, keepAlive);
    if (!noBody) {
      if (!ex.resp.body.empty() && strRes_->find(http::field::content_type) == strRes_->end()) {
        strRes_->set(http::field::content_type, "text/plain; charset=utf-8");
      }
      strRes_->body() = std::move(ex.resp.body);
      strRes_->prepare_payload();
    }
    strSr_.emplace(*strRes_);
    Send(*strSr_, head, keepAlive);
  }

  template <class Serializer>
  void Send(Serializer& sr, bool headOnly, bool keepAlive) {
    auto done = [self = this->shared_from_this(), keepAlive](beast::error_code ec, size_t) {
      self->strSr_.reset();
      self->strRes_.reset();
      self->fileSr_.reset();
      self->fileRes_.reset();
      self->ex_.reset();
      if (ec || !keepAlive) return self->Close();
      self->DoRead();
    };
    if (headOnly) {
      http::async_write_header(stream_, sr, std::move(done));
    } else {
      http::async_write(stream_, sr, std::move(done));
    }
  }

  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::shared_ptr<Exchange> ex_;
  std::optional<http::response<http::string_body>> strRes_;
  std::optional<http::response_serializer<http::string_body>> strSr_;
  std::optional<http::response<http::file_body>> fileRes_;
  std::optional<http::response_serializer<http::file_body>> fileSr_;
  bool idle_ = false;
  std::string remoteIp_;
  uint16_t remotePort_ = 0;
  std::string localAddr_;
};

}  // namespace platform::web::detail

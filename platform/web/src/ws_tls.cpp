// WebSocket connections on TLS: the transport behind AnyStream.
#include <boost/beast/ssl.hpp>

#include "any_stream.h"
#include "ws.h"

namespace platform::web::detail {

namespace {

namespace beast = boost::beast;
using TlsStream = beast::ssl_stream<beast::tcp_stream>;

class TlsOps : public StreamOps {
 public:
  explicit TlsOps(TlsStream&& s) : s_(std::move(s)) { beast::get_lowest_layer(s_).expires_never(); }
  net::any_io_executor Executor() override { return s_.get_executor(); }
  void ReadSome(net::mutable_buffer b, ErasedHandler h) override { s_.async_read_some(b, std::move(h)); }
  void WriteSome(net::const_buffer b, ErasedHandler h) override { s_.async_write_some(b, std::move(h)); }
  void Teardown(beast::role_type, ErasedHandler h) override {
    // Close notify with a bounded wait; the socket goes either way.
    beast::get_lowest_layer(s_).expires_after(std::chrono::seconds(2));
    s_.async_shutdown(Shutdown{this, std::move(h)});
  }
  void Close() override { beast::get_lowest_layer(s_).close(); }

 private:
  struct Shutdown {
    TlsOps* self;
    ErasedHandler h;
    void operator()(beast::error_code ec) {
      self->Close();
      if (ec == net::ssl::error::stream_truncated || ec == net::error::eof) ec = {};
      h(ec, 0);
    }
  };
  TlsStream s_;
};

}  // namespace

void StartWebSocket(Server& server, TlsStream&& stream, UpgradeRequest&& req, WsStart&& start) {
  StartWebSocket(server, AnyStream(std::make_unique<TlsOps>(std::move(stream))), std::move(req),
                 std::move(start));
}

}  // namespace platform::web::detail

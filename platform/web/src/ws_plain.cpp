// WebSocket connections on plain TCP: the transport behind AnyStream.
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/teardown.hpp>

#include "any_stream.h"
#include "ws.h"

namespace platform::web::detail {

namespace {

namespace beast = boost::beast;

class PlainOps : public StreamOps {
 public:
  explicit PlainOps(beast::tcp_stream&& s) : s_(std::move(s)) { s_.expires_never(); }
  net::any_io_executor Executor() override { return s_.get_executor(); }
  void ReadSome(net::mutable_buffer b, ErasedHandler h) override {
    s_.socket().async_read_some(b, std::move(h));
  }
  void WriteSome(net::const_buffer b, ErasedHandler h) override {
    s_.socket().async_write_some(b, std::move(h));
  }
  void Teardown(beast::role_type role, ErasedHandler h) override {
    beast::websocket::async_teardown(role, s_.socket(), [h = std::move(h)](beast::error_code ec) mutable {
      h(ec, 0);
    });
  }
  void Close() override { s_.close(); }

 private:
  beast::tcp_stream s_;
};

}  // namespace

void StartWebSocket(Server& server, beast::tcp_stream&& stream, UpgradeRequest&& req,
                    WsStart&& start) {
  StartWebSocket(server, AnyStream(std::make_unique<PlainOps>(std::move(stream))), std::move(req),
                 std::move(start));
}

}  // namespace platform::web::detail

// HTTP connections on TLS.
#include <boost/beast/ssl.hpp>

#include "session.hpp"

namespace platform::web::detail {

using TlsStream = beast::ssl_stream<beast::tcp_stream>;
using TlsSession = HttpSession<TlsStream>;

template <>
void TlsSession::CloseStream() {
  // Say goodbye with a bounded wait, then drop the socket.
  beast::get_lowest_layer(stream_).expires_after(std::chrono::seconds(2));
  stream_.async_shutdown([self = shared_from_this()](beast::error_code) {
    beast::get_lowest_layer(self->stream()).close();
  });
}

void StartTlsSession(Server& server, tcp::socket socket, std::shared_ptr<net::ssl::context> tls) {
  auto s = std::make_shared<TlsSession>(server, TlsStream(beast::tcp_stream(std::move(socket)), *tls),
                                        true);
  server.Add(s);
  net::post(s->stream().get_executor(), [s, tls, &server] {
    beast::get_lowest_layer(s->stream()).expires_after(std::chrono::seconds(10));
    s->stream().async_handshake(net::ssl::stream_base::server, [s, tls, &server](beast::error_code ec) {
      beast::get_lowest_layer(s->stream()).expires_never();
      if (ec) {
        beast::get_lowest_layer(s->stream()).close();
        server.Remove(s.get());
        return;
      }
      s->DoRead();
    });
  });
}

}  // namespace platform::web::detail

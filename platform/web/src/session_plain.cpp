// HTTP connections on plain TCP.
#include "session.hpp"

namespace platform::web::detail {

using PlainSession = HttpSession<beast::tcp_stream>;

template <>
void PlainSession::CloseStream() {
  beast::error_code ec;
  stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
  stream_.close();
}

void StartPlainSession(Server& server, tcp::socket socket) {
  auto s = std::make_shared<PlainSession>(server, beast::tcp_stream(std::move(socket)), false);
  server.Add(s);
  net::post(s->stream().get_executor(), [s] { s->DoRead(); });
}

}  // namespace platform::web::detail

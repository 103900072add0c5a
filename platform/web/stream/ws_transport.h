// The next layer of a Beast WebSocket stream over an AnyStream: writes take a
// whole buffer sequence (a frame header and its payload) in one go. On a
// plain connection the sequence goes to the socket as one gathered write; on
// TLS a small frame is joined into one record first. The web server's
// connections and the WebSocket clients use it alike, so that Beast's
// WebSocket code is compiled for this one layer.
#pragma once

#include <boost/asio/buffer.hpp>
#include <boost/beast/core/role.hpp>
#include <iterator>
#include <string>
#include <utility>

#include "any_stream.h"

namespace platform::web::detail {

class WsTransport {
 public:
  using executor_type = anynet::any_io_executor;

  WsTransport(AnyStream&& s, bool secure) : s_(std::move(s)), secure_(secure) {}

  executor_type get_executor() noexcept { return s_.get_executor(); }
  AnyStream& stream() { return s_; }
  void close() { s_.close(); }

  template <class MutableBufferSequence, class Handler>
  auto async_read_some(const MutableBufferSequence& buffers, Handler&& handler) {
    return s_.async_read_some(buffers, std::forward<Handler>(handler));
  }

  template <class ConstBufferSequence, class Handler>
  auto async_write_some(const ConstBufferSequence& buffers, Handler&& handler) {
    if (!secure_) {
      return s_.ops().Socket().async_write_some(buffers, std::forward<Handler>(handler));
    }
    const size_t total = anynet::buffer_size(buffers);
    if (total <= kJoinLimit && std::next(anynet::buffer_sequence_begin(buffers)) !=
                                   anynet::buffer_sequence_end(buffers)) {
      joined_.resize(total);
      anynet::buffer_copy(anynet::buffer(joined_), buffers);
      return s_.async_write_some(anynet::buffer(joined_), std::forward<Handler>(handler));
    }
    return s_.async_write_some(buffers, std::forward<Handler>(handler));
  }

 private:
  static constexpr size_t kJoinLimit = 16 * 1024;
  AnyStream s_;
  bool secure_;
  std::string joined_;  // TLS: the frame being written, joined
};

// Found by argument-dependent lookup when the WebSocket stream closes.
template <class Handler>
void async_teardown(boost::beast::role_type role, WsTransport& t, Handler&& handler) {
  async_teardown(role, t.stream(), std::forward<Handler>(handler));
}
inline void beast_close_socket(WsTransport& t) { t.close(); }
inline void teardown(boost::beast::role_type role, WsTransport& t, boost::beast::error_code& ec) {
  teardown(role, t.stream(), ec);
}

}  // namespace platform::web::detail

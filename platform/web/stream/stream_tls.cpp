// TLS behind AnyStream.
#include <openssl/ssl.h>

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>

#include "any_stream.h"

namespace platform::web::detail {

namespace {

namespace beast = boost::beast;
namespace ssl = anynet::ssl;

class TlsOps : public StreamByteOps<TlsOps> {
 public:
  using ssl_stream_type = beast::ssl_stream<beast::tcp_stream>;
  TlsOps(anynet::ip::tcp::socket&& s, ssl::context& tls) : s_(beast::tcp_stream(std::move(s)), tls) {}
  ssl_stream_type& stream() { return s_; }
  ssl_stream_type& Next() { return s_; }

  anynet::any_io_executor Executor() override { return s_.get_executor(); }
  anynet::ip::tcp::socket& Socket() override { return beast::get_lowest_layer(s_).socket(); }
  void Handshake(bool server, ErasedHandler h) override {
    s_.async_handshake(server ? ssl::stream_base::server : ssl::stream_base::client,
                       Complete{std::move(h)});
  }
  void Teardown(ErasedHandler h) override {
    // Close notify with a bounded wait; the socket goes either way.
    beast::get_lowest_layer(s_).expires_after(std::chrono::seconds(2));
    s_.async_shutdown(Shutdown{this, std::move(h)});
  }
  bool Plain() const override { return false; }
  void Close() override { beast::get_lowest_layer(s_).close(); }
  void ExpiresAfter(std::chrono::steady_clock::duration d) override {
    if (d.count() > 0) {
      beast::get_lowest_layer(s_).expires_after(d);
    } else {
      beast::get_lowest_layer(s_).expires_never();
    }
  }

 private:
  struct Complete {
    ErasedHandler h;
    void operator()(beast::error_code ec) { h(ec, 0); }
  };
  struct Shutdown {
    TlsOps* self;
    ErasedHandler h;
    void operator()(beast::error_code ec) {
      self->Close();
      if (ec == ssl::error::stream_truncated || ec == anynet::error::eof) ec = {};
      h(ec, 0);
    }
  };
  ssl_stream_type s_;
};

}  // namespace

AnyStream TlsStream(anynet::ip::tcp::socket&& socket, ssl::context& tls, bool server,
                    const std::string& host, bool verify) {
  auto ops = std::make_unique<TlsOps>(std::move(socket), tls);
  if (!server && !host.empty()) {
    boost::system::error_code ec;
    anynet::ip::make_address(host, ec);
    if (ec) SSL_set_tlsext_host_name(ops->stream().native_handle(), host.c_str());
    if (verify) ops->stream().set_verify_callback(ssl::host_name_verification(host));
  }
  return AnyStream(std::move(ops));
}

}  // namespace platform::web::detail

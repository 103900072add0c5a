// Blocking IPv4 UDP sockets of the transport: one bound listener and the
// sockets dialled to the processors.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "zel/result.h"

namespace corvane::hwcontroller::trellum::udp::internal {

// The socket was closed by Close.
const zel::Error& ErrClosed();

class UdpSocket {
 public:
  ~UdpSocket();
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;

  // A socket bound to host:port ("0.0.0.0" or "" for every local address;
  // port 0 lets the system choose).
  static zel::Result<std::unique_ptr<UdpSocket>> Listen(const std::string& host, int64_t port) {
    return Open(host, port, true);
  }
  // A socket connected to host:port.
  static zel::Result<std::unique_ptr<UdpSocket>> Dial(const std::string& host, int64_t port) {
    return Open(host, port, false);
  }

  // Sends one datagram.
  zel::Error Write(std::span<const uint8_t> data);
  // Waits for one datagram (at most out.size() bytes kept). Gives the number
  // of bytes kept, or an error: ErrClosed() once Close was called.
  zel::Result<size_t> Read(std::span<uint8_t> out);
  // Wakes a pending Read and makes later reads fail with ErrClosed(). Safe from any thread.
  void Close();

  uint16_t LocalPort() const;

 private:
  UdpSocket(int fd, int wake);
  static zel::Result<std::unique_ptr<UdpSocket>> Open(const std::string& host, int64_t port,
                                                      bool listen);
  int fd_;
  int wake_;  // eventfd that ends a pending Read
};

}  // namespace corvane::hwcontroller::trellum::udp::internal

// Test peer: a bare TCP server on 127.0.0.1 that answers one WebSocket
// opening handshake and then does what the test asks of the connection
// (reads nothing for a while, or resets it), where a real server would not.
#pragma once

#include <openssl/evp.h>
#include <openssl/sha.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "platform/http/testing/loopback.h"

namespace platform::ws::testing {

class RawPeer {
 public:
  // `after` gets the connection's socket once the handshake is answered.
  explicit RawPeer(std::function<void(int fd)> after) {
    listener_ = http::testing::ListenLoopback(port_);
    thread_ = std::thread([this, after = std::move(after)] {
      const int c = ::accept(listener_, nullptr, nullptr);
      if (c < 0) return;
      if (Handshake(c)) after(c);
      ::close(c);
    });
  }
  ~RawPeer() {
    ::shutdown(listener_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    ::close(listener_);
  }
  const std::string& Port() const { return port_; }

  // Ends the connection with a reset instead of a close.
  static void Reset(int fd) {
    linger l{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  }

 private:
  static bool Handshake(int c) {
    std::string head;
    char buf[1024];
    while (head.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = ::read(c, buf, sizeof buf);
      if (n <= 0) return false;
      head.append(buf, static_cast<size_t>(n));
    }
    const std::string name = "Sec-WebSocket-Key: ";
    const auto at = head.find(name);
    if (at == std::string::npos) return false;
    const auto end = head.find("\r\n", at);
    const std::string key = head.substr(at + name.size(), end - at - name.size()) +
                            "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    unsigned char sha[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(key.data()), key.size(), sha);
    unsigned char b64[64] = {};
    EVP_EncodeBlock(b64, sha, SHA_DIGEST_LENGTH);
    const std::string reply =
        "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Accept: " + std::string(reinterpret_cast<char*>(b64)) + "\r\n\r\n";
    return ::write(c, reply.data(), reply.size()) == static_cast<ssize_t>(reply.size());
  }

  int listener_ = -1;
  std::string port_;
  std::thread thread_;
};

}  // namespace platform::ws::testing

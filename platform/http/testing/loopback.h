// Loopback peers for client tests: a TCP listener that accepts and never
// answers, and a self-signed certificate pair made for the test run.
#pragma once

#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace platform::http::testing {

// A TCP socket listening on 127.0.0.1 at a port the system chose (given in
// `port`).
inline int ListenLoopback(std::string& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::listen(fd, 16);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  port = std::to_string(ntohs(a.sin_port));
  return fd;
}

// A TCP port of 127.0.0.1 that the system has just handed out (listened on,
// then closed): free for a listener the test starts next.
inline uint16_t FreeTcpPort() {
  std::string port;
  ::close(ListenLoopback(port));
  return static_cast<uint16_t>(std::stoi(port));
}

// Listens on 127.0.0.1 (port chosen by the system); connections complete in
// the backlog and nothing is ever read or written.
class SilentPeer {
 public:
  SilentPeer() { fd_ = ListenLoopback(port_); }
  ~SilentPeer() { ::close(fd_); }
  SilentPeer(const SilentPeer&) = delete;
  SilentPeer& operator=(const SilentPeer&) = delete;
  const std::string& Port() const { return port_; }

 private:
  int fd_ = -1;
  std::string port_;
};

// A temporary directory holding self-signed pairs <name>.crt / <name>.key,
// removed at the end.
class CertDir {
 public:
  CertDir() {
    char tmpl[] = "/tmp/certdir.XXXXXX";
    dir_ = ::mkdtemp(tmpl);
  }
  ~CertDir() { std::filesystem::remove_all(dir_); }
  CertDir(const CertDir&) = delete;
  CertDir& operator=(const CertDir&) = delete;
  // Makes the pair `name` for the subjectAltName `san` ("IP:127.0.0.1",
  // "DNS:x"); false when openssl fails.
  bool Make(const std::string& name, const std::string& san) const {
    std::string cmd = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=dev -addext subjectAltName=" +
                      san + " -keyout " + Key(name) + " -out " + Cert(name) + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
  }
  std::string Cert(const std::string& name) const { return dir_ + "/" + name + ".crt"; }
  std::string Key(const std::string& name) const { return dir_ + "/" + name + ".key"; }
  const std::string& Path() const { return dir_; }

 private:
  std::string dir_;
};

}  // namespace platform::http::testing

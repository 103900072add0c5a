// One serial port opened with termios (also pseudo-terminals): raw bytes,
// no parity, no RTS/CTS flow control, exclusive use while open.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "zel/result.h"

namespace corvane::hwcontroller::trellum::serial::internal {

struct PortSettings {
  int64_t baudRate = 0;  // 0: 9600
  int64_t dataBits = 0;  // 5..8; 0: 8
  int64_t stopBits = 0;  // 2: two stop bits; else one
};

class SerialPort {
 public:
  // Opens and configures the port.
  static zel::Result<std::shared_ptr<SerialPort>> Open(const std::string& name,
                                                       const PortSettings& settings);
  ~SerialPort();
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  const std::string& Name() const { return name_; }

  // Waits until at least one byte is there and reads up to out.size() bytes.
  // Fails once the port is closed (also while waiting).
  zel::Result<std::size_t> Read(std::span<uint8_t> out);
  zel::Error Write(std::span<const uint8_t> data);
  // Closes the port: wakes a waiting Read, waits for the calls in progress to
  // leave and releases the device. Closing a closed port does nothing.
  zel::Error Close();
  bool Closed() const;

 private:
  SerialPort(std::string name, int fd, int wake) : name_(std::move(name)), fd_(fd), wake_(wake) {}
  bool Enter();
  void Leave();

  std::string name_;
  int fd_;
  int wake_;  // eventfd, readable once closing
  mutable std::mutex mu_;
  std::condition_variable idle_;
  int active_ = 0;
  bool closed_ = false;
};

}  // namespace corvane::hwcontroller::trellum::serial::internal

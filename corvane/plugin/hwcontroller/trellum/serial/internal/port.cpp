#include "corvane/plugin/hwcontroller/trellum/serial/internal/port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "zel/format.h"

namespace corvane::hwcontroller::trellum::serial::internal {

namespace {

const char* kClosed = "Port has been closed";

zel::Error Errno(const char* op, const std::string& name, int err) {
  return zel::Errorf("%s %s: %s", op, name, std::strerror(err));
}

zel::Result<speed_t> Speed(int64_t baud) {
  switch (baud) {
    case 0:
    case 9600:
      return B9600;
    case 50:
      return B50;
    case 75:
      return B75;
    case 110:
      return B110;
    case 134:
      return B134;
    case 150:
      return B150;
    case 200:
      return B200;
    case 300:
      return B300;
    case 600:
      return B600;
    case 1200:
      return B1200;
    case 1800:
      return B1800;
    case 2400:
      return B2400;
    case 4800:
      return B4800;
    case 19200:
      return B19200;
    case 38400:
      return B38400;
    case 57600:
      return B57600;
    case 115200:
      return B115200;
    case 230400:
      return B230400;
    case 460800:
      return B460800;
    case 500000:
      return B500000;
    case 576000:
      return B576000;
    case 921600:
      return B921600;
    case 1000000:
      return B1000000;
    case 1152000:
      return B1152000;
    case 1500000:
      return B1500000;
    case 2000000:
      return B2000000;
    case 2500000:
      return B2500000;
    case 3000000:
      return B3000000;
    case 3500000:
      return B3500000;
    case 4000000:
      return B4000000;
    default:
      return zel::Errorf("Invalid port speed: %d", baud);
  }
}

zel::Result<tcflag_t> DataBits(int64_t bits) {
  switch (bits) {
    case 5:
      return CS5;
    case 6:
      return CS6;
    case 7:
      return CS7;
    case 0:
    case 8:
      return CS8;
    default:
      return zel::Errorf("Invalid port data bits: %d", bits);
  }
}

}  // namespace

zel::Result<std::shared_ptr<SerialPort>> SerialPort::Open(const std::string& name,
                                                          const PortSettings& settings) {
  auto speed = Speed(settings.baudRate);
  if (!speed) return speed.error();
  auto size = DataBits(settings.dataBits);
  if (!size) return size.error();

  int fd = ::open(name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Errno("open", name, errno);
  auto fail = [&](const char* op) {
    int err = errno;
    ::close(fd);
    return Errno(op, name, err);
  };
  if (::ioctl(fd, TIOCEXCL) != 0) return fail("lock");
  termios t{};
  if (::tcgetattr(fd, &t) != 0) return fail("configure");
  ::cfmakeraw(&t);
  t.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
  t.c_cflag |= *size | CLOCAL | CREAD;
  if (settings.stopBits == 2) t.c_cflag |= CSTOPB;
  t.c_cc[VMIN] = 0;  // reads return what is there; waiting is done with poll
  t.c_cc[VTIME] = 0;
  ::cfsetispeed(&t, *speed);
  ::cfsetospeed(&t, *speed);
  if (::tcsetattr(fd, TCSANOW, &t) != 0) return fail("configure");
  int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake < 0) return fail("eventfd");
  return std::shared_ptr<SerialPort>(new SerialPort(name, fd, wake));
}

SerialPort::~SerialPort() {
  (void)Close();
  ::close(wake_);
}

bool SerialPort::Enter() {
  std::lock_guard lock(mu_);
  if (closed_) return false;
  ++active_;
  return true;
}

void SerialPort::Leave() {
  std::lock_guard lock(mu_);
  if (--active_ == 0) idle_.notify_all();
}

bool SerialPort::Closed() const {
  std::lock_guard lock(mu_);
  return closed_;
}

zel::Result<std::size_t> SerialPort::Read(std::span<uint8_t> out) {
  if (!Enter()) return zel::Error(kClosed);
  zel::Result<std::size_t> result = zel::Error(kClosed);
  for (;;) {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      result = Errno("read", name_, errno);
      break;
    }
    if (fds[1].revents != 0) break;  // closing
    ssize_t n = ::read(fd_, out.data(), out.size());
    if (n > 0) {
      result = static_cast<std::size_t>(n);
      break;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    // 0 or an error: the line is gone (a pseudo-terminal without its other side gives EIO).
    result = n == 0 ? zel::Error("EOF") : Errno("read", name_, errno);
    break;
  }
  Leave();
  return result;
}

zel::Error SerialPort::Write(std::span<const uint8_t> data) {
  if (!Enter()) return zel::Error(kClosed);
  zel::Error err;
  while (!data.empty()) {
    ssize_t n = ::write(fd_, data.data(), data.size());
    if (n > 0) {
      data = data.subspan(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) {
      err = Errno("write", name_, errno);
      break;
    }
    pollfd fds[2] = {{fd_, POLLOUT, 0}, {wake_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) {
      err = Errno("write", name_, errno);
      break;
    }
    if (fds[1].revents != 0) {
      err = zel::Error(kClosed);
      break;
    }
  }
  Leave();
  return err;
}

zel::Error SerialPort::Close() {
  std::unique_lock lock(mu_);
  if (closed_) return {};
  closed_ = true;
  const uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(wake_, &one, sizeof one);
  idle_.wait(lock, [this] { return active_ == 0; });
  ::ioctl(fd_, TIOCNXCL);
  if (::close(fd_) != 0) return Errno("close", name_, errno);
  return {};
}

}  // namespace corvane::hwcontroller::trellum::serial::internal

// The USB port tests: plug (operation 1), speed (2) and the internal USB
// links (3).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "corvane/plugin/servicehandler/trellum/agingtest/agingtest.h"
#include "platform/usb.h"

namespace corvane::servicehandler::trellum::agingtest {
namespace {

using namespace std::chrono_literals;
using enum model::OperationTypeEnum;

constexpr size_t kTestFileSize = 10485760;
constexpr size_t kRecordLength = 26;
constexpr auto kPollInterval = 500ms;
constexpr auto kLinkInterval = 1s;

int64_t Decimal(std::string_view s) {
  int64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return 0;
    v = v * 10 + (c - '0');
  }
  return v;
}

// The rate in MiB/s, two decimals.
double Rate(size_t bytes, std::chrono::nanoseconds took) {
  const double seconds = std::max(std::chrono::duration<double>(took).count(), 1e-9);
  return std::round(static_cast<double>(bytes) / seconds / 1048576.0 * 100.0) / 100.0;
}

std::string Reason(std::string_view what) {
  return std::string(what) + ": " + std::strerror(errno);
}

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

std::vector<DiskRecord> ParseDiskList(std::string_view text) {
  while (!text.empty() && text.front() == '|') text.remove_prefix(1);
  while (!text.empty() && text.back() == '|') text.remove_suffix(1);
  std::vector<DiskRecord> out;
  while (!text.empty()) {
    const size_t bar = std::min(text.find('|'), text.size());
    std::string_view rec = text.substr(0, bar);
    text.remove_prefix(std::min(bar + 1, text.size()));
    if (rec.size() < kRecordLength) continue;  // a cut record reads at wrong offsets
    out.push_back({rec[4], Decimal(rec.substr(12, 4)), Decimal(rec.substr(22, 4))});
  }
  return out;
}

SpeedResult executeSpeedTest(const std::string& dir) {
  SpeedResult r;
  const std::string path = dir + "/testfile";
  {
    // The disk is anyone's: the file is made new, never opened through a
    // link or over something else of that name. A regular file left by an
    // earlier test goes first; a link or anything else there fails the
    // test, untouched.
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) (void)::unlink(path.c_str());
    Fd f;
    f.fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (f.fd < 0) {
      r.error = zel::Error(Reason("executeSpeedTest call Create error,err =open " + path));
      return r;
    }
    // The timed write ends when the data is on the disk, not in memory.
    std::vector<char> zeros(kTestFileSize, '\0');
    const auto start = std::chrono::steady_clock::now();
    size_t done = 0;
    while (done < zeros.size()) {
      const ssize_t n = ::write(f.fd, zeros.data() + done, zeros.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    const bool synced = done == zeros.size() && ::fsync(f.fd) == 0;
    const auto wrote = std::chrono::steady_clock::now() - start;
    if (!synced) {
      r.error = zel::Error(done == zeros.size() ? Reason("fsync " + path)
                                                : Reason("write " + path));
    } else {
      r.writeMiBs = Rate(kTestFileSize, wrote);
    }
  }
  if (!r.error) {
    // Read past the page cache where the file system allows it.
    Fd f;
    f.fd = ::open(path.c_str(), O_RDONLY | O_DIRECT | O_NOFOLLOW | O_CLOEXEC);
    if (f.fd < 0) {
      f.fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
      if (f.fd >= 0) (void)::posix_fadvise(f.fd, 0, 0, POSIX_FADV_DONTNEED);
    }
    constexpr size_t kChunk = 1 << 20;
    void* raw = nullptr;
    if (f.fd >= 0 && ::posix_memalign(&raw, 4096, kChunk) == 0) {
      std::unique_ptr<void, decltype(&std::free)> buffer(raw, &std::free);
      const auto start = std::chrono::steady_clock::now();
      size_t done = 0;
      for (;;) {
        const ssize_t n = ::read(f.fd, buffer.get(), kChunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
      }
      const auto took = std::chrono::steady_clock::now() - start;
      if (done == kTestFileSize) {
        r.readMiBs = Rate(kTestFileSize, took);
      } else {
        r.error = zel::Errorf("executeSpeedTest call ReadFile error,err =read %s: %d of %d bytes",
                              path, done, kTestFileSize);
      }
    } else {
      r.error = zel::Error(Reason("executeSpeedTest call ReadFile error,err =open " + path));
    }
  }
  // A failed or short write or read gives no rates.
  if (r.error) r.writeMiBs = r.readMiBs = 0;
  if (::unlink(path.c_str()) != 0 && !r.error) {
    r.error = zel::Error(Reason("executeSpeedTest call Remove error,err =remove " + path));
  }
  return r;
}

std::vector<model::UsbDevice> Manager::usbEntries(bool withPositions) const {
  std::vector<model::UsbDevice> out;
  for (const auto& i : config_.Device.USB.Interfaces) {
    model::UsbDevice d;
    d.ID = i.ID;
    d.Name = i.Name;
    if (withPositions) {
      for (const auto& p : i.Positions) d.Positions.push_back({p.HWPort, p.Hub});
    }
    out.push_back(std::move(d));
  }
  return out;
}

zel::Error Manager::startUsb(model::OperationTypeEnum op, int64_t& flag, const char* stopLine) {
  {
    std::lock_guard lock(mu_);
    if (currentAction_ == model::AgingTestStop) {
      flag = model::AgingTestStop;
      logger_->Info("%s", stopLine);
      return {};
    }
    flag = 1;
    auto entries = usbEntries(op != SquareUsbTest);
    result_.UsbDeviceList = zel::List<model::UsbDevice>(entries.begin(), entries.end());
  }
  // One task per test: a running one goes on with the new entries.
  if (op == SquareUsbTest) {
    (void)startTask(op, [this] { poolingCheckUsbDeviceInfo(); });
  } else {
    (void)startTask(op, [this, op] { pollingUSBStatus(op); });
  }
  return {};
}

zel::Error Manager::setUsbPlugInsertTest() {
  return startUsb(UsbPlugInsertTest, isUsbPlug_, "stop usb plug insert test");
}
zel::Error Manager::setUsbRWTest() {
  return startUsb(UsbSpeedTest, isUsbWR_, "stop Usb read write test");
}
zel::Error Manager::squareUsbTest() {
  return startUsb(SquareUsbTest, isSquareUsb_, "stop square usb test");
}

void Manager::pollingUSBStatus(model::OperationTypeEnum op) {
  for (;;) {
    env_.Sleep(kPollInterval);
    {
      std::lock_guard lock(mu_);
      const int64_t flag = op == UsbPlugInsertTest ? isUsbPlug_ : isUsbWR_;
      if (flag == model::AgingTestStop) return;
    }
    getCurrentUsb();
    executeUSBTest(op);
  }
}

void Manager::getCurrentUsb() {
  {
    std::lock_guard lock(mu_);
    for (auto& d : result_.UsbDeviceList) d.RealConnState = false;
  }
  const std::string text = enumUsbDisks();
  if (text.empty()) {
    logger_->Info("no USB device found");
    return;
  }
  std::lock_guard lock(mu_);
  for (const auto& rec : ParseDiskList(text)) {
    if (rec.port == 0 && rec.hub == 0) continue;
    for (auto& d : result_.UsbDeviceList) {
      for (const auto& p : d.Positions) {
        if (p.Port == rec.port && p.Hub == rec.hub) {
          d.DriveLetter = std::string(1, rec.letter);
          d.ConnState = 1;
          d.RealConnState = true;
        }
      }
    }
  }
}

void Manager::executeUSBTest(model::OperationTypeEnum op) {
  reportAgingTestResult();
  if (op == UsbPlugInsertTest) {
    logger_->Info("executeUSBTest case UsbPlugInsertTest result = %v", static_cast<int64_t>(op));
    return;
  }
  std::vector<model::UsbDevice> todo;
  {
    std::lock_guard lock(mu_);
    for (const auto& d : result_.UsbDeviceList) {
      if (d.RealConnState && (d.DownloadRate == 0 || d.UploadRate == 0)) todo.push_back(d);
    }
  }
  if (todo.empty()) return;
  std::string root = usbRoot_.empty() ? "/" : usbRoot_;
  for (const auto& d : todo) {
    // The letter's volume now; a disk that left the entry's position since
    // the scan is not tested (its letter may be another disk's by now).
    const platform::usb::Disks disks = platform::usb::ListDisks(root);
    const char letter = d.DriveLetter.empty() ? 0 : d.DriveLetter[0];
    std::string mount;
    for (const auto& v : disks.volumes) {
      if (v.letter != letter) continue;
      for (const auto& p : d.Positions) {
        if (p.Port == v.port && p.Hub == v.hub) mount = v.mountPoint;
      }
    }
    if (mount.empty()) {
      logger_->Info("executeUSBTest disk %s left its port, not tested", d.DriveLetter);
      continue;
    }
    SpeedResult r = executeSpeedTest(mount);
    if (r.error) logger_->Error("executeUSBTest call executeSpeedTest error: %v", r.error);
    {
      std::lock_guard lock(mu_);
      for (auto& e : result_.UsbDeviceList) {
        if (e.ID == d.ID && e.Name == d.Name) {
          e.UploadRate = r.writeMiBs;
          e.DownloadRate = r.readMiBs;
        }
      }
    }
    logger_->Info("executeUSBTest case UsbSpeedTest result = %v", static_cast<int64_t>(op));
    reportAgingTestResult();
  }
}

void Manager::poolingCheckUsbDeviceInfo() {
  const std::string root = usbRoot_.empty() ? "/" : usbRoot_;
  for (;;) {
    env_.Sleep(kLinkInterval);
    {
      std::lock_guard lock(mu_);
      if (isSquareUsb_ == model::AgingTestStop) return;
    }
    bool done = false;
    {
      std::lock_guard lock(mu_);
      auto& list = result_.UsbDeviceList;
      if (list.size() >= 2) {
        for (const auto& dev : platform::usb::ListDevices(root)) {
          if (!dev.driverBound) continue;
          if (dev.product == "KVM-USB_MIDI") list[list.size() - 1].DataLink = 1;
          if (dev.product == "TimeCode-USB_MIDI") list[list.size() - 2].DataLink = 1;
        }
        done = list[list.size() - 1].DataLink == 1 && list[list.size() - 2].DataLink == 1;
      } else {
        // Without two configured interfaces there are no links to look for.
        done = true;
      }
    }
    reportAgingTestResult();
    if (done) return;
  }
}

}  // namespace corvane::servicehandler::trellum::agingtest

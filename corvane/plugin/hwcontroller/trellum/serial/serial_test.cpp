#include "corvane/plugin/hwcontroller/trellum/serial/serial.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <filesystem>
#include <thread>

#include "corvane/plugin/hwcontroller/trellum/testing/fakes.h"

namespace corvane::hwcontroller::trellum::serial {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool HaveSocat() {
  for (const char* dir : {"/usr/bin", "/bin", "/usr/local/bin"}) {
    if (::access((std::string(dir) + "/socat").c_str(), X_OK) == 0) return true;
  }
  return false;
}

// A pseudo-terminal pair made by socat: the component opens `port`, the fake
// MCU console sits on `peer`.
class PtyPair {
 public:
  PtyPair(const fs::path& dir, const std::string& name)
      : port(dir / (name + "-port")), peer(dir / (name + "-peer")) {
    pid_ = ::fork();
    if (pid_ == 0) {
      const std::string a = "pty,raw,echo=0,link=" + port.string();
      const std::string b = "pty,raw,echo=0,link=" + peer.string();
      ::execlp("socat", "socat", a.c_str(), b.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  ~PtyPair() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  bool Ready() const {
    for (int i = 0; i < 300; ++i) {
      if (fs::exists(port) && fs::exists(peer)) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }
  const fs::path port, peer;

 private:
  pid_t pid_ = -1;
};

// The MCU console's side of a pair: answers each 0x0D with `answer` (none
// when 0) and prints text on request.
class FakeConsole {
 public:
  FakeConsole(const fs::path& peer, uint8_t answer) : answer_(answer) {
    fd_ = ::open(peer.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    termios t{};
    ::tcgetattr(fd_, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(fd_, TCSANOW, &t);
    thread_ = std::thread([this] { Loop(); });
  }
  ~FakeConsole() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  void Print(const std::string& text) { (void)!::write(fd_, text.data(), text.size()); }
  std::string Received() {
    std::lock_guard lock(mu_);
    return received_;
  }

 private:
  void Loop() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0 || (p.revents & POLLIN) == 0) {
        std::this_thread::sleep_for(5ms);  // the other side may be closed (POLLHUP)
        continue;
      }
      char buf[256];
      ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n <= 0) continue;
      {
        std::lock_guard lock(mu_);
        received_.append(buf, static_cast<std::size_t>(n));
      }
      for (ssize_t i = 0; i < n; ++i) {
        if (buf[i] == '\r' && answer_ != 0) (void)!::write(fd_, &answer_, 1);
      }
    }
  }
  int fd_ = -1;
  uint8_t answer_;
  std::atomic<bool> stop_{false};
  std::mutex mu_;
  std::string received_;
  std::thread thread_;
};

// The number of this process's descriptors open on the device behind `link`.
int OpenCount(const fs::path& link) {
  std::error_code ec;
  const fs::path dev = fs::canonical(link, ec);
  int n = 0;
  for (const auto& e : fs::directory_iterator("/proc/self/fd", ec)) {
    std::error_code ec2;
    if (fs::read_symlink(e.path(), ec2) == dev) ++n;
  }
  return n;
}

class SerialTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveSocat()) GTEST_SKIP() << "socat is not installed";
    dir = fs::temp_directory_path() / ("serial-test-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    for (const char* name : {"mcu", "letter", "silent"}) {
      pairs.push_back(std::make_unique<PtyPair>(dir, name));
      ASSERT_TRUE(pairs.back()->Ready()) << "socat made no pty pair";
    }
    mcu = std::make_unique<FakeConsole>(pairs[0]->peer, RightRsp);
    letter = std::make_unique<FakeConsole>(pairs[1]->peer, 'A');
    silent = std::make_unique<FakeConsole>(pairs[2]->peer, 0);

    serial.Exception.Set(&tasks);
    serial.UseLoggers(mcuLog, log);
    serial.SetTiming({.probeWriteDelay = 10ms,
                      .answerTimeout = 300ms,
                      .readRetryPause = 50ms,
                      .openRetryPause = 10ms});
    serial.SetPortLister([this] {
      std::vector<std::string> names;
      for (const auto& p : pairs) names.push_back(p->port.string());
      return zel::Result<std::vector<std::string>>(names);
    });
  }
  void TearDown() override {
    (void)Send(zel::kMessageTypeSystem, zel::kSystemStop, {});
    silent.reset();
    letter.reset();
    mcu.reset();
    pairs.clear();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  zel::Reply Send(uint32_t type, uint32_t code, zel::Any data) {
    return serial.HandleMessage(*zel::AllocMessage(type, code, std::move(data)));
  }
  // Init, ready and run; then waits for the probe that run started.
  void Start(const std::string& initParm =
                 R"({"name":"COM3","baudrate":115200,"SIZE":8,"stopBits":1})") {
    (void)Send(zel::kMessageTypeSystem, zel::kSystemInit, initParm);
    (void)Send(zel::kMessageTypeSystem, zel::kSystemReady, {});
    (void)Send(zel::kMessageTypeSystem, zel::kSystemRun, {});
    serial.AwaitProbe();
  }
  size_t Probed(int i) const {
    return mcuLog->Count("serial[" + Port(i) + "]: BaudRate[115200] size[8] StopBits[1]");
  }
  std::string Port(int i) const { return pairs[i]->port.string(); }

  fs::path dir;
  std::vector<std::unique_ptr<PtyPair>> pairs;
  std::unique_ptr<FakeConsole> mcu, letter, silent;
  testing::TaskThreads tasks;  // joined last, after the component ended its tasks
  std::shared_ptr<testing::LineLogger> mcuLog = std::make_shared<testing::LineLogger>();
  std::shared_ptr<testing::LineLogger> log = std::make_shared<testing::LineLogger>();
  Serial serial;
};

TEST_F(SerialTest, KeepsOnlyTheAnsweringPortAndLogsItsTextVerbatim) {
  Start();
  EXPECT_EQ(serial.config(),
            (Config{.Name = "COM3", .BaudRate = 115200, .Size = 8, .StopBits = 1}));
  EXPECT_EQ(serial.KeptPorts(), std::vector<std::string>{Port(0)});
  EXPECT_EQ(mcuLog->Count("serial[" + Port(0) + "]: BaudRate[115200] size[8] StopBits[1]"), 1u);
  EXPECT_EQ(mcuLog->Count("serial[" + Port(0) + "] is right port"), 1u);
  EXPECT_EQ(mcuLog->Count("serial[" + Port(1) + "] is not right port, response: 65"), 1u);
  EXPECT_EQ(log->Count("read from serial[" + Port(2) + "] failed: read Timeout"), 1u);
  EXPECT_EQ(OpenCount(pairs[1]->port), 0);
  EXPECT_EQ(OpenCount(pairs[2]->port), 0);
  EXPECT_EQ(OpenCount(pairs[0]->port), 1);

  mcu->Print("boot %d 100%s ok");
  EXPECT_TRUE(mcuLog->WaitCount("boot %d 100%s ok", 1, 3s));

  ASSERT_FALSE(serial.WriteMessage(Port(0), {'v', '\r'}));
  EXPECT_FALSE(serial.WriteMessage("/dev/not-kept", {'x'}));
  for (int i = 0; i < 300 && mcu->Received().find('v') == std::string::npos; ++i) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_NE(mcu->Received().find("v\r"), std::string::npos);
}

TEST_F(SerialTest, UpgradeReleasesThePortsAndTakesThemBack) {
  Start();
  ASSERT_EQ(serial.KeptPorts(), std::vector<std::string>{Port(0)});
  for (int round = 1; round <= 3; ++round) {
    zel::Reply released = Send(zel::kMessageTypeEvent, api::EventUpgradeMainMCU, true);
    ASSERT_TRUE(released.ok()) << released.error().Text();
    EXPECT_EQ(OpenCount(pairs[0]->port), 0) << "round " << round;
    EXPECT_TRUE(log->WaitCount("serial is upgrade, stop read message ,exit", round, 3s));
    EXPECT_EQ(log->Count("close serial[" + Port(0) + "] success before upgrade"),
              static_cast<size_t>(round));

    // Printed while released: nobody reads it, and nobody may later.
    mcu->Print("flashing " + std::to_string(round));
    std::this_thread::sleep_for(100ms);
    {
      // Another program (the flashing tool) can use the port now.
      int fd = ::open(pairs[0]->port.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
      EXPECT_GE(fd, 0);
      char drain[256];
      while (::read(fd, drain, sizeof drain) > 0) {
      }
      ::close(fd);
    }

    zel::Reply probed = Send(zel::kMessageTypeEvent, api::EventUpgradeMainMCU, false);
    ASSERT_TRUE(probed.ok()) << probed.error().Text();
    EXPECT_EQ(serial.KeptPorts(), std::vector<std::string>{Port(0)});
    EXPECT_EQ(OpenCount(pairs[0]->port), 1);
    const std::string text = "console line " + std::to_string(round);
    mcu->Print(text);
    EXPECT_TRUE(mcuLog->WaitCount(text, 1, 3s));
  }
  std::this_thread::sleep_for(100ms);
  // One reader per kept port: every line is logged exactly once.
  for (int round = 1; round <= 3; ++round) {
    EXPECT_EQ(mcuLog->Count("console line " + std::to_string(round)), 1u);
    EXPECT_EQ(mcuLog->Count("flashing " + std::to_string(round)), 0u);
  }
}

TEST_F(SerialTest, ProbeAgainWithoutReleaseReleasesTheEarlierPorts) {
  Start();
  ASSERT_EQ(serial.KeptPorts(), std::vector<std::string>{Port(0)});
  zel::Reply probed = Send(zel::kMessageTypeEvent, api::EventUpgradeMainMCU, false);
  ASSERT_TRUE(probed.ok()) << probed.error().Text();
  EXPECT_EQ(serial.KeptPorts(), std::vector<std::string>{Port(0)});
  EXPECT_EQ(OpenCount(pairs[0]->port), 1);
  mcu->Print("once");
  ASSERT_TRUE(mcuLog->WaitCount("once", 1, 3s));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(mcuLog->Count("once"), 1u);
}

TEST_F(SerialTest, MessagesOtherThanItsEvent) {
  Start();
  zel::Reply bad = Send(zel::kMessageTypeEvent, api::EventUpgradeMainMCU, int64_t{1});
  EXPECT_EQ(bad.error().Text(), "data is not int");
  ASSERT_NE(bad.value(), nullptr);
  EXPECT_EQ(bad.value()->GetCode(), 500u);
  EXPECT_EQ(Send(zel::kMessageTypeEvent, 1006, true).error().Text(),
            "eventMessage code is not defined");
  zel::Reply command = Send(zel::kMessageTypeCommand, 1005, true);
  EXPECT_TRUE(command.ok());
  EXPECT_EQ(command.value(), nullptr);
  EXPECT_EQ(Send(7, 1, {}).error().Text(), "message type is not defined");
}

TEST_F(SerialTest, StopClosesThePorts) {
  Start();
  ASSERT_EQ(OpenCount(pairs[0]->port), 1);
  EXPECT_TRUE(Send(zel::kMessageTypeSystem, zel::kSystemStop, {}).ok());
  EXPECT_EQ(OpenCount(pairs[0]->port), 0);
  EXPECT_EQ(log->Count("in serial service system stop , will close all ports"), 1u);
  EXPECT_EQ(log->Count("in serial service system stop, close ports success"), 1u);
}

TEST_F(SerialTest, ProbePortsLimitsTheProbe) {
  struct Case {
    std::string probePorts;  // the initParm's member, or none
    std::vector<bool> probed;
    bool listed;  // the PC's port list was read
  } cases[] = {
      {"", {true, true, true}, true},
      {R"(,"probePorts":null)", {true, true, true}, true},
      {R"(,"ProbePorts":[])", {false, false, false}, false},
      {R"(,"ProbePorts":[")" + Port(2) + R"(",")" + Port(0) + R"("])", {true, false, true}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.probePorts);
    int listings = 0;
    serial.SetPortLister([&] {
      ++listings;
      std::vector<std::string> names;
      for (const auto& p : pairs) names.push_back(p->port.string());
      return zel::Result<std::vector<std::string>>(names);
    });
    mcuLog->Clear();
    Start(R"({"BaudRate":115200,"Size":8,"StopBits":1)" + c.probePorts + "}");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Probed(i), c.probed[i] ? 1u : 0u) << "port " << i;
    EXPECT_EQ(listings, c.listed ? 1 : 0);
    EXPECT_EQ(serial.KeptPorts(),
              c.probed[0] ? std::vector<std::string>{Port(0)} : std::vector<std::string>{});
    ASSERT_TRUE(Send(zel::kMessageTypeSystem, zel::kSystemStop, {}).ok());
  }
}

TEST_F(SerialTest, RunDoesNotWaitForTheProbeButTheUpgradeDoes) {
  std::mutex mu;
  std::condition_variable cv;
  bool release = false;
  serial.SetPortLister([&] {
    std::unique_lock lock(mu);
    cv.wait_for(lock, 10s, [&] { return release; });
    return zel::Result<std::vector<std::string>>(std::vector<std::string>{Port(0)});
  });
  (void)Send(zel::kMessageTypeSystem, zel::kSystemInit,
             std::string(R"({"BaudRate":115200,"Size":8,"StopBits":1})"));
  (void)Send(zel::kMessageTypeSystem, zel::kSystemReady, {});
  // The probe hangs in the port list; run comes back all the same.
  EXPECT_TRUE(Send(zel::kMessageTypeSystem, zel::kSystemRun, {}).ok());
  EXPECT_TRUE(serial.KeptPorts().empty());

  // An upgrade that asks for the ports meanwhile gets them once the probe
  // has found them: they are closed when its event returns.
  zel::Reply released;
  std::thread upgrade(
      [&] { released = Send(zel::kMessageTypeEvent, api::EventUpgradeMainMCU, true); });
  {
    std::lock_guard lock(mu);
    release = true;
  }
  cv.notify_all();
  upgrade.join();
  EXPECT_TRUE(released.ok());
  EXPECT_EQ(serial.KeptPorts(), std::vector<std::string>{Port(0)});
  EXPECT_EQ(OpenCount(pairs[0]->port), 0);
  EXPECT_EQ(log->Count("close serial[" + Port(0) + "] success before upgrade"), 1u);
}

TEST(SerialListTest, AListingFailureIsReturned) {
  testing::TaskThreads tasks;
  auto log = std::make_shared<testing::LineLogger>();
  Serial serial;
  serial.Exception.Set(&tasks);
  serial.UseLoggers(log, log);
  serial.SetPortLister(
      [] { return zel::Result<std::vector<std::string>>(zel::Error("no ports")); });
  EXPECT_EQ(serial.Connect().Text(), "no ports");
  EXPECT_EQ(log->Count("no ports"), 1u);
  EXPECT_TRUE(serial.KeptPorts().empty());
}

}  // namespace
}  // namespace corvane::hwcontroller::trellum::serial

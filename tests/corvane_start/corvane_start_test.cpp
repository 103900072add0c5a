// Starts the real corvane from a temporary installation directory.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void Write(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }

class CorvaneStart : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("corvane_start_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::copy_file(CORVANE_BINARY, dir / "corvane");
    fs::permissions(dir / "corvane", fs::perms::owner_all);
    fs::copy(CORVANE_CONFIG_DIR, dir / "config", fs::copy_options::recursive);
    // The start-up sequence needs only the data center: the other objects of
    // the shipped zel.toml wait for the console and open its ports.
    Write(dir / "config/zel.toml", OnlyDataCenter(Slurp(dir / "config/zel.toml")));
  }

  // The zel.toml text without every object but the data center.
  static std::string OnlyDataCenter(const std::string& zel) {
    const std::string marker = "[[objects.object]]";
    const std::size_t first = zel.find(marker);
    const std::size_t tail = zel.find("[[appender]]");
    if (first == std::string::npos || tail == std::string::npos || tail < first) return zel;
    std::string out = zel.substr(0, first);
    for (std::size_t at = first; at < tail;) {
      std::size_t next = zel.find(marker, at + marker.size());
      if (next == std::string::npos || next > tail) next = tail;
      const std::string object = zel.substr(at, next - at);
      if (object.find("\"go.corvane.datacenter\"") != std::string::npos) out += object;
      at = next;
    }
    return out + zel.substr(tail);
  }
  void TearDown() override {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    if (!HasFailure()) fs::remove_all(dir);
  }

  // Starts the program from another working directory, with its output in files.
  void Start(const std::vector<std::string>& args = {}) {
    std::fflush(nullptr);  // the child must not repeat buffered test output
    pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::chdir("/");
      const std::string out = (dir / "stdout.txt").string();
      const std::string err = (dir / "stderr.txt").string();
      (void)!::freopen(out.c_str(), "w", stdout);
      (void)!::freopen(err.c_str(), "w", stderr);
      const std::string exe = (dir / "corvane").string();
      std::vector<char*> argv{const_cast<char*>(exe.c_str())};
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(exe.c_str(), argv.data());
      ::_exit(127);
    }
  }

  // The exit status, or -1 when the program did not end in time.
  int WaitExit(std::chrono::milliseconds timeout = 15s) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < until) {
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(20ms);
    }
    return -1;
  }

  bool WaitFor(const fs::path& file, const std::string& text,
               std::chrono::milliseconds timeout = 15s) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < until) {
      if (Slurp(file).find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

  fs::path dir;
  pid_t pid = -1;
};

TEST_F(CorvaneStart, StartsLogsAndStopsOnSigterm) {
  Start();
  ASSERT_TRUE(WaitFor(dir / "stdout.txt", "LOG_CORVANE_START: Version V0.0.1__"))
      << Slurp(dir / "stdout.txt") << Slurp(dir / "stderr.txt");
  // Before the redirect the configuration went to standard error; after it
  // the panic log exists and receives standard error.
  const std::string err = Slurp(dir / "stderr.txt");
  EXPECT_TRUE(
      std::regex_search(err, std::regex(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d datacenter is )")))
      << err;
  EXPECT_NE(err.find("sysConfig is {{"), std::string::npos) << err;
  EXPECT_NE(err.find("./log/panic.log"), std::string::npos);
  EXPECT_TRUE(fs::exists(dir / "log/panic.log"));

  ::kill(pid, SIGTERM);
  EXPECT_EQ(WaitExit(), 0);
  const std::string log = Slurp(dir / "log/corvane.log");
  const auto start = log.find("=========Start=========");
  const auto version = log.find("LOG_CORVANE_START: Version V0.0.1__");
  const auto runStop = log.find("zel run stop =========End=========");
  const auto serviceStop = log.find("service stop =========End=========");
  ASSERT_NE(start, std::string::npos) << log;
  ASSERT_NE(version, std::string::npos) << log;
  ASSERT_NE(runStop, std::string::npos) << log;
  ASSERT_NE(serviceStop, std::string::npos) << log;
  EXPECT_LT(start, version);
  EXPECT_LT(version, runStop);
  EXPECT_LT(runStop, serviceStop);
}

TEST_F(CorvaneStart, FatalPathsEndWithTheirTextAndStatus) {
  const std::string zel = Slurp(dir / "config/zel.toml");
  const std::string runtime = Slurp(dir / "config/runtime.toml");
  const struct {
    const char* name;
    std::string zelToml;
    std::string runtimeToml;
    std::vector<std::string> args;
    int status;
    const char* text;
  } cases[] = {
      {"no datacenter object",
       std::regex_replace(zel, std::regex("objectName = \"datacenter\""), "objectName = \"other\""),
       runtime,
       {},
       1,
       "datacenter find object by name error,can't convert to datacenter"},
      {"broken runtime.toml",
       zel,
       "[PanicLog\nPath = 3",
       {},
       1,
       "datacenter get data error: \n\n Decode toml failed: "},
      {"empty panic log path",
       zel,
       std::regex_replace(runtime, std::regex("Path = \"./log/panic.log\""), "Path = \"\""),
       {},
       1,
       "redirect stdErr error: open file failed: "},
      {"bad option",
       zel,
       runtime,
       {"-port=abc"},
       2,
       "invalid value \"abc\" for flag -port: parse error"},
      {"missing zel.toml",
       "",
       runtime,
       {"-zelConfig=./config/none.toml"},
       1,
       "appLoader start error: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Write(dir / "config/zel.toml", c.zelToml);
    Write(dir / "config/runtime.toml", c.runtimeToml);
    fs::remove(dir / "stderr.txt");
    Start(c.args);
    EXPECT_EQ(WaitExit(), c.status);
    EXPECT_NE(Slurp(dir / "stderr.txt").find(c.text), std::string::npos)
        << Slurp(dir / "stderr.txt");
  }
}

TEST_F(CorvaneStart, ServiceActionWithoutSystemdFails) {
  if (fs::exists("/run/systemd/system")) GTEST_SKIP() << "systemd runs here";
  Start({"install"});
  EXPECT_EQ(WaitExit(), 1);
  EXPECT_NE(Slurp(dir / "stdout.txt").find("server install failed! err: "), std::string::npos)
      << Slurp(dir / "stdout.txt");
}

}  // namespace

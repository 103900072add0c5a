// Runs the test program as its own process: it starts from a zel.toml,
// stops cleanly on SIGTERM and leaves its logs flushed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

using ::testing::HasSubstr;

std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Reads a line from `fd` within `timeout_ms`.
std::string ReadLine(int fd, int timeout_ms) {
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    char c;
    if (::read(fd, &c, 1) != 1) break;
    if (c == '\n') return line;
    line += c;
  }
  return line;
}

// Waits for the child within `timeout_ms`; kills it when it does not end.
int WaitExit(pid_t pid, int timeout_ms) {
  for (int waited = 0; waited < timeout_ms; waited += 10) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) return status;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return -1;
}

TEST(ProgramE2ETest, StopsOnSigtermWithLogsFlushed) {
  std::string tmpl = (std::filesystem::temp_directory_path() / "zelprog.XXXXXX").string();
  const std::filesystem::path dir = ::mkdtemp(tmpl.data());
  const auto log = dir / "log" / "program.log";
  const auto config = dir / "zel.toml";
  std::ofstream(config)
      << "sourcePlugins = [\"zeltest/plugins/alpha\", \"zeltest/plugins/beta\"]\n"
      << "[objects]\n"
      << "[[objects.object]]\ncomponentID = \"go.zeltest.alpha.echo\"\n"
      << "objectName = \"alpha.echo\"\ninitParm = \"{}\"\n"
      << "[[objects.object]]\ncomponentID = \"go.zeltest.beta.client\"\n"
      << "objectName = \"beta.client\"\ninitParm = \"{}\"\n"
      << "[[appender]]\nname = \"file\"\ntype = \"file\"\npath = \"" << log.string()
      << "\"\nmaxSize = 1048576\nmaxBackups = 2\n"
      << "[[logger]]\nname = \"default\"\nlevel = \"info\"\nappenders = [\"file\"]\n"
      << "[[logger]]\nname = \"go.zeltest.beta.client\"\nlevel = \"debug\"\n"
      << "appenders = [\"file\"]\n";

  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::close(out[0]);
    ::execl(ZELTEST_PROGRAM, ZELTEST_PROGRAM, config.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  EXPECT_EQ(ReadLine(out[0], 10000), "ready");
  ::close(out[0]);
  // Nothing at info level is flushed before the end.
  ::kill(pid, SIGTERM);
  const int status = WaitExit(pid, 10000);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);

  const std::string text = ReadFile(log);
  for (const char* want :
       {"[info] [default] test program started", "[info] [go.zeltest.beta.client] client run",
        "test program got signal 15", "[info] [go.zeltest.beta.client] client stop",
        "[debug] [go.zeltest.beta.client] client debug line",
        "[info] [default] test program stopped"}) {
    EXPECT_THAT(text, HasSubstr(want));
  }
  std::filesystem::remove_all(dir);
}

}  // namespace

#include "platform/service/command.h"

#include <gtest/gtest.h>

namespace platform::service {
namespace {

TEST(RunCommand, CollectsOutputAndExitStatus) {
  struct Case {
    std::vector<std::string> argv;
    std::string output;
    int exitCode;
    std::string error;
  } cases[] = {
      {{"/bin/sh", "-c", "echo out; echo err >&2"}, "out\nerr\n", 0, ""},
      {{"/bin/sh", "-c", "printf x; exit 3"}, "x", 3, "exit status 3"},
      {{"sh", "-c", "kill -9 $$"}, "", -1, "signal: killed"},
      {{"no-such-program-here"},
       "",
       -1,
       "exec: \"no-such-program-here\": executable file not found in $PATH"},
      {{"/no/such/program"}, "", -1, "fork/exec /no/such/program: no such file or directory"},
  };
  for (const auto& c : cases) {
    CommandResult r = RunCommand(c.argv);
    EXPECT_EQ(r.output, c.output) << c.argv[0];
    EXPECT_EQ(r.exitCode, c.exitCode) << c.argv[0];
    EXPECT_EQ(r.error.Text(), c.error) << c.argv[0];
  }
}

TEST(RunCommand, KillsACommandPastItsTimeout) {
  auto start = std::chrono::steady_clock::now();
  CommandResult r = RunCommand({"/bin/sleep", "30"}, std::chrono::milliseconds(200));
  EXPECT_EQ(r.error.Text(), "command timed out after 200ms");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

}  // namespace
}  // namespace platform::service

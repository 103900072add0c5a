// The process-wide helpers: environment store, redirector, signal waiter.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "runtime.h"
#include "zel/env.h"
#include "zel/signal.h"

namespace {

TEST(EnvTest, SetAndGet) {
  zel::SetEnv("httpPort", "19999");
  zel::SetEnv("httpPort", "20000");
  EXPECT_EQ(*zel::GetEnv("httpPort"), "20000");
  EXPECT_EQ(zel::GetEnv("absent").error().Text(), "environment value absent is not set");
}

TEST(RedirectTest, StdoutGoesToTheFile) {
  const auto path =
      std::filesystem::temp_directory_path() / ("zelredir." + std::to_string(::getpid()));
  int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  const int saved = ::dup(STDOUT_FILENO);
  zel::internal::Redirector r;
  ASSERT_FALSE(r.RedirectStdoutput(fd));
  std::printf("redirected line\n");
  std::fflush(stdout);
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  ::close(fd);
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "redirected line\n");
  std::filesystem::remove(path);
  EXPECT_TRUE(r.RedirectStderr(-1));
}

TEST(SignalTest, WaitsForTheFirstTerminationSignal) {
  zel::SignalWaiter waiter;
  EXPECT_FALSE(waiter.Wait(std::chrono::milliseconds(10)).has_value());
  std::raise(SIGTERM);  // does not end the process while the waiter lives
  std::raise(SIGHUP);
  EXPECT_EQ(waiter.Wait(std::chrono::milliseconds(1000)), SIGTERM);
  EXPECT_EQ(waiter.Wait(), SIGHUP);
}

}  // namespace

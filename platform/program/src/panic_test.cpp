#include "platform/program/panic.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "zel/zel.h"

namespace platform::program {
namespace {

using ::testing::HasSubstr;

// Throws three frames down and catches here, as the service run does.
__attribute__((noinline)) void ThrowDeep(int depth) {
  if (depth == 0) throw std::runtime_error("index out of range");
  ThrowDeep(depth - 1);
  asm volatile("");  // keeps the frames apart
}

__attribute__((noinline)) std::pair<std::string, std::string> CatchingSite() {
  try {
    ThrowDeep(3);
  } catch (const std::exception& e) {
    return {e.what(), StackText()};
  }
  return {};
}

TEST(PanicTest, TheStackOfTheCatchSiteIsLogged) {
  const auto [what, stack] = CatchingSite();
  EXPECT_EQ(what, "index out of range");
  EXPECT_THAT(stack, HasSubstr("0# "));
  EXPECT_THAT(stack, HasSubstr("CatchingSite"));
  EXPECT_THAT(stack, HasSubstr("PanicTest_TheStackOfTheCatchSiteIsLogged"));
  EXPECT_THAT(stack, ::testing::Not(HasSubstr("(no stack trace)")));

  // Before the runtime's set-up the default logger writes to standard output.
  ::testing::internal::CaptureStdout();
  LogPanic(what, stack);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_THAT(out, HasSubstr("[info] [default] \r\n[PROGRAM PANIC] \r\nindex out of range\r\n"
                             "[STACK TRACE] \r\n"));
  EXPECT_THAT(out, HasSubstr("CatchingSite"));
}

}  // namespace
}  // namespace platform::program

// The end of the shared run: SIGTERM stops corvane cleanly. This source is
// the last of the test program, so that its test runs after every other one
// of the suite.
#include "harness.h"

namespace corvane_run {
namespace {

TEST_F(CorvaneRun, SigtermStopsCleanly) {
  std::cout << "[corvane_run] corvane VmRSS before stop: " << ProcStatus(g_run->corvane, "VmRSS")
            << std::endl;
  ASSERT_EQ(::kill(g_run->corvane, SIGTERM), 0);
  EXPECT_EQ(WaitExit(g_run->corvane, 30s), 0);
  const std::string log = Slurp(g_run->dir / "log/corvane.log");
  EXPECT_NE(log.find("zel run stop =========End========="), std::string::npos) << log;
}

}  // namespace
}  // namespace corvane_run

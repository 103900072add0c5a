// Where the running corvane writes its logs: the FPGA log and the main MCU's
// console output have files of their own, apart from the main log.
#include "harness.h"

namespace corvane_run {
namespace {

TEST_F(CorvaneRun, FpgaAndMcuConsoleLogsHaveFilesOfTheirOwn) {
  const fs::path logs = g_run->dir / "log";
  const std::vector<fs::path> mainLog = {logs / "corvane.log", g_run->dir / "corvane.stdout.txt"};

  // An input-source report of the FPGA is written to the FPGA log.
  SimControl(g_run->simControlPort, "source 1 0 1");
  EXPECT_TRUE(WaitFor({logs / "fpga.log"}, "fpga input source[2] info: 1", 10s, g_run->corvane))
      << Slurp(logs / "fpga.log");
  const std::string fpga = Slurp(logs / "fpga.log");
  EXPECT_NE(fpga.find("] [info] fpga input source[0] info: 1"), std::string::npos) << fpga;
  EXPECT_NE(fpga.find("fpga input source[1] info: 0"), std::string::npos) << fpga;

  // The serial probe's lines go to the MCU console log (with the made-up
  // ports of the hidden port list, when it could be hidden).
  const bool hidden = Slurp(g_run->dir / "tty-isolation.txt") == "hidden";
  const std::string probeLine = std::string("serial[/dev/") + kMadeUpPorts[0] +
                                "]: BaudRate[115200] size[8] StopBits[1]";
  if (hidden) {
    EXPECT_TRUE(WaitFor({logs / "mcu.log"}, probeLine, 10s, g_run->corvane))
        << Slurp(logs / "mcu.log");
  }
  for (const auto& file : mainLog) {
    const std::string text = Slurp(file);
    EXPECT_EQ(text.find("fpga input source["), std::string::npos) << file;
    EXPECT_EQ(text.find("]: BaudRate["), std::string::npos) << file;
  }
}

}  // namespace
}  // namespace corvane_run

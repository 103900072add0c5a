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

// A start that fails ends the program at once; the lines logged before the
// failure are still written to the main log.
TEST_F(CorvaneRun, AFailedStartKeepsTheLinesLoggedBeforeIt) {
  Staged r;
  r.dir = g_run->dir.parent_path() / (g_run->dir.filename().string() + "_failing");
  fs::remove_all(r.dir);
  fs::create_directories(r.dir / "db");
  fs::copy_file(g_run->dir / "corvane", r.dir / "corvane");
  fs::copy(g_run->dir / "config", r.dir / "config", fs::copy_options::recursive);
  fs::copy(CORVANE_DB_UPGRADE_DIR, r.dir / "db/upgrade", fs::copy_options::recursive);
  r.listenPort = FreePort(SOCK_DGRAM);
  r.sendPort = FreePort(SOCK_DGRAM, {"127.0.0.2", "127.0.0.3"});
  std::string zel = StagedZel(Slurp(r.dir / "config/zel.toml"), r, FreePort(SOCK_DGRAM),
                              FreePort(SOCK_DGRAM));
  // An object initialised after the serial component fails its init.
  zel = SetInitParm(zel, "servicehandler.trellum.devicediscovery", "{");
  Write(r.dir / "config/zel.toml", zel);

  pid_t pid = Spawn(r.dir, (r.dir / "corvane").string(),
                    {"-port=" + std::to_string(FreePort(SOCK_STREAM)),
                     "-httpsPort=" + std::to_string(FreePort(SOCK_STREAM))},
                    "corvane", true, (g_run->dir / "bin").string());
  EXPECT_EQ(WaitExit(pid, 30s), 1);
  Kill(pid);
  EXPECT_NE(Slurp(r.dir / "corvane.stderr.txt").find("appLoader start error: "), std::string::npos)
      << Slurp(r.dir / "corvane.stderr.txt");
  // Logged by the database check before the objects start; a stop does not
  // reach objects that never got ready, so nothing is logged after the failure.
  EXPECT_NE(Slurp(r.dir / "log/corvane.log").find("UpgradeDatabase success, version:"),
            std::string::npos)
      << Slurp(r.dir / "log/corvane.log");
  if (!HasFailure()) fs::remove_all(r.dir);
}

}  // namespace
}  // namespace corvane_run

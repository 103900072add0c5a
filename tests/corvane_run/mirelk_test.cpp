// The KVM road end to end: the built mirelk under Xvfb, linked to the running
// corvane over its secure WebSocket endpoint with corvane's own certificate
// pair; pointer and keys made with xdotool reach corvane as the events 1026
// and 1027 (noted by a probe plugin), and SIGTERM ends mirelk cleanly.
#include "harness.h"
#include "../mirelk_run/harness.h"

namespace corvane_run {
namespace {

TEST_F(CorvaneRun, MirelkInputReachesCorvaneAsKvmEvents) {
  Staged r;
  r.editZel = [](std::string zel) {
    zel.replace(zel.find("soPlugins = []"), 14, std::string("soPlugins = [\"") + KVM_PROBE_PLUGIN + "\"]");
    return zel + "\n[[objects.object]]\ncomponentID = \"go.corvanetest.kvmprobe\"\nobjectName = \"kvmprobe\"\n"
                 "initParm = \"{}\"\n";
  };
  StartAll(r, "mirelk");
  bool keep = true;
  struct Stop {
    Staged& r;
    bool& keep;
    ~Stop() { StopAll(r, keep); }
  } stop{r, keep};
  ASSERT_TRUE(r.started) << r.failure << "\n" << r.Logs();
  if (!g_run->privateNetwork) GTEST_SKIP() << "mirelk listens on all interfaces: it runs only in a namespace of the test";

  // mirelk beside corvane: <parent>/mirelk, and <parent>/corvane the staged run.
  const fs::path parent = r.dir / "kvm-agent";
  fs::create_directories(parent / "mirelk");
  fs::create_directory_symlink(r.dir, parent / "corvane");
  fs::copy(MIRELK_CONFIG_DIR, parent / "mirelk/config", fs::copy_options::recursive);
  fs::copy_file(MIRELK_BINARY, parent / "mirelk/mirelk");
  std::string rt = Slurp(parent / "mirelk/config/runtime.toml");
  rt.replace(rt.find("127.0.0.1:19998/"), 16, "127.0.0.1:" + std::to_string(r.httpsPort) + "/");
  Write(parent / "mirelk/config/runtime.toml", rt);

  mirelk_run::Desktop desktop(parent, 64);
  ASSERT_TRUE(desktop.Ready());
  mirelk_run::Child mirelk({(parent / "mirelk/mirelk").string(), "-port", std::to_string(FreePort(SOCK_STREAM))},
                           parent / "mirelk", {"DISPLAY=" + desktop.Display()}, parent / "mirelk.out",
                           parent / "mirelk.err");
  ASSERT_TRUE(mirelk_run::Eventually([&] {
    return Slurp(parent / "mirelk.out").find("device connect ") != std::string::npos;
  })) << Slurp(parent / "mirelk.out");

  const auto probe = [&](const std::string& line) {
    return mirelk_run::Eventually(
        [&] { return Slurp(r.dir / "kvm_probe.txt").find(line + "\n") != std::string::npos; });
  };
  ASSERT_TRUE(desktop.Run("xdotool mousemove 1440 540"));
  EXPECT_TRUE(probe(R"(1026 {"keyState":0,"x":1440,"y":540,"wheel":0})")) << Slurp(r.dir / "kvm_probe.txt");
  ASSERT_TRUE(desktop.Run("xdotool keydown a"));
  EXPECT_TRUE(probe(R"(1027 {"modifier_keys":0,"reserved":0,"keys":[4,0,0,0,0,0]})"));
  ASSERT_TRUE(desktop.Run("xdotool keyup a click 1"));
  EXPECT_TRUE(probe(R"(1027 {"modifier_keys":0,"reserved":0,"keys":[0,0,0,0,0,0]})"));
  EXPECT_TRUE(probe(R"(1026 {"keyState":1,"x":1440,"y":540,"wheel":0})"));

  EXPECT_EQ(mirelk.Terminate(), 0) << Slurp(parent / "mirelk.out");
  keep = HasFailure();
}

}  // namespace
}  // namespace corvane_run

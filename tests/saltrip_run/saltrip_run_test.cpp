// End to end: the built saltrip, in a network namespace of the test, keeps
// the real corvane (against console_sim) running as its entry 2 through a
// stand-in systemctl on PATH, and a stand-in of the KVM agent as entry 8;
// both of its peers' endpoints are real TLS endpoints: corvane's own and a
// stand-in of the agent's. Kills are answered by restarts, a start request
// through corvane's REST route starts the program and reaches both peers as
// a report, and SIGTERM stops the agent, corvane and the client in order.
#include "../corvane_run/harness.h"

#include <pwd.h>

#include <algorithm>
#include <set>

#include "harness.h"
#include "platform/web/web.h"
#include "platform/web/websocket.h"

namespace saltrip_run {

using namespace corvane_run;
using zeltest::Eventually;

// The KVM agent's endpoint as the daemon sees it: keeps the reports of the
// daemon's frames.
class FakeMirelk {
 public:
  // Listens on a port of the system's choosing (Port()).
  FakeMirelk(const fs::path& cert, const fs::path& key) {
    app_.Get("/tessil/v1/mirelk/ws", [this](platform::web::Ctx& c) {
      return c.UpgradeWebSocket(
          [this](std::shared_ptr<platform::web::WsConn> conn) {
            {
              std::lock_guard l(mu_);
              conns_.push_back(conn);
            }
            conn->Start({.onMessage =
                             [this](platform::web::WsMessage m) {
                               auto in = uniform::Decode(uniform::ByteView(
                                   reinterpret_cast<const uint8_t*>(m.data.data()), m.data.size()));
                               if (!in.ok() || in->Tag != 0x10131D) return;
                               auto v = zel::json::Parse(in->Data.AsString());
                               if (!v.ok() || !v->IsObject()) return;
                               std::lock_guard l(mu_);
                               reports_.push_back(in->Data.AsString());
                             },
                         .onClose = [](const std::string&) {}});
          },
          {});
    });
    auto bound = app_.Bind("127.0.0.1:0", platform::web::TlsFiles{cert.string(), key.string()});
    ok_ = bound.ok();
    if (ok_) port_ = *bound;
  }
  uint16_t Port() const { return port_; }
  ~FakeMirelk() { (void)app_.ShutdownWithTimeout(1s); }
  bool Ok() const { return ok_; }
  std::vector<std::string> Reports() {
    std::lock_guard l(mu_);
    return reports_;
  }
  bool Has(const std::string& report) {
    for (const auto& r : Reports()) {
      if (r == report) return true;
    }
    return false;
  }
  // A start request of the agent's shortcut keys.
  void PushStart(int index) {
    corvane::protocol::model::DataChangeWarp msg;
    msg.Tag = 0x10131D;
    msg.Data = zel::json::Object{{"index", index}, {"action", 1}};
    auto frame = uniform::Encode(msg, uniform::HeaderCommandCodeOfAgents);
    std::lock_guard l(mu_);
    for (auto& c : conns_) {
      if (!c->Closed()) (void)c->Send(platform::web::MakeWsPayload(std::string(frame->begin(), frame->end())));
    }
  }

 private:
  platform::web::App app_;
  bool ok_ = false;
  uint16_t port_ = 0;
  std::mutex mu_;
  std::vector<std::shared_ptr<platform::web::WsConn>> conns_;
  std::vector<std::string> reports_;
};

TEST(SaltripRun, KeepsCorvaneAndTheAgentRunningStartsOnRequestAndStopsInOrder) {
  Staged corvane;
  corvane.privateNetwork = EnterPrivateNetwork();
  curl_global_init(CURL_GLOBAL_DEFAULT);
  StartAll(corvane, "saltrip");
  ASSERT_TRUE(corvane.started) << corvane.failure << "\n" << corvane.Logs();
  // The agent's port is taken while corvane still holds its own: taken after
  // corvane ended, the system could hand out corvane's freed HTTP port.
  FakeMirelk mirelk(corvane.dir / "config/common/server.crt", corvane.dir / "config/common/server.key");
  ASSERT_TRUE(mirelk.Ok());
  const uint16_t mirelkPort = mirelk.Port();
  // From here on corvane is the daemon's to start.
  Kill(corvane.corvane);

  char tmpl[] = "/tmp/saltrip_run.XXXXXX";
  const fs::path root = ::mkdtemp(tmpl);
  KillBelow cleanup{{root, corvane.dir}};
  const DaemonStage stage(root, corvane);
  const fs::path& units = stage.units;
  const fs::path& daemon = stage.daemon;
  // Stand-ins with names of their own, so the process list tells them apart.
  CopyExe("/bin/sleep", daemon / "mirelk_standin");
  CopyExe("/bin/sleep", daemon / "tool9");
  const std::string client = ClientName();
  stage.Runtime(corvane.httpsPort, mirelkPort,
                "[[Services.Service]]\nIndex = 1\nName = \"" + client +
                    "\"\nArg = \" 1000\"\nPath = \".\"\nStartMode = 2\n"
                "ExclusiveProcess = []\n"
                "[[Services.Service]]\nIndex = 2\nName = \"Corvane\"\nStartMode = 1\n"
                "[[Services.Service]]\nIndex = 8\nName = \"mirelk_standin\"\nArg = \" 1000\"\nPath = \".\"\nStartMode = 1\n"
                "[[Services.Service]]\nIndex = 9\nName = \"tool9\"\nArg = \" 1000\"\nPath = \".\"\nStartMode = 2\n");
  CopyExe("/bin/sleep", root / "tessil" / client);
  stage.Environment(::getpwuid(::geteuid())->pw_name);
  pid_t saltrip = Spawn(daemon, (daemon / "saltrip").string(), {}, "saltrip", false, stage.fakeBin.string());
  auto logs = [&] {
    return "--- saltrip ---\n" + Slurp(daemon / "saltrip.stdout.txt") + Slurp(daemon / "saltrip.stderr.txt") +
           "\n--- Corvane.service ---\n" + Slurp(units / "Corvane.service.calls") +
           Slurp(units / "Corvane.service.stderr.txt") + "\n" + corvane.Logs();
  };
  const fs::path corvaneLog = corvane.dir / "log/corvane.log";
  auto corvaneReports = [&](const std::string& record) {
    return Slurp(corvaneLog).find("receive service is " + record) != std::string::npos;
  };

  // Started: corvane through the service manager, the agent as a program.
  ASSERT_TRUE(Eventually([&] { return UnitPid(units) > 0 && Alive(UnitPid(units)); }, 20s)) << logs();
  ASSERT_TRUE(Eventually([&] { return PidsOf("mirelk_standin", root).size() == 1; }, 20s)) << logs();
  ASSERT_TRUE(Eventually([&] {
    return Get("http://127.0.0.1:" + std::to_string(corvane.httpPort) + kBase + "/x").status != 0;
  }, 60s)) << logs();
  // Both links up (a report made before reaches nobody later).
  auto links = [&] {
    const std::string out = Slurp(daemon / "saltrip.stdout.txt");
    int n = 0;
    for (auto at = out.find("device link success"); at != std::string::npos; at = out.find("device link success", at + 1)) ++n;
    return n;
  };
  ASSERT_TRUE(Eventually([&] { return links() >= 2; }, 30s)) << logs();

  // kill -9 of either is answered by a restart.
  const uint32_t agent = PidsOf("mirelk_standin", root)[0];
  ::kill(static_cast<pid_t>(agent), SIGKILL);
  ASSERT_TRUE(Eventually([&] {
    auto now = PidsOf("mirelk_standin", root);
    return now.size() == 1 && now[0] != agent;
  }, 10s)) << logs();
  ASSERT_TRUE(Eventually([&] { return mirelk.Has(R"({"serviceId":8,"action":false})"); }, 5s)) << logs();
  ASSERT_TRUE(Eventually([&] { return mirelk.Has(R"({"serviceId":8,"action":true})"); }, 5s)) << logs();
  ASSERT_TRUE(Eventually([&] { return corvaneReports("{ServiceID:8 Action:false}"); }, 5s)) << logs();
  ASSERT_TRUE(Eventually([&] { return corvaneReports("{ServiceID:8 Action:true}"); }, 5s)) << logs();

  const pid_t first = UnitPid(units);
  ::kill(first, SIGKILL);
  ASSERT_TRUE(Eventually([&] { return UnitPid(units) != first && Alive(UnitPid(units)); }, 15s)) << logs();
  ASSERT_TRUE(Eventually([&] {
    return Get("http://127.0.0.1:" + std::to_string(corvane.httpPort) + kBase + "/x").status != 0;
  }, 60s)) << logs();

  // A start request through corvane's route: the program runs and both
  // peers hear of it. Entry 2 is never reported.
  ASSERT_TRUE(Eventually([&] {
    Request("PUT", "http://127.0.0.1:" + std::to_string(corvane.httpPort) + kBase + "/trellum/system/service",
            R"({"action":1,"index":9})");
    return PidsOf("tool9", root).size() == 1;
  }, 20s)) << logs();
  ASSERT_TRUE(Eventually([&] { return mirelk.Has(R"({"serviceId":9,"action":true})"); }, 5s)) << logs();
  ASSERT_TRUE(Eventually([&] { return corvaneReports("{ServiceID:9 Action:true}"); }, 5s)) << logs();
  // The agent's own start request: the client below the registry's directory.
  mirelk.PushStart(1);
  ASSERT_TRUE(Eventually([&] { return PidsOf(client, root).size() == 1; }, 10s)) << logs();
  for (const auto& r : mirelk.Reports()) EXPECT_EQ(r.find("\"serviceId\":2,"), std::string::npos) << r;

  // SIGTERM: the agent, corvane (which exits 0), the client, in this order.
  const pid_t corvanePid = UnitPid(units);
  ::kill(saltrip, SIGTERM);
  const int status = WaitExit(saltrip, 20s);
  EXPECT_EQ(status, 0) << logs();
  const std::string out = Slurp(daemon / "saltrip.stdout.txt");
  ExpectOrderedStop(out, logs());
  if (HasFatalFailure()) return;
  // The agent's stop is the last report; every task of the daemon has ended.
  const auto reports = mirelk.Reports();
  EXPECT_EQ(std::count(reports.begin(), reports.end(), R"({"serviceId":8,"action":false})"), 2) << logs();
  EXPECT_EQ(out.find("background tasks still running"), std::string::npos) << logs();
  EXPECT_FALSE(Alive(corvanePid));
  EXPECT_TRUE(Eventually([&] { return fs::exists(units / "Corvane.service.status"); }, 5s));
  EXPECT_EQ(Slurp(units / "Corvane.service.status"), "0\n") << logs();
  EXPECT_TRUE(PidsOf("mirelk_standin", root).empty());
  EXPECT_TRUE(PidsOf(client, root).empty());
  // Started on request and not part of the stop: still running.
  EXPECT_EQ(PidsOf("tool9", root).size(), 1u);
  if (saltrip > 0) Kill(saltrip);
  StopAll(corvane, HasFailure());
  if (HasFailure()) {
    std::cout << "staged daemon kept: " << root << std::endl;
  } else {
    fs::remove_all(root);
  }
  curl_global_cleanup();
}

// The service actions of the command line: install writes the unit of the
// service "Trellum" that runs the daemon from its directory, uninstall
// removes it; without systemd each fails with status 1 and its error.
TEST(SaltripRun, InstallAndUninstallTheServiceUnit) {
  char tmpl[] = "/tmp/saltrip_install.XXXXXX";
  const fs::path root = ::mkdtemp(tmpl);
  const fs::path units = root / "units", fakeBin = root / "bin", daemon = root / "saltrip", runDir = root / "run";
  for (const auto& d : {units, fakeBin, daemon}) fs::create_directories(d);
  CopyExe(FAKE_SYSTEMCTL_BINARY, fakeBin / "systemctl");
  CopyExe(SALTRIP_BINARY, daemon / "saltrip");
  fs::copy(SALTRIP_CONFIG_DIR, daemon / "config", fs::copy_options::recursive);
  ::setenv("FAKE_SYSTEMCTL_DIR", units.c_str(), 1);
  ::setenv("TRELLUM_SYSTEMD_UNIT_DIR", units.c_str(), 1);
  ::setenv("TRELLUM_SYSTEMD_RUN_DIR", runDir.c_str(), 1);
  auto run = [&](const std::string& action) {
    pid_t pid = Spawn(daemon, (daemon / "saltrip").string(), {action}, "saltrip_" + action, false, fakeBin.string());
    return WaitExit(pid, 20s);
  };

  EXPECT_EQ(run("install"), 1);
  EXPECT_NE(Slurp(daemon / "saltrip_install.stderr.txt").find("systemd is not running"), std::string::npos)
      << Slurp(daemon / "saltrip_install.stderr.txt");
  fs::create_directories(runDir);
  ASSERT_EQ(run("install"), 0) << Slurp(daemon / "saltrip_install.stderr.txt");
  const std::string unit = Slurp(units / "Trellum.service");
  EXPECT_NE(unit.find("Description=Console Daemon Service\n"), std::string::npos) << unit;
  EXPECT_NE(unit.find("X-DisplayName=Trellum\n"), std::string::npos) << unit;
  EXPECT_NE(unit.find("ExecStart=\"" + (daemon / "saltrip").string() + "\"\n"), std::string::npos) << unit;
  EXPECT_NE(unit.find("WorkingDirectory=" + daemon.string() + "\n"), std::string::npos) << unit;
  // The daemon's own stop decides which of its programs end, and in which order.
  EXPECT_NE(unit.find("\nKillMode=process\n"), std::string::npos) << unit;
  EXPECT_EQ(run("install"), 1);  // once only
  EXPECT_NE(Slurp(daemon / "saltrip_install.stderr.txt").find("service Trellum already exists"), std::string::npos);
  ASSERT_EQ(run("uninstall"), 0) << Slurp(daemon / "saltrip_uninstall.stderr.txt");
  EXPECT_FALSE(fs::exists(units / "Trellum.service"));
  ::unsetenv("TRELLUM_SYSTEMD_UNIT_DIR");
  if (!HasFailure()) fs::remove_all(root);
}

}  // namespace saltrip_run

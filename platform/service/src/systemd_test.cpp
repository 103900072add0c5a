#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>

#include "platform/service/service.h"
#include "zel/format.h"

namespace platform::service {
namespace {

namespace fs = std::filesystem;

// Records every command; answers from a table keyed by the joined command line.
class FakeRunner : public ICommandRunner {
 public:
  CommandResult Run(const std::vector<std::string>& argv) override {
    std::string line;
    for (const auto& a : argv) line += (line.empty() ? "" : " ") + a;
    calls.push_back(line);
    auto it = answers.find(line);
    return it == answers.end() ? CommandResult{"", 0, {}} : it->second;
  }
  std::vector<std::string> calls;
  std::map<std::string, CommandResult> answers;
};

CommandResult Fail(std::string output, int code = 1) {
  return CommandResult{std::move(output), code, zel::Errorf("exit status %d", code)};
}

class SystemdTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("svc-test-" + std::to_string(getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "run");
    runner_ = std::make_shared<FakeRunner>();
  }
  void TearDown() override { fs::remove_all(root_); }

  std::unique_ptr<IServiceHost> Host(bool withSystemd = true) {
    SystemdOptions o;
    o.unitDir = (root_ / "units").string();
    o.systemdRunDir = (root_ / (withSystemd ? "run" : "absent")).string();
    o.executable = "/opt/corvane/corvane";
    o.runner = runner_;
    auto host = NewServiceHost({"Corvane", "Corvane", "Console multi-device management service"},
                               std::move(o));
    EXPECT_TRUE(host.ok()) << host.error().Text();
    return std::move(host).value();
  }
  fs::path Unit() const { return root_ / "units" / "Corvane.service"; }

  fs::path root_;
  std::shared_ptr<FakeRunner> runner_;
};

TEST_F(SystemdTest, InstallWritesTheUnitAndEnablesIt) {
  auto host = Host();
  ASSERT_FALSE(host->Install());
  std::ifstream in(Unit());
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(),
            "[Unit]\nDescription=Console multi-device management service\nX-DisplayName=Corvane\n"
            "After=network.target\n\n[Service]\nType=simple\nExecStart=\"/opt/corvane/corvane\"\n"
            "WorkingDirectory=/opt/corvane\n\n[Install]\nWantedBy=multi-user.target\n");
  EXPECT_EQ(runner_->calls, (std::vector<std::string>{"systemctl daemon-reload",
                                                      "systemctl enable Corvane.service"}));

  runner_->calls.clear();
  EXPECT_EQ(host->Install().Text(), "service Corvane already exists");
  EXPECT_TRUE(runner_->calls.empty());
}

TEST_F(SystemdTest, FailedEnableLeavesNothingInstalled) {
  runner_->answers["systemctl enable Corvane.service"] = Fail("Failed to enable unit.");
  auto host = Host();
  EXPECT_EQ(host->Install().Text(),
            "systemctl enable Corvane.service failed: exit status 1: Failed to enable unit.");
  EXPECT_FALSE(fs::exists(Unit()));
  runner_->answers.clear();
  EXPECT_FALSE(host->Install());
}

TEST_F(SystemdTest, StartStopUninstall) {
  auto host = Host();
  EXPECT_EQ(host->Start().Text(), "service Corvane is not installed");
  EXPECT_EQ(host->Uninstall().Text(), "service Corvane is not installed");
  ASSERT_FALSE(host->Install());
  runner_->calls.clear();
  EXPECT_FALSE(host->Start());
  EXPECT_FALSE(host->Stop());
  EXPECT_FALSE(host->Uninstall());
  EXPECT_FALSE(fs::exists(Unit()));
  EXPECT_EQ(runner_->calls, (std::vector<std::string>{
                                "systemctl start Corvane.service", "systemctl stop Corvane.service",
                                "systemctl disable Corvane.service", "systemctl daemon-reload"}));
}

TEST_F(SystemdTest, WithoutSystemdEveryActionFails) {
  auto host = Host(false);
  std::string absent = (root_ / "absent").string();
  EXPECT_EQ(
      host->Install().Text(),
      "cannot install service Corvane: systemd is not running on this system (no " + absent + ")");
  EXPECT_EQ(
      host->Stop().Text(),
      "cannot stop service Corvane: systemd is not running on this system (no " + absent + ")");
  EXPECT_TRUE(runner_->calls.empty());
  EXPECT_FALSE(fs::exists(root_ / "units"));
}

TEST(SystemdUnit, NamesAndPathsAreChecked) {
  EXPECT_EQ(NewServiceHost({"", "", ""}).error().Text(), "service name is empty");
  EXPECT_EQ(NewServiceHost({"../evil", "", ""}).error().Text(), "invalid service name \"../evil\"");
  std::string unit = SystemdUnitText({"S", "S", "50% \"x\"\nmore"}, "/a b/p\"q%");
  EXPECT_NE(unit.find("Description=50%% \"x\" more\n"), std::string::npos) << unit;
  EXPECT_NE(unit.find("ExecStart=\"/a b/p\\\"q%%\"\n"), std::string::npos) << unit;
  EXPECT_EQ(unit.find("KillMode="), std::string::npos) << unit;
  // A service that ends the programs it started itself, in its own order.
  const std::string daemon = SystemdUnitText({"T", "T", "d", "process"}, "/opt/t/t");
  EXPECT_NE(daemon.find("\nWorkingDirectory=/opt/t\nKillMode=process\n"), std::string::npos) << daemon;
}

class Program : public IProgram {
 public:
  zel::Error Start() override {
    started.set_value();
    return startError;
  }
  zel::Error Stop() override {
    ++stops;
    return {};
  }
  std::promise<void> started;
  zel::Error startError;
  int stops = 0;
};

TEST_F(SystemdTest, RunStopsTheProgramOnSigterm) {
  auto host = Host();
  Program program;
  auto started = program.started.get_future();
  auto run = std::async(std::launch::async, [&] { return host->Run(program); });
  ASSERT_EQ(started.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  // The hub may not have seen the subscription yet only if Run were still
  // subscribing; it subscribes before Start, so the signal is caught.
  kill(getpid(), SIGTERM);
  ASSERT_EQ(run.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_FALSE(run.get());
  EXPECT_EQ(program.stops, 1);
}

TEST_F(SystemdTest, RunReturnsTheStartError) {
  auto host = Host();
  Program program;
  program.startError = zel::Error("boom");
  EXPECT_EQ(host->Run(program).Text(), "boom");
  EXPECT_EQ(program.stops, 0);
}

TEST_F(SystemdTest, ControlQueriesAndStops) {
  runner_->answers["systemctl show -p LoadState -p ActiveState Corvane.service"] =
      CommandResult{"LoadState=loaded\nActiveState=deactivating\n", 0, {}};
  runner_->answers["systemctl show -p LoadState -p ActiveState Gone.service"] =
      CommandResult{"LoadState=not-found\nActiveState=inactive\n", 0, {}};
  SystemdControlOptions o;
  o.systemdRunDir = (root_ / "run").string();
  o.runner = runner_;
  auto ctl = NewServiceControl(o);
  EXPECT_FALSE(ctl->StartService("Corvane", {"p1", "p2", "p3"}));
  auto st = ctl->ControlService("Corvane", ServiceControl::Stop);
  ASSERT_TRUE(st.ok()) << st.error().Text();
  EXPECT_EQ(*st, ServiceState::StopPending);
  EXPECT_EQ(ctl->QueryService("Gone").error().Text(),
            "the service Gone does not exist as an installed service");
  EXPECT_EQ(ctl->ControlService("Corvane", ServiceControl::Pause).error().Text(),
            "control 2 is not supported by systemd");
  EXPECT_EQ(runner_->calls[0], "systemctl start --no-block Corvane.service");
  EXPECT_EQ(runner_->calls[1], "systemctl stop --no-block Corvane.service");
}

}  // namespace
}  // namespace platform::service

#include <gtest/gtest.h>

#include <future>

#include "platform/service/service.h"

namespace platform::service {
namespace {

using std::chrono::milliseconds;

class CountingProgram : public IProgram {
 public:
  zel::Error Start() override {
    ++starts;
    return {};
  }
  zel::Error Stop() override {
    ++stops;
    return {};
  }
  std::atomic<int> starts{0}, stops{0};
};

TEST(MemoryServiceHost, BehavesLikeAServiceManager) {
  MemoryServiceHost host({"Trellum", "Trellum", "d"});
  EXPECT_EQ(host.Start().Text(), "service Trellum is not installed");
  EXPECT_FALSE(host.Install());
  EXPECT_EQ(host.Install().Text(), "service Trellum already exists");

  CountingProgram program;
  auto run = std::async(std::launch::async, [&] { return host.Run(program); });
  ASSERT_TRUE(host.WaitRunning(milliseconds(5000)));
  EXPECT_EQ(program.starts, 1);
  EXPECT_FALSE(host.Stop());
  ASSERT_EQ(run.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_FALSE(run.get());
  EXPECT_EQ(program.stops, 1);
  EXPECT_FALSE(host.Running());
  EXPECT_FALSE(host.Uninstall());
  EXPECT_FALSE(host.Installed());
}

TEST(WaitServiceState, PollsUntilStoppedOrTimesOut) {
  MemoryServiceControl ctl;
  ctl.AddService("Corvane", ServiceState::Running, 3);
  ctl.AddService("Stuck", ServiceState::Running, 1000000);
  auto st = ctl.ControlService("Corvane", ServiceControl::Stop);
  EXPECT_EQ(*st, ServiceState::StopPending);
  EXPECT_FALSE(
      WaitServiceState(ctl, "Corvane", ServiceState::Stopped, milliseconds(5000), milliseconds(1)));
  EXPECT_EQ(ctl.State("Corvane"), ServiceState::Stopped);

  ASSERT_TRUE(ctl.ControlService("Stuck", ServiceControl::Stop).ok());
  EXPECT_EQ(WaitServiceState(ctl, "Stuck", ServiceState::Stopped, milliseconds(30), milliseconds(5))
                .Text(),
            "timeout waiting for service to go to state=1");
  EXPECT_EQ(WaitServiceState(ctl, "None", ServiceState::Stopped, milliseconds(30)).Text(),
            "the service None does not exist as an installed service");

  EXPECT_FALSE(ctl.StartService("Corvane", {"p1", "p2", "p3"}));
  ASSERT_EQ(ctl.Starts().size(), 1u);
  EXPECT_EQ(ctl.Starts()[0].second, (std::vector<std::string>{"p1", "p2", "p3"}));
}

}  // namespace
}  // namespace platform::service

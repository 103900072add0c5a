// The hardware upgrade component "go.corvane.servicehandler.trellum.upgrade".
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "corvane/common/protocol/config/system.h"
#include "corvane/common/protocol/model/console.h"
#include "corvane/plugin/datacenter/api/datacenter.h"
#include "corvane/plugin/hwcontroller/trellum/fpga/api/fpga.h"
#include "corvane/plugin/hwcontroller/trellum/mcu/api/mcu.h"
#include "corvane/plugin/hwcontroller/trellum/serial/api/serial.h"
#include "corvane/plugin/protocolhandler/websocket/websocket/api/websocket.h"
#include "corvane/plugin/servicehandler/trellum/upgrade/api/upgrade.h"
#include "corvane/plugin/servicehandler/trellum/upgrade/internal/versions.h"
#include "platform/registry/registry.h"
#include "platform/service/command.h"
#include "zel/zel.h"

namespace corvane::servicehandler::trellum::upgrade {

// What the run needs of the PC besides its collaborators. The defaults are
// the real ones; tests replace them.
struct Environment {
  // Passes when the serial connection to the main MCU is there.
  std::function<zel::Error()> CheckSerialComConn;
  // Runs the decryption tool on one image.
  std::function<zel::Error(const std::string& input, const std::string& output)> Decrypt;
  // Runs the main MCU's flashing tool.
  std::shared_ptr<platform::service::ICommandRunner> Runner;
  std::string FlashTool = "./tool/isp.exe";  // made absolute against the working directory
  // The registry that holds the firmware versions.
  std::function<zel::Result<std::shared_ptr<platform::registry::IRegistry>>()> Registry;
  std::function<void(std::chrono::milliseconds)> Sleep;
  // The object name registered for an object made outside the runtime
  // (tests); empty in the program, where the runtime gives the name.
  std::string ObjectName;

  static Environment Default();
};

class Manager final : public zel::Component {
 public:
  zel::Inject<zel::IExceptionManager> Exception{this, "exception"};
  zel::Inject<zel::ICommandDispatcher> CommandDispatcher{this, "commandDispatcher"};
  zel::Inject<zel::IEventDispatcher> EventDispatcher{this, "eventDispatcher"};
  zel::Inject<corvane::datacenter::api::DataCenter> DataCenter{this, "datacenter"};
  zel::Inject<corvane::hwcontroller::trellum::mcu::api::IMcu> Mcu{this, "hwcontroller.trellum.mcu"};
  zel::Inject<corvane::hwcontroller::trellum::fpga::api::IFpga> FPGA{this,
                                                                     "hwcontroller.trellum.fpga"};
  // Declared only: the serial-port component is reached through event 1005.
  zel::Inject<corvane::hwcontroller::trellum::serial::api::ISerial> Serial{
      this, "hwcontroller.trellum.serial"};
  zel::Inject<corvane::protocolhandler::websocket::websocket::api::WebSocket> Pusher{
      this, "protocolhandler.websocket.websocket"};

  Manager();

  // Tests: the PC's side of the run, and a logger without the runtime.
  void SetEnvironment(Environment env) { env_ = std::move(env); }
  void SetLogger(zel::LoggerPtr logger) { logger_ = std::move(logger); }
  // A consistent copy of the progress record.
  protocol::model::UpgradeRate Progress() const;
  // True while a run's task lasts.
  bool Running() const { return running_.load(); }

  // Firmware version records (also used by the commands).
  zel::Result<internal::ChangeFlags> getHWUpgradeDetectInfo(const std::string& versionFile);
  zel::Error updateHWVersion(const std::string& versionFile);
  zel::Result<internal::VersionList> getCurrentVersions();
  zel::Result<internal::VersionList> getCurrentHardwareVersions();
  zel::Result<internal::VersionList> getCurrentSoftwareVersions();
  internal::VersionList getCurrentOsVersion();
  std::string parseVersion(std::string_view text);
  zel::Result<protocol::config::UpgradeInfo> getUpgradeInfo();
  zel::Result<std::string> getRegistryData(const std::string& keyPath, const std::string& name);
  zel::Error updateRegistryData(const std::string& keyPath, const std::string& name,
                                const std::string& text);

 protected:
  zel::Error OnReady() override;
  zel::Error OnRun() override;
  // Run registers the command codes in their fixed order (OnRun); the other
  // steps are the base's.
  zel::Reply SystemMessage(const zel::IMessage& message) override;

 private:
  class Run;
  friend class Run;

  zel::Reply Upgrade(const zel::IMessage& msg);
  zel::Reply GetProgress(const zel::IMessage& msg);
  zel::Reply GetDetectionStatus(const zel::IMessage& msg);
  zel::Reply GetVersion(const zel::IMessage& msg);
  zel::Reply getFPGAFileAttr(const zel::IMessage& msg);

  zel::Error checkUpgradePackage(const std::string& path);
  void upgrade(const std::string& path);
  void setUpgradeFlag(bool on);
  // The own object name, the component's name for an object made outside
  // the runtime.
  const std::string& Source() const;

  // Progress record: a rate of 0 keeps the rate; result 1 posts event 1003.
  void updateUpgradeProgress(int64_t result, int64_t rate, const std::string& msg);
  void setMessage(const std::string& msg);
  void setRate(int64_t rate);
  void reportUpgradeProgress();
  void report(int64_t result, int64_t rate, const std::string& msg);
  void postEvent(uint32_t code, zel::Any data = {});

  zel::LoggerPtr logger_;
  mutable std::mutex progressMu_;
  protocol::model::UpgradeRate upgradeProgress_;
  std::atomic<bool> running_{false};
  Environment env_;
};

std::shared_ptr<zel::IMessageHandler> New();

// "go.corvane.servicehandler.trellum.upgrade" 1.0.0; a new Manager per call.
extern const zel::ComponentRecord Component;

}  // namespace corvane::servicehandler::trellum::upgrade

// The aging test component "go.corvane.servicehandler.trellum.agingtest".
//
// One record, the result, is filled by every test and sent whole with every
// report; it and the tests' state sit behind one lock, and each report
// encodes a copy. Each test runs at most one task of its own: a start while
// its task runs restarts the test's record and lets that task go on.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "corvane/common/protocol/config/device.h"
#include "corvane/common/protocol/model/console.h"
#include "corvane/plugin/datacenter/api/datacenter.h"
#include "corvane/plugin/protocolhandler/websocket/websocket/api/websocket.h"
#include "corvane/plugin/servicehandler/system/ethernet/api/ethernet.h"
#include "corvane/plugin/servicehandler/trellum/agingtest/api/agingtest.h"
#include "platform/net/net.h"
#include "zel/json.h"
#include "zel/zel.h"

namespace corvane::servicehandler::trellum::agingtest {

namespace model = protocol::model;
namespace config = protocol::config;

// What the tests need of the PC besides their collaborators; tests replace
// the defaults.
struct Environment {
  // Every wait of the tests (ticks, the loopback's pauses).
  std::function<void(std::chrono::milliseconds)> Sleep;
  // The USB disk library; loaded at the first scan.
  std::string LibraryPath;
  // Interfaces (carrier, addresses) and ping.
  std::shared_ptr<platform::net::INetwork> Network;
  // The object name of an object made outside the runtime (tests).
  std::string ObjectName;
  // Whether the adapters are set through the network-adapter service
  // (netsh, where PowerShell is); else SetStatic and RunCommand do it.
  bool UseNetsh = false;
  std::function<zel::Error(const std::string& name, const std::string& ip,
                           const std::string& mask, const std::string& gateway)>
      SetStatic;
  std::function<zel::Error(const std::vector<std::string>& argv)> RunCommand;

  static Environment Default();
};

// The fixed-offset reading of one disk-list record: drive letter at byte 4,
// port at 12-15, hub at 22-25; a field that is no decimal number reads 0.
// Records shorter than 26 bytes give nothing.
struct DiskRecord {
  char letter = 0;
  int64_t port = 0;
  int64_t hub = 0;
  bool operator==(const DiskRecord&) const = default;
};
std::vector<DiskRecord> ParseDiskList(std::string_view text);

// Rates in MiB/s, two decimals, of the 10 MiB written to and read from the
// file "testfile" in `dir`; 0/0 when the file cannot be made or not wholly
// written. The file is made new (a regular file of that name is removed
// first; a link or anything else of that name fails the test and stays as
// it is) and removed at the end.
struct SpeedResult {
  double writeMiBs = 0;
  double readMiBs = 0;
  zel::Error error;
};
SpeedResult executeSpeedTest(const std::string& dir);

class Manager final : public zel::Component {
 public:
  zel::Inject<zel::IExceptionManager> Exception{this, "exception"};
  zel::Inject<zel::ICommandDispatcher> CommandDispatcher{this, "commandDispatcher"};
  zel::Inject<zel::IEventDispatcher> EventDispatcher{this, "eventDispatcher"};
  zel::Inject<corvane::datacenter::api::DataCenter> DataCenter{this, "datacenter"};
  zel::Inject<corvane::protocolhandler::websocket::websocket::api::WebSocket> Pusher{
      this, "protocolhandler.websocket.websocket"};
  zel::Inject<corvane::servicehandler::system::ethernet::api::IEthernet> Ethernet{
      this, "servicehandler.system.ethernet"};

  Manager();
  ~Manager() override;

  void SetEnvironment(Environment env) { env_ = std::move(env); }
  void SetLogger(zel::LoggerPtr logger) { logger_ = std::move(logger); }
  model::AgingTestResult Result() const;
  // Whether a task of the test runs.
  bool Running(model::OperationTypeEnum op) const;

 protected:
  zel::Error OnInit(const std::string& initParm) override;
  zel::Error OnReady() override;
  zel::Error OnRun() override;
  zel::Error OnStop() override;
  zel::Error OnShutdown() override;

 private:
  class DiskLibrary;

  zel::Reply setAgingTestAction(const zel::IMessage& msg);
  zel::Reply getAgingTestResult(const zel::IMessage& msg);
  zel::Reply handelTimecodeInterfaceTestResult(const zel::IMessage& msg);
  zel::Reply handleKeyboardReport(const zel::IMessage& msg);
  void reportAgingTestResult();
  // One uniform frame of `tag` and `data` to every WebSocket client.
  zel::Error broadcast(uint32_t tag, zel::json::Value data);
  std::string Source() const;
  // Starts `task` unless the test's task runs; false when it ran already.
  bool startTask(model::OperationTypeEnum op, std::function<void()> task);

  // USB tests.
  zel::Error setUsbPlugInsertTest();
  zel::Error setUsbRWTest();
  zel::Error squareUsbTest();
  zel::Error startUsb(model::OperationTypeEnum op, int64_t& flag, const char* stopLine);
  void pollingUSBStatus(model::OperationTypeEnum op);
  void getCurrentUsb();
  // The disk-list text of the library ("" when it cannot be loaded).
  std::string enumUsbDisks();
  void executeUSBTest(model::OperationTypeEnum op);
  void poolingCheckUsbDeviceInfo();
  std::vector<model::UsbDevice> usbEntries(bool withPositions) const;

  // Keyboard, loopback and time-code tests.
  zel::Error setExternalKeyBoardTest();
  zel::Error setNetPortLoopBack();
  void loopbackTask();
  zel::Error setEthernet(const std::string& name, const std::string& ip, const std::string& mask,
                         const std::string& gateway, int64_t dhcp);
  bool ping(const std::string& target, const std::string& source,
            const std::string& targetPort, const std::string& sourcePort);
  size_t countIps();
  zel::Error timecodeInterfaceTest();

  zel::LoggerPtr logger_;
  Environment env_;
  std::string usbRoot_;
  std::vector<std::string> dhcpCommand_;
  std::unique_ptr<DiskLibrary> library_;

  std::map<model::OperationTypeEnum, std::function<zel::Error()>> AgingTestEventTable;
  config::AgingTestConfig config_;

  mutable std::mutex mu_;  // what follows
  model::AgingTestResult result_;
  int64_t currentAction_ = 0;
  std::string params_;
  bool isKeyboardTest_ = false;
  std::map<int64_t, int64_t> keyboardEventMap_;  // key -> 1 while pressed
  int64_t isUsbWR_ = 0;
  int64_t isUsbPlug_ = 0;
  int64_t isSquareUsb_ = 0;
  int64_t timecodeInterfaceTestCurrentStep_ = 0;
  std::map<model::OperationTypeEnum, bool> running_;
};

std::shared_ptr<zel::IMessageHandler> New();

// "go.corvane.servicehandler.trellum.agingtest" 1.0.0; a new Manager per call.
extern const zel::ComponentRecord Component;

}  // namespace corvane::servicehandler::trellum::agingtest

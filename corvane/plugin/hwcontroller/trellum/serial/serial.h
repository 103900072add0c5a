// The serial-port component "hwcontroller.trellum.serial". At run it probes
// every serial port of the PC on a task of its own (nothing at start waits
// for it; about 1 s per port that opens but stays silent): it opens the port,
// writes 0x0D and keeps the port when the answer within 1 s is 0x0D (the main
// MCU's console). The initParm's ProbePorts limits the probe to the ports it
// names (none when empty). One
// reader per kept port writes what the MCU prints, unchanged, as info lines
// of the logger "go.corvane.hwcontroller.trellum.serial". Event 1005 true
// closes the kept ports (the readers end), false probes every port again.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "corvane/plugin/hwcontroller/trellum/serial/api/serial.h"
#include "corvane/plugin/hwcontroller/trellum/serial/internal/port.h"
#include "zel/record.h"
#include "zel/zel.h"

namespace corvane::hwcontroller::trellum::serial {

// The answer byte of the MCU console.
inline constexpr uint8_t RightRsp = 13;
inline constexpr int OpenPortRetryTimes = 20;

// The initParm; keys match the field names without regard to case.
struct Config {
  std::string Name;  // kept, not used: the port names come from the port list
  int64_t BaudRate = 0;
  int64_t Size = 0;
  int64_t StopBits = 0;
  // Absent or null: every serial port of the PC is probed. A list: only the
  // ports it names, in its order ([]: none), for a PC that is not a console.
  zel::List<std::string> ProbePorts = {};

  bool operator==(const Config&) const = default;
  static constexpr std::string_view TypeName = "serial.Config";
  static constexpr auto Fields() {
    return std::tuple{zel::Field("Name", &Config::Name, "Name"),
                      zel::Field("BaudRate", &Config::BaudRate, "BaudRate"),
                      zel::Field("Size", &Config::Size, "Size"),
                      zel::Field("StopBits", &Config::StopBits, "StopBits"),
                      zel::Field("ProbePorts", &Config::ProbePorts, "ProbePorts")};
  }
};

// The names of the PC's serial ports, in order.
using PortLister = std::function<zel::Result<std::vector<std::string>>()>;

// Waits for the probe's answer and pauses between attempts (tests shorten them).
struct Timing {
  std::chrono::milliseconds probeWriteDelay{100};
  std::chrono::milliseconds answerTimeout{1000};
  std::chrono::milliseconds readRetryPause{1000};
  std::chrono::milliseconds openRetryPause{1000};
};

class Serial final : public zel::Component, public api::ISerial {
 public:
  zel::Inject<zel::IEventDispatcher> EventDispatcher{this, "eventDispatcher"};
  zel::Inject<zel::IExceptionManager> Exception{this, "exception"};

  Serial();
  ~Serial() override;

  zel::Reply HandleMessage(const zel::IMessage& message) override;

  zel::Error ClosePorts() override;
  zel::Error OpenPorts() override;
  zel::Error WriteMessage(const std::string& portName, const std::vector<uint8_t>& data) override;

  // Probes every listed port and starts the readers of the kept ones.
  zel::Error Connect();
  // Waits until the probe that run started has ended.
  void AwaitProbe();

  const Config& config() const { return config_; }
  std::vector<std::string> KeptPorts() const;

  // Tests: the port list (default: the serial ports under /sys/class/tty),
  // the loggers (used instead of the runtime's at ready) and the pauses.
  void SetPortLister(PortLister lister) { lister_ = std::move(lister); }
  void UseLoggers(zel::LoggerPtr mcu, zel::LoggerPtr log);
  void SetTiming(Timing t) { timing_ = t; }

 protected:
  zel::Reply SystemMessage(const zel::IMessage& message) override;
  zel::Error OnInit(const std::string& initParm) override;
  zel::Error OnReady() override;
  zel::Error OnRun() override;
  zel::Error OnStop() override;

 private:
  // A kept port: its name and its open connection (replaced by OpenPorts).
  struct Port {
    std::string portName;
    std::shared_ptr<internal::SerialPort> conn;

    static constexpr auto Fields() {
      return std::tuple{zel::Field("portName", &Port::portName, "")};
    }
  };
  using PortPtr = std::shared_ptr<Port>;

  zel::Reply UpgradeMainMCU(const zel::IMessage& message);
  zel::Result<uint8_t> ReadTimeout(const std::shared_ptr<internal::SerialPort>& port);
  void ReadMessage(PortPtr port, uint64_t generation);
  // Ends the readers of the current list: they see a new generation.
  void Retire();
  std::vector<Port> Snapshot() const;
  internal::PortSettings Settings() const;
  zel::Error StartTask(std::function<void()> task);
  zel::ILogger& Mcu() const { return mcuLogger_ ? *mcuLogger_ : zel::DefaultLogger(); }
  zel::ILogger& Log() const { return logger_ ? *logger_ : zel::DefaultLogger(); }

  Config config_;
  mutable std::mutex mu_;  // ports_ and each kept port's conn
  std::vector<PortPtr> ports_;
  zel::LoggerPtr mcuLogger_;
  zel::LoggerPtr logger_;
  bool fixedLoggers_ = false;
  std::atomic<bool> isUpgrade_{false};
  // Each probe makes a new list; a reader ends when the list it was started
  // for is no longer the current one.
  std::atomic<uint64_t> generation_{0};
  std::mutex wakeMu_;
  std::condition_variable wake_;  // cuts a reader's retry pause short
  std::mutex connectMu_;          // one probe at a time
  std::mutex probeMu_;
  std::condition_variable probeCv_;
  bool probing_ = false;  // the probe of run is on its way
  std::atomic<bool> stopping_{false};  // stop cuts a probe short
  PortLister lister_;
  Timing timing_;
};

std::shared_ptr<zel::IMessageHandler> New();

// Listed by the hardware plugin's registration function.
extern const zel::ComponentRecord Component;

}  // namespace corvane::hwcontroller::trellum::serial

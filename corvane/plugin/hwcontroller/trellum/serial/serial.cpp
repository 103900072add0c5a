#include "corvane/plugin/hwcontroller/trellum/serial/serial.h"

#include <thread>

#include "corvane/common/util/serialport/serialport.h"
#include "zel/json.h"

namespace corvane::hwcontroller::trellum::serial {

namespace {
constexpr std::size_t kReadSize = 2048;
}  // namespace

Serial::Serial() : lister_([] { return util::serialport::GetSerialPortList(); }) {}

Serial::~Serial() {
  Retire();
  for (const auto& p : ports_) {
    if (p->conn) (void)p->conn->Close();
  }
}

void Serial::UseLoggers(zel::LoggerPtr mcu, zel::LoggerPtr log) {
  mcuLogger_ = std::move(mcu);
  logger_ = std::move(log);
  fixedLoggers_ = true;
}

zel::Reply Serial::HandleMessage(const zel::IMessage& message) {
  switch (message.GetType()) {
    case zel::kMessageTypeSystem:
      (void)SystemMessage(message);  // its outcome is not passed on
      return zel::NoReply();
    case zel::kMessageTypeCommand:
      return zel::NoReply();
    default:
      return zel::Component::HandleMessage(message);  // events, and unknown types
  }
}

zel::Reply Serial::SystemMessage(const zel::IMessage& message) {
  if (message.GetCode() == zel::kSystemInit) {
    const auto* text = zel::AnyCast<std::string>(message.GetData());
    if (text == nullptr) return zel::NoReply(zel::Error("data is not string"));
    return zel::NoReply(OnInit(*text));
  }
  return zel::Component::SystemMessage(message);
}

zel::Error Serial::OnInit(const std::string& initParm) {
  Config c;
  if (zel::Error err = zel::json::Unmarshal(initParm, c)) return err;
  config_ = c;
  return {};
}

zel::Error Serial::OnReady() {
  if (!fixedLoggers_) {
    auto mcu = zel::GetLogger(api::ComponentID, api::ObjectName);
    if (!mcu.ok()) return mcu.error();
    mcuLogger_ = *mcu;
    logger_ = zel::GetDefaultLogger();
  }
  HandleEvent(api::EventUpgradeMainMCU, &Serial::UpgradeMainMCU);
  return {};
}

zel::Error Serial::OnRun() {
  stopping_ = false;
  {
    std::lock_guard lock(probeMu_);
    probing_ = true;
  }
  auto done = [this] {
    {
      std::lock_guard lock(probeMu_);
      probing_ = false;
    }
    probeCv_.notify_all();
  };
  // Its result is logged; nothing at start waits for it.
  zel::Error started = StartTask([this, done] {
    (void)Connect();
    done();
  });
  if (!started) return {};
  zel::Error err = Connect();
  done();
  return err;
}

void Serial::AwaitProbe() {
  std::unique_lock lock(probeMu_);
  probeCv_.wait(lock, [this] { return !probing_; });
}

zel::Error Serial::OnStop() {
  Log().Info("in serial service system stop , will close all ports");
  stopping_ = true;
  AwaitProbe();
  Retire();  // the readers end instead of retrying on closed ports
  if (zel::Error err = ClosePorts()) {
    Log().Error("in serial service system stop, close ports error: %s", err);
    return err;
  }
  Log().Info("in serial service system stop, close ports success");
  return {};
}

internal::PortSettings Serial::Settings() const {
  return {.baudRate = config_.BaudRate, .dataBits = config_.Size, .stopBits = config_.StopBits};
}

zel::Error Serial::StartTask(std::function<void()> task) {
  if (!Exception) return zel::Error("exception manager is not set");
  return Exception->StartTask(std::move(task));
}

std::vector<Serial::Port> Serial::Snapshot() const {
  std::lock_guard lock(mu_);
  std::vector<Port> out;
  for (const auto& p : ports_) out.push_back(*p);
  return out;
}

std::vector<std::string> Serial::KeptPorts() const {
  std::vector<std::string> names;
  for (const Port& p : Snapshot()) names.push_back(p.portName);
  return names;
}

void Serial::Retire() {
  {
    std::lock_guard lock(wakeMu_);
    ++generation_;
  }
  wake_.notify_all();
}

zel::Error Serial::Connect() {
  std::lock_guard probe(connectMu_);
  // Ports of an earlier probe that are still open are released first: the
  // probe below opens them again, and an open port cannot be opened twice.
  Retire();
  const uint64_t generation = generation_;
  std::vector<PortPtr> previous;
  {
    std::lock_guard lock(mu_);
    previous.swap(ports_);
  }
  for (const auto& p : previous) {
    if (p->conn) (void)p->conn->Close();
  }

  auto names = !config_.ProbePorts.IsNull()
                   ? zel::Result<std::vector<std::string>>(std::vector<std::string>(
                         config_.ProbePorts.begin(), config_.ProbePorts.end()))
               : lister_ ? lister_()
                         : zel::Result<std::vector<std::string>>(zel::Error("no port list"));
  if (!names) {
    Log().Error("%s", names.error());
    return names.error();
  }
  const internal::PortSettings settings = Settings();
  std::vector<PortPtr> kept;
  for (const std::string& name : *names) {
    if (stopping_) break;
    Mcu().Info("serial[%s]: BaudRate[%d] size[%d] StopBits[%d]", name, config_.BaudRate,
               config_.Size, config_.StopBits);
    auto port = internal::SerialPort::Open(name, settings);
    if (!port) {
      Log().Error("open serial[%s] failed: %s", name, port.error());
      continue;
    }
    Log().Info("open serial[%s] success in Connect", name);
    std::shared_ptr<internal::SerialPort> conn = *port;
    const auto delay = timing_.probeWriteDelay;
    zel::Error started = StartTask([this, conn, name, delay] {
      std::this_thread::sleep_for(delay);
      const uint8_t cr = RightRsp;
      if (zel::Error err = conn->Write({&cr, 1})) {
        Log().Error("write to serial[%s] failed: %s", name, err);
      }
    });
    if (started) Log().Error("write to serial[%s] failed: %s", name, started);
    auto answer = ReadTimeout(conn);
    if (!answer) {
      Log().Error("read from serial[%s] failed: %s", name, answer.error());
      continue;
    }
    if (*answer == RightRsp) {
      kept.push_back(std::make_shared<Port>(Port{name, conn}));
      Mcu().Info("serial[%s] is right port", name);
      continue;
    }
    Mcu().Info("serial[%s] is not right port, response: %+v", name, *answer);
    (void)conn->Close();
  }
  {
    std::lock_guard lock(mu_);
    ports_ = kept;
  }
  for (const auto& p : kept) {
    if (zel::Error err = StartTask([this, p, generation] { ReadMessage(p, generation); })) {
      Log().Error("start reader of serial[%s] failed: %s", p->portName, err);
    }
  }
  return {};
}

zel::Result<uint8_t> Serial::ReadTimeout(const std::shared_ptr<internal::SerialPort>& port) {
  struct Wait {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    uint8_t byte = 0;
  };
  auto w = std::make_shared<Wait>();
  zel::Error started = StartTask([this, port, w] {
    uint8_t b = 0;
    auto n = port->Read({&b, 1});
    if (!n) {
      Log().Error("read from serial connList err: %s", n.error());
      return;
    }
    {
      std::lock_guard lock(w->mu);
      w->done = true;
      w->byte = b;
    }
    w->cv.notify_all();
  });
  if (!started) {
    std::unique_lock lock(w->mu);
    if (w->cv.wait_for(lock, timing_.answerTimeout, [&] { return w->done; })) return w->byte;
  }
  if (zel::Error err = port->Close()) Log().Error("close serial connList err: %s", err);
  return started ? started : zel::Error("read Timeout");
}

void Serial::ReadMessage(PortPtr port, uint64_t generation) {
  std::vector<uint8_t> buf(kReadSize);
  for (;;) {
    if (isUpgrade_) {
      Log().Info("serial is upgrade, stop read message ,exit");
      return;
    }
    if (generation_ != generation) return;  // a later probe owns the ports now
    std::shared_ptr<internal::SerialPort> conn;
    {
      std::lock_guard lock(mu_);
      conn = port->conn;
    }
    auto n = conn ? conn->Read(buf) : zel::Result<std::size_t>(zel::Error("no connection"));
    if (!n) {
      std::unique_lock lock(wakeMu_);
      wake_.wait_for(lock, timing_.readRetryPause,
                     [&] { return isUpgrade_ || generation_ != generation; });
      continue;
    }
    Mcu().Info("%s", std::string(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(*n)));
  }
}

zel::Error Serial::ClosePorts() {
  std::lock_guard lock(mu_);
  for (const auto& p : ports_) {
    if (!p->conn) {
      Log().Info("close port failed, serial[%s] is nil", p->portName);
      continue;
    }
    if (zel::Error err = p->conn->Close()) {
      Log().Error("close serial[%s] connList err: [%s]", p->portName, err);
      return err;
    }
    Log().Info("close serial[%s] success before upgrade", p->portName);
  }
  return {};
}

zel::Error Serial::OpenPorts() {
  std::vector<PortPtr> ports;
  {
    std::lock_guard lock(mu_);
    ports = ports_;
  }
  bool failed = false;
  for (const auto& p : ports) {
    bool opened = false;
    for (int attempt = 1; attempt <= OpenPortRetryTimes; ++attempt) {
      auto conn = internal::SerialPort::Open(p->portName, Settings());
      if (conn) {
        std::shared_ptr<internal::SerialPort> old;
        {
          std::lock_guard lock(mu_);
          old = std::exchange(p->conn, *conn);
        }
        if (old) (void)old->Close();
        Log().Info("open serial[%s] success after upgrade", p->portName);
        opened = true;
        break;
      }
      Log().Error("open serial[%s] failed: %s ,retry %d times", p->portName, conn.error(), attempt);
      std::this_thread::sleep_for(timing_.openRetryPause);
    }
    failed = failed || !opened;
  }
  if (failed) return zel::Errorf("open serial failed ,ports is  %+v", Snapshot());
  return {};
}

zel::Error Serial::WriteMessage(const std::string& portName, const std::vector<uint8_t>& data) {
  std::shared_ptr<internal::SerialPort> conn;
  {
    std::lock_guard lock(mu_);
    for (const auto& p : ports_) {
      if (p->portName == portName) {
        conn = p->conn;
        break;
      }
    }
  }
  if (!conn) return {};
  if (zel::Error err = conn->Write(data)) {
    return zel::Error("serial send data failed ,err is " + err.Text());
  }
  return {};
}

zel::Reply Serial::UpgradeMainMCU(const zel::IMessage& message) {
  const bool* upgrade = zel::AnyCast<bool>(message.GetData());
  if (upgrade == nullptr) return zel::ReplyError(zel::Error("data is not int"));
  // The probe that run started holds the ports it is probing: it ends first.
  AwaitProbe();
  if (*upgrade) {
    isUpgrade_ = true;
    wake_.notify_all();
    Log().Info("current is upgrade main mcu,close ports,ports is %+v ", Snapshot());
    if (zel::Error err = ClosePorts()) {
      return zel::ReplyError(zel::Errorf("close serial port err when upgrade main mcu : %+v", err));
    }
    return zel::NoReply();
  }
  isUpgrade_ = false;
  Log().Info("current is upgrade main mcu ok ,open ports ,ports is %+v ", Snapshot());
  if (zel::Error err = Connect()) {
    return zel::ReplyError(zel::Errorf("connect port err  : %+v", err));
  }
  return zel::NoReply();
}

std::shared_ptr<zel::IMessageHandler> New() {
  static auto one = std::make_shared<Serial>();
  return one;
}

const zel::ComponentRecord Component{std::string(api::ComponentID), "1.0.0", &New};

}  // namespace corvane::hwcontroller::trellum::serial

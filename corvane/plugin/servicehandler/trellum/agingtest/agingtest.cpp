#include "corvane/plugin/servicehandler/trellum/agingtest/agingtest.h"

#include <dlfcn.h>

#include <thread>

#include "corvane/common/protocol/uniform/frame.h"
#include "corvane/common/util/fileutil/fileutil.h"
#include "platform/service/command.h"
#include "platform/shell/powershell.h"
#include "zel/json.h"

namespace corvane::servicehandler::trellum::agingtest {
namespace {

namespace tag = datacenter::api::tag;
using enum model::OperationTypeEnum;

// The initParm record.
struct InitParm {
  std::string usbRoot;
  std::vector<std::string> dhcpCommand;
  bool operator==(const InitParm&) const = default;
  static constexpr std::string_view TypeName = "agingtest.InitParm";
  static constexpr auto Fields() {
    return std::tuple{zel::Field("usbRoot", &InitParm::usbRoot, "usbRoot"),
                      zel::Field("dhcpCommand", &InitParm::dhcpCommand, "dhcpCommand")};
  }
};

// A keyboard report of the KVM agent.
struct KeyboardReport {
  int64_t ModifierKeys = 0;
  int64_t Reserved = 0;
  std::vector<int64_t> Keys;
  bool operator==(const KeyboardReport&) const = default;
  static constexpr std::string_view TypeName = "model.KeyboardControl";
  static constexpr auto Fields() {
    return std::tuple{zel::Field("ModifierKeys", &KeyboardReport::ModifierKeys, "modifier_keys"),
                      zel::Field("Reserved", &KeyboardReport::Reserved, "reserved"),
                      zel::Field("Keys", &KeyboardReport::Keys, "keys")};
  }
};

}  // namespace

// The disk-list library, loaded at its first use. A library that cannot be
// loaded is logged once; every scan then finds nothing.
class Manager::DiskLibrary {
 public:
  using List = char* (*)(char*, int32_t);
  using ListAt = char* (*)(const char*, char*, int32_t);

  DiskLibrary(std::string path, std::string root) : path_(std::move(path)), root_(std::move(root)) {}
  ~DiskLibrary() {
    if (handle_ != nullptr) ::dlclose(handle_);
  }

  std::string Enum(zel::ILogger& log) {
    {
      std::lock_guard lock(mu_);
      if (!tried_) Load(log);
    }
    if (list_ == nullptr && listAt_ == nullptr) return "";
    std::vector<char> buffer(kOneMB, '\0');
    if (root_.empty()) {
      (void)list_(buffer.data(), static_cast<int32_t>(buffer.size()));
    } else {
      (void)listAt_(root_.c_str(), buffer.data(), static_cast<int32_t>(buffer.size()));
    }
    return std::string(buffer.data());
  }

 private:
  static constexpr size_t kOneMB = 1048576;
  void Load(zel::ILogger& log) {
    tried_ = true;
    handle_ = ::dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
      log.Error("load usb disk library %s failed: %s", path_, ::dlerror());
      return;
    }
    list_ = reinterpret_cast<List>(::dlsym(handle_, "EnumUSBDiskList"));
    listAt_ = reinterpret_cast<ListAt>(::dlsym(handle_, "EnumUSBDiskListAt"));
    if (root_.empty() ? list_ == nullptr : listAt_ == nullptr) {
      log.Error("find EnumUSBDiskList in %s failed", path_);
      list_ = nullptr;
      listAt_ = nullptr;
    }
  }

  std::string path_, root_;
  std::mutex mu_;
  bool tried_ = false;
  void* handle_ = nullptr;
  List list_ = nullptr;
  ListAt listAt_ = nullptr;
};

Environment Environment::Default() {
  Environment env;
  env.Sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
  env.LibraryPath = util::fileutil::ProjectPath() + "/tool/libdrivlet.so";
  env.Network = platform::net::NewNetwork();
  env.UseNetsh = !platform::shell::FindPowerShell().empty();
  env.SetStatic = [](const std::string& name, const std::string& ip, const std::string& mask,
                     const std::string& gateway) {
    if (zel::Error err = platform::net::SetIPv4Address(name, ip, mask)) return err;
    return platform::net::SetDefaultGateway(name, gateway);
  };
  env.RunCommand = [](const std::vector<std::string>& argv) {
    auto r = platform::service::RunCommand(argv, std::chrono::seconds(60));
    if (r.error) return zel::Errorf("%v: %s", r.error, r.output);
    return zel::Error();
  };
  return env;
}

Manager::Manager() : env_(Environment::Default()) {}

std::string Manager::enumUsbDisks() { return library_ ? library_->Enum(*logger_) : std::string(); }
Manager::~Manager() = default;

std::string Manager::Source() const {
  if (!ObjName().empty()) return ObjName();
  return env_.ObjectName.empty() ? std::string(api::ObjectName) : env_.ObjectName;
}

zel::Error Manager::OnInit(const std::string& initParm) {
  if (initParm.empty()) return {};
  InitParm parm;
  if (zel::Error err = zel::json::Unmarshal(initParm, parm)) {
    return zel::Errorf("unmarshal initParm failed: %v", err);
  }
  usbRoot_ = parm.usbRoot;
  dhcpCommand_ = parm.dhcpCommand;
  return {};
}

zel::Error Manager::OnReady() {
  if (!logger_) logger_ = zel::GetDefaultLogger();
  if (!logger_) {
    zel::DefaultLogger().Error("aging test SystemReady failed: %s", "no default logger");
    return zel::Error("no default logger");
  }
  HandleCommand(api::CommandSetAgingTestAction, &Manager::setAgingTestAction);
  HandleCommand(api::CommandGetAgingTestResult, &Manager::getAgingTestResult);
  HandleEvent(api::EventTimecodeLinkState, &Manager::handelTimecodeInterfaceTestResult);
  AgingTestEventTable = {
      {UsbPlugInsertTest, [this] { return setUsbPlugInsertTest(); }},
      {NetPortLoopTest, [this] { return setNetPortLoopBack(); }},
      {SquareUsbTest, [this] { return squareUsbTest(); }},
      {UsbSpeedTest, [this] { return setUsbRWTest(); }},
      {ExternalKeyBoardTest, [this] { return setExternalKeyBoardTest(); }},
      {TimecodeInterfaceTest, [this] { return timecodeInterfaceTest(); }},
  };
  return {};
}

zel::Error Manager::OnRun() {
  auto data = DataCenter->GetData(tag::DataCenterAgingTestXMLConfig);
  if (!data.ok()) {
    logger_->Error("get AgingTestXmlConfig failed%s", data.error().Text());
    logger_->Error("aging test SystemRun failed: %s", data.error().Text());
    return data.error();
  }
  if (const auto* cfg = zel::AnyCast<config::AgingTestConfig>(*data)) config_ = *cfg;
  {
    std::lock_guard lock(mu_);
    keyboardEventMap_.clear();
  }
  std::string root = usbRoot_;
  if (root == "/") root.clear();
  library_ = std::make_unique<DiskLibrary>(env_.LibraryPath, root);
  return {};
}

zel::Error Manager::OnStop() {
  (logger_ ? *logger_ : zel::DefaultLogger()).Info("aging test SystemStop");
  return {};
}

zel::Error Manager::OnShutdown() {
  (logger_ ? *logger_ : zel::DefaultLogger()).Info("aging test SystemShuwdown");
  return {};
}

model::AgingTestResult Manager::Result() const {
  std::lock_guard lock(mu_);
  return result_;
}

bool Manager::Running(model::OperationTypeEnum op) const {
  std::lock_guard lock(mu_);
  auto it = running_.find(op);
  return it != running_.end() && it->second;
}

bool Manager::startTask(model::OperationTypeEnum op, std::function<void()> task) {
  {
    std::lock_guard lock(mu_);
    if (running_[op]) return false;
    running_[op] = true;
  }
  auto body = [this, op, task = std::move(task)] {
    task();
    std::lock_guard lock(mu_);
    running_[op] = false;
  };
  zel::Error err = Exception ? Exception->StartTask(body) : zel::Error("no exception manager");
  if (err) {
    logger_->Error("start aging test task failed: %v", err);
    std::lock_guard lock(mu_);
    running_[op] = false;
  }
  return !err;
}

// ---- Commands, reports ------------------------------------------------------

zel::Reply Manager::setAgingTestAction(const zel::IMessage& msg) {
  const auto* req = zel::AnyCast<model::AgingTest>(msg.GetData());
  if (req == nullptr) {
    logger_->Error("assert frameRequestBody err");
    return zel::ReplyError(zel::Error("assert frameRequestBody err"));
  }
  {
    std::lock_guard lock(mu_);
    params_ = req->Param;
    currentAction_ = req->Action;
    result_.OperationType = req->OperationType;
  }
  auto handler = AgingTestEventTable.find(req->OperationType);
  if (handler != AgingTestEventTable.end()) {
    // A test that could not start tells the client so.
    if (zel::Error err = handler->second()) {
      logger_->Error("aging test error:%+v", err);
      return zel::ReplyError(err);
    }
  } else {
    if (zel::Error err = broadcast(api::TagAgingTestRequest, zel::json::ToValue(*req))) {
      logger_->Error("report dataChange failed: %+v", err);
    }
  }
  // The route answers this command's reply without data.
  return zel::ReplyOk();
}

zel::Reply Manager::getAgingTestResult(const zel::IMessage&) { return zel::ReplyOk(Result()); }

void Manager::reportAgingTestResult() {
  const model::AgingTestResult copy = Result();
  logger_->Info("reportAgingTestResult data: %+v", copy);
  if (zel::Error err = broadcast(api::TagAgingTestResult, zel::json::ToValue(copy))) {
    logger_->Error("reportAgingTestResult failed: %+v", err);
  }
}

zel::Error Manager::broadcast(uint32_t tag, zel::json::Value data) {
  model::DataChangeWarp message;
  message.Tag = tag;
  message.Data = std::move(data);
  auto frame = protocol::uniform::Encode(message);
  if (!frame.ok()) return frame.error();
  return Pusher ? Pusher->Broadcast(*frame) : zel::Error("no pusher");
}

// ---- Keyboard test -------------------------------------------------------------

zel::Error Manager::setExternalKeyBoardTest() {
  bool on = false;
  {
    std::lock_guard lock(mu_);
    on = currentAction_ == model::AgingTestStart && result_.OperationType == ExternalKeyBoardTest;
    isKeyboardTest_ = on;
    if (on) {
      keyboardEventMap_.clear();
      result_.KeyboardEventList.clear();
    }
  }
  if (!EventDispatcher) return zel::Error("no event dispatcher");
  if (on) {
    // The keyboard reports reach this object only while the test runs: the
    // code joins the table here, not at ready, so run does not register it.
    HandleEvent(api::EventKeyboard, &Manager::handleKeyboardReport);
    zel::Error err = EventDispatcher->RegisterHandler(api::EventKeyboard, Source());
    if (err) logger_->Error("setExternalKeyBoardTest call RegisterHandler err,err =%v", err);
    return err;
  }
  // Leaving the test: a failed unregistration is only logged.
  zel::Error err = EventDispatcher->UnregisterHandler(api::EventKeyboard, Source());
  if (err) logger_->Error("setExternalKeyBoardTest call UnregisterHandler err,err =%v", err);
  return {};
}

// Each key that goes down adds {id, key, action 1}, each key that comes up
// {id, key, action 2}; the id counts the events of the test from 1. The
// modifier keys count as keys 0xE0 to 0xE7 (one per bit).
zel::Reply Manager::handleKeyboardReport(const zel::IMessage& msg) {
  std::string text;
  if (const auto* bytes = zel::AnyCast<zel::Bytes>(msg.GetData())) {
    text.assign(bytes->begin(), bytes->end());
  } else if (const auto* s = zel::AnyCast<std::string>(msg.GetData())) {
    text = *s;
  } else {
    return zel::NoReply(zel::Error("keyboard report is not []byte"));
  }
  KeyboardReport report;
  if (zel::Error err = zel::json::Unmarshal(text, report)) {
    return zel::NoReply(zel::Errorf("keyboard report unmarshal failed: %v", err));
  }
  std::map<int64_t, int64_t> down;
  for (int bit = 0; bit < 8; ++bit) {
    if (report.ModifierKeys & (1 << bit)) down[0xE0 + bit] = 1;
  }
  for (int64_t k : report.Keys) {
    if (k != 0) down[k] = 1;
  }
  {
    std::lock_guard lock(mu_);
    if (!isKeyboardTest_) return zel::NoReply();
    auto add = [&](int64_t key, int64_t action) {
      model::KeyboardEvent e;
      e.ID = static_cast<int64_t>(result_.KeyboardEventList.size()) + 1;
      e.Key = key;
      e.Action = action;
      result_.KeyboardEventList.push_back(e);
    };
    for (const auto& [key, state] : keyboardEventMap_) {
      if (state == 1 && !down.count(key)) add(key, 2);
    }
    for (const auto& [key, state] : down) {
      if (keyboardEventMap_[key] != 1) add(key, 1);
    }
    for (auto& [key, state] : keyboardEventMap_) state = down.count(key) ? 1 : 0;
    for (const auto& [key, state] : down) keyboardEventMap_[key] = state;
  }
  reportAgingTestResult();
  return zel::NoReply();
}

// ---- Time-code links ---------------------------------------------------------

zel::Error Manager::timecodeInterfaceTest() {
  int64_t action = 0;
  {
    std::lock_guard lock(mu_);
    result_.TimecodeInterfaceLinkList.clear();
    for (const auto& link : config_.Device.TimecodeInterface.DataLinks) {
      model::TimecodeInterfaceLink l;
      l.SrcID = link.Src;
      l.DstID = link.Dst;
      result_.TimecodeInterfaceLinkList.push_back(l);
    }
    timecodeInterfaceTestCurrentStep_ = 0;
    action = currentAction_;
  }
  zel::Error err = EventDispatcher
                       ? EventDispatcher->SendEvent(EventDispatcher->AllocEvent(
                             api::EventTimecodeTestMode, zel::Any(action), std::string()))
                       : zel::Error("no event dispatcher");
  if (err) {
    logger_->Error("timecodeInterfaceTest SendEvent failed: %s", err.Text());
    return err;
  }
  return {};
}

zel::Reply Manager::handelTimecodeInterfaceTestResult(const zel::IMessage& msg) {
  int64_t state = 0;
  if (const auto* v = zel::AnyCast<int64_t>(msg.GetData())) {
    state = *v;
  } else if (const auto* i = zel::AnyCast<int>(msg.GetData())) {
    state = *i;
  }
  constexpr int64_t kSteps = 3;
  {
    std::lock_guard lock(mu_);
    auto& links = result_.TimecodeInterfaceLinkList;
    const int64_t step = timecodeInterfaceTestCurrentStep_;
    // A report for a step without a configured link changes nothing.
    if (step >= static_cast<int64_t>(links.size())) return zel::NoReply();
    links[static_cast<size_t>(step)].LinkState = state;
    timecodeInterfaceTestCurrentStep_ = (step + 1) % kSteps;
  }
  reportAgingTestResult();
  return zel::NoReply();
}

std::shared_ptr<zel::IMessageHandler> New() { return std::make_shared<Manager>(); }

const zel::ComponentRecord Component{std::string(api::ComponentID), "1.0.0", &New};

}  // namespace corvane::servicehandler::trellum::agingtest

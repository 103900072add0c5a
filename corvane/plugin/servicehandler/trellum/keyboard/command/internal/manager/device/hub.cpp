// The device hub's part of a state report: the data-change queue and task,
// the device buffer, the order in which the handlers follow a report, the
// device keys, the project's device list and the language mode.
#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "corvane/common/protocol/model/data_change.h"
#include "corvane/plugin/datacenter/api/tag/tag.h"
#include "corvane/plugin/servicehandler/trellum/keyboard/command/internal/manager/device/device.h"
#include "zel/format.h"
#include "zel/json.h"

namespace corvane::servicehandler::trellum::keyboard::command::internal::manager::device {

namespace key = corvane::protocol::key;
namespace tag = corvane::datacenter::api::tag;

namespace {

constexpr int64_t ClientTypeOstrand = 5;
constexpr int64_t ProjectCleared = 0xC0105;

// The address as 16 bytes (IPv4 in its IPv6-mapped form); empty when it
// does not parse.
std::string Address16(const std::string& ip) {
  std::array<unsigned char, 16> out{};
  in_addr v4{};
  if (inet_pton(AF_INET, ip.c_str(), &v4) == 1) {
    out[10] = out[11] = 0xFF;
    std::memcpy(out.data() + 12, &v4, 4);
    return std::string(out.begin(), out.end());
  }
  in6_addr v6{};
  if (inet_pton(AF_INET6, ip.c_str(), &v6) == 1) {
    std::memcpy(out.data(), &v6, 16);
    return std::string(out.begin(), out.end());
  }
  return {};
}

}  // namespace

// ---- the queue and its task -----------------------------------------------

bool DataChangePool::Put(model::TrellumDataChange record) {
  std::unique_lock lock(mu_);
  changed_.wait(lock, [&] { return closed_ || items_.size() < capacity_; });
  if (closed_) return false;
  items_.push_back(std::move(record));
  changed_.notify_all();
  return true;
}

bool DataChangePool::Take(model::TrellumDataChange& out) {
  std::unique_lock lock(mu_);
  changed_.wait(lock, [&] { return closed_ || !items_.empty(); });
  if (closed_) return false;
  out = std::move(items_.front());
  items_.pop_front();
  changed_.notify_all();
  return true;
}

void DataChangePool::Close() {
  std::lock_guard lock(mu_);
  closed_ = true;
  changed_.notify_all();
}

zel::Error Device::Start() {
  {
    std::lock_guard lock(taskMu_);
    if (taskRunning_) return {};
    taskRunning_ = true;
  }
  auto task = [this] {
    consumePool();
    std::lock_guard lock(taskMu_);
    taskRunning_ = false;
    taskDone_.notify_all();
  };
  if (auto* ex = common_->Collaborators().Exception) {
    zel::Error err = ex->StartTask(task);
    if (err) {
      {
        std::lock_guard lock(taskMu_);
        taskRunning_ = false;
      }
      // Nothing would take a record: reports are refused, not piled up.
      pool_.Close();
    }
    return err;
  }
  ownThread_ = std::thread(task);
  return {};
}

void Device::Shutdown() {
  pool_.Close();
  {
    std::unique_lock lock(taskMu_);
    taskDone_.wait(lock, [&] { return !taskRunning_; });
  }
  if (ownThread_.joinable()) ownThread_.join();
}

void Device::consumePool() {
  model::TrellumDataChange record;
  while (pool_.Take(record)) {
    common_->Logger()->Info("..............data-change start message: %v", zel::json::Marshal(record));
    handleDataChange(std::move(record));
    common_->Logger()->Info("..............data-change end .......................");
  }
}

zel::Reply Device::SetDataChange(const zel::IMessage& message) {
  const auto* record = zel::AnyCast<model::TrellumDataChange>(message.GetData());
  if (record == nullptr) {
    zel::Error err("trellum setDataChange parse error");
    common_->Logger()->Error("%v", err);
    return zel::ReplyError(err);
  }
  handleLangChange(record->SN, record->Mode);
  if (!pool_.Put(*record)) {
    zel::Error err("trellum setDataChange failed: the data-change task has ended");
    common_->Logger()->Error("%v", err);
    return zel::ReplyError(err);
  }
  return zel::ReplyOk();
}

void Device::handleDataChange(model::TrellumDataChange record) {
  model::TrellumDataChange previous;
  if (auto stored = getDeviceData(common_->mixed.GetCurrentDeviceData()->SN)) previous = std::move(*stored);
  if (record.SN.empty()) {
    model::TrellumDataChange funcsOnly;
    funcsOnly.Funcs = std::move(record.Funcs);
    record = std::move(funcsOnly);
  }
  for (model::Func& f : record.Funcs) {
    if (f.FuncID == key::TBarLock && midi_.lockState()) f.State = 1;
  }
  setDeviceData(record);
  common_->mixed.SetCurrentDeviceData(std::move(record));
  updateAllData(previous);
}

void Device::updateAllData(const model::TrellumDataChange& previous) {
  const auto& log = common_->Logger();
  (void)UpdateData(previous);
  // The four object regions store their bindings in one user-database
  // transaction per report; each handler's writes still succeed or fail on
  // their own inside it.
  auto objectRegions = [&] {
    if (zel::Error err = screen_.UpdateData(previous)) log->Error("UpdateData happen err is %v", err);
    if (zel::Error err = layer_.UpdateData(previous)) log->Error("layer UpdateData happen err is %v", err);
    if (zel::Error err = input_.UpdateData(previous)) log->Error("input UpdateData  err is %s", err.Text());
    if (zel::Error err = preset_.UpdateData(previous)) log->Error("%s", err.Text());
  };
  if (auto* dc = common_->Collaborators().DataCenter) {
    (void)dc->InOneTransaction(objectRegions);
  } else {
    objectRegions();
  }
  (void)function_.UpdateData(previous);
  common_->UpdatePageInfo(previous.SN);
}

// ---- the device buffer ------------------------------------------------------

std::optional<model::TrellumDataChange> Device::getDeviceData(const std::string& sn) {
  auto* dc = common_->Collaborators().DataCenter;
  if (dc == nullptr) return std::nullopt;
  auto data = dc->GetData(tag::DataCenterMemDataDeviceBuffer, {zel::Any(sn)});
  const auto* record = data.ok() ? zel::AnyCast<model::TrellumDataChange>(*data) : nullptr;
  if (record == nullptr) {
    common_->Logger()->Error("get device data failed: assert data to model.TrellumDataChange failed");
    return std::nullopt;
  }
  common_->Logger()->Info("getDeviceData is %+v", *record);
  return *record;
}

void Device::setDeviceData(const model::TrellumDataChange& record) {
  auto* dc = common_->Collaborators().DataCenter;
  if (dc == nullptr) return;
  if (auto set = dc->SetData(tag::DataCenterMemDataDeviceBuffer, record, {zel::Any(record.SN)}); !set.ok()) {
    common_->Logger()->Error("%s", set.error().Text());
  }
}

void Device::deleteDeviceData(const std::string& sn) {
  if (auto* dc = common_->Collaborators().DataCenter) {
    (void)dc->DeleteData(tag::DataCenterMemDataDeviceBuffer, {zel::Any(sn)});
  }
}

// ---- device keys ---------------------------------------------------------------

bool Device::DeviceRegionSupported() const {
  return common_->key.Config().Device.Keyboard.Device.Support != 0;
}

std::vector<model::KeyBinding> Device::DeviceBindings() {
  std::lock_guard lock(lock_);
  return deviceBindings_;
}

std::string Device::CurrentProjectID() {
  std::lock_guard lock(lock_);
  return currentProjectID_;
}

void Device::sortDeviceList(std::vector<model::Device>& devices) {
  std::sort(devices.begin(), devices.end(), [](const model::Device& a, const model::Device& b) {
    if (a.ModelName != b.ModelName) return a.ModelName < b.ModelName;
    return Address16(a.IP) < Address16(b.IP);
  });
}

zel::Error Device::UpdateData(const model::TrellumDataChange& /*previous*/) {
  if (!DeviceRegionSupported()) return {};
  auto sn = common_->mixed.GetCurrentDeviceSN();
  if (!sn.ok()) {
    zel::Error err("device update data GetCurrentDeviceSN failed: " + sn.error().Text());
    common_->Logger()->Error("%v", err);
    return err;
  }
  std::vector<model::Device> devices;
  if (auto* project = common_->Collaborators().ProjectServer) {
    if (auto list = project->GetProjectDeviceListBySN(*sn); list.ok()) devices = *list;
  }
  std::lock_guard lock(lock_);
  currentProjectID_ = devices.empty() ? std::string() : devices.front().ProjectInfo.ProjectID;
  currentProjectDeviceSN_.clear();
  for (const model::Device& d : devices) currentProjectDeviceSN_.insert(d.SN);
  common_->mixed.UpdateDeviceRegionState(static_cast<int64_t>(devices.size()));
  sortDeviceList(devices);
  return updateDeviceBinding(devices);
}

zel::Error Device::updateDeviceBinding(const std::vector<model::Device>& devices) {
  updateLCDScreenFirst();
  if (common_->mixed.GetDeviceRegionState() == common::ScreenRegion) {
    deviceBindings_.clear();
    return {};
  }
  const std::string current = common_->mixed.GetCurrentDeviceData()->SN;
  std::vector<model::KeyBinding> next;
  const std::vector<int64_t> keys = common_->key.GetKeysByAction({key::DeviceSelect});
  for (size_t i = 0; i < keys.size(); ++i) {
    model::KeyBinding b;
    b.Key = keys[i];
    b.ObjectType = model::ObjectTypeDevice;
    if (i < devices.size()) {
      b.SN = devices[i].SN;
      b.Content = devices[i].DeviceName;
      common_->Logger()->Info("getDeviceKeyState sn = %v ; preSN = %v ", current, b.SN);
      b.State = b.SN == current ? key::DeviceKeyOfDeviceOperating : key::DeviceKeyOfDeviceNoSelected;
    } else {
      b.State = key::DeviceKeyOfNoDevice;
    }
    next.push_back(std::move(b));
  }
  deviceBindings_ = std::move(next);
  refreshDeviceKeyBoards();
  return {};
}

void Device::refreshDeviceKeyBoards() {
  std::vector<model::KeyDisplayInfo> displays;
  for (const model::KeyBinding& b : deviceBindings_) displays.push_back({b.State, b.Key, b.Content, b.Icon});
  common_->SendMessageToOstrand(displays);
}

void Device::updateLCDScreenFirst() {
  const key::State state = common_->mixed.GetDeviceRegionState() == common::DeviceRegion ? key::LCDDeviceScreen
                                                                                      : key::LCDScreen;
  if (zel::Error err = function_.refreshSingleLCDScreen(key::SilkDeviceScreen, state)) {
    common_->Logger()->Error("%s", err.Text());
  }
}

void Device::HandleAction(int64_t k, Action action) {
  if (action == key::DeviceSelect) {
    deviceSelect(k);
  } else if (action == key::DeviceUnselect) {
    if (common_->mixed.GetDeviceRegionState() == common::ScreenRegion) {
      screen_.HandleAction(k, key::ScreenUnselect);
    }
  }
}

void Device::deviceSelect(int64_t k) {
  if (common_->mixed.GetDeviceRegionState() == common::ScreenRegion) {
    screen_.HandleAction(k, key::ScreenCreate);
    return;
  }
  std::string sn;
  {
    std::lock_guard lock(lock_);
    auto it = std::find_if(deviceBindings_.begin(), deviceBindings_.end(),
                           [k](const model::KeyBinding& b) { return b.Key == k; });
    if (it == deviceBindings_.end()) return;
    sn = it->SN;
  }
  // A key without a device switches to nothing.
  if (sn.empty()) return;
  model::TrellumCommand command{.Key = k,
                                .Command = key::DeviceActive,
                                .Payload = zel::List<model::PayloadItem>{{0, model::ObjectTypeDevice, sn}}};
  Send(command, "%v");
}

// ---- the project's device list ---------------------------------------------------

zel::Error Device::handleDeviceListChange() {
  std::lock_guard lock(lock_);
  const auto& log = common_->Logger();
  auto sn = common_->mixed.GetCurrentDeviceSN();
  const std::string currentSN = sn.ok() ? *sn : std::string();
  auto* project = common_->Collaborators().ProjectServer;
  auto list = project ? project->GetProjectDeviceListBySN(currentSN)
                      : zel::Result<std::vector<model::Device>>(zel::Error("no project service"));
  if (!list.ok()) {
    log->Error("handleDeviceListChange get device list failed: %+v", list.error());
    return list.error();
  }
  std::vector<model::Device> devices = *list;
  sortDeviceList(devices);
  const int64_t old = common_->mixed.GetDeviceRegionState();
  const int64_t now = common_->mixed.UpdateDeviceRegionState(static_cast<int64_t>(devices.size()));
  if (old == now) {
    if (zel::Error err = updateDeviceBinding(devices)) {
      zel::Error e = zel::Errorf("handleDeviceListChange update device binding failed: %+v", err);
      log->Error("%v", e);
      return e;
    }
    return {};
  }
  if (old == common::DeviceRegion && now == common::ScreenRegion) {
    updateLCDScreenFirst();
    deviceBindings_.clear();
    if (currentProjectDeviceSN_.size() == 1) {
      if (zel::Error err = screen_.screenKeyConversion(*currentProjectDeviceSN_.begin(), 1)) {
        log->Error("handleDeviceListChange deviceToScreen current selected device[%s] screenKeyConversion failed: %s",
                   currentSN, err.Text());
        return err;
      }
    }
    return {};
  }
  if (zel::Error err = updateDeviceBinding(devices)) {
    zel::Error e = zel::Errorf("handleDeviceListChange update device binding failed: %+v", err);
    log->Error("%v", e);
    return e;
  }
  if (zel::Error err = screen_.screenKeyConversion(currentSN, 2)) {
    log->Error("handleDeviceListChange screenToDevice current selected device[%s] screenKeyConversion failed: %s",
               currentSN, err.Text());
    return err;
  }
  return {};
}

zel::Reply Device::DeviceStateChanged(const zel::IMessage& message) {
  if (CurrentProjectID().empty() || !DeviceRegionSupported()) return zel::NoReply();
  const auto& log = common_->Logger();
  const auto* msg = zel::AnyCast<model::DataCenterChangeMsg>(message.GetData());
  if (msg == nullptr) {
    zel::Error err = zel::Errorf("parse message from zel message failed. message:%+v ",
                                 std::string(message.GetData().type().name()));
    log->Error("%v", err);
    return zel::NoReply(err);
  }
  const auto* device = zel::AnyCast<model::Device>(msg->Data);
  if (device == nullptr) {
    zel::Error err("assert msg data to  device failed");
    log->Error("%v", err);
    return zel::NoReply(err);
  }
  {
    std::unique_lock lock(lock_);
    if (device->ProjectInfo.ProjectID != currentProjectID_) return zel::NoReply();
    if (msg->EventType == model::DataCenterEventType::Update) {
      if (currentProjectDeviceSN_.count(device->SN)) {
        auto it = std::find_if(deviceBindings_.begin(), deviceBindings_.end(),
                               [&](const model::KeyBinding& b) { return b.SN == device->SN; });
        if (it != deviceBindings_.end() && it->Content != device->DeviceName) {
          it->Content = device->DeviceName;
          refreshDeviceKeyBoards();
        }
        return zel::NoReply();
      }
      currentProjectDeviceSN_.insert(device->SN);
    } else if (msg->EventType == model::DataCenterEventType::Delete) {
      currentProjectDeviceSN_.erase(device->SN);
    } else {
      return zel::NoReply();
    }
  }
  return zel::NoReply(handleDeviceListChange());
}

zel::Reply Device::HandleProjectInfoChange(const zel::IMessage& message) {
  if (CurrentProjectID().empty() || !DeviceRegionSupported()) return zel::NoReply();
  const auto* change = zel::AnyCast<model::ProjectChange>(message.GetData());
  if (change == nullptr) {
    zel::Error err("parse ProjectChange from message failed");
    common_->Logger()->Error("%v", err);
    return zel::NoReply(err);
  }
  {
    std::lock_guard lock(lock_);
    if (change->ProjectID != currentProjectID_ || change->Tag != ProjectCleared) return zel::NoReply();
    currentProjectDeviceSN_.erase(change->SN);
  }
  return zel::NoReply(handleDeviceListChange());
}

// ---- language and key-display clients ------------------------------------------

void Device::handleLangChange(const std::string& sn, const std::string& mode) {
  const auto& log = common_->Logger();
  if (mode.empty()) {
    log->Error("handleLangChange receive mode is empty");
    return;
  }
  std::lock_guard lock(langMu_);
  if (mode != currentLanguageMode_) {
    (void)common_->Push(common::PushLanguageMode, zel::json::Value(mode));
    Action action = key::SilkScreenLayer;
    key::State state = key::LCDScreenLayer;
    if (common_->key.Config().Device.Keyboard.Device.Support == 1) {
      action = key::SilkDeviceScreen;
      state = common_->mixed.GetDeviceRegionState() == common::ScreenRegion ? key::LCDScreen : key::LCDDeviceScreen;
    }
    auto display = function_.getLCDScreenDisplayInfo(action, state);
    if (!display.ok()) {
      log->Error("refreshAllLCDScreen call getLCDScreenDisplayInfo err , keyAction =%v ,state =%v ,err =%v",
                 static_cast<int64_t>(action), static_cast<int64_t>(state), display.error());
      log->Error("setDataChange call refreshFirstLCDScreen error: %s", display.error().Text());
    } else if (*display) {
      common_->SendMessageToOstrand({**display});
    }
    deleteDeviceData(sn);
  }
  log->Info("handleLangChange, d.currentLanguageMode:%s mode: %s", currentLanguageMode_, mode);
  currentLanguageMode_ = mode;
}

zel::Reply Device::HandleWSConnected(const zel::IMessage& message) {
  int64_t type = -1;
  if (const auto* t = zel::AnyCast<int64_t>(message.GetData())) {
    type = *t;
  } else if (const auto* i = zel::AnyCast<int>(message.GetData())) {
    type = *i;
  }
  if (type != ClientTypeOstrand) return zel::NoReply();
  function_.updateOstrandFuncArea();
  const std::string sn = common_->mixed.GetCurrentDeviceData()->SN;
  if (auto stored = getDeviceData(sn)) {
    deleteDeviceData(sn);
    pool_.Put(std::move(*stored));
  }
  return zel::NoReply();
}

}  // namespace corvane::servicehandler::trellum::keyboard::command::internal::manager::device

#include "corvane/plugin/servicehandler/trellum/keyboard/command/internal/manager/common/mixed.h"

#include "zel/format.h"

namespace corvane::servicehandler::trellum::keyboard::command::internal::manager::common {

model::ActivatedScreenInfo Mixed::GetActiveScreenInfo() const {
  std::lock_guard lock(mu_);
  return activedScreenInfo_;
}

std::shared_ptr<const model::TrellumDataChange> Mixed::GetCurrentDeviceData() const {
  std::lock_guard lock(mu_);
  if (currentDeviceData_) return currentDeviceData_;
  static const auto empty = std::make_shared<const model::TrellumDataChange>();
  return empty;
}

zel::Result<std::string> Mixed::GetCurrentDeviceSN() const {
  std::shared_ptr<const model::TrellumDataChange> data;
  {
    std::lock_guard lock(mu_);
    data = currentDeviceData_;
  }
  if (!data) {
    zel::Error err("GetCurrentDeviceSN error. current device data is nil");
    logger_->Error("%v", err);
    return err;
  }
  return data->SN;
}

zel::Result<model::Func> Mixed::GetFuncInfo(corvane::protocol::key::Action action) const {
  auto data = GetCurrentDeviceData();
  for (const model::Func& f : data->Funcs) {
    if (f.FuncID == action) return f;
  }
  return zel::Errorf(" Error getting func data. action: %v", static_cast<int64_t>(action));
}

zel::Result<model::Screen> Mixed::GetScreenByID(int64_t id) const {
  auto data = GetCurrentDeviceData();
  for (const model::Screen& s : data->Screens) {
    if (s.ID == id) return s;
  }
  return zel::Errorf("screen not found id:%v", id);
}

void Mixed::SetCurrentDeviceData(model::TrellumDataChange data) {
  auto next = std::make_shared<const model::TrellumDataChange>(std::move(data));
  std::lock_guard lock(mu_);
  currentDeviceData_ = std::move(next);
}

void Mixed::UpdateActiveScreenInfo() {
  auto data = GetCurrentDeviceData();
  model::ActivatedScreenInfo next{.ID = -1, .Scene = model::SceneTypeNeither, .PGMLocked = 0};
  for (const model::Screen& s : data->Screens) {
    if (s.Actived == model::PVWActived || s.Actived == model::PGMActived) {
      next.ID = s.ID;
      next.Scene = s.Actived == model::PVWActived ? model::SceneTypePVW : model::SceneTypePGM;
      next.PGMLocked = s.LockedPgm;
      break;
    }
  }
  std::lock_guard lock(mu_);
  next.ActivedStateChanged =
      next.ID != activedScreenInfo_.ID || next.Scene != activedScreenInfo_.Scene;
  activedScreenInfo_ = next;
}

int64_t Mixed::UpdateDeviceRegionState(int64_t deviceCount) {
  const int64_t state = deviceCount < 2 ? ScreenRegion : DeviceRegion;
  deviceRegionState_.store(state);
  return state;
}

}  // namespace corvane::servicehandler::trellum::keyboard::command::internal::manager::common

// Screen keys: commands about the selected device's screens, and the screen
// bindings kept in step with its reports in one of two key layouts (the
// screen keys alone while device keys select devices, the device keys and
// the screen keys together otherwise).
#include <algorithm>
#include <set>
#include <utility>

#include "corvane/plugin/servicehandler/trellum/keyboard/command/internal/manager/handlers/handlers.h"
#include "zel/format.h"

namespace corvane::servicehandler::trellum::keyboard::command::internal::manager::handlers {

namespace key = corvane::protocol::key;
using common::AnyBinding;

namespace {

key::State GetKeyState(const model::Screen& s) {
  if (s.Selected == 1) {
    return s.Actived != 0 ? key::ScreenKeyOfScreenSelectedAndActive : key::ScreenKeyOfScreenSelected;
  }
  return s.Actived != 0 ? key::ScreenKeyOfScreenUnSelectedAndActive : key::ScreenKeyOfScreenNoSelected;
}

bool Taken(const std::vector<model::KeyBinding>& taken, int64_t k, int64_t page) {
  return std::any_of(taken.begin(), taken.end(),
                     [&](const model::KeyBinding& b) { return b.Key == k && b.PageIndex == page; });
}

// The first (key, page) of the layout that no taken binding holds, page by
// page; the caller makes sure `keys` is not empty.
std::pair<int64_t, int64_t> FirstFree(const std::vector<int64_t>& keys,
                                      const std::vector<model::KeyBinding>& taken) {
  const int64_t maxPage = common::Page::GetMaxPage(taken);
  for (int64_t page = 1; page <= maxPage; ++page) {
    for (int64_t k : keys) {
      if (!Taken(taken, k, page)) return {k, page};
    }
  }
  return {keys.front(), maxPage + 1};
}

}  // namespace

std::vector<int64_t> Screen::LayoutKeys() const {
  std::vector<int64_t> keys = common_->key.GetKeysByAction({key::ScreenCreate});
  if (common_->mixed.GetDeviceRegionState() == common::ScreenRegion) {
    for (int64_t k : common_->key.GetKeysByAction({key::DeviceSelect})) keys.push_back(k);
  }
  std::sort(keys.begin(), keys.end());
  return keys;
}

zel::Result<std::vector<model::KeyBinding>> Screen::ScreenBindings(const std::string& sn, int64_t k,
                                                                   int64_t page) const {
  model::KeyBinding f = AnyBinding();
  f.SN = sn;
  f.ObjectType = model::ObjectTypeScreen;
  f.Key = k;
  f.PageIndex = page;
  unsigned exact = common::ExactSN | common::ExactObjectType;
  if (k >= 0) exact |= common::ExactKey;
  return common_->key.GetBindingsExact(f, exact);
}

void Screen::HandleAction(int64_t k, Action action) {
  std::optional<model::TrellumCommand> command;
  switch (action) {
    case key::ScreenCreate:
      command = CreateScreen(k);
      break;
    case key::ScreenUnselect:
      command = CancelScreenSelected(k);
      break;
    case key::ScreenDelete:
    case key::ScreenDeleteMulti:
      command = model::TrellumCommand{.Key = 0, .Command = action, .Payload = {}};
      break;
    case key::ScreenPageDown:
      command = common_->PageEvent(model::ObjectTypeScreen);
      break;
    case key::ScreenPageUp:
      common_->PageObject(model::ObjectTypeScreen, common::PageUp);
      break;
    default:
      return;
  }
  if (command) {
    common_->Logger()->Info("screen HandleAction,%+v", *command);
    Send(*command, "handle Screen action Send Message To Tessil err is %v");
  } else {
    common_->Logger()->Info("screen HandleAction,%+v", std::string("{}"));
  }
}

std::optional<model::TrellumCommand> Screen::CreateScreen(int64_t k) {
  const auto sn = SelectedSN();
  if (!sn) {
    common_->Logger()->Info("no device is selected, screen key %d sends nothing", k);
    return std::nullopt;
  }
  auto found = ScreenBindings(*sn, k, common_->page.ScreenPageIndex.load());
  if (!found.ok()) {
    if (common_->DelKeyAction.Get() == key::Del) {
      common_->DelKeyAction.Set(key::InvalidAction);
      (void)common_->RefreshFuncKey(key::Del, key::DeleteKeyDisable);
      return std::nullopt;
    }
    if (common_->FullDelKeyAction.Get() == key::FullDel) return std::nullopt;
  } else if (!found->empty()) {
    const model::KeyBinding& b = found->front();
    if (common_->DelKeyAction.Get() == key::Del) {
      common_->DelKeyAction.Set(key::InvalidAction);
      (void)common_->RefreshFuncKey(key::Del, key::DeleteKeyDisable);
      return model::TrellumCommand{.Key = k, .Command = key::ScreenDelete, .Payload = PayloadOf(b)};
    }
    return model::TrellumCommand{.Key = k, .Command = GetScreenState(b.ObjectID), .Payload = PayloadOf(b)};
  }
  if (!keyInCreation.TryMark(k)) return std::nullopt;
  return model::TrellumCommand{.Key = k, .Command = key::ScreenCreate, .Payload = {}};
}

Action Screen::GetScreenState(int64_t screenID) const {
  auto data = common_->mixed.GetCurrentDeviceData();
  int64_t selected = 0;
  bool isSelected = false;
  for (const model::Screen& s : data->Screens) {
    if (s.Selected != 1) continue;
    ++selected;
    if (s.ID == screenID) isSelected = true;
  }
  if (selected > 1 && isSelected) return key::ScreenActive;
  return key::ScreenSelect;
}

std::optional<model::TrellumCommand> Screen::CancelScreenSelected(int64_t k) {
  const auto sn = SelectedSN();
  if (!sn) return std::nullopt;
  const int64_t page = common_->page.ScreenPageIndex.load();
  auto found = ScreenBindings(*sn, k, page);
  if (!found.ok()) {
    common_->Logger()->Error("CancelScreenSelected get binding of key %d page %d failed: %v", k, page,
                             found.error());
    return std::nullopt;
  }
  if (found->empty()) return std::nullopt;
  return model::TrellumCommand{.Key = k, .Command = key::ScreenUnselect, .Payload = PayloadOf(found->front())};
}

zel::Error Screen::ResetScreenKeys(const char* screenLog, const char* deviceLog) {
  if (zel::Error err =
          common_->ResetDisplayData(key::ScreenCreate, key::ScreenPageDown, model::ObjectTypeScreen)) {
    common_->Logger()->Error(screenLog, err);
    return err;
  }
  if (common_->mixed.GetDeviceRegionState() == common::ScreenRegion) {
    if (zel::Error err = common_->ResetDisplayData(key::DeviceSelect, key::InvalidAction,
                                                   model::ObjectTypeScreen)) {
      common_->Logger()->Error(deviceLog, err);
    }
  }
  return {};
}

zel::Error Screen::UpdateData(const model::TrellumDataChange& previous) {
  auto data = common_->mixed.GetCurrentDeviceData();
  // The creation marks of reported screens end once their bindings are
  // stored, so a press in between finds the mark or the binding.
  struct ClearMarks {
    CreationMarks& marks;
    const model::TrellumDataChange& data;
    ~ClearMarks() {
      for (const model::Screen& s : data.Screens) marks.Clear(s.Key);
    }
  } clearMarks{keyInCreation, *data};
  common_->mixed.UpdateActiveScreenInfo();
  if (data->Screens.empty()) {
    common_->page.ScreenPageIndex.store(common::DefaultPageIndex);
    if (!data->SN.empty()) {
      model::KeyBinding f = AnyBinding();
      f.SN = data->SN;
      f.ObjectType = model::ObjectTypeScreen;
      if (zel::Error err = common_->key.DeleteBindings({f})) {
        common_->Logger()->Error("UpdateData DeleteBindingBySnAndType err is %v", err);
        return err;
      }
    }
    return ResetScreenKeys("UpdateData ResetDisplayData err is %v",
                           "UpdateData ResetDisplayData device err is %v");
  }
  if (zel::Error err = UpdateBindingRelations(previous)) {
    common_->Logger()->Error("UpdateBindingRelations err is %v", err);
    return err;
  }
  return {};
}

zel::Error Screen::UpdateBindingRelations(const model::TrellumDataChange& previous) {
  const std::string sn = common_->mixed.GetCurrentDeviceData()->SN;
  if (previous.SN != sn) {
    common_->page.ScreenPageIndex.store(common::DefaultPageIndex);
    if (zel::Error err = ResetScreenKeys("reset screen data err is %v", "reset screen data err is %v")) {
      return err;
    }
  }
  if (!checkScreenKeyBoards(sn)) {
    const int64_t trend = common_->mixed.GetDeviceRegionState() == common::DeviceRegion ? 2 : 1;
    if (zel::Error err = screenKeyConversion(sn, trend)) {
      common_->Logger()->Error("UpdateBindingRelations screenKeyConversion failed: %s", err.Text());
      return err;
    }
    return {};
  }
  auto changes = GetBindingData(previous);
  if (!changes.ok()) return changes.error();
  if (changes->empty()) return {};
  common_->key.UpdateAllBindings({*changes});
  const int64_t page = common_->page.ScreenPageIndex.load();
  auto displays = common_->MakeDataChangeDisplayInfo(*changes, page);
  if (!displays.empty()) {
    common_->Logger()->Info("screen update page %d displays %+v", page, displays);
    common_->SendMessageToOstrand(displays);
  }
  return {};
}

bool Screen::checkScreenKeyBoards(const std::string& sn) {
  auto found = ScreenBindings(sn, -1, 0);
  if (!found.ok()) {
    common_->Logger()->Error("checkScreenKeyBoards GetBindings failed: %s", found.error().Text());
    return true;
  }
  if (found->empty()) return true;
  return found->front().DeviceRegionState == common_->mixed.GetDeviceRegionState();
}

zel::Result<BindingMap> Screen::GetBindingData(const model::TrellumDataChange& previous) {
  auto data = common_->mixed.GetCurrentDeviceData();
  const bool changed = previous.SN != data->SN;
  auto bindings = ScreenBindings(data->SN, -1, 0);
  if (!bindings.ok()) return bindings.error();
  BindingMap out;

  std::set<int64_t> ids;
  for (const model::Screen& s : data->Screens) ids.insert(s.ID);
  std::vector<model::KeyBinding> deleted;
  for (const model::KeyBinding& b : *bindings) {
    if (!ids.count(b.ObjectID)) deleted.push_back(b);
  }
  std::vector<model::KeyBinding> remaining;
  if (!deleted.empty()) {
    common_->Logger()->Info("screen delete bindings %+v", deleted);
    out[model::DeleteBinding] = deleted;
    for (const model::KeyBinding& b : *bindings) {
      if (!common::Key::IsInclude(deleted, b)) remaining.push_back(b);
    }
  } else {
    remaining = *bindings;
  }

  // Changed screens refresh their binding in place; new ones take a place.
  std::vector<model::KeyBinding> taken = remaining;
  std::vector<model::KeyBinding> updated;
  for (const model::Screen& s : data->Screens) {
    auto b = std::find_if(remaining.begin(), remaining.end(),
                          [&](const model::KeyBinding& x) { return x.ObjectID == s.ID; });
    if (b != remaining.end()) {
      bool differs = true;
      if (!changed) {
        auto p = std::find_if(previous.Screens.begin(), previous.Screens.end(),
                              [&](const model::Screen& x) { return x.ID == s.ID; });
        differs = p != previous.Screens.end() && !(*p == s);
      }
      if (!differs) continue;
      model::KeyBinding next = *b;
      next.Content = s.Name;
      next.Icon = s.Icon;
      next.State = GetKeyState(s);
      updated.push_back(std::move(next));
      continue;
    }
    if (auto nb = GetKeyBinding(taken, s)) {
      updated.push_back(*nb);
      taken.push_back(*nb);
    }
  }
  common_->Logger()->Info("screen update bindings %+v", updated);
  if (!updated.empty()) out[model::UpdateBinding] = std::move(updated);
  return out;
}

std::optional<model::KeyBinding> Screen::GetKeyBinding(const std::vector<model::KeyBinding>& taken,
                                                       const model::Screen& s) {
  int64_t k = s.Key;
  int64_t page = common_->page.ScreenPageIndex.load();
  if (s.Key < 0) {
    const std::vector<int64_t> keys = LayoutKeys();
    if (keys.empty()) {
      common_->Logger()->Info("can not find valid binding key. Action: %v",
                              static_cast<int64_t>(key::ScreenCreate));
      return std::nullopt;
    }
    std::tie(k, page) = FirstFree(keys, taken);
  }
  model::KeyBinding b;
  b.Key = k;
  b.SN = common_->mixed.GetCurrentDeviceData()->SN;
  b.ObjectID = s.ID;
  b.ObjectType = model::ObjectTypeScreen;
  b.Content = s.Name;
  b.PageIndex = page;
  b.Icon = s.Icon;
  b.State = GetKeyState(s);
  b.DeviceRegionState = common_->mixed.GetDeviceRegionState();
  common_->Logger()->Info("screen %d bound to key %d page %d", s.ID, k, page);
  return b;
}

zel::Error Screen::screenKeyConversion(const std::string& sn, int64_t trend) {
  auto found = ScreenBindings(sn, -1, 0);
  if (!found.ok()) {
    common_->Logger()->Error("screenKeyConversion GetBindings failed: %s", found.error().Text());
    return found.error();
  }
  if (found->empty()) {
    common_->Logger()->Info("device[%s] does not have screen bindings", sn);
    return refreshScreenKeyBoards();
  }
  std::vector<int64_t> deviceKeys = common_->key.GetKeysByAction({key::DeviceSelect});
  std::vector<int64_t> screenKeys = common_->key.GetKeysByAction({key::ScreenCreate});
  std::vector<int64_t> combined = deviceKeys;
  combined.insert(combined.end(), screenKeys.begin(), screenKeys.end());
  std::vector<int64_t> oldKeys, newKeys;
  if (trend == 1) {
    oldKeys = screenKeys;
    newKeys = combined;
  } else if (trend == 2) {
    oldKeys = combined;
    newKeys = screenKeys;
  } else {
    return {};
  }
  const int64_t region = common_->mixed.GetDeviceRegionState();
  if (newKeys.empty()) {
    // No key to move them to: the bindings stay as stored.
    common_->Logger()->Error("device[%s] screen bindings stay as stored: the new layout has no keys", sn);
    return refreshScreenKeyBoards();
  }
  const auto oldCount = static_cast<int64_t>(oldKeys.size());
  const auto newCount = static_cast<int64_t>(newKeys.size());
  std::vector<model::KeyBinding> moved, unplaced;
  for (model::KeyBinding b : *found) {
    auto at = std::find(oldKeys.begin(), oldKeys.end(), b.Key);
    if (at == oldKeys.end() || b.PageIndex < 1) {
      unplaced.push_back(std::move(b));
      continue;
    }
    const int64_t slot = (at - oldKeys.begin()) + oldCount * (b.PageIndex - 1);
    b.Key = newKeys[static_cast<size_t>(slot % newCount)];
    b.PageIndex = slot / newCount + 1;
    b.DeviceRegionState = region;
    moved.push_back(std::move(b));
  }
  // Bindings with no place in the old layout follow the converted ones.
  for (model::KeyBinding b : unplaced) {
    std::tie(b.Key, b.PageIndex) = FirstFree(newKeys, moved);
    b.DeviceRegionState = region;
    common_->Logger()->Info("screen %d had no place in the old layout, now key %d page %d", b.ObjectID,
                            b.Key, b.PageIndex);
    moved.push_back(std::move(b));
  }
  common_->key.UpdateBindings(moved);
  if (zel::Error err = refreshScreenKeyBoards()) {
    common_->Logger()->Error("screenKeyConversion refreshScreenKeyBoards failed: %s", err.Text());
    return err;
  }
  return {};
}

zel::Error Screen::refreshScreenKeyBoards() {
  common_->page.ScreenPageIndex.store(common::DefaultPageIndex);
  if (zel::Error err =
          common_->ResetDisplayData(key::ScreenCreate, key::ScreenPageDown, model::ObjectTypeScreen)) {
    common_->Logger()->Error("reset screen data failed:  %s", err.Text());
    return err;
  }
  if (common_->mixed.GetDeviceRegionState() == common::ScreenRegion) {
    if (zel::Error err = common_->ResetDisplayData(key::DeviceSelect, key::InvalidAction,
                                                   model::ObjectTypeScreen)) {
      common_->Logger()->Error("refreshScreenKeyBoards ResetDisplayData device failed: %s", err.Text());
    }
  }
  const auto sn = SelectedSN();
  if (!sn) return {};
  auto page = ScreenBindings(*sn, -1, common::DefaultPageIndex);
  if (!page.ok()) {
    common_->Logger()->Error("refreshScreenKeyBoards GetBindings failed: %s", page.error().Text());
    return page.error();
  }
  std::vector<model::KeyDisplayInfo> displays;
  for (const model::KeyBinding& b : *page) displays.push_back({b.State, b.Key, b.Content, b.Icon});
  common_->SendMessageToOstrand(displays);
  return {};
}

}  // namespace corvane::servicehandler::trellum::keyboard::command::internal::manager::handlers

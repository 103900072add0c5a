// Preset keys: the selected device's presets at the key and page of their
// slot numbers (slot s on key k[s mod n], page s div n + 1), mixed on the key
// displays with the media programs bound to the same keys.
#include <algorithm>
#include <set>

#include "corvane/plugin/servicehandler/trellum/keyboard/command/internal/manager/handlers/handlers.h"
#include "zel/format.h"

namespace corvane::servicehandler::trellum::keyboard::command::internal::manager::handlers {

namespace key = corvane::protocol::key;
using common::AnyBinding;

namespace {

constexpr unsigned kPresetExact = common::ExactSN | common::ExactObjectType;

key::State PresetState(int64_t type) {
  switch (type) {
    case model::PresetUnLoad:
      return key::SceneKeyOfSceneNotLoad;
    case model::PresetLoadedPGM:
    case model::PresetLoadedPGM | model::PresetLoadedPVW:
      return key::SceneKeyOfSceneLoadToPGM;
    case model::PresetLoadedPVW:
      return key::SceneKeyOfSceneLoadToPVW;
    default:
      return key::SceneKeyOfNoScene;
  }
}

model::KeyBinding PresetFilter(const std::string& sn) {
  model::KeyBinding f = AnyBinding();
  f.SN = sn;
  f.ObjectType = model::ObjectTypePreset;
  return f;
}

}  // namespace

void Preset::HandleAction(int64_t k, Action action) {
  std::optional<model::TrellumCommand> command;
  switch (action) {
    case key::PresetSave:
      command = presetSave(k);
      break;
    case key::PresetPageDown:
      command = common_->PageEvent(model::ObjectTypePreset);
      break;
    case key::PresetPageUp:
      common_->PageObject(model::ObjectTypePreset, common::PageUp);
      break;
    case key::PresetDeleteMulti:
      command = model::TrellumCommand{.Key = 0, .Command = key::PresetDeleteMulti, .Payload = {}};
      break;
    default:
      return;
  }
  if (command && command->Command != key::InvalidAction) {
    Send(*command, "send preset command failed: %v");
  }
}

std::optional<model::TrellumCommand> Preset::presetSave(int64_t k) {
  const auto& log = common_->Logger();
  const std::vector<int64_t> keys = common_->key.GetKeysByAction({key::PresetSave});
  if (keys.empty()) {
    log->Error("preset keys is empty");
    return std::nullopt;
  }
  auto at = std::find(keys.rbegin(), keys.rend(), k);
  if (at == keys.rend()) {
    log->Error("find pressed key error %v", zel::Errorf("key %d is no preset key", k));
    return std::nullopt;
  }
  const auto n = static_cast<int64_t>(keys.size());
  const int64_t index = static_cast<int64_t>(keys.rend() - at) - 1;
  const int64_t page = common_->page.PresetPageIndex.load();
  const int64_t slot = index + n * (page - 1);
  log->Info("find preset info: keyId %v  pageIndex %v keys count %v keyIndex %v", slot, page, n, index);

  if (common_->SaveKeyAction.Get() == key::Save) {
    common_->SaveKeyAction.Set(key::InvalidAction);
    (void)common_->RefreshFuncKey(key::Save, key::SaveKeyDisable);
    return model::TrellumCommand{.Key = slot, .Command = key::PresetSave, .Payload = {}};
  }
  std::vector<model::KeyBinding> bindings;
  if (const auto sn = SelectedSN()) {
    model::KeyBinding f = PresetFilter(*sn);
    f.Key = k;
    f.PageIndex = page;
    if (auto found = common_->key.GetBindingsExact(f, kPresetExact | common::ExactKey); found.ok()) {
      bindings = *found;
    }
  }
  log->Info("preset find:%v, binding: %+v", !bindings.empty(), bindings);
  const bool del = common_->DelKeyAction.Get() == key::Del;
  if (del) {
    (void)common_->RefreshFuncKey(key::Del, key::DeleteKeyDisable);
    common_->DelKeyAction.Set(key::InvalidAction);
  }
  if (!bindings.empty()) {
    return model::TrellumCommand{.Key = slot,
                                 .Command = del ? key::PresetDel : key::PresetSwitch,
                                 .Payload = PayloadOf(bindings.front())};
  }
  if (!del && common_->FullDelKeyAction.Get() != key::FullDel) {
    log->Info("preset not binding and preset is not in save state");
  }
  return std::nullopt;
}

zel::Error Preset::UpdateData(const model::TrellumDataChange& previous) {
  auto data = common_->mixed.GetCurrentDeviceData();
  if (data->Presets.empty()) {
    resetPresetKeyboard();
    common_->RefreshMediaProgramsKey(common::DefaultPageIndex);
    return {};
  }
  if (zel::Error err = UpdateBindingRelations(previous, data->SN)) {
    common_->Logger()->Error("UpdateBindingRelations presets err %v", err);
    return err;
  }
  return {};
}

zel::Error Preset::UpdateBindingRelations(const model::TrellumDataChange& previous, const std::string& sn) {
  if (previous.SN != sn) {
    common_->page.PresetPageIndex.store(common::DefaultPageIndex);
    if (zel::Error err =
            common_->ResetDisplayData(key::PresetSave, key::PresetPageDown, model::ObjectTypePreset)) {
      common_->Logger()->Error("reset preset data err is %v", err);
      return err;
    }
    common_->RefreshMediaProgramsKey(common::DefaultPageIndex);
  }
  auto changes = getBindingData(previous, sn);
  if (!changes.ok()) return changes.error();
  if (changes->empty()) return {};
  common_->key.UpdateAllBindings({*changes});
  const int64_t page = common_->page.PresetPageIndex.load();
  auto displays = common_->MakeMixedPresetKeyboardDisplayInfo(*changes, page);
  if (!displays.empty()) {
    common_->Logger()->Info(" preset update large frame pageIndex: %v data: %+v", page, displays);
    common_->SendMessageToOstrand(displays);
  }
  return {};
}

zel::Result<BindingMap> Preset::getBindingData(const model::TrellumDataChange& previous,
                                               const std::string& sn) {
  auto data = common_->mixed.GetCurrentDeviceData();
  auto stored = common_->key.GetBindingsExact(PresetFilter(sn), kPresetExact);
  if (!stored.ok()) return stored.error();
  const std::vector<int64_t> keys = common_->key.GetKeysByAction({key::PresetSave});
  BindingMap out;
  std::vector<model::KeyBinding> updates;
  if (stored->empty()) {
    for (const model::Preset& p : data->Presets) {
      auto b = bindData(p, sn, keys);
      if (!b.ok()) {
        if (keys.empty()) return b.error();
        continue;  // a slot that names no key
      }
      updates.push_back(*b);
    }
    if (!updates.empty()) out[model::UpdateBinding] = std::move(updates);
    return out;
  }
  std::set<int64_t> ids;
  for (const model::Preset& p : data->Presets) ids.insert(p.ID);
  std::vector<model::KeyBinding> deletes;
  for (const model::KeyBinding& b : *stored) {
    const bool exists = ids.count(b.ObjectID) != 0;
    common_->Logger()->Info("objectId %v, isExist %v", b.ObjectID, exists);
    if (!exists) deletes.push_back(b);
  }
  if (!deletes.empty()) {
    common_->Logger()->Info("---> delete preset bindings %v", deletes);
    out[model::DeleteBinding] = std::move(deletes);
  }
  const bool otherDevice = previous.SN != sn;
  for (const model::Preset& p : data->Presets) {
    auto b = std::find_if(stored->begin(), stored->end(),
                          [&](const model::KeyBinding& x) { return x.ObjectID == p.ID; });
    if (b != stored->end()) {
      common_->Logger()->Info("binding preset key: %v , page: %v", b->Key, b->PageIndex);
      bool changed = otherDevice;
      if (!changed) {
        auto old = std::find_if(previous.Presets.begin(), previous.Presets.end(),
                                [&](const model::Preset& x) { return x.ID == p.ID; });
        changed = old != previous.Presets.end() && !(*old == p);
      }
      if (!changed) continue;
      model::KeyBinding next = *b;
      next.Content = p.Name;
      next.Icon = p.Icon;
      next.State = PresetState(p.Type);
      updates.push_back(std::move(next));
      continue;
    }
    if (auto nb = bindData(p, sn, keys); nb.ok()) updates.push_back(*nb);
  }
  common_->Logger()->Info("--->preset getUpdateBindings: %+v", updates);
  if (!updates.empty()) out[model::UpdateBinding] = std::move(updates);
  return out;
}

zel::Result<model::KeyBinding> Preset::bindData(const model::Preset& p, const std::string& sn,
                                                const std::vector<int64_t>& keys) {
  if (keys.empty()) {
    zel::Error err("preset keys is empty");
    common_->Logger()->Error("%v", err);
    return err;
  }
  if (p.Key < 0) {
    // A negative slot names no key; key -1 would be every filter's "any key".
    common_->Logger()->Error("invalid keyId %v, keys:%+v", p.Key, keys);
    return zel::Errorf("invalid keyId %v", p.Key);
  }
  const auto n = static_cast<int64_t>(keys.size());
  model::KeyBinding b;
  b.Key = keys[static_cast<size_t>(p.Key % n)];
  b.SN = sn;
  b.ObjectID = p.ID;
  b.ObjectType = model::ObjectTypePreset;
  b.Content = p.Name;
  b.Icon = p.Icon;
  b.State = PresetState(p.Type);
  b.PageIndex = p.Key / n + 1;
  return b;
}

void Preset::resetPresetKeyboard() {
  common_->page.PresetPageIndex.store(common::DefaultPageIndex);
  if (const auto sn = SelectedSN()) {
    if (zel::Error err = common_->key.DeleteBindings({PresetFilter(*sn)})) {
      common_->Logger()->Error("UpdateData preset DeleteBindingBySnAndType err is %v", err);
      return;
    }
  }
  if (zel::Error err =
          common_->ResetDisplayData(key::PresetSave, key::PresetPageDown, model::ObjectTypePreset)) {
    common_->Logger()->Error("UpdateData preset ResetDisplayData err is %v", err);
    return;
  }
  common_->Logger()->Info("received empty preset list");
}

}  // namespace corvane::servicehandler::trellum::keyboard::command::internal::manager::handlers

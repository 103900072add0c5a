#include "corvane/plugin/servicehandler/trellum/keyboard/command/internal/manager/common/key.h"

#include <algorithm>
#include <utility>

#include "zel/format.h"

namespace corvane::servicehandler::trellum::keyboard::command::internal::manager::common {

namespace tag = corvane::datacenter::api::tag;

model::KeyBinding AnyBinding() {
  model::KeyBinding b;
  b.Key = -1;
  return b;
}

Key::Key(CommonComponent c) : c_(std::move(c)) { Init(); }

void Key::Init() {
  if (c_.DataCenter == nullptr) {
    c_.Logger->Error("key init get KeyManagerXMLConfig failed: no data center");
    return;
  }
  auto data = c_.DataCenter->GetData(tag::DataCenterKeyManagerXMLConfig);
  if (!data.ok()) {
    c_.Logger->Error("key init get KeyManagerXMLConfig failed: %s", data.error().Text());
    return;
  }
  const auto* cfg = zel::AnyCast<config::KeyConfig>(*data);
  if (cfg == nullptr) {
    c_.Logger->Error("assert config.KeyConfig failed, actual config type: %T",
                     std::string(data->type().name()));
    return;
  }
  config_ = *cfg;
  ConvertKeyConfig();
}

void Key::ConvertKeyConfig() {
  const config::Keyboard& kb = config_.Device.Keyboard;
  const std::pair<const config::KeyCommon*, int64_t> regions[] = {
      {&kb.Device, model::ObjectTypeDevice}, {&kb.Screen, model::ObjectTypeScreen},
      {&kb.Layer, model::ObjectTypeLayer},   {&kb.Input, model::ObjectTypeInput},
      {&kb.Preset, model::ObjectTypePreset}, {&kb.Function, model::ObjectTypeFunction},
      {&kb.MIDI, model::ObjectTypeMIDI},     {&kb.LCD, model::ObjectTypeLCD},
      {&kb.Other, model::ObjectTypeOther},
  };
  for (const auto& [region, type] : regions) {
    if (region->Support > 0) BuildKeyFunc(*region, type);
  }
}

void Key::BuildKeyFunc(const config::KeyCommon& region, int64_t objectType) {
  for (const config::Button& b : region.Buttons) {
    for (const config::KeyFunction& f : b.Functions) {
      keys_.push_back({.Key = b.ECKey,
                       .Mode = f.Mode,
                       .Action = f.Command,
                       .Operation = f.Operation,
                       .Type = objectType,
                       .Command = std::to_string(f.Command)});
    }
  }
  for (const config::Command& cmd : region.Commands) {
    if (cmd.Multi <= 0) continue;
    keys_.push_back({.Key = -1,
                     .Mode = 0,
                     .Action = cmd.Value,
                     .Operation = 0,
                     .Type = 0,
                     .Command = cmd.Combination});
  }
}

zel::Result<Action> Key::GetSingleAction(int64_t key, int64_t operation,
                                         model::FuncModeType mode) const {
  const auto m = static_cast<int64_t>(mode);
  for (const model::FuncKey& k : keys_) {
    if (k.Key == key && k.Mode == m && k.Operation == operation) return static_cast<Action>(k.Action);
  }
  return zel::Errorf("not found action with key[%d], operation[%d] ,mode[%d]", key, operation, m);
}

zel::Result<Action> Key::GetMultiAction(const std::string& combination) const {
  for (const model::FuncKey& k : keys_) {
    if (k.Command == combination) return static_cast<Action>(k.Action);
  }
  return zel::Errorf("not found action with actionCombine[%s]", combination);
}

std::vector<int64_t> Key::GetKeysByAction(const std::vector<Action>& actions) const {
  std::vector<int64_t> out;
  for (const model::FuncKey& k : keys_) {
    const auto a = static_cast<Action>(k.Action);
    if (std::find(actions.begin(), actions.end(), a) != actions.end()) out.push_back(k.Key);
  }
  std::sort(out.begin(), out.end());
  return out;
}

zel::Result<std::vector<model::KeyBinding>> Key::GetBindings(const model::KeyBinding& filter) const {
  return ReadBindings(tag::DataCenterKeyBinding, filter);
}

zel::Result<std::vector<model::KeyBinding>> Key::GetMediaBindings(const model::KeyBinding& filter) const {
  return ReadBindings(tag::DataCenterKeyMediaBinding, filter);
}

zel::Result<std::vector<model::KeyBinding>> Key::ReadBindings(uint32_t dataTag,
                                                              const model::KeyBinding& filter) const {
  if (c_.DataCenter == nullptr) return zel::Error("no data center");
  auto data = c_.DataCenter->GetData(dataTag, {zel::Any(filter)});
  if (!data.ok()) {
    c_.Logger->Error("get all bindings, param :%+v,  err:%v", filter, data.error());
    return data.error();
  }
  const auto* list = zel::AnyCast<std::vector<model::KeyBinding>>(*data);
  if (list == nullptr) {
    zel::Error err("assert data to []model.KeyBinding failed");
    c_.Logger->Error("%v", err);
    return err;
  }
  return *list;
}

zel::Result<std::vector<model::KeyBinding>> Key::GetBindingsExact(const model::KeyBinding& filter,
                                                                  unsigned exact) const {
  auto all = GetBindings(filter);
  if (!all.ok()) return all;
  std::vector<model::KeyBinding> out;
  for (const model::KeyBinding& b : *all) {
    if ((exact & ExactSN) && b.SN != filter.SN) continue;
    if ((exact & ExactKey) && b.Key != filter.Key) continue;
    if ((exact & ExactObjectID) && b.ObjectID != filter.ObjectID) continue;
    if ((exact & ExactObjectType) && b.ObjectType != filter.ObjectType) continue;
    if ((exact & ExactPageIndex) && b.PageIndex != filter.PageIndex) continue;
    if ((exact & ExactRelationID) && b.RelationID != filter.RelationID) continue;
    if ((exact & ExactRelationType) && b.RelationType != filter.RelationType) continue;
    out.push_back(b);
  }
  return out;
}

// The whole list goes to the store at once: it saves it in one transaction.
void Key::UpdateBindings(const std::vector<model::KeyBinding>& bindings) const {
  if (c_.DataCenter == nullptr || bindings.empty()) return;
  (void)c_.DataCenter->SetData(tag::DataCenterKeyBinding, bindings);
}

void Key::UpdateMediaBindings(const std::vector<model::KeyBinding>& bindings) const {
  if (c_.DataCenter == nullptr || bindings.empty()) return;
  (void)c_.DataCenter->SetData(tag::DataCenterKeyMediaBinding, bindings);
}

zel::Error Key::DeleteBindings(const std::vector<model::KeyBinding>& bindings) const {
  std::vector<model::KeyBinding> failed;
  for (const auto& b : bindings) {
    zel::Error err = c_.DataCenter ? c_.DataCenter->DeleteData(tag::DataCenterKeyBinding, {zel::Any(b)})
                                   : zel::Error("no data center");
    if (err) {
      c_.Logger->Error("%s", err.Text());
      failed.push_back(b);
    }
  }
  if (failed.empty()) return {};
  return zel::Errorf("delete bingdings failed: %+v\n", failed);
}

void Key::UpdateAllBindings(const std::vector<BindingMap>& maps) const {
  if (maps.empty()) return;
  c_.Logger->Info("update all bindings: %+v", maps);
  std::vector<model::KeyBinding> updates;
  std::vector<model::KeyBinding> deletes;
  for (const BindingMap& m : maps) {
    if (auto it = m.find(model::UpdateBinding); it != m.end()) {
      updates.insert(updates.end(), it->second.begin(), it->second.end());
    }
    if (auto it = m.find(model::DeleteBinding); it != m.end()) {
      deletes.insert(deletes.end(), it->second.begin(), it->second.end());
    }
  }
  if (!deletes.empty()) (void)DeleteBindings(deletes);
  if (!updates.empty()) UpdateBindings(updates);
}

bool Key::IsInclude(const std::vector<model::KeyBinding>& list, const model::KeyBinding& b) {
  return std::any_of(list.begin(), list.end(), [&](const model::KeyBinding& x) {
    return x.Key == b.Key && x.PageIndex == b.PageIndex;
  });
}

}  // namespace corvane::servicehandler::trellum::keyboard::command::internal::manager::common

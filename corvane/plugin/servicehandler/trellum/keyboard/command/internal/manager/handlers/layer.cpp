// Layer keys: the layers of the active screen and scene of the selected
// device, one per key, with a key layout of their own per screen and scene.
#include <algorithm>
#include <set>
#include <string>

#include "corvane/plugin/servicehandler/trellum/keyboard/command/internal/manager/handlers/handlers.h"
#include "zel/format.h"

namespace corvane::servicehandler::trellum::keyboard::command::internal::manager::handlers {

namespace key = corvane::protocol::key;
using common::AnyBinding;

namespace {

constexpr unsigned kLayerExact = common::ExactSN | common::ExactObjectType | common::ExactRelationID |
                                 common::ExactRelationType;

model::KeyBinding LayerFilter(const std::string& sn, const model::ActivatedScreenInfo& active) {
  model::KeyBinding f = AnyBinding();
  f.SN = sn;
  f.ObjectType = model::ObjectTypeLayer;
  f.RelationID = active.ID;
  f.RelationType = active.Scene;
  return f;
}

}  // namespace

void Layer::HandleAction(int64_t k, Action action) {
  std::optional<model::TrellumCommand> command;
  switch (action) {
    case key::LayerCreate:
      command = CreateLayer(k);
      break;
    case key::LayerDeleteMulti:
      command = model::TrellumCommand{.Key = 0, .Command = key::LayerDeleteMulti, .Payload = {}};
      break;
    case key::LayerPageDown:
      command = common_->PageEvent(model::ObjectTypeLayer);
      break;
    case key::LayerPageUp:
      common_->PageObject(model::ObjectTypeLayer, common::PageUp);
      break;
    default:
      return;
  }
  common_->Logger()->Info("Layer action: %v , command %+v", static_cast<int64_t>(action),
                          command ? zel::Format("%+v", *command) : std::string("none"));
  if (command) Send(*command, "send layer command failed: %v");
}

std::optional<model::TrellumCommand> Layer::CreateLayer(int64_t k) {
  const model::ActivatedScreenInfo active = common_->mixed.GetActiveScreenInfo();
  if (active.ID < 0) {
    common_->Logger()->Error("activeScreen is empty");
    return std::nullopt;
  }
  const auto sn = SelectedSN();
  if (!sn) return std::nullopt;
  model::KeyBinding f = LayerFilter(*sn, active);
  f.Key = k;
  f.PageIndex = common_->page.LayerPageIndex.load();
  std::vector<model::KeyBinding> bindings;
  if (auto found = common_->key.GetBindingsExact(f, kLayerExact | common::ExactKey); found.ok()) {
    bindings = *found;
  } else {
    common_->Logger()->Error("layer getBindingByKey error: %v", found.error());
  }
  common_->Logger()->Info("Layer , binding: %+v", bindings);
  if (common_->DelKeyAction.Get() == key::Del) {
    common_->DelKeyAction.Set(key::InvalidAction);
    (void)common_->RefreshFuncKey(key::Del, key::DeleteKeyDisable);
    if (!bindings.empty()) {
      return model::TrellumCommand{.Key = k, .Command = key::LayerDelete, .Payload = PayloadOf(bindings.front())};
    }
  } else if (common_->FullDelKeyAction.Get() == key::FullDel) {
    return std::nullopt;
  } else if (!bindings.empty()) {
    return model::TrellumCommand{.Key = k, .Command = key::LayerSelect, .Payload = PayloadOf(bindings.front())};
  }
  if (!keyInCreation.TryMark(k)) return std::nullopt;
  return model::TrellumCommand{.Key = k, .Command = key::LayerCreate, .Payload = {}};
}

key::State Layer::getLayerState(const model::Layer& layer) const {
  if (layer.SceneType == model::SceneTypePGM) {
    auto screen = common_->mixed.GetScreenByID(layer.AttachScreenID);
    if (!screen.ok()) {
      common_->Logger()->Error("%v", screen.error());
      return key::LayerKeyOfNoLayer;
    }
    if (screen->LockedPgm == model::ScreenPGMLocked) {
      return layer.Selected == model::LayerIsSelect ? key::LayerKeyOfPGMLayerLockedAndSelected
                                                    : key::LayerKeyOfPGMLayerLockedAndUnSelected;
    }
  }
  return layer.Selected == model::LayerIsSelect ? key::LayerKeyOfLayerSelected : key::LayerKeyOfLayerNoSelected;
}

zel::Error Layer::UpdateData(const model::TrellumDataChange& /*previous*/) {
  auto data = common_->mixed.GetCurrentDeviceData();
  zel::Error err = updateBinding();
  // The creation marks of reported layers end once their bindings are
  // stored, so a press in between finds the mark or the binding.
  for (const model::Layer& l : data->Layers) keyInCreation.Clear(l.Key);
  if (err) {
    common_->Logger()->Error("layer updateBinding error: %v", err);
    return err;
  }
  refreshLayerRegion();
  return {};
}

zel::Error Layer::updateBinding() {
  auto data = common_->mixed.GetCurrentDeviceData();
  const std::string& sn = data->SN;
  const model::ActivatedScreenInfo active = common_->mixed.GetActiveScreenInfo();
  if (active.ID < 0) {
    common_->page.LayerPageIndex.store(common::DefaultPageIndex);
    (void)common_->ResetDisplayData(key::LayerCreate, key::LayerPageDown, model::ObjectTypeLayer);
    zel::Error err(" actived Screen not exist ");
    common_->Logger()->Error("%v", err);
    return err;
  }
  std::vector<model::Layer> current;
  for (const model::Layer& l : data->Layers) {
    if (l.AttachScreenID == active.ID && l.SceneType == active.Scene) current.push_back(l);
  }
  const model::KeyBinding filter = LayerFilter(sn, active);
  auto stored = common_->key.GetBindingsExact(filter, kLayerExact);
  if (!stored.ok()) {
    common_->Logger()->Error("get layer bindings failed, err: %v", stored.error());
    return stored.error();
  }
  common_->Logger()->Info("get layer bind: %+v", *stored);

  auto layerOf = [&](int64_t id) -> const model::Layer* {
    auto it = std::find_if(current.begin(), current.end(), [id](const model::Layer& l) { return l.ID == id; });
    return it == current.end() ? nullptr : &*it;
  };
  std::vector<model::KeyBinding> deletes, updates;
  std::set<int64_t> bound;
  for (const model::KeyBinding& b : *stored) {
    bound.insert(b.ObjectID);
    const model::Layer* l = layerOf(b.ObjectID);
    if (l == nullptr) {
      deletes.push_back(b);
      continue;
    }
    model::KeyBinding next = b;
    next.Content = l->Name;
    next.State = getLayerState(*l);
    if (!(next == b)) updates.push_back(std::move(next));
  }
  common_->Logger()->Info("get delete bindings , %+v ", deletes);
  if (!deletes.empty()) (void)common_->key.DeleteBindings(deletes);
  common_->Logger()->Info("get update bindings , %+v ", updates);
  common_->key.UpdateBindings(updates);

  // New layers: their own key on the current page, else the first free slot.
  const std::vector<int64_t> keys = common_->key.GetKeysByAction({key::LayerCreate});
  std::set<std::pair<int64_t, int64_t>> occupied;
  if (auto again = common_->key.GetBindingsExact(filter, kLayerExact); again.ok()) {
    for (const model::KeyBinding& b : *again) occupied.insert({b.Key, b.PageIndex});
  }
  std::vector<model::KeyBinding> adds;
  for (const model::Layer& l : current) {
    if (bound.count(l.ID)) continue;
    model::KeyBinding b;
    b.SN = sn;
    b.ObjectID = l.ID;
    b.ObjectType = model::ObjectTypeLayer;
    b.RelationID = active.ID;
    b.RelationType = active.Scene;
    b.Content = l.Name;
    b.State = getLayerState(l);
    if (l.Key > 0) {
      b.Key = l.Key;
      b.PageIndex = common_->page.LayerPageIndex.load();
    } else if (keys.empty()) {
      common_->Logger()->Info("layer %d stays unbound: no layer keys", l.ID);
      continue;
    } else {
      bool placed = false;
      for (int64_t page = 1; !placed; ++page) {
        for (int64_t k : keys) {
          if (occupied.insert({k, page}).second) {
            b.Key = k;
            b.PageIndex = page;
            placed = true;
            break;
          }
        }
      }
    }
    adds.push_back(std::move(b));
  }
  common_->Logger()->Info("get add bindings , %+v ", adds);
  common_->key.UpdateBindings(adds);
  return {};
}

void Layer::refreshLayerRegion() {
  auto data = common_->mixed.GetCurrentDeviceData();
  model::KeyBinding f = LayerFilter(data->SN, common_->mixed.GetActiveScreenInfo());
  f.PageIndex = common_->page.LayerPageIndex.load();
  std::vector<model::KeyBinding> page;
  if (auto found = common_->key.GetBindingsExact(f, kLayerExact); found.ok()) page = *found;
  common_->SendMessageToOstrand(
      common::Page::getDisplayInfo(common_->key.GetKeysByAction({key::LayerCreate}), page,
                                   model::ObjectTypeLayer));
}

}  // namespace corvane::servicehandler::trellum::keyboard::command::internal::manager::handlers

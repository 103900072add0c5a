// Input keys: the selected device's inputs in the order of its input list,
// input p on key k[p mod n] of page p div n + 1.
#include <algorithm>

#include "corvane/plugin/servicehandler/trellum/keyboard/command/internal/manager/handlers/handlers.h"
#include "zel/format.h"

namespace corvane::servicehandler::trellum::keyboard::command::internal::manager::handlers {

namespace key = corvane::protocol::key;
using common::AnyBinding;

namespace {

constexpr unsigned kInputExact = common::ExactSN | common::ExactObjectType;

int64_t getInputProtocolType(int64_t relationType) {
  if (relationType == model::InputTypeCropSource) return model::ObjectInputCropSource;
  if (relationType == model::InputTypeSpliceSource) return model::ObjectInputSpliceSource;
  return model::ObjectInput;
}

key::State getInputState(const model::Input& input, const zel::List<model::Layer>& layers) {
  const model::Layer* top = nullptr;
  int64_t z = 0;
  for (const model::Layer& l : layers) {
    if (l.Selected != model::LayerIsSelect || l.ZOrder < z) continue;
    top = &l;
    z = l.ZOrder;
  }
  const bool used = top != nullptr && top->SourceType == input.InputType && top->SourceID == input.ID;
  if (input.Overload == 1) return key::InputKeyOfInputOverloadedSignal;
  if (input.Signal == 1) {
    return used ? key::InputKeyOfInputHasSignalUseBySelectedLayer
                : key::InputKeyOfInputHasSignalNoUseBySelectedLayer;
  }
  return used ? key::InputKeyOfInputNoSignalUseBySelectedLayer : key::InputKeyOfHasInterfaceNoSignal;
}

model::KeyBinding InputFilter(const std::string& sn) {
  model::KeyBinding f = AnyBinding();
  f.SN = sn;
  f.ObjectType = model::ObjectTypeInput;
  return f;
}

// Equal apart from the store's identifier.
bool SameBinding(model::KeyBinding a, const model::KeyBinding& b) {
  a.ID = b.ID;
  return a == b;
}

}  // namespace

void Input::HandleAction(int64_t k, Action action) {
  switch (action) {
    case key::InputSwitch: {
      const auto sn = SelectedSN();
      if (!sn) return;
      model::KeyBinding f = InputFilter(*sn);
      f.Key = k;
      f.PageIndex = common_->page.InputPageIndex.load();
      auto found = common_->key.GetBindingsExact(f, kInputExact | common::ExactKey);
      if (!found.ok() || found->empty()) return;
      const model::KeyBinding& b = found->front();
      model::TrellumCommand command{
          .Key = k,
          .Command = key::InputSwitch,
          .Payload = zel::List<model::PayloadItem>{{b.ObjectID, getInputProtocolType(b.RelationType), b.Content}}};
      Send(command, "send input command failed: %v");
      return;
    }
    case key::InputPageDown:
      common_->PageObject(model::ObjectTypeInput, common::PageDown);
      return;
    case key::InputPageUp:
      common_->PageObject(model::ObjectTypeInput, common::PageUp);
      return;
    default:
      return;
  }
}

zel::Error Input::UpdateData(const model::TrellumDataChange& previous) {
  auto sn = common_->mixed.GetCurrentDeviceSN();
  if (!sn.ok()) return sn.error();
  const auto& log = common_->Logger();
  if (sn->empty()) {
    common_->page.InputPageIndex.store(common::DefaultPageIndex);
    if (zel::Error err =
            common_->ResetDisplayData(key::InputSwitch, key::InputPageDown, model::ObjectTypeInput)) {
      zel::Error e = zel::Errorf("input length is 0, reset input display data err: %v", err);
      log->Error("%v", e);
      return e;
    }
    return {};
  }
  auto data = common_->mixed.GetCurrentDeviceData();
  const bool deviceChanged = previous.SN != *sn;
  auto stored = common_->key.GetBindingsExact(InputFilter(*sn), kInputExact);
  if (!stored.ok()) {
    log->Error("input UpdateData GetBindings error:%s", stored.error().Text());
    zel::Error e("getBindData failed, bindData is nil");
    log->Error("%v", e);
    return e;
  }
  auto storedOf = [&](int64_t id, int64_t type) -> const model::KeyBinding* {
    auto it = std::find_if(stored->begin(), stored->end(), [&](const model::KeyBinding& b) {
      return b.ObjectID == id && b.RelationType == type;
    });
    return it == stored->end() ? nullptr : &*it;
  };

  // The place of every input follows its position in the list.
  const std::vector<int64_t> keys = common_->key.GetKeysByAction({key::InputSwitch});
  std::vector<model::KeyBinding> bindings, writes;
  bool moved = false;
  if (keys.empty()) {
    log->Error("get input inputKeys failed, error :%v", zel::Error("input keys is empty"));
  } else {
    const auto n = static_cast<int64_t>(keys.size());
    int64_t p = 0;
    for (const model::Input& in : data->Inputs) {
      model::KeyBinding b;
      b.Key = keys[static_cast<size_t>(p % n)];
      b.SN = *sn;
      b.ObjectID = in.ID;
      b.ObjectType = model::ObjectTypeInput;
      b.RelationType = in.InputType;
      b.Content = in.Name;
      b.Icon = in.Icon;
      b.State = getInputState(in, data->Layers);
      b.PageIndex = p / n + 1;
      const model::KeyBinding* old = storedOf(in.ID, in.InputType);
      if (old == nullptr || old->Key != b.Key || old->PageIndex != b.PageIndex) moved = true;
      // An unchanged binding needs no rewrite.
      if (old == nullptr || !SameBinding(b, *old)) writes.push_back(b);
      bindings.push_back(std::move(b));
      ++p;
    }
  }
  BindingMap changes;
  if (!writes.empty()) changes[model::UpdateBinding] = writes;
  bool pageReset = true;
  if (!deviceChanged) {
    std::vector<model::KeyBinding> gone;
    for (const model::KeyBinding& b : *stored) {
      const bool exists = std::any_of(data->Inputs.begin(), data->Inputs.end(), [&](const model::Input& in) {
        return in.ID == b.ObjectID && in.InputType == b.RelationType;
      });
      if (!exists) gone.push_back(b);
    }
    if (!gone.empty()) changes[model::DeleteBinding] = gone;
    pageReset = moved || !gone.empty();
  }
  common_->key.UpdateAllBindings({changes});

  std::vector<model::KeyDisplayInfo> displays;
  if (pageReset) {
    common_->page.InputPageIndex.store(common::DefaultPageIndex);
    if (auto pageKey = common_->GetPageDisplayInfoByAction(key::InputPageDown, common::DefaultPageIndex);
        pageKey.ok()) {
      displays.push_back(*pageKey);
    } else {
      log->Error(" getInputPageKeyData failed . error %v", pageKey.error());
    }
    auto page = getCurrentInputPageKeyDisplayInfo(*sn);
    if (!page.ok()) {
      log->Error("updateDbAndOstrand getCurrentInputPageKeyDisplayInfo failed: %v", page.error());
      return {};
    }
    displays.insert(displays.end(), page->begin(), page->end());
  } else {
    const int64_t current = common_->page.InputPageIndex.load();
    for (const model::KeyBinding& b : bindings) {
      if (b.PageIndex == current) displays.push_back({b.State, b.Key, b.Content, b.Icon});
    }
  }
  common_->SendMessageToOstrand(displays);
  return {};
}

zel::Result<std::vector<model::KeyDisplayInfo>> Input::getCurrentInputPageKeyDisplayInfo(
    const std::string& sn) {
  auto stored = common_->key.GetBindingsExact(InputFilter(sn), kInputExact);
  if (!stored.ok()) {
    common_->Logger()->Error("getCurrentInputPageKeyDisplayInfo GetBindings error: %s", stored.error().Text());
    return stored.error();
  }
  const std::vector<int64_t> keys = common_->key.GetKeysByAction({key::InputSwitch});
  if (keys.empty()) {
    zel::Error err("input keys is empty");
    common_->Logger()->Error("get input keys failed, error :%v", err);
    return err;
  }
  const int64_t page = common_->page.InputPageIndex.load();
  std::vector<model::KeyBinding> onPage;
  for (const model::KeyBinding& b : *stored) {
    if (b.PageIndex == page) onPage.push_back(b);
  }
  return common::Page::getDisplayInfo(keys, onPage, model::ObjectTypeInput);
}

}  // namespace corvane::servicehandler::trellum::keyboard::command::internal::manager::handlers

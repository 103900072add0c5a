#include "corvane/plugin/servicehandler/trellum/keyboard/command/internal/manager/common/common.h"

#include <algorithm>
#include <utility>

#include "corvane/common/protocol/model/messages.h"
#include "corvane/common/protocol/uniform/frame.h"
#include "zel/format.h"
#include "zel/json.h"

namespace corvane::servicehandler::trellum::keyboard::command::internal::manager::common {

namespace uniform = corvane::protocol::uniform;

namespace {

// The paged regions: object type, object-key action, page-down and page-up
// actions, full-delete command.
struct Region {
  int64_t type;
  Action objectKey;
  Action pageDown;
  Action pageUp;
  Action fullDelete;
};
constexpr Region kRegions[] = {
    {model::ObjectTypeScreen, key::ScreenCreate, key::ScreenPageDown, key::ScreenPageUp,
     key::ScreenDeleteMulti},
    {model::ObjectTypeLayer, key::LayerCreate, key::LayerPageDown, key::LayerPageUp,
     key::LayerDeleteMulti},
    {model::ObjectTypeInput, key::InputSwitch, key::InputPageDown, key::InputPageUp,
     key::InvalidAction},
    {model::ObjectTypePreset, key::PresetSave, key::PresetPageDown, key::PresetPageUp,
     key::PresetDeleteMulti},
};

const Region* RegionOf(int64_t objectType) {
  for (const Region& r : kRegions) {
    if (r.type == objectType) return &r;
  }
  return nullptr;
}

int64_t Num(Action a) { return static_cast<int64_t>(a); }

std::vector<model::KeyBinding> OnPage(const std::vector<model::KeyBinding>& list, int64_t page) {
  std::vector<model::KeyBinding> out;
  for (const auto& b : list) {
    if (b.PageIndex == page) out.push_back(b);
  }
  return out;
}

const model::KeyBinding* OnKey(const std::vector<model::KeyBinding>& list, int64_t k) {
  auto it = std::find_if(list.begin(), list.end(), [k](const auto& b) { return b.Key == k; });
  return it == list.end() ? nullptr : &*it;
}

}  // namespace

bool KeyEventState::IsSupportTrigger() const {
  return !PanelLocked.load() && KeySelfCheckState.load() != 1 && CapState.load() != 0;
}

std::string KeyEventState::Text() const {
  return zel::Format("{PanelLocked:%t CapState:%d KeySelfCheckState:%d}", PanelLocked.load(),
                      CapState.load(), KeySelfCheckState.load());
}

Common::Common(CommonComponent c)
    : key(c),
      mixed(c.Logger),
      HasPageUpKey(!key.GetKeysByAction({key::ScreenPageUp, key::LayerPageUp, key::InputPageUp,
                                         key::PresetPageUp})
                        .empty()),
      c_(std::move(c)) {}

zel::MessagePtr Common::MakeFastMessage(uint32_t code, zel::Any data) {
  return zel::MakeReply(code, std::move(data));
}

zel::Error Common::Push(uint32_t tag, const zel::json::Value& data) {
  model::DataChangeWarp msg;
  msg.Tag = tag;
  msg.Data = data;
  auto frame = uniform::Encode(msg);
  if (!frame.ok()) return frame.error();
  if (tag == PushKeyDisplays || tag == PushLanguageMode) {
    if (c_.Ostrand != nullptr) c_.Ostrand->SendData(*frame);
    return {};
  }
  if (c_.Pusher == nullptr) return zel::Error("no WebSocket push interface");
  return c_.Pusher->Broadcast(*frame);
}

zel::Error Common::SendMessageToTessil(model::TrellumCommand command) {
  if (command.Payload.empty()) command.Payload.SetNull();
  c_.Logger->Info("send message to tessil: %+v", command);
  return Push(PushTrellumCommand, zel::json::ToValue(command));
}

void Common::SendMessageToOstrand(const std::vector<model::KeyDisplayInfo>& displays) {
  if (displays.empty()) return;
  for (const auto& d : displays) c_.Logger->Info("key display: %+v", d);
  (void)Push(PushKeyDisplays, zel::json::ToValue(displays));
}

void Common::PostEventMessage(uint32_t code, zel::Any data) {
  c_.Logger->Info("post event %d", code);
  if (c_.EventDispatcher == nullptr) return;
  auto event = c_.EventDispatcher->AllocEvent(code, data, c_.SourceName);
  if (zel::Error err = c_.EventDispatcher->PostEvent(event)) {
    c_.Logger->Error("post failed. error: %v, \ndata:%+v", err, std::string(data.type().name()));
  }
}

void Common::HandlePressAndRelease(int64_t k, int64_t operation) {
  if (operation == model::PressClick) {
    SendMessageToOstrand({{key::Press, k, "", ""}});
  } else if (operation == model::UpClick) {
    SendMessageToOstrand({{key::Normal, k, "", ""}});
  }
}

// ---- paging -------------------------------------------------------------------

void Common::UpdatePageInfo(const std::string& sn) {
  if (sn == mixed.GetCurrentDeviceData()->SN) return;
  page.ResetAll();
  ResetPageDisplayInfo();
}

std::optional<model::TrellumCommand> Common::PageEvent(int64_t objectType) {
  if (FullDelKeyAction.Get() != key::FullDel) {
    PageObject(objectType, PageDown);
    return std::nullopt;
  }
  FullDelKeyAction.Set(key::InvalidAction);
  std::optional<model::TrellumCommand> command;
  if (const Region* r = RegionOf(objectType)) {
    if (r->fullDelete != key::InvalidAction) {
      command = model::TrellumCommand{.Key = 0, .Command = r->fullDelete, .Payload = {}};
    }
  } else if (objectType != model::ObjectTypeCue) {
    c_.Logger->Error("invalid object type %v", objectType);
    return std::nullopt;
  }
  (void)RefreshFuncKey(key::Del, key::DeleteKeyDisable);
  ResetPageDisplayInfo();
  return command;
}

void Common::PageObject(int64_t objectType, int64_t direction) {
  if (mixed.GetCurrentDeviceData()->SN.empty()) {
    c_.Logger->Info("no device is selected");
    return;
  }
  if (!HasPageUpKey && CtrlKeyAction.Get() == key::CtrlDown) direction = PageUp;
  if (const Region* r = RegionOf(objectType)) {
    page.IndexOf(objectType)->store(PageObjectItems(r->objectKey, r->pageDown, direction, objectType));
  } else if (objectType != model::ObjectTypeCue) {
    c_.Logger->Error("invalid object type %v", objectType);
  }
}

zel::Result<std::vector<model::KeyBinding>> Common::GetObjectBindings(int64_t objectType) {
  model::KeyBinding filter = AnyBinding();
  filter.SN = mixed.GetCurrentDeviceData()->SN;
  filter.ObjectType = objectType;
  if (objectType == model::ObjectTypeLayer) {
    const model::ActivatedScreenInfo active = mixed.GetActiveScreenInfo();
    filter.RelationID = active.ID;
    filter.RelationType = active.Scene;
  }
  return key.GetBindings(filter);
}

zel::Result<std::vector<model::KeyBinding>> Common::ProgramBindings(int64_t pageIndex) {
  model::KeyBinding filter = AnyBinding();
  filter.ObjectType = model::ObjectTypeMedia;
  filter.PageIndex = pageIndex;
  return key.GetBindings(filter);
}

zel::Result<std::vector<model::KeyBinding>> Common::PresetBindings(const std::string& sn,
                                                                   int64_t pageIndex) {
  if (sn.empty()) return std::vector<model::KeyBinding>{};
  model::KeyBinding filter = AnyBinding();
  filter.SN = sn;
  filter.ObjectType = model::ObjectTypePreset;
  filter.PageIndex = pageIndex;
  return key.GetBindings(filter);
}

std::vector<int64_t> Common::GetDisplayObjectKeys(int64_t objectType, Action objectKey) {
  std::vector<int64_t> keys = key.GetKeysByAction({objectKey});
  if (objectType == model::ObjectTypeScreen && !keys.empty() &&
      mixed.GetDeviceRegionState() == ScreenRegion) {
    for (int64_t k : key.GetKeysByAction({key::DeviceSelect})) keys.push_back(k);
  }
  return keys;
}

int64_t Common::PageObjectItems(Action objectKey, Action pageDown, int64_t direction,
                                int64_t objectType) {
  auto bindings = GetObjectBindings(objectType);
  if (!bindings.ok()) {
    c_.Logger->Error("GetBindings err: %s", bindings.error().Text());
    return DefaultPageIndex;
  }
  std::vector<model::KeyBinding> all = *bindings;
  if (objectType == model::ObjectTypePreset) {
    if (auto programs = ProgramBindings(0); programs.ok()) {
      all.insert(all.end(), programs->begin(), programs->end());
    }
  }
  const int64_t maxPage = Page::GetMaxPage(all);
  const int64_t current = page.IndexOf(objectType)->load();
  int64_t next = current;
  if (direction == PageDown) {
    next = current < maxPage ? current + 1 : 1;
  } else if (direction == PageUp) {
    next = current > 1 ? current - 1 : maxPage;
  }
  const std::vector<int64_t> keys = GetDisplayObjectKeys(objectType, objectKey);
  std::vector<model::KeyDisplayInfo> displays = GetObjectDisplayInfo(objectType, keys, next, *bindings);
  auto pageKey = GetPageDisplayInfo(pageDown, next);
  if (!pageKey.ok()) {
    c_.Logger->Error("get page func info error:%v", pageKey.error());
    return DefaultPageIndex;
  }
  displays.push_back(*pageKey);
  SendMessageToOstrand(displays);
  return next;
}

std::vector<model::KeyDisplayInfo> Common::GetObjectDisplayInfo(
    int64_t objectType, const std::vector<int64_t>& keys, int64_t pageIndex,
    const std::vector<model::KeyBinding>& bindings) {
  if (objectType == model::ObjectTypePreset) return GetPresetDisplayInfo(keys, pageIndex);
  std::vector<model::KeyBinding> shown = OnPage(bindings, pageIndex);
  if (objectType == model::ObjectTypeLayer) {
    const int64_t screen = mixed.GetActiveScreenInfo().ID;
    std::erase_if(shown, [screen](const auto& b) { return b.RelationID != screen; });
  }
  return Page::getDisplayInfo(keys, shown, objectType);
}

std::vector<model::KeyDisplayInfo> Common::GetPresetDisplayInfo(const std::vector<int64_t>& keys,
                                                                int64_t pageIndex) {
  auto presets = PresetBindings(mixed.GetCurrentDeviceData()->SN, pageIndex);
  auto programs = ProgramBindings(pageIndex);
  const std::vector<model::KeyBinding> none;
  const auto& p = presets.ok() ? *presets : none;
  const auto& m = programs.ok() ? *programs : none;
  std::vector<model::KeyDisplayInfo> out;
  for (int64_t k : keys) {
    const model::KeyBinding* preset = OnKey(p, k);
    const model::KeyBinding* program = OnKey(m, k);
    const std::string text = GetMixKeyText(preset != nullptr, program != nullptr,
                                           preset ? preset->Content : "", program ? program->Content : "");
    const key::State state = GetMixKeyState(preset != nullptr, program != nullptr,
                                            preset ? preset->State : key::Press);
    out.push_back({state, k, text, ""});
  }
  return out;
}

zel::Result<model::KeyDisplayInfo> Common::GetPageDisplayInfo(Action pageAction, int64_t pageIndex) {
  auto func = mixed.GetFuncInfo(pageAction);
  if (!func.ok()) {
    c_.Logger->Error("GetFuncInfo failed: %s", func.error().Text());
    return func.error();
  }
  const std::vector<int64_t> keys = key.GetKeysByAction({pageAction});
  if (keys.empty()) return zel::Errorf("no key carries the action %d", Num(pageAction));
  const key::State state = !HasPageUpKey && CtrlKeyAction.Get() == key::CtrlDown ? key::PageKeyOfUp
                                                                                  : key::PageKeyOfDown;
  return model::KeyDisplayInfo{state, keys.front(),
                               func->FuncName + "-" + std::to_string(pageIndex), func->Icon};
}

zel::Result<model::KeyDisplayInfo> Common::GetPageDisplayInfoByAction(Action action,
                                                                      int64_t pageIndex) {
  const std::vector<int64_t> keys = key.GetKeysByAction({action});
  if (keys.empty()) {
    zel::Error err = zel::Errorf("get keys by action failed . not found keys , action: %v", Num(action));
    c_.Logger->Error("%v", err);
    return err;
  }
  auto func = mixed.GetFuncInfo(action);
  if (!func.ok()) return zel::Error(func.error().Text());
  return model::KeyDisplayInfo{key::PageKeyOfDown, keys.front(),
                               func->FuncName + "-" + std::to_string(pageIndex), func->Icon};
}

void Common::ResetPageDisplayInfo() {
  std::vector<model::KeyDisplayInfo> out;
  for (const Region& r : kRegions) {
    if (auto d = GetPageDisplayInfoByAction(r.pageDown, page.IndexOf(r.type)->load()); d.ok()) {
      out.push_back(*d);
    }
  }
  SendMessageToOstrand(out);
}

zel::Error Common::ResetDisplayData(Action action, Action pageAction, int64_t objectType) {
  const std::vector<int64_t> keys = key.GetKeysByAction({action});
  if (keys.empty()) return {};
  std::vector<model::KeyDisplayInfo> out;
  for (int64_t k : keys) out.push_back({Page::EmptyState(objectType), k, "", ""});
  if (FullDelKeyAction.Get() != key::FullDel) {
    const auto* index = page.IndexOf(objectType);
    if (auto d = GetPageDisplayInfoByAction(pageAction, index ? index->load() : 0); d.ok()) {
      out.push_back(*d);
    }
  }
  c_.Logger->Info("reset display data: %+v", out);
  SendMessageToOstrand(out);
  return {};
}

void Common::RefreshPageKey(Action action, int64_t pageIndex) {
  auto d = GetPageDisplayInfoByAction(action, pageIndex);
  if (!d.ok()) {
    c_.Logger->Error("%s", d.error().Text());
    return;
  }
  SendMessageToOstrand({*d});
}

zel::Error Common::RefreshFuncKey(Action action, key::State state) {
  const std::vector<int64_t> keys = key.GetKeysByAction({action});
  if (keys.empty()) {
    c_.Logger->Error("get keys by action failed . not found keys , action: %v", Num(action));
    return {};
  }
  model::KeyDisplayInfo d{state, keys.front(), "", ""};
  if (auto func = mixed.GetFuncInfo(action); func.ok()) {
    d.Text = func->FuncName;
    d.Icon = func->Icon;
  } else {
    c_.Logger->Error("RefreshFuncKey GetFuncInfo err %v", func.error());
  }
  SendMessageToOstrand({d});
  return {};
}

// ---- display rules ------------------------------------------------------------

std::vector<model::KeyDisplayInfo> Common::MakeDataChangeDisplayInfo(const BindingMap& changes,
                                                                     int64_t pageIndex) {
  std::vector<model::KeyDisplayInfo> out;
  for (model::BindingType type : {model::DeleteBinding, model::RefreshBinding, model::UpdateBinding}) {
    auto it = changes.find(type);
    if (it == changes.end()) continue;
    for (const model::KeyBinding& b : it->second) {
      if (b.PageIndex != pageIndex) continue;
      model::KeyDisplayInfo d = type == model::DeleteBinding
                                    ? model::KeyDisplayInfo{Page::EmptyState(b.ObjectType), b.Key, "", ""}
                                    : model::KeyDisplayInfo{b.State, b.Key, b.Content, b.Icon};
      auto at = std::find_if(out.begin(), out.end(), [&](const auto& x) { return x.Key == b.Key; });
      if (at == out.end()) {
        out.push_back(std::move(d));
      } else if (type == model::UpdateBinding) {
        *at = std::move(d);
      }
    }
  }
  return out;
}

std::vector<model::KeyDisplayInfo> Common::MakeMixedPresetKeyboardDisplayInfo(
    const BindingMap& changes, int64_t pageIndex) {
  std::vector<model::KeyDisplayInfo> out = MakeDataChangeDisplayInfo(changes, pageIndex);
  // Preset names are cut on every preset display, with or without a program.
  for (model::KeyDisplayInfo& d : out) d.Text = SubStrByByte(d.Text, model::MaxPresetNameLength);
  auto programs = ProgramBindings(pageIndex);
  if (!programs.ok()) {
    c_.Logger->Error("%s", programs.error().Text());
    return out;
  }
  for (model::KeyDisplayInfo& d : out) {
    for (const model::KeyBinding& p : *programs) {
      if (p.Key != d.Key) continue;
      const bool hadText = !d.Text.empty();
      d.Text = GetMixKeyText(hadText, true, d.Text, p.Content);
      if (d.State != key::SceneKeyOfSceneLoadToPVW && d.State != key::SceneKeyOfSceneLoadToPGM) {
        d.State = hadText ? key::SceneKeyOfHasSceneAndProgram : key::SceneKeyOfNoSceneHasProgram;
      }
    }
  }
  return out;
}

std::string Common::GetMixKeyText(bool hasPreset, bool hasProgram, const std::string& presetName,
                                  const std::string& programName) {
  const std::string preset = SubStrByByte(presetName, model::MaxPresetNameLength);
  const std::string program = SubStrByByte(programName, model::MaxProgramNameLength);
  if (hasPreset && hasProgram) return preset + "/" + program;
  if (hasPreset) return preset;
  if (hasProgram) return program;
  return "";
}

key::State Common::GetMixKeyState(bool hasPreset, bool hasProgram, key::State presetState) {
  if (presetState == key::SceneKeyOfSceneLoadToPVW || presetState == key::SceneKeyOfSceneLoadToPGM) {
    return presetState;
  }
  if (hasPreset && hasProgram) return key::SceneKeyOfHasSceneAndProgram;
  if (hasPreset) return presetState;
  if (hasProgram) return key::SceneKeyOfNoSceneHasProgram;
  return key::SceneKeyOfNoScene;
}

void Common::RefreshMediaProgramsKey(int64_t pageIndex) {
  c_.Logger->Info("refresh media program keys, page %d", pageIndex);
  auto programs = ProgramBindings(pageIndex);
  if (!programs.ok()) {
    c_.Logger->Error("get media program bindings failed .error: %v", programs.error());
    return;
  }
  std::vector<model::KeyDisplayInfo> out;
  for (const model::KeyBinding& b : *programs) out.push_back({b.State, b.Key, b.Content, b.Icon});
  SendMessageToOstrand(out);
  RefreshPageKey(key::PresetPageDown, 1);
}

zel::Error Common::RefreshPresetRegion(const std::vector<model::KeyBinding>& changed) {
  const int64_t current = page.PresetPageIndex.load();
  auto sn = mixed.GetCurrentDeviceSN();
  auto presets = PresetBindings(sn.ok() ? *sn : std::string(), current);
  std::vector<model::KeyBinding> presetList;
  if (presets.ok()) {
    presetList = *presets;
  } else {
    c_.Logger->Error("RefreshPresetRegion Get preset Bindings with page[%d] sn[%s] failed: %s",
                     current, sn.ok() ? *sn : std::string(), presets.error().Text());
  }
  auto programs = ProgramBindings(current);
  if (!programs.ok()) {
    c_.Logger->Error("RefreshPresetRegion Get program Bindings with page[%d] failed: %s", current,
                     programs.error().Text());
    return programs.error();
  }
  std::vector<model::KeyDisplayInfo> out;
  for (const model::KeyBinding& b : changed) {
    if (b.PageIndex != current) continue;
    const model::KeyBinding* preset = OnKey(presetList, b.Key);
    const model::KeyBinding* program = OnKey(*programs, b.Key);
    out.push_back({GetMixKeyState(preset != nullptr, program != nullptr,
                                  preset ? preset->State : key::Press),
                   b.Key,
                   GetMixKeyText(preset != nullptr, program != nullptr, preset ? preset->Content : "",
                                 program ? program->Content : ""),
                   ""});
  }
  if (auto d = GetPageDisplayInfo(key::PresetPageDown, current); d.ok()) {
    out.push_back(*d);
  } else {
    c_.Logger->Error("RefreshPresetRegion GetPageDisplayInfo failed: %s", d.error().Text());
  }
  SendMessageToOstrand(out);
  return {};
}

std::string Common::SubStrByByte(std::string_view text, int64_t limit) {
  if (limit < 0) limit = 0;
  const auto n = static_cast<size_t>(limit);
  if (text.size() <= n) return std::string(text);
  int64_t continuation = 0;
  for (size_t i = n; i-- > 0;) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b <= 0x7F) return std::string(text.substr(0, i + 1));
    if (b <= 0xBF) {
      ++continuation;
      continue;
    }
    if (b >= 0xFE) continue;
    int64_t length = 6;
    if (b <= 0xDF) {
      length = 2;
    } else if (b <= 0xEF) {
      length = 3;
    } else if (b <= 0xF7) {
      length = 4;
    } else if (b <= 0xFB) {
      length = 5;
    }
    if (length == continuation + 1) return std::string(text.substr(0, i + static_cast<size_t>(length)));
    return std::string(text.substr(0, i));
  }
  return "";
}

zel::Result<model::CapState> Common::GetCapState() {
  if (c_.Mcu == nullptr) return zel::Error("no MCU");
  auto io = c_.Mcu->GetIOStates(static_cast<corvane::hwcontroller::trellum::mcu::api::MCUIOIndex>(model::Cap));
  if (!io.ok()) {
    c_.Logger->Error("GetIOStates err is %v", io.error());
    return io.error();
  }
  c_.Logger->Info("capsState is %v", static_cast<int64_t>(io->Level));
  return static_cast<model::CapState>(io->Level);
}

}  // namespace corvane::servicehandler::trellum::keyboard::command::internal::manager::common

// Media-program keys: programs of the media servers bound to preset keys
// (object type 5, SN the server id in decimal). They belong to no managed
// device and stay on their keys whatever device is selected.
#include <algorithm>
#include <charconv>
#include <string>

#include "corvane/common/protocol/model/media.h"
#include "corvane/plugin/servicehandler/trellum/keyboard/command/internal/manager/handlers/handlers.h"
#include "zel/format.h"
#include "zel/json.h"

namespace corvane::servicehandler::trellum::keyboard::command::internal::manager::handlers {

namespace key = corvane::protocol::key;
using common::AnyBinding;

namespace {

constexpr uint32_t PushSelectScreenType = 0x901301;
constexpr uint32_t EventSelectProgram = 1020;
constexpr uint32_t EventUnselectPrograms = 1022;

// {"selectScreenType": 0}
struct SelectScreenType {
  int64_t Type = 0;
  static constexpr std::string_view TypeName = "model.SelectScreenType";
  static constexpr auto Fields() {
    return std::tuple{zel::Field("Type", &SelectScreenType::Type, "selectScreenType")};
  }
};

template <class T>
const std::vector<T>* ListOf(const zel::Any& data, std::vector<T>& scratch) {
  if (const auto* v = zel::AnyCast<std::vector<T>>(data)) return v;
  if (const auto* l = zel::AnyCast<zel::List<T>>(data)) {
    scratch.assign(l->begin(), l->end());
    return &scratch;
  }
  return nullptr;
}

std::optional<int64_t> ServerOf(const std::string& sn) {
  int64_t v = 0;
  auto [end, ec] = std::from_chars(sn.data(), sn.data() + sn.size(), v);
  if (ec != std::errc() || end != sn.data() + sn.size() || sn.empty()) return std::nullopt;
  return v;
}

model::KeyBinding ProgramFilter() {
  model::KeyBinding f = AnyBinding();
  f.ObjectType = model::ObjectTypeMedia;
  f.ObjectID = -1;
  return f;
}

zel::Reply Ok() { return zel::Reply(Common::MakeFastMessage(zel::kReplySuccess, {})); }
zel::Reply Failed(zel::Error err) {
  return zel::Reply(Common::MakeFastMessage(zel::kReplyFailed, {}), std::move(err));
}

}  // namespace

void Media::HandleAction(int64_t k, Action action) {
  if (action == key::PresetSave) {
    handleMediaDown(k);
  } else if (action == key::PresetPageDown && common_->FullDelKeyAction.Get() == key::FullDel) {
    delAllProgramBindings();
  }
}

void Media::handleMediaDown(int64_t k) {
  if (common_->SaveKeyAction.Get() == key::Save) return;
  const auto& log = common_->Logger();
  const int64_t page = common_->page.PresetPageIndex.load();
  model::KeyBinding f = ProgramFilter();
  f.Key = k;
  f.PageIndex = page;
  auto programs = common_->key.GetBindingsExact(f, common::ExactKey | common::ExactObjectType);
  if (!programs.ok()) {
    log->Error("handleMediaDown get bindings failed: %v", programs.error());
    return;
  }
  if (programs->empty()) {
    log->Info("not find program binding with key[%d] pageIndex[%d]", k, page);
    return;
  }
  const model::KeyBinding b = programs->front();
  const auto server = ServerOf(b.SN);
  if (!server) {
    log->Error("get serverID Atoi failed: %s, sn: %s", std::string("not a decimal number"), b.SN);
    return;
  }
  if (common_->DelKeyAction.Get() == key::Del) {
    (void)DeleteExactly({b});
    common_->PostEventMessage(EventUnselectPrograms,
                              std::vector<model::MediaProgramInfo>{{b.ObjectID, *server, ""}});
    ResetProgramToPresetKeyboardState(b);
    return;
  }
  std::vector<model::KeyBinding> presets;
  if (const auto sn = SelectedSN()) {
    model::KeyBinding p = AnyBinding();
    p.Key = k;
    p.SN = *sn;
    p.ObjectType = model::ObjectTypePreset;
    p.PageIndex = page;
    if (auto found = common_->key.GetBindingsExact(
            p, common::ExactKey | common::ExactSN | common::ExactObjectType);
        found.ok()) {
      presets = *found;
    }
  }
  log->Info("handleMediaDown get presetBindings: %+v", presets);
  if (presets.empty()) {
    if (zel::Error err = common_->Push(PushSelectScreenType, zel::json::ToValue(SelectScreenType{}))) {
      log->Error("push select screen type failed: %v", err);
    }
  }
  common_->PostEventMessage(EventSelectProgram, model::MediaProgramInfo{b.ObjectID, *server, ""});
}

void Media::delAllProgramBindings() {
  const int64_t page = common_->page.PresetPageIndex.load();
  model::KeyBinding all = ProgramFilter();
  all.ObjectID = 0;
  // The keys that held a program on this page: they are redrawn without it.
  std::vector<int64_t> programKeys;
  model::KeyBinding onPage = ProgramFilter();
  onPage.PageIndex = page;
  if (auto before = common_->key.GetMediaBindings(onPage); before.ok()) {
    for (const model::KeyBinding& b : *before) programKeys.push_back(b.Key);
  }
  if (zel::Error err = common_->key.DeleteBindings({all})) {
    common_->Logger()->Error("delAllProgramBindings DeleteBindings failed: %v", err);
    return;
  }
  common_->PostEventMessage(EventUnselectPrograms, std::vector<model::MediaProgramInfo>{});
  ResetToPresetKeyboardState(programKeys);
}

zel::Reply Media::BindMediaProgram(const zel::IMessage& message) {
  std::vector<model::MediaProgramBind> scratch;
  const auto* list = ListOf(message.GetData(), scratch);
  if (list == nullptr) {
    zel::Error err = zel::Errorf("assert data to []model.MediaProgramBind failed. data:%T ",
                                 std::string(message.GetData().type().name()));
    common_->Logger()->Error("%v", err);
    return zel::NoReply(err);
  }
  std::vector<model::KeyBinding> bindings;
  const int64_t page = common_->page.PresetPageIndex.load();
  for (const model::MediaProgramBind& e : *list) {
    model::KeyBinding b;
    b.Key = e.Key;
    b.SN = std::to_string(e.ServerID);
    b.ObjectID = e.ProgramID;
    b.ObjectType = model::ObjectTypeMedia;
    b.Content = Common::SubStrByByte(e.ProgramName, model::MaxProgramNameLength);
    b.PageIndex = page;
    b.State = key::SceneKeyOfNoSceneHasProgram;
    bindings.push_back(std::move(b));
  }
  common_->key.UpdateMediaBindings(bindings);
  if (zel::Error err = common_->RefreshPresetRegion(bindings)) {
    common_->Logger()->Error("unbindMediaProgram RefreshPresetRegion failed: %v", err);
    return Failed(err);
  }
  return Ok();
}

zel::Reply Media::UnbindMediaProgram(const zel::IMessage& message) {
  std::vector<model::MediaProgramBind> scratch;
  const auto* list = ListOf(message.GetData(), scratch);
  if (list == nullptr) {
    zel::Error err = zel::Errorf("assert data to []model.MediaProgramUnBindfailed. data:%T ",
                                 std::string(message.GetData().type().name()));
    common_->Logger()->Error("%v", err);
    return zel::NoReply(err);
  }
  std::vector<model::KeyBinding> filters;
  for (const model::MediaProgramBind& e : *list) {
    model::KeyBinding f = ProgramFilter();
    if (e.Key == -1) {
      f.SN = std::to_string(e.ServerID);
    } else {
      f.Key = e.Key;
      f.PageIndex = common_->page.PresetPageIndex.load();
    }
    filters.push_back(std::move(f));
  }
  if (zel::Error err = handleDeleteProgramBinds(filters)) {
    common_->Logger()->Error("unbindMediaProgram handleDeleteProgramBinds failed: %v", err);
    return Failed(err);
  }
  return Ok();
}

zel::Reply Media::HandleDelMediaServer(const zel::IMessage& message) {
  std::vector<int64_t> scratch;
  const auto* ids = ListOf(message.GetData(), scratch);
  if (ids == nullptr) {
    zel::Error err("handleDelMediaServer assert serverIDs to []string failed");
    common_->Logger()->Error("%v", err);
    return zel::NoReply(err);
  }
  common_->Logger()->Info("handleDelMediaServer receive serverIDs: %+v", *ids);
  std::vector<model::KeyBinding> filters;
  for (int64_t id : *ids) {
    model::KeyBinding f = ProgramFilter();
    f.SN = std::to_string(id);
    filters.push_back(std::move(f));
  }
  common_->Logger()->Info("handleDelMediaServer delBinds: %+v", filters);
  if (zel::Error err = handleDeleteProgramBinds(filters)) {
    common_->Logger()->Error("handleDelMediaServer handleDeleteProgramBinds failed: %v", err);
    return Failed(err);
  }
  return zel::NoReply();
}

zel::Reply Media::HandleDeleteMediaProgram(const zel::IMessage& message) {
  const auto* del = zel::AnyCast<model::DeleteProgram>(message.GetData());
  if (del == nullptr) {
    zel::Error err = zel::Errorf("parse message to []model.MediaProgramInfo from zel failed message:%+v ",
                                 std::string(message.GetData().type().name()));
    common_->Logger()->Error("%v", err);
    return zel::NoReply(err);
  }
  std::vector<model::KeyBinding> filters;
  model::KeyBinding f = ProgramFilter();
  f.SN = std::to_string(del->ServerID);
  if (del->ProgramIDs.empty()) {
    filters.push_back(f);
  } else {
    for (int64_t id : del->ProgramIDs) {
      f.ObjectID = id;
      filters.push_back(f);
    }
  }
  if (zel::Error err = handleDeleteProgramBinds(filters)) {
    common_->Logger()->Error("handleDeleteMediaProgram handleDeleteProgramBinds failed: %v", err);
    return Failed(err);
  }
  return Ok();
}

zel::Reply Media::HandleUpdateMediaProgram(const zel::IMessage& message) {
  std::vector<model::MediaProgramInfo> scratch;
  const auto* list = ListOf(message.GetData(), scratch);
  if (list == nullptr) {
    zel::Error err = zel::Errorf("parse message to []model.MediaProgramUnBind from zel message failed. message:%+v ",
                                 std::string(message.GetData().type().name()));
    common_->Logger()->Error("%v", err);
    return zel::NoReply(err);
  }
  std::vector<model::KeyBinding> changed;
  for (const model::MediaProgramInfo& e : *list) {
    model::KeyBinding f = ProgramFilter();
    f.SN = std::to_string(e.ServerID);
    f.ObjectID = e.ProgramID;
    auto bound = common_->key.GetMediaBindings(f);
    if (!bound.ok() || bound->empty()) {
      common_->Logger()->Info("not find query with serverID[%d],programID[%d], err: %v", e.ServerID,
                              e.ProgramID, bound.ok() ? zel::Error("none") : bound.error());
      continue;
    }
    const std::string name = Common::SubStrByByte(e.ProgramName, model::MaxProgramNameLength);
    if (name == bound->front().Content) continue;
    for (model::KeyBinding b : *bound) {
      b.Content = name;
      changed.push_back(std::move(b));
    }
  }
  if (changed.empty()) return zel::NoReply();
  common_->key.UpdateMediaBindings(changed);
  if (zel::Error err = common_->RefreshPresetRegion(changed)) {
    common_->Logger()->Error("handleUpdateMediaProgram RefreshPresetRegion failed: %v", err);
    return zel::NoReply(err);
  }
  return Ok();
}

zel::Result<std::vector<model::KeyBinding>> Media::Matching(const model::KeyBinding& filter) const {
  return common_->key.GetMediaBindings(filter);
}

zel::Error Media::DeleteExactly(const std::vector<model::KeyBinding>& bindings) {
  // A program binding is the one of its key, page and server: a filter of
  // those fields removes it and no other (a program id 0 would not filter).
  std::vector<model::KeyBinding> filters;
  for (const model::KeyBinding& b : bindings) {
    model::KeyBinding f = AnyBinding();
    f.Key = b.Key;
    f.PageIndex = b.PageIndex;
    f.SN = b.SN;
    f.ObjectType = model::ObjectTypeMedia;
    f.ObjectID = b.ObjectID;
    filters.push_back(std::move(f));
  }
  return common_->key.DeleteBindings(filters);
}

zel::Error Media::handleDeleteProgramBinds(const std::vector<model::KeyBinding>& filters) {
  if (filters.empty()) return {};
  std::vector<model::KeyBinding> affected;
  for (const model::KeyBinding& f : filters) {
    auto found = Matching(f);
    if (!found.ok()) {
      common_->Logger()->Error("handleDelMediaServer get changeBindings failed");
      continue;
    }
    affected.insert(affected.end(), found->begin(), found->end());
  }
  common_->Logger()->Info("handleDeleteProgramBinds changeBinds: %+v", affected);
  (void)DeleteExactly(affected);
  if (zel::Error err = common_->RefreshPresetRegion(affected)) {
    common_->Logger()->Error("unbindMediaProgram RefreshPresetRegion failed: %v", err);
    return err;
  }
  return {};
}

void Media::ResetToPresetKeyboardState(const std::vector<int64_t>& programKeys) {
  const int64_t page = common_->page.PresetPageIndex.load();
  std::vector<model::KeyBinding> presets;
  if (const auto sn = SelectedSN()) {
    model::KeyBinding p = AnyBinding();
    p.SN = *sn;
    p.ObjectType = model::ObjectTypePreset;
    p.PageIndex = page;
    if (auto found = common_->key.GetBindingsExact(p, common::ExactSN | common::ExactObjectType); found.ok()) {
      presets = *found;
    }
  }
  auto displays = common_->MakeMixedPresetKeyboardDisplayInfo({{model::UpdateBinding, presets}}, page);
  model::KeyBinding f = ProgramFilter();
  f.ObjectID = 0;
  f.PageIndex = page;
  auto programs = common_->key.GetBindingsExact(f, common::ExactObjectType);
  if (!programs.ok()) {
    common_->Logger()->Error("ResetToPresetKeyboardState get program bindings failed: %v", programs.error());
    return;
  }
  auto hasPreset = [&](int64_t k) {
    return std::any_of(presets.begin(), presets.end(), [k](const model::KeyBinding& b) { return b.Key == k; });
  };
  auto shown = [&](int64_t k) {
    return std::any_of(displays.begin(), displays.end(), [k](const model::KeyDisplayInfo& d) { return d.Key == k; });
  };
  for (auto it = programs->rbegin(); it != programs->rend(); ++it) {
    if (!hasPreset(it->Key) && !shown(it->Key)) displays.push_back({it->State, it->Key, it->Content, it->Icon});
  }
  // Keys that held only a program now show no scene.
  for (int64_t k : programKeys) {
    if (!hasPreset(k) && !shown(k)) displays.push_back({key::SceneKeyOfNoScene, k, "", ""});
  }
  if (!displays.empty()) {
    common_->SendMessageToOstrand(displays);
    return;
  }
  if (zel::Error err =
          common_->ResetDisplayData(key::PresetSave, key::PresetPageDown, model::ObjectTypePreset)) {
    common_->Logger()->Error("UpdateData ResetDisplayData for no presets err is %v", err);
  }
}

void Media::ResetProgramToPresetKeyboardState(const model::KeyBinding& b) {
  std::vector<model::KeyBinding> presets;
  if (const auto sn = SelectedSN()) {
    model::KeyBinding p = AnyBinding();
    p.Key = b.Key;
    p.SN = *sn;
    p.ObjectType = model::ObjectTypePreset;
    p.PageIndex = b.PageIndex;
    auto found = common_->key.GetBindingsExact(p, common::ExactKey | common::ExactSN | common::ExactObjectType);
    if (!found.ok()) {
      common_->Logger()->Error("get preset key bindings failed: %v", found.error());
      return;
    }
    presets = *found;
  }
  if (!presets.empty()) return;
  std::vector<model::KeyDisplayInfo> d{{key::SceneKeyOfNoScene, b.Key, "", ""}};
  common_->Logger()->Info("remove program large frame pageIndex:%v data: %+v", b.PageIndex, d);
  common_->SendMessageToOstrand(d);
}

}  // namespace corvane::servicehandler::trellum::keyboard::command::internal::manager::handlers

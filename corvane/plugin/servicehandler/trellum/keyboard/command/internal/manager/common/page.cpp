#include "corvane/plugin/servicehandler/trellum/keyboard/command/internal/manager/common/page.h"

#include <algorithm>

namespace corvane::servicehandler::trellum::keyboard::command::internal::manager::common {

namespace key = corvane::protocol::key;

int64_t Page::GetMaxPage(const std::vector<model::KeyBinding>& bindings) {
  if (bindings.empty()) return 1;
  int64_t highest = 1;
  for (const auto& b : bindings) highest = std::max(highest, b.PageIndex);
  return highest + 1;
}

key::State Page::EmptyState(int64_t objectType) {
  switch (objectType) {
    case model::ObjectTypeScreen:
      return key::ScreenKeyOfNoScreen;
    case model::ObjectTypeLayer:
      return key::LayerKeyOfNoLayer;
    case model::ObjectTypeInput:
      return key::InputKeyOfNoInterface;
    case model::ObjectTypePreset:
      return key::SceneKeyOfNoScene;
    case model::ObjectTypeDevice:
      return key::DeviceKeyOfNoDevice;
    default:
      return key::Press;
  }
}

std::vector<model::KeyDisplayInfo> Page::getDisplayInfo(const std::vector<int64_t>& keys,
                                                        const std::vector<model::KeyBinding>& bindings,
                                                        int64_t objectType) {
  std::vector<model::KeyDisplayInfo> out;
  for (int64_t k : keys) {
    auto it = std::find_if(bindings.begin(), bindings.end(),
                           [k](const model::KeyBinding& b) { return b.Key == k; });
    if (it != bindings.end()) {
      out.push_back({it->State, k, it->Content, it->Icon});
    } else {
      out.push_back({EmptyState(objectType), k, "", ""});
    }
  }
  return out;
}

std::atomic<int64_t>* Page::IndexOf(int64_t objectType) {
  switch (objectType) {
    case model::ObjectTypeScreen:
      return &ScreenPageIndex;
    case model::ObjectTypeLayer:
      return &LayerPageIndex;
    case model::ObjectTypeInput:
      return &InputPageIndex;
    case model::ObjectTypePreset:
      return &PresetPageIndex;
    default:
      return nullptr;
  }
}

void Page::ResetAll() {
  for (auto* i : {&ScreenPageIndex, &LayerPageIndex, &InputPageIndex, &PresetPageIndex}) {
    i->store(DefaultPageIndex);
  }
}

}  // namespace corvane::servicehandler::trellum::keyboard::command::internal::manager::common

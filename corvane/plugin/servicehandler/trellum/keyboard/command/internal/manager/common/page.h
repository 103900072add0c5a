// Page: the current page of the four paged key regions, and the page
// arithmetic over bindings. The indexes are atomic: the key-event task pages,
// the data-change task resets them, every handler reads them.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "corvane/common/protocol/model/panel.h"

namespace corvane::servicehandler::trellum::keyboard::command::internal::manager::common {

namespace model = corvane::protocol::model;

inline constexpr int64_t DefaultPageIndex = 1;

class Page {
 public:
  std::atomic<int64_t> ScreenPageIndex{DefaultPageIndex};
  std::atomic<int64_t> LayerPageIndex{DefaultPageIndex};
  std::atomic<int64_t> InputPageIndex{DefaultPageIndex};
  std::atomic<int64_t> PresetPageIndex{DefaultPageIndex};

  // 1 without bindings, else the highest page (at least 1) plus 1.
  static int64_t GetMaxPage(const std::vector<model::KeyBinding>& bindings);
  // One display per key: the first binding on it, or the region's empty state.
  static std::vector<model::KeyDisplayInfo> getDisplayInfo(
      const std::vector<int64_t>& keys, const std::vector<model::KeyBinding>& bindings,
      int64_t objectType);
  // The empty state of a key of this object type.
  static corvane::protocol::key::State EmptyState(int64_t objectType);
  // The page index of the object type's region (nullptr for none).
  std::atomic<int64_t>* IndexOf(int64_t objectType);
  void ResetAll();
};

}  // namespace corvane::servicehandler::trellum::keyboard::command::internal::manager::common

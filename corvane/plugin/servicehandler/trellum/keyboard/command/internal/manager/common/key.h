// Key: the key configuration (tag 20002), the action table built from it and
// the stored key bindings (tags 10016, 10025).
//
// The action table is built once, when Key is made, and only read afterwards.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "corvane/common/protocol/config/device.h"
#include "corvane/common/protocol/key/key.h"
#include "corvane/common/protocol/model/panel.h"
#include "corvane/plugin/servicehandler/trellum/keyboard/command/internal/manager/common/component.h"
#include "zel/result.h"

namespace corvane::servicehandler::trellum::keyboard::command::internal::manager::common {

namespace model = corvane::protocol::model;
namespace config = corvane::protocol::config;
using corvane::protocol::key::Action;

// Binding changes grouped by kind (delete, refresh, update).
using BindingMap = std::map<model::BindingType, std::vector<model::KeyBinding>>;

// A filter that matches every binding (Key -1 is "any key"); set the fields
// to narrow it.
model::KeyBinding AnyBinding();

// Fields a binding must match exactly, also where the store's filter treats
// the value as "any" (an empty SN, an id or page 0, key -1).
enum ExactField : unsigned {
  ExactSN = 1u << 0,
  ExactKey = 1u << 1,
  ExactObjectID = 1u << 2,
  ExactObjectType = 1u << 3,
  ExactPageIndex = 1u << 4,
  ExactRelationID = 1u << 5,
  ExactRelationType = 1u << 6,
};

class Key {
 public:
  explicit Key(CommonComponent c);

  const config::KeyConfig& Config() const { return config_; }
  const std::vector<model::FuncKey>& Table() const { return keys_; }

  // The action of the first entry with this key, mode and event type.
  zel::Result<Action> GetSingleAction(int64_t key, int64_t operation, model::FuncModeType mode) const;
  // The action of the first entry whose combination text is `combination`.
  zel::Result<Action> GetMultiAction(const std::string& combination) const;
  // The key of every entry with one of the actions (-1 for a combination
  // entry), ascending; a key once per matching entry.
  std::vector<int64_t> GetKeysByAction(const std::vector<Action>& actions) const;

  zel::Result<std::vector<model::KeyBinding>> GetBindings(const model::KeyBinding& filter) const;
  // GetBindings, then only the bindings equal to `filter` in the `exact` fields.
  zel::Result<std::vector<model::KeyBinding>> GetBindingsExact(const model::KeyBinding& filter,
                                                               unsigned exact) const;
  // The media-program bindings (object type 5) that the filter selects under
  // tag 10025: SN when not empty, page above 0, key and program id 0 or above.
  zel::Result<std::vector<model::KeyBinding>> GetMediaBindings(const model::KeyBinding& filter) const;
  void UpdateBindings(const std::vector<model::KeyBinding>& bindings) const;
  void UpdateMediaBindings(const std::vector<model::KeyBinding>& bindings) const;
  zel::Error DeleteBindings(const std::vector<model::KeyBinding>& bindings) const;
  // Deletes (all maps) before updates; refreshes are not stored.
  void UpdateAllBindings(const std::vector<BindingMap>& maps) const;
  static bool IsInclude(const std::vector<model::KeyBinding>& list, const model::KeyBinding& b);

 private:
  void Init();
  zel::Result<std::vector<model::KeyBinding>> ReadBindings(uint32_t dataTag,
                                                           const model::KeyBinding& filter) const;
  void ConvertKeyConfig();
  void BuildKeyFunc(const config::KeyCommon& region, int64_t objectType);

  CommonComponent c_;
  config::KeyConfig config_;
  std::vector<model::FuncKey> keys_;
};

}  // namespace corvane::servicehandler::trellum::keyboard::command::internal::manager::common

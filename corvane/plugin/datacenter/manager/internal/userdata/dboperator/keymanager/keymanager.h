// The key-binding data-access object: key bindings (10016), media-program
// bindings (10025), take layer (10026), the T-bar and fader calibration
// (10027), and the key-function queries, which no data tag reaches.
#pragma once

#include <vector>

#include "corvane/common/protocol/model/panel.h"
#include "corvane/plugin/datacenter/manager/internal/userdata/dboperator/dao.h"

namespace corvane::datacenter::manager::internal::userdata::dboperator {

class KeyManagerDao : public Dao {
 public:
  KeyManagerDao(Access access, zel::LoggerPtr logger);

  // Inserts a key function (storing one twice gives two rows).
  zel::Error SetKeyFunc(const zel::Any& value);
  // Every key function.
  zel::Result<std::vector<corvane::protocol::model::FuncKey>> GetKeyFunc();
  // First key: a command text.
  zel::Result<std::vector<corvane::protocol::model::FuncKey>> GetFunctionByCommand(
      const Keys& keys);
  // First key: a list of actions.
  zel::Result<std::vector<corvane::protocol::model::FuncKey>> GetFunctionAction(const Keys& keys);
  // First key: a KeyFuncParam {Key, Operation, Mode}.
  zel::Result<std::vector<corvane::protocol::model::FuncKey>> GetActionByKeyAndOperation(
      const Keys& keys);
  // First key: a FuncModeType.
  zel::Result<std::vector<corvane::protocol::model::FuncKey>> GetKeyFuncByMode(const Keys& keys);
  // First key: a KeyBinding whose SN, Key and PageIndex select the rows.
  zel::Result<std::vector<corvane::protocol::model::KeyBinding>> GetKeyBySNKeyPageIndex(
      const Keys& keys);

 private:
  enum class Filter { Read, MediaRead, Delete };
  zel::Result<zel::Any> GetBindings(const Keys& keys, Filter kind);
  zel::Result<zel::Any> SetBinding(const zel::Any& value, bool media);
  zel::Error SaveBinding(pellum::sql::orm::DB& tx, const corvane::protocol::model::KeyBinding& b, bool media);
  zel::Error DeleteKeyBinding(const Keys& keys);
  zel::Result<zel::Any> TakeLayer(const zel::Any& value);
  zel::Result<zel::Any> SetBarCalibrationParams(const zel::Any& value, const Keys& keys);
  zel::Result<zel::Any> GetBarCalibrationParams(const Keys& keys);
};

}  // namespace corvane::datacenter::manager::internal::userdata::dboperator

// Key bindings, media-program bindings and the T-bar and fader calibration.
#include "corvane/plugin/datacenter/manager/internal/userdata/dboperator/keymanager/keymanager.h"

#include <vector>

#include "corvane/common/protocol/model/panel.h"
#include "corvane/plugin/datacenter/manager/internal/userdata/dboperator/daos.h"
#include "corvane/plugin/datacenter/manager/internal/userdata/dboperator/tags.h"
#include "corvane/plugin/datacenter/manager/internal/userdata/model/tables.h"
#include "zel/format.h"
#include "zel/list.h"
#include "zel/record.h"

namespace corvane::datacenter::manager::internal::userdata::dboperator {

namespace pm = corvane::protocol::model;
namespace rows = userdata::model;
namespace orm = pellum::sql::orm;

namespace {

rows::KeyBinding RowOf(const pm::KeyBinding& b) {
  rows::KeyBinding r;
  r.ID = b.ID;
  r.Key = b.Key;
  r.SN = b.SN;
  r.ObjectID = b.ObjectID;
  r.RelationID = b.RelationID;
  r.RelationType = b.RelationType;
  r.Type = b.ObjectType;
  r.Content = b.Content;
  r.Page = b.PageIndex;
  r.Icon = b.Icon;
  r.State = static_cast<int64_t>(b.State);
  r.DeviceRegionState = b.DeviceRegionState;
  return r;
}

pm::KeyBinding BindingOf(const rows::KeyBinding& r) {
  pm::KeyBinding b;
  b.ID = r.ID;
  b.Key = r.Key;
  b.SN = r.SN;
  b.ObjectID = r.ObjectID;
  b.RelationID = r.RelationID;
  b.RelationType = r.RelationType;
  b.ObjectType = r.Type;
  b.Content = r.Content;
  b.PageIndex = r.Page;
  b.Icon = r.Icon;
  b.State = static_cast<decltype(b.State)>(r.State);
  b.DeviceRegionState = r.DeviceRegionState;
  return b;
}

enum class Kind { Read, MediaRead, Delete };

// The conditions a filter record adds; a field adds one only when it holds
// a value of the kind the operation looks at. A delete of a stored binding
// (one with its id) removes that row only: its object and relation ids may
// be 0, which would otherwise not filter and take in the bindings of other
// objects and screens at the same key and page.
void AddConditions(orm::Query<rows::KeyBinding>& q, const pm::KeyBinding& f, Kind kind) {
  if (kind == Kind::Delete && f.ID > 0) q.WhereEq("id", f.ID);
  if (!f.SN.empty()) q.WhereEq("sn", f.SN);
  if (kind == Kind::MediaRead) {
    q.WhereEq("type", pm::ObjectTypeMedia);
  } else if (f.ObjectType > 0) {
    q.WhereEq("type", f.ObjectType);
  }
  if (f.PageIndex > 0) q.WhereEq("page", f.PageIndex);
  if (kind == Kind::Delete ? f.Key != -1 : f.Key >= 0) q.WhereEq("key", f.Key);
  if (kind == Kind::MediaRead ? f.ObjectID >= 0 : (kind == Kind::Delete && f.ObjectID > 0)) {
    q.WhereEq("object_id", f.ObjectID);
  }
  if (kind != Kind::MediaRead) {
    if (f.RelationID > 0) q.WhereEq("relation_id", f.RelationID);
    if (f.RelationType > 0) q.WhereEq("relation_type", f.RelationType);
  }
}

pm::BarCalibrationParams ParamsOf(const rows::BarCalibrationParams& r) {
  return pm::BarCalibrationParams{r.ID - 1, r.Max, r.Min, r.Tolerance};
}

}  // namespace

KeyManagerDao::KeyManagerDao(Access access, zel::LoggerPtr logger)
    : Dao(std::move(access), std::move(logger)) {
  getFuns[tags::DataCenterKeyBinding] = [this](const Keys& k) {
    return GetBindings(k, Filter::Read);
  };
  setFuns[tags::DataCenterKeyBinding] = [this](const zel::Any& v, const Keys&) {
    return SetBinding(v, false);
  };
  deleteFuns[tags::DataCenterKeyBinding] = [this](const Keys& k) { return DeleteKeyBinding(k); };
  getFuns[tags::DataCenterKeyMediaBinding] = [this](const Keys& k) {
    return GetBindings(k, Filter::MediaRead);
  };
  setFuns[tags::DataCenterKeyMediaBinding] = [this](const zel::Any& v, const Keys&) {
    return SetBinding(v, true);
  };
  setFuns[tags::DataCenterKeyTakeLayer] = [this](const zel::Any& v, const Keys&) {
    return TakeLayer(v);
  };
  getFuns[tags::DataCenterBarCalibrationParams] = [this](const Keys& k) {
    return GetBarCalibrationParams(k);
  };
  setFuns[tags::DataCenterBarCalibrationParams] = [this](const zel::Any& v, const Keys& k) {
    return SetBarCalibrationParams(v, k);
  };
}

zel::Result<zel::Any> KeyManagerDao::GetBindings(const Keys& keys, Filter kind) {
  if (keys.empty()) return zel::Error("key is not allowed to be empty");
  const auto* filter = keys[0].get<pm::KeyBinding>();
  if (filter == nullptr) {
    zel::Error err = zel::Errorf("%v assert to sn failed", Describe(keys[0]));
    logger_->Error("%v", err);
    return err;
  }
  auto db = DB();
  if (!db.ok()) return db.error();
  auto q = (*db)->Model<rows::KeyBinding>().Debug();
  AddConditions(q, *filter, kind == Filter::Read ? Kind::Read : Kind::MediaRead);
  auto found = q.Find();
  if (!found.ok()) {
    logger_->Error("get key binding failed, error :%v", found.error());
    return found.error();
  }
  std::vector<pm::KeyBinding> out;
  for (const auto& r : *found) out.push_back(BindingOf(r));
  return zel::Any(std::move(out));
}

// Saves a binding under the id of the first row with its natural key:
// (sn, object_id, type[, relation_type]) or, for media bindings,
// (key, type, page). The record's own id is not used.
// A list of bindings is saved binding by binding in one transaction.
zel::Result<zel::Any> KeyManagerDao::SetBinding(const zel::Any& value, bool media) {
  std::vector<pm::KeyBinding> one;
  const std::vector<pm::KeyBinding>* list = nullptr;
  if (const auto* binding = value.get<pm::KeyBinding>()) {
    one.push_back(*binding);
    list = &one;
  } else {
    list = ListValue(value, one);
  }
  if (list == nullptr) return zel::Errorf("%v parse to key binding failed", Describe(value));
  zel::Error err = Transaction([&](orm::DB& tx) -> zel::Error {
    for (const pm::KeyBinding& b : *list) {
      if (zel::Error e = SaveBinding(tx, b, media)) return e;
    }
    return {};
  });
  if (err) {
    logger_->Error("save key binding failed, error :%v", err);
    return err;
  }
  return zel::Any();
}

zel::Error KeyManagerDao::SaveBinding(orm::DB& tx, const pm::KeyBinding& b, bool media) {
  const pm::KeyBinding* binding = &b;
  rows::KeyBinding row = RowOf(*binding);
  {
    auto q = tx.Model<rows::KeyBinding>();
    if (media) {
      q.WhereEq("key", binding->Key)
          .WhereEq("type", binding->ObjectType)
          .WhereEq("page", binding->PageIndex);
    } else {
      q.WhereEq("sn", binding->SN)
          .WhereEq("object_id", binding->ObjectID)
          .WhereEq("type", binding->ObjectType);
      if (binding->RelationType > 0) q.WhereEq("relation_type", binding->RelationType);
    }
    auto found = q.First();
    if (!found.ok() && !found.error().Is(orm::ErrRecordNotFound)) return found.error();
    row.ID = found.ok() ? found->ID : 0;
    return tx.Save(row);
  }
}

zel::Error KeyManagerDao::DeleteKeyBinding(const Keys& keys) {
  if (keys.empty()) return zel::Error("key is not allowed to be empty");
  const auto* filter = keys[0].get<pm::KeyBinding>();
  if (filter == nullptr) return zel::Errorf("%v assert keyBindingParam failed", Describe(keys[0]));
  auto db = DB();
  if (!db.ok()) return db.error();
  auto q = (*db)->Model<rows::KeyBinding>().Debug();
  AddConditions(q, *filter, Kind::Delete);
  auto done = q.Delete();  // refused without a condition
  if (!done.ok()) {
    logger_->Error("delete keyBinding err:%v", done.error());
    return done.error();
  }
  return zel::Error();
}

zel::Result<zel::Any> KeyManagerDao::TakeLayer(const zel::Any& value) {
  std::vector<pm::KeyBinding> scratch;
  const auto* list = ListValue(value, scratch);
  if (list == nullptr) return zel::Errorf("%v parse to key binding failed", Describe(value));
  std::vector<rows::KeyBinding> batch;
  for (const auto& b : *list) batch.push_back(RowOf(b));
  auto db = DB();
  if (!db.ok()) return db.error();
  if (zel::Error err = (*db)->SaveAll(batch)) {
    logger_->Error("takeLayer save key binding failed, error :%v", err);
    return err;
  }
  return zel::Any();
}

zel::Result<zel::Any> KeyManagerDao::SetBarCalibrationParams(const zel::Any& value,
                                                             const Keys& keys) {
  const auto* params = value.get<pm::BarCalibrationParams>();
  if (params == nullptr) {
    logger_->Error("setBarCalibrationParams assert failed ,{} is not BarCalibrationParams");
    return zel::Error("setBarCalibrationParams assert failed");
  }
  if (keys.size() != 1) {
    logger_->Error("invalid length of key");
    return zel::Error("invalid length of key");
  }
  auto index = AsInt(keys[0]);
  if (!index) {
    logger_->Error("setBarCalibrationParams assert failed ,{} is not int");
    return zel::Error("setBarCalibrationParams assert failed");
  }
  auto db = DB();
  if (!db.ok()) return db.error();
  rows::BarCalibrationParams row;
  row.ID = *index + 1;
  row.Max = params->Height;
  row.Min = params->Low;
  row.Tolerance = params->Tolerance;
  if (zel::Error err = (*db)->Save(row)) return err;
  return zel::Any();
}

zel::Result<zel::Any> KeyManagerDao::GetBarCalibrationParams(const Keys& keys) {
  if (keys.size() > 1) {
    logger_->Error("invalid length of key");
    return zel::Error("invalid length of key");
  }
  std::optional<int64_t> index;
  if (keys.size() == 1) {
    index = AsInt(keys[0]);
    if (!index) {
      logger_->Error("getBarCalibrationParams assert failed ,{} is not int");
      return zel::Error("getBarCalibrationParams assert failed");
    }
  }
  auto db = DB();
  if (!db.ok()) return db.error();
  std::vector<pm::BarCalibrationParams> out;
  if (!index) {
    auto all = (*db)->Model<rows::BarCalibrationParams>().Find();
    if (!all.ok()) {
      logger_->Error("getAllBarCalibrationParams get data err ,err =%v", all.error());
      return all.error();
    }
    for (const auto& r : *all) out.push_back(ParamsOf(r));
    return zel::Any(std::move(out));
  }
  auto one = (*db)->Model<rows::BarCalibrationParams>().WhereEq("id", *index + 1).First();
  out.push_back(one.ok() ? ParamsOf(*one) : pm::BarCalibrationParams{-1, 0, 0, 0});
  if (!one.ok() && !one.error().Is(orm::ErrRecordNotFound)) {
    return zel::Result<zel::Any>(zel::Any(std::move(out)), one.error());
  }
  return zel::Any(std::move(out));
}

namespace {

std::vector<pm::FuncKey> FuncKeysOf(const std::vector<rows::KeyFunction>& found) {
  std::vector<pm::FuncKey> out;
  for (const auto& r : found) {
    out.push_back(pm::FuncKey{r.Key, r.Mode, r.Action, r.Operation, r.Type, r.Command});
  }
  return out;
}

}  // namespace

zel::Error KeyManagerDao::SetKeyFunc(const zel::Any& value) {
  const auto* f = value.get<pm::FuncKey>();
  if (f == nullptr) return zel::Errorf("%v assert to keyFunc failed", Describe(value));
  auto db = DB();
  if (!db.ok()) return db.error();
  rows::KeyFunction row;
  row.Key = f->Key;
  row.Type = f->Type;
  row.Operation = f->Operation;
  row.Mode = f->Mode;
  row.Command = f->Command;
  row.Action = f->Action;
  if (zel::Error err = (*db)->Insert(row)) {
    logger_->Error("set key func failed, error :%v", err);
    return err;
  }
  return zel::Error();
}

zel::Result<std::vector<pm::FuncKey>> KeyManagerDao::GetKeyFunc() {
  auto db = DB();
  if (!db.ok()) return db.error();
  auto found = (*db)->Model<rows::KeyFunction>().Find();
  if (!found.ok()) {
    logger_->Error("get key func failed, error :%v", found.error());
    return found.error();
  }
  return FuncKeysOf(*found);
}

zel::Result<std::vector<pm::FuncKey>> KeyManagerDao::GetFunctionByCommand(const Keys& keys) {
  if (keys.empty()) return zel::Error("key is not allowed to be empty");
  const auto* command = keys[0].get<std::string>();
  if (command == nullptr) {
    zel::Error err = zel::Errorf("%v assert to key failed", Describe(keys[0]));
    logger_->Error("%v", err);
    return err;
  }
  auto db = DB();
  if (!db.ok()) return db.error();
  auto found = (*db)->Model<rows::KeyFunction>().WhereEq("command", *command).Find();
  if (!found.ok()) {
    logger_->Error("get combine key by action failed, error :%v", found.error());
    return found.error();
  }
  return FuncKeysOf(*found);
}

zel::Result<std::vector<pm::FuncKey>> KeyManagerDao::GetFunctionAction(const Keys& keys) {
  if (keys.empty()) return zel::Error("key is not allowed to be empty");
  auto actions = AsIntList(keys[0]);
  if (!actions) {
    zel::Error err("assert key to []int failed");
    logger_->Error("%v", err);
    return err;
  }
  auto db = DB();
  if (!db.ok()) return db.error();
  auto found = (*db)->Model<rows::KeyFunction>().WhereIn("action", *actions).Find();
  if (!found.ok()) {
    logger_->Error("get key by multi action failed, error :%v", found.error());
    return found.error();
  }
  return FuncKeysOf(*found);
}

zel::Result<std::vector<pm::FuncKey>> KeyManagerDao::GetActionByKeyAndOperation(const Keys& keys) {
  if (keys.empty()) return zel::Error("key is not allowed to be empty");
  const auto* param = keys[0].get<pm::KeyFuncParam>();
  if (param == nullptr) {
    zel::Error err = zel::Errorf("%v assert to key failed", Describe(keys[0]));
    logger_->Error("%v", err);
    return err;
  }
  auto db = DB();
  if (!db.ok()) return db.error();
  auto found = (*db)
                   ->Model<rows::KeyFunction>()
                   .WhereEq("key", param->Key)
                   .WhereEq("operation", param->Operation)
                   .WhereEq("mode", param->Mode)
                   .Find();
  if (!found.ok()) {
    logger_->Error("get combine key by action failed, error :%v", found.error());
    return found.error();
  }
  return FuncKeysOf(*found);
}

zel::Result<std::vector<pm::FuncKey>> KeyManagerDao::GetKeyFuncByMode(const Keys& keys) {
  if (keys.empty()) return zel::Error("key is not allowed to be empty");
  const auto* mode = keys[0].get<pm::FuncModeType>();
  if (mode == nullptr) return zel::Errorf("%v assert key binding param failed", Describe(keys[0]));
  auto db = DB();
  if (!db.ok()) return db.error();
  auto found = (*db)->Model<rows::KeyFunction>().WhereEq("mode", *mode).Find();
  if (!found.ok()) {
    logger_->Error("get key binding failed, key:%+v,  error :%v", static_cast<int64_t>(*mode),
                   found.error());
    return found.error();
  }
  return FuncKeysOf(*found);
}

zel::Result<std::vector<pm::KeyBinding>> KeyManagerDao::GetKeyBySNKeyPageIndex(const Keys& keys) {
  if (keys.empty()) return zel::Error("key is not allowed to be empty");
  const auto* filter = keys[0].get<pm::KeyBinding>();
  if (filter == nullptr) {
    return zel::Errorf("%v assert key binding param failed", Describe(keys[0]));
  }
  auto db = DB();
  if (!db.ok()) return db.error();
  auto found = (*db)
                   ->Model<rows::KeyBinding>()
                   .WhereEq("sn", filter->SN)
                   .WhereEq("key", filter->Key)
                   .WhereEq("page", filter->PageIndex)
                   .Find();
  if (!found.ok()) {
    logger_->Error("get key binding failed, param:%+v,  error :%v", *filter, found.error());
    return found.error();
  }
  std::vector<pm::KeyBinding> out;
  for (const auto& r : *found) out.push_back(BindingOf(r));
  return out;
}

HandlePtr NewKeyManagerDao(Access access, zel::LoggerPtr logger) {
  return std::make_unique<KeyManagerDao>(std::move(access), std::move(logger));
}

}  // namespace corvane::datacenter::manager::internal::userdata::dboperator

// Key bindings, media-program bindings and the T-bar and fader calibration.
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

enum class Filter { Read, MediaRead, Delete };

// The conditions a filter record adds; a field adds one only when it holds
// a value of the kind the operation looks at.
void AddConditions(orm::Query<rows::KeyBinding>& q, const pm::KeyBinding& f, Filter kind) {
  if (!f.SN.empty()) q.WhereEq("sn", f.SN);
  if (kind == Filter::MediaRead) {
    q.WhereEq("type", pm::ObjectTypeMedia);
  } else if (f.ObjectType > 0) {
    q.WhereEq("type", f.ObjectType);
  }
  if (f.PageIndex > 0) q.WhereEq("page", f.PageIndex);
  if (kind == Filter::Delete ? f.Key != -1 : f.Key >= 0) q.WhereEq("key", f.Key);
  if (kind == Filter::MediaRead ? f.ObjectID >= 0 : (kind == Filter::Delete && f.ObjectID > 0)) {
    q.WhereEq("object_id", f.ObjectID);
  }
  if (kind != Filter::MediaRead) {
    if (f.RelationID > 0) q.WhereEq("relation_id", f.RelationID);
    if (f.RelationType > 0) q.WhereEq("relation_type", f.RelationType);
  }
}

class KeyManagerDao : public Dao {
 public:
  KeyManagerDao(Access access, zel::LoggerPtr logger) : Dao(std::move(access), std::move(logger)) {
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

 private:
  zel::Result<zel::Any> GetBindings(const Keys& keys, Filter kind) {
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
    AddConditions(q, *filter, kind);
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
  zel::Result<zel::Any> SetBinding(const zel::Any& value, bool media) {
    const auto* binding = value.get<pm::KeyBinding>();
    if (binding == nullptr) return zel::Errorf("%v parse to key binding failed", Describe(value));
    rows::KeyBinding row = RowOf(*binding);
    zel::Error err = Transaction([&](orm::DB& tx) {
      auto q = tx.Model<rows::KeyBinding>();
      if (media) {
        q.WhereEq("key", binding->Key).WhereEq("type", binding->ObjectType).WhereEq("page", binding->PageIndex);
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
    });
    if (err) {
      logger_->Error("save key binding failed, error :%v", err);
      return err;
    }
    return zel::Any();
  }

  zel::Error DeleteKeyBinding(const Keys& keys) {
    if (keys.empty()) return zel::Error("key is not allowed to be empty");
    const auto* filter = keys[0].get<pm::KeyBinding>();
    if (filter == nullptr) return zel::Errorf("%v assert keyBindingParam failed", Describe(keys[0]));
    auto db = DB();
    if (!db.ok()) return db.error();
    auto q = (*db)->Model<rows::KeyBinding>().Debug();
    AddConditions(q, *filter, Filter::Delete);
    auto done = q.Delete();  // refused without a condition
    if (!done.ok()) {
      logger_->Error("delete keyBinding err:%v", done.error());
      return done.error();
    }
    return zel::Error();
  }

  zel::Result<zel::Any> TakeLayer(const zel::Any& value) {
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

  zel::Result<zel::Any> SetBarCalibrationParams(const zel::Any& value, const Keys& keys) {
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

  static pm::BarCalibrationParams ParamsOf(const rows::BarCalibrationParams& r) {
    return pm::BarCalibrationParams{r.ID - 1, r.Max, r.Min, r.Tolerance};
  }

  zel::Result<zel::Any> GetBarCalibrationParams(const Keys& keys) {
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
};

}  // namespace

HandlePtr NewKeyManagerDao(Access access, zel::LoggerPtr logger) {
  return std::make_unique<KeyManagerDao>(std::move(access), std::move(logger));
}

}  // namespace corvane::datacenter::manager::internal::userdata::dboperator

// The one-row settings (Ethernet mode, key skin, time) and the panel lights.
#include <vector>

#include "corvane/common/protocol/model/console.h"
#include "corvane/common/protocol/model/panel.h"
#include "corvane/plugin/datacenter/manager/internal/userdata/dboperator/daos.h"
#include "corvane/plugin/datacenter/manager/internal/userdata/dboperator/one_row.h"
#include "corvane/plugin/datacenter/manager/internal/userdata/dboperator/tags.h"
#include "corvane/plugin/datacenter/manager/internal/userdata/model/tables.h"
#include "zel/format.h"
#include "zel/record.h"

namespace corvane::datacenter::manager::internal::userdata::dboperator {

namespace pm = corvane::protocol::model;
namespace rows = userdata::model;
namespace orm = pellum::sql::orm;

namespace {

class EthernetDao : public Dao {
 public:
  EthernetDao(Access access, zel::LoggerPtr logger) : Dao(std::move(access), std::move(logger)) {
    getFuns[tags::DataCenterEthernetMode] = [this](const Keys&) { return GetEthernetMode(); };
    setFuns[tags::DataCenterEthernetMode] = [this](const zel::Any& v, const Keys&) {
      return SetEthernetMode(v);
    };
  }

 private:
  zel::Result<zel::Any> GetEthernetMode() {
    rows::TEthernet row;
    row.Mode = 0;
    zel::Error err = Transaction([&](orm::DB& tx) {
      auto first = tx.Model<rows::TEthernet>().First();
      if (first.ok()) {
        row = *first;
        return zel::Error();
      }
      if (!first.error().Is(orm::ErrRecordNotFound)) return first.error();
      rows::TEthernet fresh;  // mode 1, the column default
      if (zel::Error e = tx.Insert(fresh)) return e;
      row = fresh;
      return zel::Error();
    });
    if (err) {
      logger_->Error("GetEthernetMode failed :%v", err);
      return zel::Any(int64_t{0});
    }
    return zel::Any(row.Mode);
  }

  zel::Result<zel::Any> SetEthernetMode(const zel::Any& value) {
    auto mode = AsInt(value);
    if (!mode) return zel::Error("SetEthernetMode mode assert to int failed");
    auto db = DB();
    if (!db.ok()) return db.error();
    rows::TEthernet row;
    row.Mode = *mode;
    if (zel::Error err = SaveFirstRow(**db, row)) {
      logger_->Error(" SetEthernetMode db err :%v", err);
      return err;
    }
    return zel::Any();
  }
};

class SkinDao : public Dao {
 public:
  SkinDao(Access access, zel::LoggerPtr logger) : Dao(std::move(access), std::move(logger)) {
    getFuns[tags::DataCenterKeySkin] = [this](const Keys&) { return GetKeySkin(); };
    setFuns[tags::DataCenterKeySkin] = [this](const zel::Any& v, const Keys&) {
      return SetKeySkin(v);
    };
  }

 private:
  zel::Result<zel::Any> GetKeySkin() {
    auto db = DB();
    if (!db.ok()) return db.error();
    auto first = (*db)->Model<rows::TKeySkin>().First();
    if (!first.ok()) return zel::Error("not found any record");
    return zel::Any(pm::KeySkin{first->Skin});
  }

  zel::Result<zel::Any> SetKeySkin(const zel::Any& value) {
    const auto* skin = value.get<pm::KeySkin>();
    if (skin == nullptr) return zel::Error("dao  setKeySkin assert keySkin not ok");
    logger_->Info("db setKeySkin is %v", *skin);
    auto db = DB();
    if (!db.ok()) return db.error();
    rows::TKeySkin row;
    row.Skin = skin->ID;
    if (zel::Error err = SaveFirstRow(**db, row)) {
      logger_->Error("setKeySkin db err :%v", err);
      return err;
    }
    return zel::Any();
  }
};

class TimezoneDao : public Dao {
 public:
  TimezoneDao(Access access, zel::LoggerPtr logger) : Dao(std::move(access), std::move(logger)) {
    getFuns[tags::DataCenterTime] = [this](const Keys&) { return GetTime(); };
    setFuns[tags::DataCenterTime] = [this](const zel::Any& v, const Keys&) { return SetTime(v); };
  }

 private:
  zel::Result<zel::Any> GetTime() {
    auto db = DB();
    if (!db.ok()) return db.error();
    auto first = (*db)->Model<rows::TTime>().First();
    if (!first.ok()) {
      logger_->Error("GetTime from db  failed, err:%v", first.error());
      // On an empty table this is orm::ErrRecordNotFound, which callers test with Is().
      return zel::Result<zel::Any>(zel::Any(rows::TTime{}), first.error());
    }
    pm::Time t;
    t.ID = first->ID;
    t.Timezone = first->Timezone;
    t.HourMode = static_cast<pm::HourMode>(first->HourMode);
    return zel::Any(t);
  }

  zel::Result<zel::Any> SetTime(const zel::Any& value) {
    const auto* req = value.get<pm::DateTimeReq>();
    if (req == nullptr) {
      return zel::Errorf("parse modelApi.DateTimeReq failed, value:%+v ", DescribePlus(value));
    }
    auto db = DB();
    if (!db.ok()) return db.error();
    rows::TTime row;
    zel::Error err = (*db)->Transaction([&](orm::DB& tx) {
      auto first = tx.Model<rows::TTime>().First();
      if (first.ok()) {
        row = *first;
      } else if (!first.error().Is(orm::ErrRecordNotFound)) {
        logger_->Error("GetTime list  from db  failed, err:%v", first.error());
        return first.error();
      }
      row.Timezone = req->Timezone;
      row.HourMode = static_cast<int64_t>(req->HourMode);
      orm::Location here = orm::Location::Current();
      return tx.Save(row, &here);
    });
    if (err) return err;
    return zel::Any(row);
  }
};

pm::Light LightOf(const rows::TLight& row) {
  pm::Light l;
  l.LightType = row.Type;
  l.Index = row.Index;
  l.OnOff = row.OnOff;
  l.Brightness = row.Brightness;
  l.Color.R = row.ColorR;
  l.Color.G = row.ColorG;
  l.Color.B = row.ColorB;
  return l;
}

class LayerDao : public Dao {
 public:
  LayerDao(Access access, zel::LoggerPtr logger) : Dao(std::move(access), std::move(logger)) {
    getFuns[tags::DataCenterLight] = [this](const Keys& k) { return GetLight(k); };
    setFuns[tags::DataCenterLight] = [this](const zel::Any& v, const Keys&) { return SetLight(v); };
    setFuns[tags::DataCenterLightInit] = [this](const zel::Any& v, const Keys&) {
      return LightInit(v);
    };
  }

 private:
  zel::Result<zel::Any> GetLight(const Keys& keys) {
    if (keys.empty()) return zel::Error("get light failed, key parameter illeg");
    const auto* req = keys[0].get<pm::LightReq>();
    if (req == nullptr) return zel::Errorf("%v parse to int32 failed", Describe(keys[0]));
    auto db = DB();
    if (!db.ok()) return db.error();
    auto q = (*db)->Model<rows::TLight>();
    if (req->LightType != -1) q.WhereEq("type", req->LightType);
    if (req->Index != -1) q.WhereEq("index", req->Index);
    auto found = q.Find();
    if (!found.ok()) {
      logger_->Error("get light failed . error: %v", found.error());
      return found.error();
    }
    if (found->empty()) return zel::Error("get light failed . lightArr is empty");
    std::vector<pm::Light> lights;
    for (const auto& row : *found) lights.push_back(LightOf(row));
    return zel::Any(std::move(lights));
  }

  zel::Result<zel::Any> SetLight(const zel::Any& value) {
    const auto* light = value.get<pm::Light>();
    if (light == nullptr) return zel::Errorf("%v parse to Light failed ", Describe(value));
    auto db = DB();
    if (!db.ok()) return db.error();
    auto done = (*db)
                    ->Model<rows::TLight>()
                    .WhereEq("type", light->LightType)
                    .WhereEq("index", light->Index)
                    .Update({{"type", light->LightType},
                             {"index", light->Index},
                             {"on_off", light->OnOff},
                             {"brightness", light->Brightness},
                             {"color_r", light->Color.R},
                             {"color_g", light->Color.G},
                             {"color_b", light->Color.B}});
    if (!done.ok()) {
      logger_->Error("set light failed . error :%v", done.error());
      return done.error();
    }
    return zel::Any(*light);
  }

  zel::Result<zel::Any> LightInit(const zel::Any& value) {
    const auto* light = value.get<pm::Light>();
    if (light == nullptr) return zel::Errorf("%v parse to Light failed ", Describe(value));
    rows::TLight row;
    zel::Error err = Transaction([&](orm::DB& tx) {
      auto first = tx.Model<rows::TLight>()
                       .WhereEq("type", light->LightType)
                       .WhereEq("index", light->Index)
                       .First();
      if (first.ok()) {
        row = *first;
        return zel::Error();
      }
      if (!first.error().Is(orm::ErrRecordNotFound)) return first.error();
      row.Type = light->LightType;
      row.Index = light->Index;
      row.OnOff = light->OnOff;
      row.Brightness = light->Brightness;
      row.ColorR = light->Color.R;
      row.ColorG = light->Color.G;
      row.ColorB = light->Color.B;
      return tx.Insert(row);
    });
    if (err) {
      logger_->Error("light init failed . error :%v", err);
      return err;
    }
    return zel::Any(LightOf(row));
  }
};

}  // namespace

HandlePtr NewEthernetDao(Access access, zel::LoggerPtr logger) {
  return std::make_unique<EthernetDao>(std::move(access), std::move(logger));
}
HandlePtr NewSkinDao(Access access, zel::LoggerPtr logger) {
  return std::make_unique<SkinDao>(std::move(access), std::move(logger));
}
HandlePtr NewTimezoneDao(Access access, zel::LoggerPtr logger) {
  return std::make_unique<TimezoneDao>(std::move(access), std::move(logger));
}
HandlePtr NewLayerDao(Access access, zel::LoggerPtr logger) {
  return std::make_unique<LayerDao>(std::move(access), std::move(logger));
}

}  // namespace corvane::datacenter::manager::internal::userdata::dboperator

// PTZ cameras (signals) and their presets.
#include <optional>
#include <vector>

#include "corvane/common/protocol/model/camera.h"
#include "corvane/plugin/datacenter/manager/internal/userdata/dboperator/cipher.h"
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

pm::PtzPreset PresetOf(const rows::PtzPreset& r) {
  pm::PtzPreset p;
  p.PtzPresetBase.PtzSignalID.SignalID = r.SignalID;
  p.PtzPresetBase.Order = r.Order;
  p.PtzPresetBase.Name = r.Name;
  p.PtzPresetToken.PresetToken = r.PresetToken;
  return p;
}

class PtzDao : public Dao {
 public:
  PtzDao(Access access, zel::LoggerPtr logger, std::shared_ptr<PasswordCipher> cipher)
      : Dao(std::move(access), std::move(logger)), cipher_(std::move(cipher)) {
    getFuns[tags::DataCenterPtzSignals] = [this](const Keys& k) { return GetPtzSignalList(k); };
    setFuns[tags::DataCenterPtzSignals] = [this](const zel::Any& v, const Keys& k) {
      return SetPtzSignals(v, k);
    };
    deleteFuns[tags::DataCenterPtzSignals] = [this](const Keys& k) { return DeletePtzSignals(k); };
    getFuns[tags::DataCenterPtzPresets] = [this](const Keys& k) { return GetPtzPresets(k); };
    setFuns[tags::DataCenterPtzPresets] = [this](const zel::Any& v, const Keys& k) {
      if (v.get<std::vector<pm::PtzPreset>>() != nullptr) return ReplacePtzPresets(v, k);
      return SetPtzPresets(v);
    };
    deleteFuns[tags::DataCenterPtzPresets] = [this](const Keys& k) { return DeletePtzPresets(k); };
  }

 private:
  zel::Result<std::string> Encipher(const std::string& plain) {
    if (plain.empty()) return std::string();
    if (!cipher_) return zel::Error("camera password cipher is not available");
    return cipher_->Encipher(plain);
  }
  std::string Decipher(const std::string& stored) {
    return cipher_ ? cipher_->Decipher(stored) : stored;
  }

  zel::Result<zel::Any> GetPtzSignalList(const Keys& keys) {
    if (keys.empty()) return zel::Error("get ptz device failed . parameter error");
    const auto* query = keys[0].get<pm::PtzSignalQuery>();
    if (query == nullptr)
      return zel::Errorf("%v parse to PtzDeviceQuery failed ", Describe(keys[0]));
    auto db = DB();
    if (!db.ok()) return db.error();
    const auto& info = query->PtzSignalThumb.PtzSignalInfo;
    const auto& base = info.PtzSignal.PtzSignalBase;
    auto q = (*db)->Model<rows::Signal>();
    if (!base.Name.empty()) q.WhereEq("name", base.Name);
    if (!base.IP.empty()) q.WhereEq("ip", base.IP);
    if (info.PtzSignalID.SignalID > 0) q.WhereEq("id", info.PtzSignalID.SignalID);
    Page(q, query->Limit, query->Page);
    auto found = q.Find();
    if (!found.ok()) {
      logger_->Error("get ptz signals failed, error :%v", found.error());
      return found.error();
    }
    std::vector<pm::PtzSignalInfo> out;
    for (const auto& r : *found) {
      pm::PtzSignalInfo s;
      s.PtzSignal.Account = r.Account;
      s.PtzSignal.Password = Decipher(r.Password);
      s.PtzSignal.PtzSignalBase = pm::PtzSignalBase{r.Name, r.IP, r.Port, r.Speed};
      s.PtzSignalID.SignalID = r.ID;
      out.push_back(std::move(s));
    }
    return zel::Any(std::move(out));
  }

  zel::Result<zel::Any> SetPtzSignals(const zel::Any& value, const Keys& keys) {
    const auto* signal = value.get<pm::PtzSignal>();
    if (signal == nullptr) return zel::Errorf("%v parse to PtzSignal failed", Describe(value));
    int64_t id = 0;
    if (!keys.empty()) {
      auto key = AsInt(keys[0]);
      if (!key) return zel::Errorf("%v assert to signalID failed", Describe(keys[0]));
      id = *key;
    }
    auto password = Encipher(signal->Password);
    if (!password.ok()) return password.error();
    auto db = DB();
    if (!db.ok()) return db.error();
    const auto& base = signal->PtzSignalBase;
    rows::Signal row;
    row.Name = base.Name;
    row.IP = base.IP;
    row.Port = base.Port;
    row.Account = signal->Account;
    row.Password = *password;
    row.Speed = base.Speed;
    if (id <= 0) {
      if (zel::Error err = (*db)->Insert(row)) return err;
      return zel::Any(row.ID);
    }
    logger_->Info(
        "update ptz signal , signal db is {ID:%d Name:%s IP:%s Port:%d Account:%s Speed:%d}", id,
        base.Name, base.IP, base.Port, signal->Account, base.Speed);
    // Only the fields that are set: empty texts and zero numbers keep the stored values.
    auto updated = (*db)->Model<rows::Signal>().WhereEq("id", id).UpdateNonZero(row);
    if (!updated.ok()) return updated.error();
    return zel::Any();
  }

  zel::Error DeletePtzSignals(const Keys& keys) {
    if (keys.empty()) return zel::Error("delete ptz device failed . parameter error");
    std::vector<int64_t> ids;
    if (const auto* v = keys[0].get<std::vector<pm::PtzSignalID>>()) {
      for (const auto& s : *v) ids.push_back(s.SignalID);
    } else if (const auto* l = keys[0].get<zel::List<pm::PtzSignalID>>()) {
      for (const auto& s : *l) ids.push_back(s.SignalID);
    } else {
      return zel::Errorf("delete ptz %v parse to PtzDeviceQuery failed ", Describe(keys[0]));
    }
    // All cameras go together, or none does. Their presets stay: the camera
    // service removes them through tag 10019.
    zel::Error err = Transaction([&](orm::DB& tx) {
      for (int64_t id : ids) {
        if (auto done = tx.Model<rows::Signal>().WhereEq("id", id).Delete(); !done.ok()) {
          logger_->Error("%s", done.error().Text());
          return done.error();
        }
      }
      return zel::Error();
    });
    if (err) return zel::Errorf("delete ptz signal failed . parameter error:%v", err);
    return zel::Error();
  }

  zel::Result<zel::Any> GetPtzPresets(const Keys& keys) {
    if (keys.empty()) return zel::Error("get ptz preset signal param failed . parameter error");
    auto signal = AsInt(keys[0]);
    if (!signal) return zel::Errorf("%v parse to int failed ", Describe(keys[0]));
    auto db = DB();
    if (!db.ok()) return db.error();
    auto found = (*db)->Model<rows::PtzPreset>().WhereEq("signal_id", *signal).Find();
    if (!found.ok()) {
      logger_->Error("get ptz presets failed, error :%v", found.error());
      return found.error();
    }
    std::vector<pm::PtzPreset> out;
    for (const auto& r : *found) out.push_back(PresetOf(r));
    return zel::Any(std::move(out));
  }

  // Saves a preset under the id of the first row with its camera and token.
  zel::Result<zel::Any> SetPtzPresets(const zel::Any& value) {
    const auto* preset = value.get<pm::PtzPreset>();
    if (preset == nullptr) return zel::Errorf("%v parse to PtzPreset failed", Describe(value));
    rows::PtzPreset row;
    row.SignalID = preset->PtzPresetBase.PtzSignalID.SignalID;
    row.Order = preset->PtzPresetBase.Order;
    row.Name = preset->PtzPresetBase.Name;
    row.PresetToken = preset->PtzPresetToken.PresetToken;
    zel::Error err = Transaction([&](orm::DB& tx) {
      auto found = tx.Model<rows::PtzPreset>()
                       .WhereEq("signal_id", row.SignalID)
                       .WhereEq("preset_token", row.PresetToken)
                       .First();
      if (!found.ok() && !found.error().Is(orm::ErrRecordNotFound)) return found.error();
      row.ID = found.ok() ? found->ID : 0;
      return tx.Save(row);
    });
    if (err) {
      logger_->Error("save ptz preset failed, signalID %v, presetToken %v, error :%v", row.SignalID,
                     row.PresetToken, err);
      return err;
    }
    return zel::Any(row.ID);
  }

  // A camera's whole preset list at once: the rows of the camera (the key)
  // are replaced by the list in one transaction, so a failure leaves the
  // stored list as it was.
  zel::Result<zel::Any> ReplacePtzPresets(const zel::Any& value, const Keys& keys) {
    const auto& presets = *value.get<std::vector<pm::PtzPreset>>();
    std::optional<int64_t> signal;
    if (!keys.empty()) signal = AsInt(keys[0]);
    if (!signal) return zel::Error("replace ptz presets failed . parameter error");
    zel::Error err = Transaction([&](orm::DB& tx) {
      if (auto done = tx.Model<rows::PtzPreset>().WhereEq("signal_id", *signal).Delete(); !done.ok())
        return done.error();
      for (const auto& p : presets) {
        rows::PtzPreset row;
        row.SignalID = *signal;
        row.Order = p.PtzPresetBase.Order;
        row.Name = p.PtzPresetBase.Name;
        row.PresetToken = p.PtzPresetToken.PresetToken;
        if (zel::Error e = tx.Insert(row)) return e;
      }
      return zel::Error();
    });
    if (err) {
      logger_->Error("replace ptz presets failed, signalID %v, error :%v", *signal, err);
      return err;
    }
    return zel::Any();
  }

  zel::Error DeletePtzPresets(const Keys& keys) {
    if (keys.empty()) return zel::Error("get ptz device failed . parameter error");
    auto ids = AsIntList(keys[0]);
    if (!ids) {
      zel::Error err =
          zel::Errorf("delete ptz presets. %v parse to PtzDeviceQuery failed ", Describe(keys[0]));
      logger_->Error("%v", err);
      return err;
    }
    zel::Error err = Transaction([&](orm::DB& tx) {
      for (int64_t id : *ids) {
        if (auto done = tx.Model<rows::PtzPreset>().WhereEq("signal_id", id).Delete(); !done.ok()) {
          logger_->Error("%s", done.error().Text());
          return done.error();
        }
      }
      return zel::Error();
    });
    if (err) return zel::Errorf("delete ptz device query failed. %v ", err);
    return zel::Error();
  }

  std::shared_ptr<PasswordCipher> cipher_;
};

}  // namespace

HandlePtr NewPtzDao(Access access, zel::LoggerPtr logger, std::shared_ptr<PasswordCipher> cipher) {
  return std::make_unique<PtzDao>(std::move(access), std::move(logger), std::move(cipher));
}

}  // namespace corvane::datacenter::manager::internal::userdata::dboperator

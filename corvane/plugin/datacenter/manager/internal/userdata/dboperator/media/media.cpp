// Media servers with their programs, KVM presets with their screens.
#include "corvane/common/protocol/model/media.h"

#include <vector>

#include "corvane/common/protocol/model/kvm.h"
#include "corvane/common/protocol/model/messages.h"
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

pm::MediaServerDetail DetailOf(const rows::Media& m) {
  pm::MediaServerDetail d;
  d.MediaBase = pm::MediaBase{m.ID, m.Name, m.State, m.IP, m.Port, m.Type, m.Version};
  d.HostName = m.HostName;
  d.Programs = zel::List<pm::MediaProgram>::Empty();
  for (const auto& p : m.Programs) {
    d.Programs.push_back(
        pm::MediaProgram{p.ProgramID, p.ProgramName, p.IconURL, p.ProgramIndex, p.Empty});
  }
  return d;
}

rows::KVMScreen ScreenRow(const pm::KVMScreen& s) {
  rows::KVMScreen r;
  r.ID = s.ID;
  r.PresetID = s.PresetID;
  r.ScreenIndex = s.ScreenIndex;
  r.ScreenWidth = s.ScreenWidth;
  r.ScreenHeight = s.ScreenHeight;
  return r;
}

pm::KVMScreen ScreenOf(const rows::KVMScreen& r) {
  return pm::KVMScreen{r.ID, r.PresetID, r.ScreenIndex, r.ScreenWidth, r.ScreenHeight};
}

pm::KVMPreset PresetOf(const rows::KVMPreset& r) {
  pm::KVMPreset p;
  p.ID = r.ID;
  p.Active = r.Active;
  p.PoolIndex = r.PoolIndex;
  p.KVMPresetInfo.Name = r.Name;
  p.KVMPresetInfo.Source = r.Source;
  p.KVMPresetInfo.MainScreenIndex = r.MainScreenIndex;
  p.KVMPresetInfo.MediaScreens = zel::List<pm::KVMScreen>::Empty();
  for (const auto& s : r.Screens) p.KVMPresetInfo.MediaScreens.push_back(ScreenOf(s));
  return p;
}

class MediaDao : public Dao {
 public:
  MediaDao(Access access, zel::LoggerPtr logger) : Dao(std::move(access), std::move(logger)) {
    getFuns[tags::DataCenterMediaServers] = [this](const Keys& k) { return GetMediaServers(k); };
    setFuns[tags::DataCenterMediaServers] = [this](const zel::Any& v, const Keys&) {
      return SetMediaServers(v);
    };
    deleteFuns[tags::DataCenterMediaServers] = [this](const Keys& k) {
      return DeleteMediaServers(k);
    };
    setFuns[tags::DataCenterMediaPrograms] = [this](const zel::Any& v, const Keys& k) {
      return SetMediaPrograms(v, k);
    };
    deleteFuns[tags::DataCenterMediaPrograms] = [this](const Keys& k) {
      return DeleteMediaPrograms(k);
    };
    getFuns[tags::DataCenterKVMPresets] = [this](const Keys& k) { return GetKVMPresets(k); };
    setFuns[tags::DataCenterKVMPresets] = [this](const zel::Any& v, const Keys&) {
      return SetKVMPreset(v);
    };
    deleteFuns[tags::DataCenterKVMPresets] = [this](const Keys& k) { return DeleteKVMPresets(k); };
    setFuns[tags::DataCenterKVMScreens] = [this](const zel::Any& v, const Keys&) {
      return SetKVMScreen(v);
    };
    deleteFuns[tags::DataCenterKVMScreens] = [this](const Keys& k) { return DeleteKVMScreens(k); };
  }

 private:
  zel::Result<zel::Any> GetMediaServers(const Keys& keys) {
    if (keys.empty()) return zel::Error("get media detail failed . parameter error");
    const auto* query = keys[0].get<pm::MediaServerQuery>();
    if (query == nullptr) {
      return zel::Errorf("%v parse to MediaServerQuery failed ", Describe(keys[0]));
    }
    auto db = DB();
    if (!db.ok()) return db.error();
    const pm::MediaBase& f = query->MediaBase;
    auto q = (*db)->Model<rows::Media>();
    if (!f.Name.empty()) q.WhereEq("name", f.Name);
    if (!f.IP.empty()) q.WhereEq("ip", f.IP);
    if (f.ServerID > 0) q.WhereEq("id", f.ServerID);
    if (f.Port > 0) q.WhereEq("port", f.Port);
    if (f.State == pm::OnlineState) q.WhereEq("state", pm::Online);
    if (f.State == pm::OfflineState) q.WhereEq("state", pm::Offline);
    Page(q, query->Limit, query->Page);
    auto found = q.Preload("Programs").Find();
    if (!found.ok()) {
      logger_->Error("get media servers failed, error :%v", found.error());
      return found.error();
    }
    std::vector<pm::MediaServerDetail> out;
    for (const auto& m : *found) out.push_back(DetailOf(m));
    return zel::Any(std::move(out));
  }

  // Saves a server under the id of the first row with its ip, port and type.
  zel::Result<zel::Any> SetMediaServers(const zel::Any& value) {
    const auto* detail = value.get<pm::MediaServerDetail>();
    if (detail == nullptr)
      return zel::Errorf("%v parse to MediaServerDetail failed", Describe(value));
    const pm::MediaBase& b = detail->MediaBase;
    rows::Media row;
    row.Name = b.Name;
    row.Type = b.Type;
    row.State = b.State;
    row.IP = b.IP;
    row.Port = b.Port;
    row.Version = b.Version;
    row.HostName = detail->HostName;
    zel::Error err = Transaction([&](orm::DB& tx) {
      auto found = tx.Model<rows::Media>()
                       .WhereEq("ip", b.IP)
                       .WhereEq("port", b.Port)
                       .WhereEq("type", b.Type)
                       .First();
      if (!found.ok() && !found.error().Is(orm::ErrRecordNotFound)) return found.error();
      row.ID = found.ok() ? found->ID : 0;
      return tx.Save(row);
    });
    if (err) return err;
    return zel::Any(row.ID);
  }

  zel::Error DeleteMediaServers(const Keys& keys) {
    if (keys.empty()) return zel::Error("delete media failed . parameter error");
    auto ids = AsIntList(keys[0]);
    if (!ids) {
      zel::Error err = zel::Errorf("%v assert to []int failed ", Describe(keys[0]));
      logger_->Error("%v", err);
      return err;
    }
    // All servers go together, or none does.
    zel::Error err = Transaction([&](orm::DB& tx) {
      for (int64_t id : *ids) {
        if (auto done = tx.Model<rows::Media>().WhereEq("id", id).Delete(); !done.ok()) {
          logger_->Error("delete media server failed: %s", done.error().Text());
          return done.error();
        }
        if (auto done = tx.Model<rows::MediaProgram>().WhereEq("server_id", id).Delete();
            !done.ok()) {
          logger_->Error("delete program with server[%d] failed: %s", id, done.error().Text());
          return done.error();
        }
      }
      return zel::Error();
    });
    if (err) logger_->Error("deleteMediaServers Transaction failed: %s", err.Text());
    return err;
  }

  // Saves the programs of a server; a program keeps the row of the stored
  // program with the same program id.
  zel::Result<zel::Any> SetMediaPrograms(const zel::Any& value, const Keys& keys) {
    if (keys.empty()) return zel::Error("setMediaPrograms missing key");
    std::vector<pm::MediaProgram> scratch;
    const auto* programs = ListValue(value, scratch);
    if (programs == nullptr)
      return zel::Errorf("%v parse to MediaServerDetail failed", Describe(value));
    auto server = AsInt(keys[0]);
    if (!server) return zel::Errorf("%v parse to port int failed ", Describe(keys[0]));
    zel::Error err = Transaction([&](orm::DB& tx) {
      auto stored = tx.Model<rows::MediaProgram>().WhereEq("server_id", *server).Find();
      if (!stored.ok()) return stored.error();
      std::vector<rows::MediaProgram> batch;
      for (const auto& p : *programs) {
        rows::MediaProgram r;
        r.ServerID = *server;
        r.ProgramName = p.ProgramName;
        r.ProgramID = p.ProgramID;
        r.ProgramIndex = p.ProgramIndex;
        r.IconURL = p.IconURL;
        r.Empty = p.IsEmpty;
        for (const auto& s : *stored) {
          if (s.ProgramID == p.ProgramID) {
            r.ID = s.ID;
            break;
          }
        }
        batch.push_back(std::move(r));
      }
      return tx.SaveAll(batch);
    });
    if (err) {
      logger_->Error("setMediaPrograms save failed: %s", err.Text());
      return err;
    }
    return zel::Any();
  }

  zel::Error DeleteMediaPrograms(const Keys& keys) {
    if (keys.empty()) return zel::Error("delete media programs failed . parameter error");
    const auto* del = keys[0].get<pm::DeleteProgram>();
    if (del == nullptr) {
      zel::Error err = zel::Errorf("%v assert to []model.DeleteProgram failed ", Describe(keys[0]));
      logger_->Error("%v", err);
      return err;
    }
    auto db = DB();
    if (!db.ok()) return db.error();
    auto q = (*db)->Model<rows::MediaProgram>().WhereEq("server_id", del->ServerID);
    if (!del->ProgramIDs.empty()) {
      q.WhereIn("program_id", std::vector<int64_t>(del->ProgramIDs.begin(), del->ProgramIDs.end()));
    }
    auto done = q.Delete();
    if (!done.ok()) {
      logger_->Error("delete media program failed: %s", done.error().Text());
      return done.error();
    }
    return zel::Error();
  }

  zel::Result<zel::Any> GetKVMPresets(const Keys& keys) {
    const pm::KVMPresetQuery* query = nullptr;
    if (!keys.empty()) {
      query = keys[0].get<pm::KVMPresetQuery>();
      if (query == nullptr)
        return zel::Errorf("%v parse to KVMPresetQuery failed ", Describe(keys[0]));
    }
    auto db = DB();
    if (!db.ok()) return db.error();
    auto q = (*db)->Model<rows::KVMPreset>().Debug();
    if (query != nullptr) {
      if (!query->IDs.IsNull()) {
        q.WhereIn("id", std::vector<int64_t>(query->IDs.begin(), query->IDs.end()));
      }
      if (query->Active > 0) q.WhereEq("active", query->Active);
    }
    auto found = q.Preload("Screens").Find();
    if (!found.ok()) {
      logger_->Error("get media servers failed, error :%v", found.error());
      return found.error();
    }
    std::vector<pm::KVMPreset> out;
    for (const auto& r : *found) out.push_back(PresetOf(r));
    return zel::Any(std::move(out));
  }

  // One preset (answering the stored one), or a list of presets written in
  // one transaction (answering the stored list): all are written or none.
  zel::Result<zel::Any> SetKVMPreset(const zel::Any& value) {
    std::vector<pm::KVMPreset> presets;
    if (const auto* one = value.get<pm::KVMPreset>()) {
      presets.push_back(*one);
    } else if (const auto* list = value.get<std::vector<pm::KVMPreset>>()) {
      presets = *list;
    } else {
      return zel::Errorf("%+v parse to KVMPreset failed ", DescribePlus(value));
    }
    std::vector<rows::KVMPreset> rows;
    for (const auto& preset : presets) {
      rows::KVMPreset row;
      row.ID = preset.ID;
      row.Name = preset.KVMPresetInfo.Name;
      row.Active = preset.Active;
      row.Source = preset.KVMPresetInfo.Source;
      row.MainScreenIndex = preset.KVMPresetInfo.MainScreenIndex;
      row.PoolIndex = preset.PoolIndex;
      for (const auto& s : preset.KVMPresetInfo.MediaScreens) row.Screens.push_back(ScreenRow(s));
      rows.push_back(std::move(row));
    }
    zel::Error err = Transaction([&](orm::DB& tx) {
      for (auto& row : rows) {
        // A stored preset's screens are replaced by the ones sent, together
        // with the preset: a failed write keeps the old preset and screens.
        if (row.ID != 0) {
          if (auto done = tx.Model<rows::KVMScreen>().WhereEq("preset_id", row.ID).Delete();
              !done.ok()) {
            return done.error();
          }
        }
        if (zel::Error e = tx.Save(row)) return e;
        for (auto& s : row.Screens) {
          s.PresetID = row.ID;
          // A stored screen is only linked to this preset.
          if (zel::Error e = tx.UpsertColumns(s, {"preset_id"})) return e;
        }
      }
      return zel::Error();
    });
    if (err) return err;
    if (value.get<pm::KVMPreset>() != nullptr) return zel::Any(PresetOf(rows.front()));
    std::vector<pm::KVMPreset> out;
    for (const auto& row : rows) out.push_back(PresetOf(row));
    return zel::Any(std::move(out));
  }

  zel::Result<zel::Any> SetKVMScreen(const zel::Any& value) {
    const auto* screen = value.get<pm::KVMScreen>();
    if (screen == nullptr) return zel::Errorf("%v parse to KVMScreen failed ", Describe(value));
    auto db = DB();
    if (!db.ok()) return db.error();
    rows::KVMScreen row = ScreenRow(*screen);
    if (zel::Error err = (*db)->Save(row)) return zel::Errorf("save screen failed . %v", err);
    return zel::Any(ScreenOf(row));
  }

  zel::Error DeleteKVMPresets(const Keys& keys) {
    if (keys.empty()) return zel::Error("delete kvm preset failed . parameter error");
    auto ids = AsIntList(keys[0]);
    if (!ids) {
      zel::Error err = zel::Errorf("%v parse to []int failed ", Describe(keys[0]));
      logger_->Error("%v", err);
      return err;
    }
    // All presets go together with their screens, or none does.
    zel::Error err = Transaction([&](orm::DB& tx) {
      for (int64_t id : *ids) {
        if (auto done = tx.Model<rows::KVMPreset>().WhereEq("id", id).Delete(); !done.ok()) {
          return done.error();
        }
        if (auto done = tx.Model<rows::KVMScreen>().WhereEq("preset_id", id).Delete(); !done.ok()) {
          return done.error();
        }
      }
      return zel::Error();
    });
    if (err) return zel::Errorf("delete kvm preset failed . %v", err);
    return zel::Error();
  }

  zel::Error DeleteKVMScreens(const Keys& keys) {
    if (keys.empty()) return zel::Error("delete kvm preset failed .parameter error");
    auto ids = AsIntList(keys[0]);
    if (!ids) {
      zel::Error err = zel::Errorf("%v parse to []int failed ", Describe(keys[0]));
      logger_->Error("%v", err);
      return err;
    }
    auto db = DB();
    if (!db.ok()) return db.error();
    auto done = (*db)->Model<rows::KVMScreen>().WhereIn("preset_id", *ids).Delete();
    if (!done.ok()) return zel::Errorf("delete kvm preset by PresetIDs  failed . %v", done.error());
    return zel::Error();
  }
};

}  // namespace

HandlePtr NewMediaDao(Access access, zel::LoggerPtr logger) {
  return std::make_unique<MediaDao>(std::move(access), std::move(logger));
}

}  // namespace corvane::datacenter::manager::internal::userdata::dboperator

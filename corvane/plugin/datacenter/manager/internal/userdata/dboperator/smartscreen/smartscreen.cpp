// The smart screen's sources, static pictures with their polling setting,
// and its last time-code state.
#include "corvane/common/protocol/model/smartscreen.h"

#include <vector>

#include "corvane/plugin/datacenter/manager/internal/userdata/dboperator/daos.h"
#include "corvane/plugin/datacenter/manager/internal/userdata/dboperator/one_row.h"
#include "corvane/plugin/datacenter/manager/internal/userdata/dboperator/tags.h"
#include "corvane/plugin/datacenter/manager/internal/userdata/model/tables.h"
#include "zel/format.h"
#include "zel/record.h"

namespace corvane::datacenter::manager::internal::userdata::dboperator {

namespace pm = corvane::protocol::model;
namespace rows = userdata::model;

namespace {

class SourceDao : public Dao {
 public:
  SourceDao(Access access, zel::LoggerPtr logger) : Dao(std::move(access), std::move(logger)) {
    getFuns[tags::DataCenterSmartScreenSource] = [this](const Keys&) { return GetSource(); };
    setFuns[tags::DataCenterSmartScreenSource] = [this](const zel::Any& v, const Keys& k) {
      return SetSource(v, k);
    };
  }

 private:
  zel::Result<zel::Any> GetSource() {
    std::vector<pm::Source> sources;
    auto db = DB();
    if (!db.ok()) return zel::Result<zel::Any>(zel::Any(sources), db.error());
    auto found = (*db)->Model<rows::TSmartscreenSource>().OrderBy("source_id").Find();
    if (!found.ok()) return zel::Result<zel::Any>(zel::Any(sources), found.error());
    for (const auto& row : *found) sources.push_back(pm::Source{row.SourceID, 0, row.Selected});
    return zel::Any(std::move(sources));
  }

  // Selects source s with value v: every other source's selection becomes 0.
  zel::Result<zel::Any> SetSource(const zel::Any& value, const Keys& keys) {
    auto selected = AsInt(value);
    if (!selected) return zel::Errorf("%v parse to source failed ", Describe(value));
    if (keys.empty()) return zel::Error("set source failed, missing source id");
    const int64_t source = AsInt(keys[0]).value_or(0);
    zel::Error err = Transaction([&](orm::DB& tx) {
      auto all = tx.Model<rows::TSmartscreenSource>().Debug().Where("1 = 1").Update(
          {{"selected", int64_t{0}}});
      if (!all.ok()) return all.error();
      auto one = tx.Model<rows::TSmartscreenSource>()
                     .Debug()
                     .WhereEq("source_id", source)
                     .Update({{"selected", *selected}});
      if (!one.ok()) return one.error();
      if (*one > 0) return zel::Error();
      rows::TSmartscreenSource row;
      row.SourceID = source;
      row.Selected = *selected;
      orm::Location here = orm::Location::Current();
      return tx.Insert(row, &here);
    });
    if (err) return err;
    return zel::Any();
  }
};

pm::StaticPicture PictureOf(const rows::SmartScreenStaticPicture& row) {
  return pm::StaticPicture{row.ID, row.Order, row.ServicePath, row.AbsolutePath};
}

class StaticPictureDao : public Dao {
 public:
  StaticPictureDao(Access access, zel::LoggerPtr logger)
      : Dao(std::move(access), std::move(logger)) {
    getFuns[tags::DataCenterSmartScreenStaticPicturePollingSetting] = [this](const Keys&) {
      return GetPollingSetting();
    };
    setFuns[tags::DataCenterSmartScreenStaticPicturePollingSetting] =
        [this](const zel::Any& v, const Keys&) { return SetPollingSetting(v); };
    getFuns[tags::DataCenterSmartScreenStaticPictureList] = [this](const Keys& k) {
      return GetPictures(k);
    };
    setFuns[tags::DataCenterSmartScreenStaticPictureList] =
        [this](const zel::Any& v, const Keys& k) { return AddOrUpdatePicture(v, k); };
    deleteFuns[tags::DataCenterSmartScreenStaticPictureList] = [this](const Keys& k) {
      return DelPictures(k);
    };
  }

 private:
  zel::Result<zel::Any> GetPollingSetting() {
    pm::StaticPictureDisplayInfo info;
    auto db = DB();
    if (!db.ok()) return zel::Result<zel::Any>(zel::Any(info), db.error());
    auto first = (*db)->Model<rows::SmartScreenStaticPicturePollingSetting>().First();
    if (first.ok()) {
      info.StartID = first->StartID;
      info.PollingSetting.Enable = first->Enable;
      info.PollingSetting.SwitchingSpeed = first->SwitchingSpeed;
      info.PollingSetting.SwitchingEffect = first->SwitchingEffect;
    }
    // On an empty table the error is orm::ErrRecordNotFound and the value all zero.
    return zel::Result<zel::Any>(zel::Any(info), first.error());
  }

  zel::Result<zel::Any> SetPollingSetting(const zel::Any& value) {
    const auto* info = value.get<pm::StaticPictureDisplayInfo>();
    if (info == nullptr) {
      zel::Error err("assert failed: value.(model.StaticPictureDisplayInfo)");
      logger_->Error("%v", err);
      return err;
    }
    auto db = DB();
    if (!db.ok()) return db.error();
    rows::SmartScreenStaticPicturePollingSetting row;
    row.StartID = info->StartID;
    row.Enable = info->PollingSetting.Enable;
    row.SwitchingSpeed = info->PollingSetting.SwitchingSpeed;
    row.SwitchingEffect = info->PollingSetting.SwitchingEffect;
    if (zel::Error err = SaveFirstRow(**db, row)) return err;
    return zel::Any();
  }

  zel::Result<zel::Any> GetPictures(const Keys& keys) {
    std::vector<pm::StaticPicture> pictures;
    auto fail = [&](zel::Error err) { return zel::Result<zel::Any>(zel::Any(pictures), err); };
    if (keys.empty()) return fail(zel::Error("miss key param"));
    auto ids = AsIntList(keys[0]);
    if (!ids) return fail(zel::Error("assert failed: keys[0].([]int)"));
    auto db = DB();
    if (!db.ok()) return fail(db.error());
    auto q = (*db)->Model<rows::SmartScreenStaticPicture>();
    if (!ids->empty()) q.WhereIn("id", *ids);
    auto found = q.OrderBy("order").Find();
    if (!found.ok()) return fail(found.error());
    if (!ids->empty() && found->empty()) return fail(zel::Error("id is not exist"));
    for (const auto& row : *found) pictures.push_back(PictureOf(row));
    return zel::Any(std::move(pictures));
  }

  zel::Result<zel::Any> AddOrUpdatePicture(const zel::Any& value, const Keys& keys) {
    const auto* picture = value.get<pm::StaticPicture>();
    if (picture == nullptr) {
      zel::Error err("assert failed: value.(model.StaticPicture)");
      logger_->Error("%v", err);
      return err;
    }
    auto db = DB();
    if (!db.ok()) return db.error();
    rows::SmartScreenStaticPicture row;
    row.Order = picture->Order;
    row.ServicePath = picture->ServicePath;
    row.AbsolutePath = picture->AbsolutePath;
    if (keys.empty()) {
      if (zel::Error err = (*db)->Insert(row)) return err;
      return zel::Any(row.ID);
    }
    auto id = AsInt(keys[0]);
    if (!id) return zel::Errorf("id is not int type ,%+v", DescribePlus(keys[0]));
    // Zero order and empty paths leave their columns as they are.
    auto updated =
        (*db)->Model<rows::SmartScreenStaticPicture>().WhereEq("id", *id).UpdateNonZero(row);
    if (!updated.ok()) return updated.error();
    return zel::Any();
  }

  zel::Error DelPictures(const Keys& keys) {
    std::vector<int64_t> ids;
    if (keys.size() == 1 && AsIntList(keys[0])) {
      ids = *AsIntList(keys[0]);
    } else {
      for (const auto& k : keys) {
        auto id = AsInt(k);
        if (!id) return zel::Errorf("delete pictures failed, %v is not an id", Describe(k));
        ids.push_back(*id);
      }
    }
    // Never a delete without a condition.
    if (ids.empty()) return zel::Error("delete pictures failed, no picture id given");
    auto db = DB();
    if (!db.ok()) return db.error();
    return (*db)->DeleteByKeys<rows::SmartScreenStaticPicture>(ids).error();
  }
};

class TimeCodeDao : public Dao {
 public:
  TimeCodeDao(Access access, zel::LoggerPtr logger) : Dao(std::move(access), std::move(logger)) {
    getFuns[tags::DataCenterSmartScreenTimeCode] = [this](const Keys&) { return GetTimeCode(); };
    setFuns[tags::DataCenterSmartScreenTimeCode] = [this](const zel::Any& v, const Keys&) {
      return SetTimeCode(v);
    };
  }

 private:
  zel::Result<zel::Any> GetTimeCode() {
    auto db = DB();
    if (!db.ok()) return db.error();
    auto first = (*db)->Model<rows::TimeCode>().First();
    if (!first.ok() && !first.error().Is(orm::ErrRecordNotFound)) {
      logger_->Error("GetTimeCode Find timeCode failed: %s", first.error().Text());
      return first.error();
    }
    const rows::TimeCode& row = *first;
    pm::TimeCodeInfo info;
    info.SelectedSource = row.SelectedSource;
    info.TimeCodeTime.CurrentTime = row.Code;
    info.State = row.Status;
    info.CaptureTime = row.CaptureTime;
    info.TimeCodeStartEndTime.StartTime = row.StartTime;
    info.TimeCodeStartEndTime.EndTime = row.EndTime;
    info.TimeCodeMemoryAttribute.UserBit = row.UserBit;
    info.FPS = row.FPS;
    info.TimeCodeMemoryAttribute.IsFrameDisplay = row.IsFrameDisplay;
    info.TimeCodeMemoryAttribute.IsKeepOutput = row.IsKeepOutput;
    return zel::Any(info);
  }

  zel::Result<zel::Any> SetTimeCode(const zel::Any& value) {
    const auto* info = value.get<pm::TimeCodeInfo>();
    if (info == nullptr) {
      zel::Error err("assert value to model.TimeCodeInfo failed");
      logger_->Error("%v", err);
      return err;
    }
    rows::TimeCode row;
    row.UpdateAt = orm::NowDateTime();
    row.SelectedSource = info->SelectedSource;
    row.Code = info->TimeCodeTime.CurrentTime;
    row.Status = info->State;
    row.CaptureTime = info->CaptureTime;
    row.StartTime = info->TimeCodeStartEndTime.StartTime;
    row.EndTime = info->TimeCodeStartEndTime.EndTime;
    row.UserBit = info->TimeCodeMemoryAttribute.UserBit;
    row.FPS = info->FPS;
    row.IsFrameDisplay = info->TimeCodeMemoryAttribute.IsFrameDisplay;
    row.IsKeepOutput = info->TimeCodeMemoryAttribute.IsKeepOutput;
    zel::Error err = Transaction([&](orm::DB& tx) {
      auto first = tx.Model<rows::TimeCode>().First();
      if (first.ok()) {
        row.ID = first->ID;
        if (zel::Error e = tx.Save(row)) {
          logger_->Error("SetTimeCode Save timeCode failed: %s", e.Text());
          return e;
        }
        return zel::Error();
      }
      if (!first.error().Is(orm::ErrRecordNotFound)) return first.error();
      if (zel::Error e = tx.Insert(row)) {
        logger_->Error("SetTimeCode Create timeCode failed: %s", e.Text());
        return e;
      }
      return zel::Error();
    });
    if (err) return err;
    return zel::Any();
  }
};

}  // namespace

HandlePtr NewSourceDao(Access access, zel::LoggerPtr logger) {
  return std::make_unique<SourceDao>(std::move(access), std::move(logger));
}
HandlePtr NewStaticPictureDao(Access access, zel::LoggerPtr logger) {
  return std::make_unique<StaticPictureDao>(std::move(access), std::move(logger));
}
HandlePtr NewTimeCodeDao(Access access, zel::LoggerPtr logger) {
  return std::make_unique<TimeCodeDao>(std::move(access), std::move(logger));
}

}  // namespace corvane::datacenter::manager::internal::userdata::dboperator

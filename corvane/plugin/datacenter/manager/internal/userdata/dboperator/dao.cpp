#include "corvane/plugin/datacenter/manager/internal/userdata/dboperator/dao.h"

#include <cstdint>
#include <string>
#include <vector>

#include "corvane/common/protocol/model/camera.h"
#include "corvane/common/protocol/model/console.h"
#include "corvane/common/protocol/model/kvm.h"
#include "corvane/common/protocol/model/media.h"
#include "corvane/common/protocol/model/panel.h"
#include "corvane/common/protocol/model/smartscreen.h"
#include "corvane/plugin/datacenter/api/values.h"
#include "zel/format.h"
#include "zel/list.h"
#include "zel/record.h"

namespace corvane::datacenter::manager::internal::userdata::dboperator {

namespace pm = corvane::protocol::model;

const zel::Error ErrDatabaseNotOpen("user database is not open");

sqlitedb::Handled Dao::HandleDeleteData(DataTag tag, const Keys& keys) {
  auto it = deleteFuns.find(tag);
  if (it == deleteFuns.end()) return {};
  return {true, zel::Any(), it->second(keys)};
}

sqlitedb::Handled Dao::HandleGetData(DataTag tag, const Keys& keys) {
  auto it = getFuns.find(tag);
  if (it == getFuns.end()) return {};
  auto got = it->second(keys);
  return {true, std::move(got.value()), got.error()};
}

sqlitedb::Handled Dao::HandleSetData(DataTag tag, const zel::Any& value, const Keys& keys) {
  auto it = setFuns.find(tag);
  if (it == setFuns.end()) return {};
  auto set = it->second(value, keys);
  return {true, std::move(set.value()), set.error()};
}

zel::Result<Handle> Dao::DB() {
  Handle db = GetDB();
  if (!db || !db->IsOpen()) return ErrDatabaseNotOpen;
  return db;
}

zel::Error Dao::Transaction(const std::function<zel::Error(pellum::sql::orm::DB&)>& fn) {
  auto db = DB();
  if (!db.ok()) return db.error();
  return (*db)->Transaction(fn);
}

namespace {

template <class... T>
struct Types {};

using IntTypes = Types<int64_t, int, int32_t, uint32_t, uint64_t, int16_t, uint16_t, int8_t,
                       uint8_t, long long, unsigned long long>;

template <class... T>
std::optional<int64_t> IntOf(const zel::Any& v, Types<T...>) {
  std::optional<int64_t> out;
  ((out = out ? out
              : (v.get<T>() ? std::optional<int64_t>(static_cast<int64_t>(*v.get<T>()))
                            : std::nullopt)),
   ...);
  return out;
}

template <class L>
std::optional<std::vector<int64_t>> ListOf(const zel::Any& v) {
  const L* list = v.get<L>();
  if (list == nullptr) return std::nullopt;
  std::vector<int64_t> out;
  for (const auto& i : *list) out.push_back(static_cast<int64_t>(i));
  return out;
}

// The types whose text form the error texts show.
using Described =
    Types<std::string, bool, double, int64_t, int, int32_t, uint32_t, uint64_t,
          std::vector<int64_t>, std::vector<int>, zel::List<int64_t>, std::vector<std::string>,
          pm::Light, pm::LightReq, pm::KeySkin, pm::DateTimeReq, pm::Source, pm::StaticPicture,
          pm::StaticPictureDisplayInfo, pm::TimeCodeInfo, pm::KeyBinding,
          std::vector<pm::KeyBinding>, zel::List<pm::KeyBinding>, pm::BarCalibrationParams,
          pm::MediaServerQuery, pm::MediaServerDetail, pm::MediaProgram,
          std::vector<pm::MediaProgram>, zel::List<pm::MediaProgram>, pm::DeleteProgram,
          pm::KVMPresetQuery, pm::KVMPreset, pm::KVMScreen, pm::PtzSignalQuery, pm::PtzSignal,
          pm::PtzSignalInfo, pm::PtzPreset, pm::PtzSignalID, std::vector<pm::PtzSignalID>,
          zel::List<pm::PtzSignalID>, pm::FuncKey, pm::KeyFuncParam>;

template <class... T>
std::string DescribeAs(const zel::Any& v, const char* verb, Types<T...>) {
  std::string out;
  bool done = false;
  (
      [&] {
        if (done) return;
        if (const T* p = v.get<T>()) {
          out = zel::Format(verb, *p);
          done = true;
        }
      }(),
      ...);
  if (done) return out;
  // Types registered with the data center's value registry, "<nil>" for none.
  return corvane::datacenter::api::ValueText(v, verb);
}

}  // namespace

std::optional<int64_t> AsInt(const zel::Any& value) { return IntOf(value, IntTypes{}); }

std::optional<std::vector<int64_t>> AsIntList(const zel::Any& value) {
  if (auto l = ListOf<std::vector<int64_t>>(value)) return l;
  if (auto l = ListOf<std::vector<int>>(value)) return l;
  if (auto l = ListOf<zel::List<int64_t>>(value)) return l;
  if (auto l = ListOf<zel::List<int>>(value)) return l;
  return std::nullopt;
}

std::string Describe(const zel::Any& value) { return DescribeAs(value, "%v", Described{}); }
std::string DescribePlus(const zel::Any& value) { return DescribeAs(value, "%+v", Described{}); }

}  // namespace corvane::datacenter::manager::internal::userdata::dboperator

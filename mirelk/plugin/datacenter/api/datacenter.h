// The agent's data center ("datacenter"): its configuration records by data
// tag, read lazily from runtime.toml and the two XML files it names.
//
//   zel::Inject<mirelk::datacenter::api::DataCenter> DataCenter{this, "datacenter"};
//   auto cfg = DataCenter->GetData(mirelk::datacenter::api::DataCenterSystemConfigRuntimeConfig);
//   if (!cfg.ok()) return cfg.error();
//   const auto* rt = zel::AnyCast<mirelk::config::RunTimeConfig>(*cfg);
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "zel/any.h"
#include "zel/result.h"

namespace mirelk::datacenter::api {

constexpr std::string_view ComponentID = "go.mirelk.datacenter";
constexpr std::string_view ObjectName = "datacenter";

using DataTag = uint32_t;
inline constexpr DataTag SystemConfig = 0;                          // no record
inline constexpr DataTag DataCenterSystemConfigRuntimeConfig = 1;   // config::RunTimeConfig
inline constexpr DataTag DataCenterKeyDisableKeyXMLConfig = 2;      // config::DisableKeyConfig
inline constexpr DataTag DataCenterScreenXMLConfig = 3;             // config::ScreenConfig

using Keys = std::vector<zel::Any>;

class DataCenter {
 public:
  virtual ~DataCenter() = default;
  // The tag's record (a copy); "invalid dataTag" for a tag without one. A
  // record is read on the first call of its tag and kept; after a failure
  // the next call reads again. Keys are ignored.
  virtual zel::Result<zel::Any> GetData(DataTag tag, const Keys& keys = {}) = 0;
  // Only tag 1 has a setter: it writes runtime.toml and keeps the record.
  virtual zel::Result<zel::Any> SetData(DataTag tag, zel::Any value, const Keys& keys = {}) = 0;
  virtual zel::Error DeleteData(DataTag tag, const Keys& keys = {}) = 0;
};

}  // namespace mirelk::datacenter::api

// The daemon's data center ("datacenter"): its runtime.toml, for every tag.
//
//   zel::Inject<saltrip::datacenter::api::DataCenter> Datacenter{this, "datacenter"};
//   auto data = Datacenter->GetData(saltrip::datacenter::api::DataCenterSystemConfigRuntimeConfig);
//   const auto* rt = zel::AnyCast<saltrip::config::RunTimeConfig>(*data);
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "zel/any.h"
#include "zel/result.h"

namespace saltrip::datacenter::api {

constexpr std::string_view ComponentID = "go.saltrip.datacenter";
constexpr std::string_view ObjectName = "datacenter";

using DataTag = uint32_t;
inline constexpr DataTag SystemConfig = 0;
inline constexpr DataTag DataCenterSystemConfigRuntimeConfig = 1;

// "SystemConfig", "DataCenterSystemConfigRuntimeConfig", else "DataTag(<n>)".
std::string DataTagString(DataTag tag);

using Keys = std::vector<zel::Any>;

class DataCenter {
 public:
  virtual ~DataCenter() = default;
  // The RunTimeConfig record whatever the tag; keys are ignored. Read once;
  // after a failure the next call reads the file again.
  virtual zel::Result<zel::Any> GetData(DataTag tag, const Keys& keys = {}) = 0;
  virtual zel::Result<zel::Any> SetData(DataTag tag, zel::Any value, const Keys& keys = {}) = 0;
  virtual zel::Error DeleteData(DataTag tag, const Keys& keys = {}) = 0;
};

}  // namespace saltrip::datacenter::api

// Stand-ins that saltrip's components are given in tests.
#pragma once

#include "saltrip/common/config/config.h"
#include "saltrip/plugin/datacenter/api/datacenter.h"

namespace saltrip::testing {

// A data center holding a RunTimeConfig in memory; with `ok` false every
// read fails as an unreadable runtime.toml does.
class ConfigCenter final : public datacenter::api::DataCenter {
 public:
  zel::Result<zel::Any> GetData(datacenter::api::DataTag, const datacenter::api::Keys&) override {
    if (!ok) return zel::Error("\n\n Decode toml failed: x\n\n");
    return zel::Any(cfg);
  }
  zel::Result<zel::Any> SetData(datacenter::api::DataTag, zel::Any, const datacenter::api::Keys&) override {
    return zel::Any();
  }
  zel::Error DeleteData(datacenter::api::DataTag, const datacenter::api::Keys&) override { return {}; }

  config::RunTimeConfig cfg;
  bool ok = true;
};

}  // namespace saltrip::testing

#include "corvane/common/protocol/config/system.h"

#include "corvane/common/protocol/config/toml_record.h"

namespace corvane::protocol::config {

zel::Result<SystemConfig> DecodeSystemConfig(std::string_view text) {
  return toml_record::Decode<SystemConfig>(text);
}

std::string EncodeSystemConfig(const SystemConfig& cfg) { return toml_record::Encode(cfg); }

}  // namespace corvane::protocol::config

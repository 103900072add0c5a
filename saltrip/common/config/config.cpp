#include "saltrip/common/config/config.h"

#include "corvane/common/protocol/config/toml_record.h"

namespace saltrip::config {

zel::Result<RunTimeConfig> DecodeRunTimeConfig(std::string_view toml) {
  return corvane::protocol::config::toml_record::Decode<RunTimeConfig>(toml);
}

}  // namespace saltrip::config

#include "mirelk/common/config/config.h"

#include "corvane/common/protocol/config/toml_record.h"
#include "corvane/common/protocol/config/xml_decode.h"

namespace mirelk::config {

zel::Result<RunTimeConfig> DecodeRunTimeConfig(std::string_view toml) {
  return corvane::protocol::config::toml_record::Decode<RunTimeConfig>(toml);
}

std::string EncodeRunTimeConfig(const RunTimeConfig& cfg) {
  return corvane::protocol::config::toml_record::Encode(cfg);
}

zel::Error UnmarshalXML(std::string_view text, DisableKeyConfig& out) {
  return xml::DecodeDocument(text, "Corvane", out);
}

zel::Error UnmarshalXML(std::string_view text, ScreenConfig& out) {
  return corvane::protocol::config::UnmarshalXML(text, out);
}

}  // namespace mirelk::config

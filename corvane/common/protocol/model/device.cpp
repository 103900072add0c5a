#include "corvane/common/protocol/model/device.h"

namespace corvane::protocol::model {

std::optional<DeviceProtocol> Device::GetProtocol(std::string_view link_type) const {
  for (const DeviceProtocol& p : Protocols) {
    if (p.LinkType == link_type) return p;
  }
  return std::nullopt;
}

std::string Device::RequestURL(std::string_view url) const {
  std::string prefix = "https://";
  std::optional<DeviceProtocol> protocol = GetProtocol("https");
  if (!protocol) {
    prefix = "http://";
    protocol = GetProtocol("http");
  }
  const int64_t port = protocol ? protocol->Port : 0;
  std::string out = prefix;
  out += IP;
  out += ':';
  out += std::to_string(port);
  out += '/';
  out += url;
  return out;
}

}  // namespace corvane::protocol::model

// The KVM agent's configuration files as they come: runtime.toml and the
// disable-key XML file, decoded, and the key combinations built from the
// latter, as the agent does at start.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "mirelk/common/config/config.h"
#include "mirelk/plugin/servicehandler/service/monitor/internal/capture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)mirelk::config::DecodeRunTimeConfig(text);
  mirelk::config::DisableKeyConfig keys;
  if (!mirelk::config::UnmarshalXML(text, keys)) {
    // The combinations of one entry multiply its keys' sub-keys: keep the
    // product small, as real files do, so the target tests the build and not
    // the memory of the machine.
    size_t most = 1;
    for (const auto& k : keys.Device.Keys) most = std::max(most, k.SubKeys.size());
    size_t total = 0;
    for (const auto& d : keys.Device.DisableKeys) {
      size_t product = 1;
      for (size_t i = 0; i < d.Keys.size() && product <= 4096; ++i) product *= most;
      total += product;
    }
    if (total <= 4096) (void)mirelk::servicehandler::service::internal::BuildCombinations(keys);
  }
  return 0;
}

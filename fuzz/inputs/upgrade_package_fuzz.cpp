// The text files of an upgrade package as an untrusted archive brings them:
// every input goes through the Config.xml decoder and the version.json reader,
// and the registry version cleaner; an accepted version list then through the
// change detection the upgrade runs on it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "corvane/plugin/servicehandler/trellum/upgrade/internal/package.h"
#include "corvane/plugin/servicehandler/trellum/upgrade/internal/versions.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace upgrade = corvane::servicehandler::trellum::upgrade::internal;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  (void)upgrade::DecodeUpgradeConfig(text);

  if (auto versions = upgrade::ParseVersionList(text); versions.ok()) {
    const upgrade::VersionList hardware = upgrade::HardwareEntries(*versions);
    for (const auto& entry : hardware) {
      if (!upgrade::IsHardwareName(entry.Name)) std::abort();
    }
    // A list compared with itself announces no change.
    if (upgrade::DetectChanges(*versions, *versions).Any()) std::abort();
    (void)upgrade::DetectChanges({}, *versions);
  }

  bool valid = false;
  const std::string version = upgrade::ParseVersion(text, &valid);
  if (!valid && !version.empty()) std::abort();
  return 0;
}

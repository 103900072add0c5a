// The SOAP replies a camera sends: every reply reader of the ONVIF driver on
// the same bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "onvif/client/client.h"
#include "onvif/control/control.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  namespace c = onvif::control;
  (void)onvif::client::ReadCapabilities(bytes);
  (void)c::ReadProfiles(bytes);
  (void)c::ReadNodes(bytes);
  (void)c::ReadVideoSourceToken(bytes);
  (void)c::ReadMoveOptions(bytes);
  if (auto uri = c::ReadStreamUri(bytes); uri.ok()) (void)c::StreamAddress(*uri, "a@b", "c:d/e");
  (void)c::ReadImaging(bytes);
  (void)c::ReadPresets(bytes);
  (void)c::ReadPresetToken(bytes);
  return 0;
}

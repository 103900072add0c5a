// A camera's H.264 codec data and packets as the stream relay turns them
// into FLV: Annex-B splitting, the decoder configuration record, the tags.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pellum/stream/flv.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace flv = pellum::stream::flv;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (auto config = flv::AvcConfig(bytes); config.ok()) (void)flv::Header(*config);
  (void)flv::VideoTag(size % 2 == 0, static_cast<uint32_t>(size), 0, flv::ToLengthPrefixed(bytes));
  return 0;
}

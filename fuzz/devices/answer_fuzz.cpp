// Search answers as any host of the local network could send them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "corvane/plugin/servicehandler/devicediscovery/internal/search.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace dd = corvane::servicehandler::devicediscovery::internal;
  std::string_view datagram(reinterpret_cast<const char*>(data), size);
  auto in = dd::TakeAnswer(datagram, "10.0.0.5");
  if (in.device) {
    if (in.device->IP != "10.0.0.5" || in.device->SN.empty()) std::abort();
    if (size < dd::AnswerHeadSize) std::abort();
  }
  return 0;
}

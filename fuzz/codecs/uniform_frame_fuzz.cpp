// Uniform frames as any WebSocket peer or discovery datagram could carry
// them: the checked TLV reader and the full message decoder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "corvane/common/protocol/uniform/frame.h"
#include "quiet.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_codecs::SilenceStdout();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace uniform = corvane::protocol::uniform;
  const corvane::protocol::binary::ByteView input(data, size);
  const auto length = uniform::CheckUniformHead(input);
  if (length && *length > size) std::abort();
  if (const auto tlv = uniform::DecodeUniformFrameToTLV(input)) {
    if (!length || tlv->UserDataLength > tlv->Rest.size()) std::abort();
    if (tlv->Rest.data() + tlv->Rest.size() != data + size) std::abort();
  }
  (void)uniform::Decode(input);
  return 0;
}

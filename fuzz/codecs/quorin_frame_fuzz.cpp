// Media-server datagrams: DecodeUDPFrame, then every content-value reader on
// each content.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "corvane/common/protocol/quorin/frame.h"
#include "quiet.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_codecs::SilenceStdout();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace quorin = corvane::protocol::quorin;
  corvane::protocol::model::TLVFrame frame;
  if (!quorin::DecodeUDPFrame({data, size}, frame)) return 0;
  std::size_t carried = quorin::HeadSize;
  for (const auto& content : frame.Data) {
    if (content.Value.size() != content.Length) std::abort();
    carried += quorin::ContentHeadSize + content.Value.size();
    (void)quorin::DecodeOnlineOfflineData(content.Value);
    (void)quorin::DecodeQuorinProgramData(content.Value);
    (void)quorin::DecodeQuorinProgramIDs(content.Value);
  }
  if (carried != size) std::abort();
  return 0;
}

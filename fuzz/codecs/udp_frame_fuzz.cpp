// Device frames as a processor could send them: DecodeUDPFrame, then the
// reply-side readers on every body.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "corvane/common/protocol/udp/frame.h"
#include "quiet.h"

namespace {

struct Timing {
  std::uint8_t InterfaceID;
  std::uint16_t HTotal, HActive, HSync, HFrontPorch, VTotal, VActive, VSync, VFrontPorch, FreqX100;
  std::uint8_t HSyncPolarity, VSyncPolarity, PreDeNum;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_codecs::SilenceStdout();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace udp = corvane::protocol::udp;
  udp::Frame frame;
  const bool ok = udp::DecodeUDPFrame({data, size}, frame);
  if (ok == frame.RequestBody.empty()) std::abort();
  std::size_t carried = 0;
  for (const udp::FrameRequestBody& body : frame.RequestBody) {
    if (body.Data.size() != body.UserDataLength) std::abort();
    carried += udp::FrameRequestHeadSize + body.Data.size();
    Timing t{};
    (void)udp::DecodeUserData(body.Data, t);
  }
  if (ok && udp::FrameHeadSize + udp::FrameBodySize + carried + udp::ChecksumSize > size) {
    std::abort();
  }
  (void)udp::GetErrorCode(frame);
  return 0;
}

#include "corvane/common/protocol/binary/checksum.h"

#include <boost/crc.hpp>

namespace corvane::protocol::binary {

std::uint16_t Crc16X25(ByteView data) noexcept {
  boost::crc_optimal<16, 0x1021, 0xFFFF, 0xFFFF, true, true> crc;
  crc.process_bytes(data.data(), data.size());
  return crc.checksum();
}

std::uint16_t Sum16(ByteView data, std::uint16_t start) noexcept {
  // Unsigned wrap-around keeps the sum right modulo 65536 at any length.
  std::uint32_t sum = start;
  for (std::uint8_t b : data) sum += b;
  return static_cast<std::uint16_t>(sum);
}

}  // namespace corvane::protocol::binary

// The two checksums of the console's wire formats.
#pragma once

#include <cstdint>

#include "corvane/common/protocol/binary/byte_io.h"

namespace corvane::protocol::binary {

// CRC-16/X-25: polynomial 0x1021 processed bit-reversed (0x8408), initial
// value 0xFFFF, result complemented. "123456789" gives 0x906E; no bytes, 0.
std::uint16_t Crc16X25(ByteView data) noexcept;

// Sum of the bytes modulo 65536, added to `start`.
std::uint16_t Sum16(ByteView data, std::uint16_t start = 0) noexcept;

}  // namespace corvane::protocol::binary

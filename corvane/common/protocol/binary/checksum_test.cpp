#include "corvane/common/protocol/binary/checksum.h"

#include <gtest/gtest.h>

#include <string_view>
#include <thread>
#include <vector>

#include "corvane/common/protocol/binary/sequence.h"

namespace corvane::protocol::binary {
namespace {

ByteView Text(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(ChecksumTest, Crc16X25Vectors) {
  EXPECT_EQ(Crc16X25(Text("123456789")), 0x906E);
  EXPECT_EQ(Crc16X25({}), 0x0000);
  // Values of the bitwise definition (reflected 0x8408, init and final
  // complement 0xFFFF): one zero byte, and every byte value once.
  const std::uint8_t zero = 0;
  EXPECT_EQ(Crc16X25({&zero, 1}), 0xF078);
  std::vector<std::uint8_t> all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
  EXPECT_EQ(Crc16X25(all), 0x303C);
}

TEST(ChecksumTest, Sum16WrapsModulo65536) {
  EXPECT_EQ(Sum16({}), 0);
  EXPECT_EQ(Sum16(Text("123456789")), 0x01DD);
  const std::vector<std::uint8_t> many(300, 0xFF);  // 300 * 255 = 76500
  EXPECT_EQ(Sum16(many), 76500 % 65536);
  EXPECT_EQ(Sum16(many, 0xFFFF), (76500 + 0xFFFF) % 65536);
}

TEST(SequenceCounterTest, StartsAtTwoAndWrapsToOne) {
  SequenceCounter<std::uint16_t> seq(0xFFFF);
  EXPECT_EQ(seq.Next(), 2);
  EXPECT_EQ(seq.Next(), 3);
  seq.Set(0xFFFD);
  EXPECT_EQ(seq.Next(), 0xFFFE);
  EXPECT_EQ(seq.Next(), 1);
  EXPECT_EQ(seq.Next(), 2);

  SequenceCounter<std::uint32_t> wide(0x7FFFFFFF);
  wide.Set(0x7FFFFFFD);
  EXPECT_EQ(wide.Next(), 0x7FFFFFFEu);
  EXPECT_EQ(wide.Next(), 1u);
}

TEST(SequenceCounterTest, ConcurrentDrawsAreDistinct) {
  SequenceCounter<std::uint32_t> seq(0x7FFFFFFF);
  constexpr int kThreads = 4, kEach = 1000;
  std::vector<std::vector<std::uint32_t>> got(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) got[t].push_back(seq.Next());
    });
  }
  for (auto& th : threads) th.join();
  std::vector<bool> seen(kThreads * kEach + 2, false);
  for (const auto& list : got) {
    for (std::uint32_t v : list) {
      ASSERT_GE(v, 2u);
      ASSERT_LT(v, seen.size());
      EXPECT_FALSE(seen[v]) << v;
      seen[v] = true;
    }
  }
}

}  // namespace
}  // namespace corvane::protocol::binary

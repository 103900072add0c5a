#include "corvane/common/protocol/binary/byte_io.h"

#include <gtest/gtest.h>

namespace corvane::protocol::binary {
namespace {

TEST(ByteIOTest, WritesLittleEndianAndReadsBack) {
  ByteWriter w;
  w.Put<std::uint8_t>(0x01);
  w.Put<std::uint16_t>(0xBB55);
  w.Put<std::int16_t>(-2);
  w.Put<std::uint32_t>(0x55CC55CC);
  w.Put<std::uint64_t>(0x0102030405060708);
  w.Put<float>(1.5f);
  w.Put<bool>(true);
  const std::uint8_t raw[] = {0xAA, 0xBB};
  w.PutBytes(raw);
  w.PutZeros(2);
  const Bytes want = {0x01, 0x55, 0xBB, 0xFE, 0xFF, 0xCC, 0x55, 0xCC, 0x55, 0x08, 0x07, 0x06, 0x05,
                      0x04, 0x03, 0x02, 0x01, 0x00, 0x00, 0xC0, 0x3F, 0x01, 0xAA, 0xBB, 0x00, 0x00};
  const Bytes got = std::move(w).Take();
  ASSERT_EQ(got, want);

  ByteReader r(got);
  std::uint8_t u8 = 0;
  std::uint16_t u16 = 0;
  std::int16_t i16 = 0;
  std::uint32_t u32 = 0;
  std::uint64_t u64 = 0;
  float f = 0;
  bool b = false;
  ByteView view;
  ASSERT_TRUE(r.Get(u8) && r.Get(u16) && r.Get(i16) && r.Get(u32) && r.Get(u64) && r.Get(f) &&
              r.Get(b) && r.View(2, view) && r.Skip(2));
  EXPECT_EQ(u8, 0x01);
  EXPECT_EQ(u16, 0xBB55);
  EXPECT_EQ(i16, -2);
  EXPECT_EQ(u32, 0x55CC55CCu);
  EXPECT_EQ(u64, 0x0102030405060708u);
  EXPECT_EQ(f, 1.5f);
  EXPECT_TRUE(b);
  EXPECT_EQ(view[1], 0xBB);
  EXPECT_EQ(r.Remaining(), 0u);
  EXPECT_TRUE(r.ok());
}

TEST(ByteIOTest, ShortReadsFailWithoutMovingAndStick) {
  const Bytes data = {0x01, 0x02, 0x03};
  ByteReader r(data);
  std::uint32_t u32 = 7;
  EXPECT_FALSE(r.Get(u32));
  EXPECT_EQ(u32, 7u);
  EXPECT_EQ(r.Offset(), 0u);
  EXPECT_TRUE(r.error().Is(ErrUnexpectedEOF()));
  EXPECT_EQ(r.error().Text(), "unexpected EOF");
  std::uint8_t u8 = 0;
  EXPECT_FALSE(r.Get(u8)) << "a failed reader stays failed";

  ByteReader empty(ByteView(data).subspan(3));
  EXPECT_FALSE(empty.Get(u8));
  EXPECT_EQ(empty.error().Text(), "EOF");

  ByteReader views(data);
  ByteView v;
  EXPECT_FALSE(views.View(4, v));
  std::uint8_t out[4];
  ByteReader copies(data);
  EXPECT_FALSE(copies.GetBytes(out));
  ByteReader skips(data);
  EXPECT_FALSE(skips.Skip(static_cast<std::size_t>(-1)));
}

TEST(ByteIOTest, PutAtPatchesOnlyInside) {
  ByteWriter w;
  w.Put<std::uint16_t>(0);
  w.Put<std::uint8_t>(0);
  EXPECT_TRUE(w.PutAt<std::uint16_t>(1, 0x1234));
  EXPECT_FALSE(w.PutAt<std::uint16_t>(2, 0xFFFF));
  EXPECT_FALSE(w.PutAt<std::uint8_t>(4, 0xFF));
  EXPECT_EQ(std::move(w).Take(), (Bytes{0x00, 0x34, 0x12}));
}

}  // namespace
}  // namespace corvane::protocol::binary

#include "corvane/common/protocol/binary/layout.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace corvane::protocol::binary {
namespace {

enum class Mode : std::uint16_t { A = 1, B = 0x0302 };

struct Inner {
  std::uint8_t Index = 0;
  std::uint16_t Position = 0;
  friend bool operator==(const Inner&, const Inner&) = default;
};

// Mixed widths, a nested record, arrays of bytes and of records: no padding
// anywhere, so 1 + 4 + 3 + 3 + 2*3 + 2 + 8 = 27 bytes.
struct Packed {
  std::uint8_t Kind = 0;
  std::int32_t Value = 0;
  Inner Bar;
  std::array<std::uint8_t, 3> Name{};
  std::array<Inner, 2> Bars{};
  Mode M = Mode::A;
  double F = 0;
  friend bool operator==(const Packed&, const Packed&) = default;
};

struct WithText {
  std::uint8_t A = 0;
  std::string Text;
};
struct WithList {
  std::vector<std::uint8_t> RAM;
};
struct WithOptional {
  std::optional<int> Timeout;
};

static_assert(FixedSize<Inner> == 3);
static_assert(FixedSize<Packed> == 27);
static_assert(IsFixed<std::array<Inner, 4>> && FixedSize<std::array<Inner, 4>> == 12);
static_assert(!IsFixed<WithText> && !IsFixed<WithList> && !IsFixed<WithOptional>);
static_assert(!IsFixed<std::string> && !IsFixed<std::vector<std::uint8_t>>);

TEST(LayoutTest, PackedRecordRoundTrip) {
  const Packed p{.Kind = 7,
                 .Value = -2,
                 .Bar = {.Index = 1, .Position = 0x0A0B},
                 .Name = {'a', 'b', 0},
                 .Bars = {Inner{2, 0x0102}, Inner{3, 0x0304}},
                 .M = Mode::B,
                 .F = 1.0};
  ByteWriter w;
  ASSERT_FALSE(WriteFixed(w, p));
  const Bytes want = {0x07, 0xFE, 0xFF, 0xFF, 0xFF, 0x01, 0x0B, 0x0A, 'a',
                      'b',  0x00, 0x02, 0x02, 0x01, 0x03, 0x04, 0x03, 0x02,
                      0x03, 0,    0,    0,    0,    0,    0,    0xF0, 0x3F};
  const Bytes got = std::move(w).Take();
  ASSERT_EQ(got, want);

  Packed back;
  ByteReader r(got);
  ASSERT_FALSE(ReadFixed(r, back));
  EXPECT_EQ(back, p);
  EXPECT_EQ(r.Remaining(), 0u);
}

TEST(LayoutTest, ShortInputLeavesRecordUntouched) {
  const Bytes data = {1, 2};
  Inner in{.Index = 9, .Position = 9};
  ByteReader r(data);
  zel::Error err = ReadFixed(r, in);
  EXPECT_TRUE(err.Is(ErrUnexpectedEOF()));
  EXPECT_EQ(in, (Inner{9, 9}));

  ByteReader none(ByteView{});
  EXPECT_EQ(ReadFixed(none, in).Text(), "EOF");
}

TEST(LayoutTest, NotFixedIsAnError) {
  ByteWriter w;
  EXPECT_TRUE(WriteFixed(w, WithText{}).Is(ErrNotFixed()));
  EXPECT_TRUE(WriteFixed(w, std::string("x")).Is(ErrNotFixed()));
  EXPECT_EQ(w.Size(), 0u);
  WithList list;
  ByteReader r(ByteView{});
  EXPECT_TRUE(ReadFixed(r, list).Is(ErrNotFixed()));
}

TEST(LayoutTest, WholeVectorsElementByElement) {
  ByteWriter w;
  ASSERT_FALSE(WriteFixed(w, std::vector<std::uint8_t>{1, 2, 3}));
  ASSERT_FALSE(WriteFixed(w, std::vector<Inner>{{4, 0x0605}}));
  ASSERT_FALSE(WriteFixed(w, zel::Bytes{7, 8}));
  const Bytes got = std::move(w).Take();
  EXPECT_EQ(got, (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));

  std::vector<std::uint16_t> two(2);
  ByteReader r(got);
  ASSERT_FALSE(ReadFixed(r, two));
  EXPECT_EQ(two, (std::vector<std::uint16_t>{0x0201, 0x0403}));
  std::vector<std::uint16_t> too_many(3);
  EXPECT_TRUE(ReadFixed(r, too_many).Is(ErrUnexpectedEOF()));
}

}  // namespace
}  // namespace corvane::protocol::binary

#include "pellum/stream/flv.h"

#include <gtest/gtest.h>

namespace pellum::stream::flv {
namespace {

using namespace std::string_literals;

const std::string kSps = "\x67\x42\xC0\x1E\xAB"s;
const std::string kPps = "\x68\xCE\x3C\x80"s;

TEST(Flv, AnnexBUnitsWithBothStartCodes) {
  std::string data = "\x00\x00\x00\x01"s + kSps + "\x00\x00\x01"s + kPps + "\x00\x00\x00\x01\x65\x88"s;
  auto units = SplitAnnexB(data);
  ASSERT_EQ(units.size(), 3u);
  EXPECT_EQ(units[0], kSps);
  EXPECT_EQ(units[1], kPps);
  EXPECT_EQ(units[2], "\x65\x88"s);
  EXPECT_EQ(ToLengthPrefixed(data),
            "\x00\x00\x00\x05"s + kSps + "\x00\x00\x00\x04"s + kPps + "\x00\x00\x00\x02\x65\x88"s);
  // Already length-prefixed data stays as it is.
  EXPECT_EQ(ToLengthPrefixed("\x00\x00\x00\x02\x65\x88"s), "\x00\x00\x00\x02\x65\x88"s);
}

TEST(Flv, DecoderConfigurationRecord) {
  auto c = AvcConfig("\x00\x00\x00\x01"s + kSps + "\x00\x00\x00\x01"s + kPps);
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(*c, "\x01\x42\xC0\x1E\xFF\xE1\x00\x05"s + kSps + "\x01\x00\x04"s + kPps);
  EXPECT_EQ(*AvcConfig(*c), *c);  // avcC passes through
  EXPECT_EQ(AvcConfig("\x00\x00\x01"s + kSps).error().Text(), "format not sps or pps");
  EXPECT_FALSE(AvcConfig("").ok());
}

TEST(Flv, HeaderAndTags) {
  std::string config = *AvcConfigFrom(kSps, kPps);
  std::string h = Header(config);
  EXPECT_EQ(h.substr(0, 13), "FLV\x01\x01\x00\x00\x00\x09\x00\x00\x00\x00"s);
  const std::string tag = h.substr(13);
  const size_t body = 5 + config.size();
  EXPECT_EQ(tag[0], 9);
  EXPECT_EQ(static_cast<size_t>(static_cast<uint8_t>(tag[3])), body);
  EXPECT_EQ(tag.substr(11, 5), "\x17\x00\x00\x00\x00"s);
  EXPECT_EQ(tag.substr(16, config.size()), config);
  EXPECT_EQ(static_cast<uint8_t>(tag.back()), 11 + body);

  std::string t = VideoTag(false, 0x01020304, 40, "\x00\x00\x00\x01\x41"s);
  EXPECT_EQ(t.substr(4, 4), "\x02\x03\x04\x01"s);  // lower 24 bits, then the upper 8
  EXPECT_EQ(t.substr(11, 5), "\x27\x01\x00\x00\x28"s);
  EXPECT_EQ(t.size(), 11u + 5 + 5 + 4);
  EXPECT_EQ(static_cast<uint8_t>(VideoTag(true, 0, 0, "")[11]), 0x17);
}

}  // namespace
}  // namespace pellum::stream::flv

#include "zel/base64.h"

#include <gtest/gtest.h>

namespace zel {
namespace {

TEST(Base64, EncodesWithPadding) {
  const struct {
    std::string_view raw, text;
  } cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
               {"\xff\xfe\xfd", "//79"}};
  for (const auto& c : cases) {
    EXPECT_EQ(Base64Encode(c.raw), c.text);
    Result<std::string> back = Base64Decode(c.text);
    ASSERT_TRUE(back.ok()) << c.text;
    EXPECT_EQ(*back, c.raw);
  }
}

TEST(Base64, DecodeSkipsLineBreaksAndRejectsGarbage) {
  EXPECT_EQ(*Base64Decode("Zm9v\r\nYg=="), "foob");
  const struct {
    std::string_view text, error;
  } bad[] = {
      {"Zm9v!", "illegal base64 data at input byte 4"},
      {"Zg", "illegal base64 data at input byte 0"},
      {"Zg=", "illegal base64 data at input byte 3"},
      {"Z===", "illegal base64 data at input byte 1"},
      {"Zg==Zg==", "illegal base64 data at input byte 4"},
  };
  for (const auto& c : bad) {
    Result<std::string> r = Base64Decode(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error().Text(), c.error) << c.text;
  }
}

}  // namespace
}  // namespace zel

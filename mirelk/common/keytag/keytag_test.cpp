#include "mirelk/common/keytag/keytag.h"

#include <gtest/gtest.h>

namespace mirelk::keytag {
namespace {

TEST(KeytagTest, UsagesOfTheTellingRowsAndKeysOutsideTheTable) {
  EXPECT_EQ(USBCodeCount(), 103);
  const std::pair<ASCIICode, USBCode> rows[] = {
      {0x1B, 0x29}, {0x41, 0x04}, {0x5A, 0x1D}, {0x31, 0x1E}, {0x30, 0x27}, {0x60, 0x62}, {0x61, 0x59},
      {0x70, 0x3A}, {0x7B, 0x45}, {0xA2, 0xE0}, {0x5B, 0xE3}, {0x5D, 0x65}, {0xDE, 0x34}, {0x08, 0x2A},
      // F13, a media key, keypad Enter has no code of its own, an unused code
      {0x7C, 0}, {0xB3, 0}, {0x0C, 0}, {0x6C, 0}, {-1, 0}, {0, 0}};
  for (const auto& [vk, usage] : rows) EXPECT_EQ(USBCodeOf(vk), usage) << vk;
}

TEST(KeytagTest, ModifierBitsFollowTheBootKeyboardByte) {
  const std::pair<ASCIICode, uint8_t> rows[] = {{162, 0x01}, {160, 0x02}, {164, 0x04}, {91, 0x08},
                                                {163, 0x10}, {161, 0x20}, {165, 0x40}, {92, 0x80}};
  for (const auto& [vk, bit] : rows) {
    EXPECT_TRUE(CheckModifyASCIIKey(vk));
    EXPECT_EQ(ModifyCode(vk), bit);
  }
  for (ASCIICode vk : {0x41, 0x14, 0x5D, 0x10, 0x11, 0x12}) {
    EXPECT_FALSE(CheckModifyASCIIKey(vk)) << vk;
    EXPECT_EQ(ModifyCode(vk), 0) << vk;
  }
}

}  // namespace
}  // namespace mirelk::keytag

// Key tables of the KVM agent: Windows virtual-key codes of the captured
// keys and the USB HID usages (Keyboard/Keypad page 0x07, US layout) the
// reports carry.
#pragma once

#include <array>
#include <cstdint>

namespace mirelk::keytag {

using ASCIICode = int64_t;  // Windows virtual-key code
using USBCode = int64_t;    // HID usage

// The modifier keys in the order of ModifyASCIIKeys.
inline constexpr ASCIICode VK_LCONTROL = 162, VK_LSHIFT = 160, VK_LMENU = 164, VK_LWIN = 91,
                           VK_RCONTROL = 163, VK_RSHIFT = 161, VK_RMENU = 165, VK_RWIN = 92;
inline constexpr std::array<ASCIICode, 8> ModifyASCIIKeys = {VK_LCONTROL, VK_LSHIFT, VK_LMENU, VK_LWIN,
                                                             VK_RCONTROL, VK_RSHIFT, VK_RMENU, VK_RWIN};

// True for exactly the eight modifier codes.
bool CheckModifyASCIIKey(ASCIICode code);
// The HID modifier bit of a modifier key (0 for any other key).
uint8_t ModifyCode(ASCIICode code);
// The HID usage of a key; 0 for a code outside the table.
USBCode USBCodeOf(ASCIICode code);
// The number of keys in the usage table.
int USBCodeCount();

}  // namespace mirelk::keytag

#include "drivlet/drivlet.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/usb.h"

namespace {

char* List(const char* root, char* buffer, int32_t length) {
  if (buffer == nullptr || length <= 0) return nullptr;
  const platform::usb::Disks disks = platform::usb::ListDisks(root != nullptr ? root : "/");
  std::printf("System has %d USB disk.\r\n", static_cast<int>(disks.volumes.size()));
  std::fflush(stdout);
  const std::string text = platform::usb::DiskListText(disks);
  if (text.size() + 1 > static_cast<size_t>(length)) return nullptr;
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return buffer;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) char* EnumUSBDiskList(char* buffer, int32_t length) {
  try {
    return List(nullptr, buffer, length);
  } catch (...) {
    return nullptr;
  }
}

__attribute__((visibility("default"))) char* EnumUSBDiskListAt(const char* root, char* buffer,
                                                               int32_t length) {
  try {
    return List(root, buffer, length);
  } catch (...) {
    return nullptr;
  }
}

}

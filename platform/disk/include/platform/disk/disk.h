// The machine's mounted disks: block devices from /proc/mounts and /sys/block.
//
//   auto disks = platform::disk::NewDisks();
//   zel::Result<std::vector<Disk>> data = disks->DataDisks();
//   for (const Disk& d : *data) use(d.mountPoint, d.label);   // "/media/usb", "STICK"
//
// Tests use NewDisks with a fixture tree (a mounts file, a sys/block tree, a
// by-label directory) or FakeDisks.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "zel/result.h"

namespace platform::disk {

struct Disk {
  std::string device;      // "/dev/sdb1"
  std::string blockName;   // the whole disk in /sys/block: "sdb"
  std::string mountPoint;  // "/media/stick"
  std::string fsType;      // "vfat"
  std::string label;       // the file system's label; empty when it has none
  bool removable = false;  // removable medium or a disk on USB
  bool optical = false;    // CD/DVD drive
  bool system = false;     // on the disk that holds "/"
  bool operator==(const Disk&) const = default;
};

struct Paths {
  std::string mounts = "/proc/mounts";
  std::string sysBlock = "/sys/block";
  std::string byLabel = "/dev/disk/by-label";
  std::string sysDevBlock = "/sys/dev/block";  // "<major>:<minor>" -> device links
};

class IDisks {
 public:
  virtual ~IDisks() = default;
  // Every mounted file system on a block device, one entry per device (its
  // first mount), in /proc/mounts order.
  virtual zel::Result<std::vector<Disk>> Mounted() = 0;
  // The data disks: removable disks, and fixed disks other than the system
  // disk (the disk holding "/"); optical drives are left out.
  zel::Result<std::vector<Disk>> DataDisks();
};

std::shared_ptr<IDisks> NewDisks(Paths paths = {});

// A test double answering `disks` (or `error`).
class FakeDisks final : public IDisks {
 public:
  std::vector<Disk> disks;
  zel::Error error;
  zel::Result<std::vector<Disk>> Mounted() override;
};

}  // namespace platform::disk

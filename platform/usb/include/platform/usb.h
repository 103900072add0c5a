// The USB disks of the PC as the aging tests see them: every removable disk
// with a mounted volume, its drive letter, and the hub and port of the USB
// mass-storage device it belongs to. Read from sysfs and mountinfo below a
// root ("/" on the PC, a prepared tree in tests); no udev, no state.
//
//   auto disks = platform::usb::ListDisks();            // the PC
//   auto disks = platform::usb::ListDisks("/tmp/tree");  // a test tree
//   for (const auto& v : disks.volumes) ...             // 'D' -> "/media/stick"
//   std::string text = platform::usb::DiskListText(disks);
//
// Drive letters: the mounted partitions (or whole disks) of removable block
// devices, ordered by kernel name ("sdb1" < "sdb2" < "sdc1"), get the
// letters from 'D' on, at most twelve (so 'D' to 'O'); a disk with two
// mounted partitions thus has two letters.
//
// Positions: a USB device with an interface of class 08 (mass storage) is
// at port P of hub H where
//   P = its port on the parent hub, the last number of its sysfs name
//       ("1-1.3" -> 3, "2-4" -> 4);
//   H = the parent hub's number: every hub of the machine (root hubs
//       "usbN" and devices of class 09) is numbered from 1 in the order of
//       its place in the tree, bus first, then the port chain ("usb1" <
//       "1-1" < "1-1.4" < "usb2" < "2-1"); the number therefore stays the
//       same for a hub as long as the hubs of the machine stay where they are.
// A disk belongs to the USB device whose sysfs directory holds the disk's
// device (the block device's "device" link).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform::usb {

// One lettered volume of a removable disk.
struct Volume {
  char letter = 0;
  std::string name;        // kernel name of the partition or disk ("sdb1")
  std::string disk;        // kernel name of the disk ("sdb")
  std::string mountPoint;  // as mountinfo gives it
  // Where the disk's USB mass-storage device sits; 0/0 when it is none.
  int port = 0;
  int hub = 0;
  bool operator==(const Volume&) const = default;
};

struct Disks {
  std::vector<Volume> volumes;  // in letter order
};

inline constexpr int kMaxVolumes = 12;
inline constexpr char kFirstLetter = 'D';

Disks ListDisks(const std::string& root = "/");

// "Port_#0003.Hub_#0001": the location text of a position.
std::string LocationText(int port, int hub);

// One record per USB disk, in letter order, each "USB " + letter + " " +
// location + "|"; a disk with several volumes is listed with its lowest
// letter only, a volume of a disk that is no USB mass-storage device not
// at all.
std::string DiskListText(const Disks& disks);

// The mount point of the volume with that letter ("" when there is none).
std::string MountPointOf(const Disks& disks, char letter);

// One USB device: its sysfs name, its product text, and whether a driver
// is bound to it or to one of its interfaces (it works).
struct Device {
  std::string name;
  std::string product;
  bool driverBound = false;
  bool operator==(const Device&) const = default;
};

// Every USB device below `root` (hubs included), by sysfs name.
std::vector<Device> ListDevices(const std::string& root = "/");

}  // namespace platform::usb

// A sysfs and mountinfo tree of USB hubs, USB devices and block devices, as
// platform::usb reads it below a root:
//
//   platform::usb::testing::UsbTree tree(dir);
//   tree.Hub("usb1");  tree.Hub("1-1");         // root hub, hub on its port 1
//   tree.Device("1-1.3");                       // mass storage on port 3 of 1-1
//   tree.Disk("sdb", "1-1.3", {{"sdb1", "/media/a"}, {"sdb2", ""}});
//   tree.Write();                               // proc/self/mountinfo
#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace platform::usb::testing {

class UsbTree {
 public:
  explicit UsbTree(std::filesystem::path root) : root_(std::move(root)) {
    std::filesystem::create_directories(sys() / "bus/usb/devices");
    std::filesystem::create_directories(sys() / "block");
    std::filesystem::create_directories(root_ / "proc/self");
  }
  const std::filesystem::path& Root() const { return root_; }

  // A root hub ("usbN") or a hub device ("1-1", "1-1.2").
  void Hub(const std::string& name) {
    auto dir = Place(name);
    if (name.rfind("usb", 0) != 0) Put(dir / "bDeviceClass", "09");
  }
  // A USB device with one interface of `interfaceClass` ("08" mass storage),
  // its product text, and a driver bound to the interface unless `bound` is
  // false.
  void Device(const std::string& name, const std::string& interfaceClass = "08",
              const std::string& product = "", bool bound = true) {
    namespace fs = std::filesystem;
    auto dir = Place(name);
    Put(dir / "bDeviceClass", "00");
    if (!product.empty()) Put(dir / "product", product);
    const fs::path iface = dir / (name + ":1.0");
    Put(iface / "bInterfaceClass", interfaceClass);
    fs::create_directories(iface / "host0/target0:0:0/0:0:0:0");
    if (bound) {
      const fs::path driver = sys() / "bus/usb/drivers" / ("driver" + interfaceClass);
      fs::create_directories(driver);
      fs::create_symlink(fs::relative(driver, iface), iface / "driver");
    }
  }
  // A block device on USB device `usb` ("" for one on another bus) with
  // partitions (kernel name, mount point or "" when not mounted); `whole`
  // mounts the disk itself.
  void Disk(const std::string& kernel, const std::string& usb,
            const std::vector<std::pair<std::string, std::string>>& partitions,
            bool removable = true, const std::string& whole = "") {
    namespace fs = std::filesystem;
    const fs::path block = sys() / "block" / kernel;
    fs::create_directories(block);
    Put(block / "removable", removable ? "1" : "0");
    const std::string dev = std::to_string(8 + disks_) + ":0";
    Put(block / "dev", dev);
    if (!whole.empty()) mounts_.push_back({dev, whole});
    fs::path target = usb.empty() ? sys() / "devices/platform/mmc0/mmc_host/mmc0" / kernel
                                  : dirs_.at(usb) / (usb + ":1.0/host0/target0:0:0/0:0:0:0");
    fs::create_directories(target);
    fs::create_symlink(fs::relative(target, block), block / "device");
    int minor = 1;
    for (const auto& [name, mount] : partitions) {
      Put(block / name / "partition", std::to_string(minor));
      const std::string pdev = std::to_string(8 + disks_) + ":" + std::to_string(minor++);
      Put(block / name / "dev", pdev);
      if (!mount.empty()) mounts_.push_back({pdev, mount});
    }
    ++disks_;
  }
  // Writes proc/self/mountinfo (blanks escaped as mountinfo does).
  void Write() const {
    std::ofstream out(root_ / "proc/self/mountinfo");
    out << "22 1 0:21 / / rw,relatime shared:1 - ext4 /dev/nvme0n1p2 rw\n";
    int id = 40;
    for (const auto& [dev, point] : mounts_) {
      std::string escaped;
      for (char c : point) escaped += c == ' ' ? std::string("\\040") : std::string(1, c);
      out << id++ << " 22 " << dev << " / " << escaped << " rw,nosuid - vfat /dev/x rw\n";
    }
  }

 private:
  std::filesystem::path sys() const { return root_ / "sys"; }
  static void Put(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << text << "\n";
  }
  // Creates the device's directory below its parent hub and its link in
  // bus/usb/devices.
  std::filesystem::path Place(const std::string& name) {
    namespace fs = std::filesystem;
    fs::path dir;
    if (name.rfind("usb", 0) == 0) {
      dir = sys() / "devices/pci0000:00/0000:00:14.0" / name;
    } else {
      const auto dash = name.find('-');
      const auto dot = name.rfind('.');
      const std::string parent =
          dot == std::string::npos ? "usb" + name.substr(0, dash) : name.substr(0, dot);
      dir = dirs_.at(parent) / name;
    }
    fs::create_directories(dir);
    dirs_[name] = dir;
    fs::create_symlink(fs::relative(dir, sys() / "bus/usb/devices"),
                       sys() / "bus/usb/devices" / name);
    return dir;
  }

  std::filesystem::path root_;
  std::map<std::string, std::filesystem::path> dirs_;
  std::vector<std::pair<std::string, std::string>> mounts_;
  int disks_ = 0;
};

}  // namespace platform::usb::testing

#include "platform/disk/disk.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

namespace platform::disk {
namespace {

namespace fs = std::filesystem;

// A machine with the system disk sda (/ and /boot/efi), a second fixed disk
// sdb (/data), a USB stick sdc that reports itself fixed, an SD card mmcblk0
// and a CD drive sr0.
class DiskFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/disk_test_XXXXXX";
    root_ = mkdtemp(tmpl);
    const fs::path devices = root_ / "devices";
    auto disk = [&](const std::string& name, const std::string& parent, const char* removable,
                    std::vector<std::string> parts) {
      fs::path dir = devices / parent / "block" / name;
      fs::create_directories(dir);
      std::ofstream(dir / "removable") << removable << "\n";
      for (const auto& p : parts) fs::create_directories(dir / p);
      fs::create_directories(root_ / "sys/block");
      fs::create_symlink(dir, root_ / "sys/block" / name);
      return dir;
    };
    disk("sda", "pci0000:00/ata1/host0", "0", {"sda1", "sda2"});
    disk("sdb", "pci0000:00/ata2/host1", "0", {"sdb1"});
    disk("sdc", "pci0000:00/usb1/1-1/1-1:1.0/host2", "0", {"sdc1"});
    disk("mmcblk0", "platform/mmc0", "1", {"mmcblk0p1"});
    fs::path sr = disk("sr0", "pci0000:00/ata3/host3", "1", {});
    fs::create_directories(sr / "device");
    std::ofstream(sr / "device/type") << "5\n";

    fs::create_directories(root_ / "by-label");
    fs::create_symlink("../../sdc1", root_ / "by-label/MY\\x20STICK");
    fs::create_symlink("../../sdb1", root_ / "by-label/DATA");
    std::ofstream(root_ / "mounts") << "proc /proc proc rw 0 0\n"
                                       "/dev/sda2 / ext4 rw 0 0\n"
                                       "/dev/sda1 /boot/efi vfat rw 0 0\n"
                                       "/dev/sdb1 /data ext4 rw 0 0\n"
                                       "/dev/sdc1 /media/my\\040stick vfat rw 0 0\n"
                                       "/dev/mmcblk0p1 /media/sd exfat rw 0 0\n"
                                       "/dev/sr0 /media/cdrom iso9660 ro 0 0\n"
                                       "/dev/sdb1 /srv/again ext4 rw 0 0\n";
    paths_ = {(root_ / "mounts").string(), (root_ / "sys/block").string(),
              (root_ / "by-label").string(), (root_ / "sys/dev/block").string()};
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path root_;
  Paths paths_;
};

TEST_F(DiskFixture, ClassifiesMountedDisks) {
  zel::Result<std::vector<Disk>> all = NewDisks(paths_)->Mounted();
  ASSERT_TRUE(all.ok()) << all.error().Text();
  ASSERT_EQ(all->size(), 6u);  // sdb1 once
  EXPECT_EQ((*all)[0], (Disk{"/dev/sda2", "sda", "/", "ext4", "", false, false, true}));
  EXPECT_EQ((*all)[1].system, true);  // /boot/efi on the system disk
  EXPECT_EQ((*all)[3],
            (Disk{"/dev/sdc1", "sdc", "/media/my stick", "vfat", "MY STICK", true, false, false}));
  EXPECT_TRUE((*all)[4].removable);
  EXPECT_TRUE((*all)[5].optical);
}

TEST_F(DiskFixture, DataDisksLeaveOutSystemAndOptical) {
  zel::Result<std::vector<Disk>> data = NewDisks(paths_)->DataDisks();
  ASSERT_TRUE(data.ok());
  std::vector<std::string> mounts;
  for (const Disk& d : *data) mounts.push_back(d.mountPoint);
  EXPECT_EQ(mounts, (std::vector<std::string>{"/data", "/media/my stick", "/media/sd"}));
  EXPECT_EQ((*data)[0].label, "DATA");
}

TEST(DiskTest, MissingMountsFileFails) {
  Paths p;
  p.mounts = "/nonexistent/mounts";
  EXPECT_EQ(NewDisks(p)->Mounted().error().Text(),
            "open /nonexistent/mounts: No such file or directory");
}

TEST(DiskTest, ThisMachine) {
  zel::Result<std::vector<Disk>> all = NewDisks()->Mounted();
  ASSERT_TRUE(all.ok()) << all.error().Text();
}

}  // namespace
}  // namespace platform::disk

// platform::usb on prepared sysfs and mountinfo trees.
#include "platform/usb.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "platform/usb/testing/tree.h"

namespace platform::usb {
namespace {

namespace fs = std::filesystem;

class UsbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "usb_tree_XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
    tree = std::make_unique<testing::UsbTree>(dir);
    // Two root hubs; an internal hub on port 1 of bus 1 with a hub below it.
    for (const char* hub : {"usb1", "usb2", "1-1", "1-1.4"}) tree->Hub(hub);
  }
  void TearDown() override { fs::remove_all(dir); }
  Disks List() {
    tree->Write();
    return ListDisks(dir.string());
  }

  fs::path dir;
  std::unique_ptr<testing::UsbTree> tree;
};

TEST_F(UsbTest, PositionsAreThePortOnTheParentHubAndTheHubsPlaceInTheTree) {
  // Hubs in tree order: usb1 = 1, 1-1 = 2, 1-1.4 = 3, usb2 = 4.
  const struct {
    const char* device;
    int port, hub;
  } cases[] = {{"1-2", 2, 1}, {"1-1.3", 3, 2}, {"1-1.4.1", 1, 3}, {"2-5", 5, 4}};
  std::string want;
  char letter = 'D';
  int n = 0;
  for (const auto& c : cases) {
    tree->Device(c.device);
    const std::string disk = std::string("sd") + static_cast<char>('b' + n);
    tree->Disk(disk, c.device, {{disk + "1", (dir / ("m" + std::to_string(n++))).string()}});
    want += std::string("USB ") + letter++ + " " + LocationText(c.port, c.hub) + "|";
  }
  // A keyboard (no mass-storage interface) changes no hub number.
  tree->Device("1-3", "03");
  const Disks disks = List();
  ASSERT_EQ(disks.volumes.size(), 4u);
  EXPECT_EQ(DiskListText(disks), want);
  EXPECT_EQ(LocationText(3, 1), "Port_#0003.Hub_#0001");
  EXPECT_EQ(MountPointOf(disks, 'E'), (dir / "m1").string());
  EXPECT_EQ(MountPointOf(disks, 'Z'), "");
}

TEST_F(UsbTest, LettersGoToMountedRemovableVolumesByKernelName) {
  tree->Device("1-1.1");
  tree->Device("1-1.2");
  // Listed out of order on purpose; sdc has two mounted partitions and one
  // that is not mounted, sdd is removable but not USB, sde is fixed, sdf
  // is mounted as a whole, under a name with a blank.
  tree->Disk("sdf", "1-1.2", {}, true, (dir / "whole disk").string());
  tree->Disk("sdc", "1-1.1", {{"sdc10", "/m/c10"}, {"sdc2", "/m/c2"}, {"sdc1", ""}});
  tree->Disk("sdd", "", {{"sdd1", "/m/card"}});
  tree->Disk("sde", "1-1.2", {{"sde1", "/m/fixed"}}, false);
  const Disks disks = List();
  std::vector<std::pair<char, std::string>> got;
  for (const auto& v : disks.volumes) got.push_back({v.letter, v.name});
  EXPECT_EQ(got, (std::vector<std::pair<char, std::string>>{
                     {'D', "sdc2"}, {'E', "sdc10"}, {'F', "sdd1"}, {'G', "sdf"}}));
  // The two-partition disk once, by its lower letter; the card reader not.
  EXPECT_EQ(DiskListText(disks), "USB D Port_#0001.Hub_#0002|USB G Port_#0002.Hub_#0002|");
  EXPECT_EQ(MountPointOf(disks, 'G'), (dir / "whole disk").string());
}

TEST_F(UsbTest, AtMostTwelveVolumesAndAnEmptyMachine) {
  EXPECT_TRUE(List().volumes.empty());
  EXPECT_EQ(DiskListText(List()), "");
  tree->Device("1-2");
  std::vector<std::pair<std::string, std::string>> parts;
  for (int i = 1; i <= 13; ++i) parts.push_back({"sdb" + std::to_string(i), "/m" + std::to_string(i)});
  tree->Disk("sdb", "1-2", parts);
  const Disks disks = List();
  ASSERT_EQ(disks.volumes.size(), 12u);
  EXPECT_EQ(disks.volumes.back().letter, 'O');
  EXPECT_EQ(disks.volumes.back().name, "sdb12");
  EXPECT_EQ(ListDisks((dir / "missing").string()).volumes.size(), 0u);
}

TEST_F(UsbTest, DevicesWithTheirProductAndWhetherADriverIsBound) {
  tree->Device("1-1.1", "01", "KVM-USB_MIDI");
  tree->Device("1-1.2", "01", "TimeCode-USB_MIDI", false);
  std::vector<Device> got;
  for (auto& d : ListDevices(dir.string())) {
    if (!d.product.empty()) got.push_back(d);
  }
  EXPECT_EQ(got, (std::vector<Device>{{"1-1.1", "KVM-USB_MIDI", true},
                                      {"1-1.2", "TimeCode-USB_MIDI", false}}));
}

}  // namespace
}  // namespace platform::usb

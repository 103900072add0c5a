// libdrivlet.so loaded with dlopen, as the aging tests load it, on prepared
// sysfs trees; its standard output is caught in a file.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/usb/testing/tree.h"

namespace {

namespace fs = std::filesystem;
using ListAt = char* (*)(const char*, char*, int32_t);
using List = char* (*)(char*, int32_t);

class DrivletTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    lib_ = ::dlopen(DRIVLET_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib_, nullptr) << ::dlerror();
  }
  void SetUp() override {
    ASSERT_NE(lib_, nullptr);
    std::string tmpl = (fs::temp_directory_path() / "drivlet_tree_XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
    tree = std::make_unique<platform::usb::testing::UsbTree>(dir / "root");
    tree->Hub("usb1");
    tree->Hub("1-1");
  }
  void TearDown() override { fs::remove_all(dir); }

  // Calls the export with `length` (buffer of that size, or none) and gives
  // back the result, the buffer's text and what was printed.
  struct Call {
    bool null;
    std::string text;
    std::string printed;
  };
  Call Enum(int32_t length, bool buffer = true) {
    tree->Write();
    auto at = reinterpret_cast<ListAt>(::dlsym(lib_, "EnumUSBDiskListAt"));
    EXPECT_NE(at, nullptr);
    std::vector<char> buf(static_cast<size_t>(std::max(length, 1)) + 8, 'x');
    const fs::path out = dir / "stdout.txt";
    std::fflush(stdout);
    const int saved = ::dup(1);
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, 1);
    char* r = at((dir / "root").c_str(), buffer ? buf.data() : nullptr, length);
    std::fflush(stdout);
    ::dup2(saved, 1);
    ::close(fd);
    ::close(saved);
    std::stringstream printed;
    printed << std::ifstream(out).rdbuf();
    Call c{r == nullptr, r ? std::string(r) : std::string(), printed.str()};
    if (r != nullptr) EXPECT_EQ(r, buf.data());
    if (r == nullptr && buffer && length > 0) EXPECT_EQ(buf[0], 'x') << "nothing is written";
    return c;
  }

  static inline void* lib_ = nullptr;
  fs::path dir;
  std::unique_ptr<platform::usb::testing::UsbTree> tree;
};

TEST_F(DrivletTest, ListsUsbDisksAndPrintsTheRemovableCount) {
  tree->Device("1-1.3");
  tree->Device("1-1.1");
  tree->Disk("sdb", "1-1.3", {{"sdb1", "/m/b1"}, {"sdb2", "/m/b2"}});
  tree->Disk("sdc", "1-1.1", {{"sdc1", "/m/c1"}});
  tree->Disk("mmcblk0", "", {{"mmcblk0p1", "/m/card"}});  // removable, not USB
  const Call c = Enum(1 << 20);
  ASSERT_FALSE(c.null);
  // D: the card reader's volume ("mmcblk0p1" comes first), counted but not
  // listed; E, F: sdb's partitions (listed once, by E); G: sdc. Each record
  // is 26 bytes and a "|".
  EXPECT_EQ(c.text, "USB E Port_#0003.Hub_#0002|USB G Port_#0001.Hub_#0002|");
  EXPECT_EQ(c.printed, "System has 4 USB disk.\r\n");
}

TEST_F(DrivletTest, EdgesOfTheBufferAndOfTheMachine) {
  // Nothing removable: an empty text, the count 0.
  Call empty = Enum(16);
  EXPECT_FALSE(empty.null);
  EXPECT_EQ(empty.text, "");
  EXPECT_EQ(empty.printed, "System has 0 USB disk.\r\n");

  tree->Device("1-1.2");
  std::vector<std::pair<std::string, std::string>> parts;
  for (int i = 0; i < 13; ++i) {
    const std::string disk = std::string("sd") + static_cast<char>('b' + i);
    tree->Disk(disk, "1-1.2", {{disk + "1", "/m/" + disk}});
  }
  // The thirteenth volume is neither counted nor listed.
  Call full = Enum(1 << 20);
  EXPECT_EQ(full.printed, "System has 12 USB disk.\r\n");
  EXPECT_EQ(full.text.size(), 12u * 27u);
  EXPECT_EQ(full.text.substr(full.text.size() - 27), "USB O Port_#0002.Hub_#0002|");

  // A buffer one byte short of the text and its zero: nothing, null.
  EXPECT_TRUE(Enum(static_cast<int32_t>(full.text.size())).null);
  EXPECT_FALSE(Enum(static_cast<int32_t>(full.text.size() + 1)).null);

  // No buffer or no length: null, nothing printed.
  for (auto [length, buffer] : {std::pair{0, true}, std::pair{-1, true}, std::pair{64, false}}) {
    SCOPED_TRACE(length);
    Call c = Enum(length, buffer);
    EXPECT_TRUE(c.null);
    EXPECT_EQ(c.printed, "");
  }
  EXPECT_NE(::dlsym(lib_, "EnumUSBDiskList"), nullptr);
}

}  // namespace

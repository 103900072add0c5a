#include "corvane/common/util/sliceutil/sliceutil.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <filesystem>

#include "corvane/common/util/internal/temp_dir.h"
#include "corvane/common/util/network/network.h"
#include "corvane/common/util/numconvert/numconvert.h"
#include "corvane/common/util/serialport/serialport.h"

namespace corvane::util {
namespace {

TEST(SliceUtil, ListsAndBits) {
  using namespace sliceutil;
  EXPECT_EQ(FindInIntSlice({4, 5, 5}, 5), (std::pair<int, bool>{1, true}));
  EXPECT_EQ(FindInIntSlice({}, 5), (std::pair<int, bool>{-1, false}));
  EXPECT_TRUE(StringSliceInclude({"a", "b"}, "b"));
  EXPECT_FALSE(StringSliceInclude({"a", "b"}, "B"));
  EXPECT_EQ(FindDifferenceSet({"x", "y", "x"}, {"y"}), (std::vector<std::string>{"x", "x"}));
  EXPECT_EQ(Bytes2Bits(std::vector<uint8_t>{0x05}), (std::vector<int>{1, 0, 1, 0, 0, 0, 0, 0}));
  EXPECT_EQ(Bytes2Bits(std::vector<uint8_t>{0x80, 0x01}),
            (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(ConvertBytesToRunes(std::vector<uint8_t>{0x41, 0x00, 0x42}), "AB");
  EXPECT_EQ(ConvertBytesToRunes(std::vector<uint8_t>{0xE9}), "\u00e9");
}

TEST(NumConvert, RoundsHalfToEven) {
  using numconvert::Float64ToInt;
  struct Case {
    double in;
    int64_t want;
  } cases[] = {{2.5, 2},    {3.5, 4},   {-2.5, -2}, {-3.5, -4},
               {1.4999, 1}, {-0.6, -1}, {0, 0},     {-9223372036854775808.0, INT64_MIN}};
  for (const auto& c : cases) {
    auto r = Float64ToInt(c.in);
    ASSERT_TRUE(r.ok()) << c.in;
    EXPECT_EQ(*r, c.want) << c.in;
  }
  for (double bad : {1e20, 9223372036854775808.0, double(INFINITY), double(NAN)}) {
    EXPECT_FALSE(Float64ToInt(bad).ok()) << bad;
  }
  EXPECT_EQ(Float64ToInt(1e20).error().Text(), "1e+20 is not representable as an int64");
}

TEST(SerialPort, ListsRealPortsAndChecksTheirNumber) {
  internal::TempDir sys;
  sys.Write("ttyS0/type", "0\n");  // UART slot without a UART
  sys.Write("ttyS0/device/x", "");
  sys.Write("ttyS4/type", "4\n");
  sys.Write("ttyS4/device/x", "");
  sys.Write("ttyUSB0/device/x", "");
  sys.Write("tty1/dev", "4:1");  // virtual terminal: no device
  auto ports = serialport::GetSerialPortList(sys.Path());
  ASSERT_TRUE(ports.ok());
  EXPECT_EQ(*ports, (std::vector<std::string>{"/dev/ttyS4", "/dev/ttyUSB0"}));
  EXPECT_FALSE(serialport::CheckSerialComConn(ports));
  using Ports = zel::Result<std::vector<std::string>>;
  EXPECT_EQ(serialport::CheckSerialComConn(Ports(std::vector<std::string>{"/dev/ttyS4"})).Text(),
            "port number is 1, upgrade no work");
  EXPECT_EQ(serialport::CheckSerialComConn(Ports(std::vector<std::string>{})).Text(),
            "port number is 0, upgrade no work");
  EXPECT_EQ(serialport::CheckSerialComConn(Ports(zel::Error("denied"))).Text(), "denied");
}

TEST(Network, IpsLeaveOutLoopback) {
  auto ips = network::GetIps();
  ASSERT_TRUE(ips.ok()) << ips.error().Text();
  for (const auto& ip : *ips) EXPECT_NE(ip.rfind("127.", 0), 0u) << ip;
  // The PC's own addresses hold those and the loopback ones.
  auto own = network::GetLocalMachineUsedIps();
  ASSERT_TRUE(own.ok()) << own.error().Text();
  EXPECT_NE(std::find(own->begin(), own->end(), "127.0.0.1"), own->end());
  for (const auto& ip : *ips) EXPECT_NE(std::find(own->begin(), own->end(), ip), own->end()) << ip;
}

}  // namespace
}  // namespace corvane::util

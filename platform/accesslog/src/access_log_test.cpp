#include "platform/accesslog/access_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace platform::accesslog {
namespace {

using std::chrono::nanoseconds;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A temporary directory, removed at the end.
class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/accesslog.XXXXXX";
    path_ = ::mkdtemp(tmpl);
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  const std::string& path() const { return path_; }
  void Write(const std::string& name, const std::string& text) const { std::ofstream(path_ + "/" + name) << text; }

 private:
  std::string path_;
};
using std::chrono::system_clock;

system_clock::time_point At(int64_t unixSeconds, int64_t nanos = 0) {
  return system_clock::time_point(std::chrono::duration_cast<system_clock::duration>(
      std::chrono::seconds(unixSeconds) + nanoseconds(nanos)));
}

TEST(AccessLogTest, TimeTextInShanghai) {
  const Zone zone = Zone::Load("Asia/Shanghai");
  ASSERT_FALSE(zone.IsLocal()) << "tzdata is not installed";
  struct Case {
    int64_t secs;
    int64_t nanos;
    std::string want;
  };
  const std::vector<Case> cases = {
      {1714979289, 500000000, "2024-05-06 15:08:09.5 +0800 CST"},  // 07:08:09.5 UTC
      {1714979289, 0, "2024-05-06 15:08:09 +0800 CST"},            // no fraction
      {1714979289, 123456789, "2024-05-06 15:08:09.123456789 +0800 CST"},
      {1714979289, 1000, "2024-05-06 15:08:09.000001 +0800 CST"},
      {583718400, 0, "1988-07-01 09:00:00 +0900 CDT"},  // daylight saving time of 1988
      {1704041999, 0, "2024-01-01 00:59:59 +0800 CST"},
  };
  for (const auto& c : cases) EXPECT_EQ(TimeText(At(c.secs, c.nanos), zone), c.want);
}

TEST(AccessLogTest, UnknownZonesAndBadFilesFallBackToLocalTime) {
  EXPECT_TRUE(Zone::Load("No/Such_Zone").IsLocal());
  EXPECT_FALSE(Zone::Parse("TZif2").has_value());
  EXPECT_FALSE(Zone::Parse("").has_value());
  const std::string shanghai = ReadFile("/usr/share/zoneinfo/Asia/Shanghai");
  ASSERT_FALSE(shanghai.empty());
  for (size_t cut : {size_t{10}, size_t{44}, size_t{60}, shanghai.size() / 2}) {
    EXPECT_FALSE(Zone::Parse(shanghai.substr(0, cut)).has_value()) << cut;
  }
}

TEST(AccessLogTest, LinePadsTheLatencyToSevenCharacters) {
  struct Case {
    nanoseconds latency;
    std::string want;
  };
  const std::vector<Case> cases = {
      {nanoseconds(1504500), "T 200 1.5045ms 10.0.0.2 GET /a\n"},
      {nanoseconds(512300), "T 200 512.3µs 10.0.0.2 GET /a\n"},
      {nanoseconds(12000), "T 200    12µs 10.0.0.2 GET /a\n"},
      {nanoseconds(2003000000), "T 200  2.003s 10.0.0.2 GET /a\n"},
      {nanoseconds(0), "T 200      0s 10.0.0.2 GET /a\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AccessLine("T", 200, c.latency, "10.0.0.2", "GET", "/a"), c.want);
  }
}

TEST(AccessLogTest, OpenCreatesTheFileWithTheInitLineAndAppends) {
  TempDir dir;
  const std::string path = dir.path() + "/request.log";
  dir.Write("request.log", "old\n");
  {
    auto log = AccessLog::Open(path, Zone::Load("Asia/Shanghai"));
    ASSERT_TRUE(log.ok()) << log.error().Text();
    EXPECT_NE((*log)->CurrentTime().find("+0800 CST"), std::string::npos);
  }
  EXPECT_EQ(ReadFile(path), "old\n\nRequestLogger init success-----------\n");

  const std::string fresh = dir.path() + "/fresh.log";
  ASSERT_TRUE(AccessLog::Open(fresh, Zone::Local()).ok());
  struct stat st {};
  ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
  EXPECT_EQ(
      st.st_mode & 0777, 0644u & ~[] {
        mode_t m = ::umask(0);
        ::umask(m);
        return m;
      }());

  EXPECT_FALSE(AccessLog::Open("", Zone::Local()).ok());
  EXPECT_FALSE(AccessLog::Open(dir.path() + "/no/such/dir/x.log", Zone::Local()).ok());
}

TEST(AccessLogTest, TheFileRotatesAtItsSize) {
  TempDir dir;
  const std::string path = dir.path() + "/request.log";
  // Each open writes its init line (40 bytes): the third does not fit in 100.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(AccessLog::Open(path, Zone::Local(), 100, 1).ok());
  EXPECT_EQ(ReadFile(path), "\nRequestLogger init success-----------\n");
  EXPECT_EQ(ReadFile(dir.path() + "/request.1.log"),
            "\nRequestLogger init success-----------\n\nRequestLogger init success-----------\n");
}

}  // namespace
}  // namespace platform::accesslog

#include "corvane/common/util/path/path.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "corvane/common/util/fileutil/fileutil.h"

namespace corvane::util::path {
namespace {

TEST(Path, ReplaceSlashToPathSeparator) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"./config/runtime.toml", "/config/runtime.toml"},
      {"config/a.xml", "config/a.xml"},
      {".", "."},
      {"./", "/"},
      {"a/./b", "a/./b"},  // only a leading "./"
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ReplaceSlashToPathSeparator(c.in), c.want) << c.in;
  EXPECT_EQ(fileutil::ProjectPath() + ReplaceSlashToPathSeparator("./config/runtime.toml"),
            fileutil::ProjectPath() + "/config/runtime.toml");
}

TEST(Path, ChdirToTheProgramsDirectory) {
  auto cwd = std::filesystem::current_path();
  ASSERT_FALSE(Chdir());
  EXPECT_EQ(std::filesystem::current_path().string(), fileutil::ProjectPath());
  ASSERT_FALSE(Chdir("/tmp/./prog"));
  EXPECT_EQ(std::filesystem::current_path().string(), "/tmp");
  EXPECT_FALSE(Chdir("/tmp/nonexistent-dir-xyz/prog").ok());
  std::filesystem::current_path(cwd);
}

}  // namespace
}  // namespace corvane::util::path

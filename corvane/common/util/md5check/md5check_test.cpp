#include "corvane/common/util/md5check/md5check.h"

#include <gtest/gtest.h>

#include "corvane/common/util/cryption/cryption.h"
#include "corvane/common/util/internal/temp_dir.h"

namespace corvane::util {
namespace {

using internal::TempDir;

TEST(MD5Sum, DigestsFromTheOffsetToTheEnd) {
  TempDir dir;
  std::string empty = dir.Write("empty", "");
  std::string abc = dir.Write("abc", "xxabc");
  const char* kEmpty = "d41d8cd98f00b204e9800998ecf8427e";
  struct Case {
    std::string path;
    int64_t offset;
    int whence;
    std::string want;
  } cases[] = {
      {empty, 0, 0, kEmpty},
      {abc, 2, 0, "900150983cd24fb0d6963f7d28e17f72"},   // "abc"
      {abc, -3, 2, "900150983cd24fb0d6963f7d28e17f72"},  // last three bytes
      {abc, 0, 2, kEmpty},
      {abc, 100, 0, kEmpty},  // past the end
  };
  for (const auto& c : cases) {
    auto r = md5check::MD5Sum(c.path, c.offset, c.whence);
    ASSERT_TRUE(r.ok()) << r.error().Text();
    EXPECT_EQ(*r, c.want) << c.path << " " << c.offset;
  }
  EXPECT_EQ(md5check::MD5Sum(dir.Path(), 0, 0).error().Text(),
            "can't calculate MD5 for a directory");
  EXPECT_EQ(md5check::MD5Sum(dir / "none", 0, 0).error().Text(),
            "stat " + dir / "none" + ": no such file or directory");
  EXPECT_EQ(md5check::MD5Sum(abc, -10, 0).error().Text(), "seek " + abc + ": invalid argument");
}

TEST(Decrypt, RunsTheToolFromTheWorkingDirectory) {
  TempDir dir;
  std::string tool = dir.Write(
      "tool/encrypt.exe", "#!/bin/sh\n[ -f \"$1\" ] || exit 1\ntr a-z A-Z < \"$1\" > \"$2\"\n");
  std::filesystem::permissions(tool, std::filesystem::perms(0755));
  std::string in = dir.Write("in", "firmware");
  auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir.Path());
  zel::Error ok = cryption::Decrypt(in, dir / "out");
  zel::Error bad = cryption::Decrypt(dir / "missing", dir / "out2");
  std::filesystem::current_path(cwd);
  EXPECT_FALSE(ok) << ok.Text();
  std::ifstream out(dir / "out");
  std::string text;
  std::getline(out, text);
  EXPECT_EQ(text, "FIRMWARE");
  EXPECT_EQ(bad.Text(), "exit status 1");
  EXPECT_EQ(cryption::Decrypt(in, dir / "o").Text(),
            "fork/exec " + cwd.string() + "/tool/encrypt.exe: no such file or directory");
}

}  // namespace
}  // namespace corvane::util

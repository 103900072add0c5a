#include "corvane/common/util/fileutil/fileutil.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "corvane/common/util/internal/temp_dir.h"

namespace corvane::util::fileutil {
namespace {

using internal::TempDir;

TEST(FileUtil, ReadAndParse) {
  TempDir dir;
  std::string f = dir.Write("a.xml", "<Corvane/>");
  EXPECT_EQ(*ReadFile2Bytes(f), "<Corvane/>");
  std::string missing = dir / "none.xml";
  EXPECT_EQ(ReadFile2Bytes(missing).error().Text(),
            "open " + missing + " failed, err: open " + missing + ": no such file or directory");

  std::string seen;
  EXPECT_FALSE(ParseXMLFile(f, [&](std::string_view xml) { return seen = xml, zel::Error(); }));
  EXPECT_EQ(seen, "<Corvane/>");
  EXPECT_EQ(ParseXMLFile(f, [](std::string_view) { return zel::Error("bad root"); }).Text(),
            "Unmarshal " + f + " failed, err: bad root");
  EXPECT_EQ(ParseXMLFile(missing, [](std::string_view) { return zel::Error(); }).Text(),
            "ReadFile2Bytes " + missing + " failed, err: open " + missing + " failed, err: open " +
                missing + ": no such file or directory");
}

TEST(FileUtil, ExistCreateCountDelete) {
  TempDir dir;
  EXPECT_TRUE(IsExist(dir.Path()));
  EXPECT_FALSE(IsExist(dir / "x"));
  EXPECT_FALSE(CreateDir(dir / "p/q/r"));
  EXPECT_TRUE(IsExist(dir / "p/q/r"));
  EXPECT_FALSE(CreateDir(dir / "p/q/r"));  // already there

  auto empty = GetFileCountAndSize(dir / "p/q/r");
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty->count, 0u);
  EXPECT_EQ(empty->size, 0u);
  dir.Write("p/one", "12345");
  dir.Write("p/q/two", "12");
  auto cs = GetFileCountAndSize(dir / "p");
  EXPECT_EQ(cs->count, 2u);
  EXPECT_EQ(cs->size, 7u);
  EXPECT_EQ(GetFileCountAndSize(dir / "p/one")->count, 1u);
  EXPECT_EQ(GetFileCountAndSize(dir / "nope").error().Text(),
            "stat " + dir / "nope" + ": no such file or directory");

  std::string a = dir.Write("a", "x"), b = dir.Write("b/c", "y");
  EXPECT_FALSE(DeleteFile({a, dir / "missing", dir / "b"}));
  EXPECT_FALSE(IsExist(a));
  EXPECT_FALSE(IsExist(dir / "b"));
  EXPECT_FALSE(DeleteFile({}));
}

TEST(FileUtil, FindByExtensionAndNewNames) {
  TempDir dir;
  for (const char* n : {"a.xml", "a.XML", "a.xml.bak", "sub/b.xml", "noext"}) dir.Write(n, "");
  auto found = FileForEachComplete(dir.Path(), ".xml");
  ASSERT_TRUE(found.ok());
  EXPECT_EQ(*found, (std::vector<std::string>{dir / "a.xml", dir / "sub/b.xml"}));
  auto noExt = FileForEachComplete(dir.Path(), "");
  EXPECT_EQ(*noExt, (std::vector<std::string>{dir / "noext"}));
  EXPECT_FALSE(FileForEachComplete(dir / "gone", ".xml").ok());

  struct Case {
    std::vector<std::string> existing;
    std::string path, want;
  } cases[] = {
      {{}, "export.zip", "export.zip"},
      {{"export.zip"}, "export.zip", "export(1).zip"},
      {{"export.zip", "export(1).zip"}, "export.zip", "export(2).zip"},
      {{"README"}, "README", "README"},
  };
  for (const auto& c : cases) {
    TempDir d;
    for (const auto& e : c.existing) d.Write(e, "");
    EXPECT_EQ(GenerateNewFilePath(d / c.path), d / c.want);
  }
}

TEST(FileUtil, ProjectPathIsTheExecutablesDirectory) {
  std::string p = ProjectPath();
  ASSERT_FALSE(p.empty());
  EXPECT_NE(p.back(), '/');
  struct stat st {};
  EXPECT_EQ(stat((p + "/corvane_util_test").c_str(), &st), 0) << p;
}

}  // namespace
}  // namespace corvane::util::fileutil

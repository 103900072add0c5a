#include "corvane/plugin/servicehandler/trellum/upgrade/internal/package.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "corvane/plugin/servicehandler/trellum/upgrade/testing/package.h"

namespace corvane::servicehandler::trellum::upgrade::internal {
namespace {

namespace fs = std::filesystem;
using testing::ReadText;
using testing::TempDir;
using testing::WriteZip;

TEST(JoinInsideTest, RefusesNamesThatLeaveTheBase) {
  struct Case {
    std::string name;
    std::string want;  // empty: refused
  };
  const Case cases[] = {
      {"a.bin", "/base/a.bin"},
      {"pkg/a.bin", "/base/pkg/a.bin"},
      {"pkg\\a.bin", "/base/pkg/a.bin"},
      {"./pkg//a.bin", "/base/pkg/a.bin"},
      {"pkg/", "/base/pkg"},
      {"../a.bin", ""},
      {"pkg/../../a.bin", ""},
      {"pkg/..", ""},
      {"..\\a.bin", ""},
      {"/etc/passwd", ""},
      {"\\etc\\passwd", ""},
  };
  for (const auto& c : cases) {
    auto got = JoinInside("/base", c.name);
    if (c.want.empty()) {
      EXPECT_FALSE(got.ok()) << c.name << " gave " << *got;
      EXPECT_EQ(got.error().Text(), c.name + ": illegal file path");
    } else {
      EXPECT_EQ(got.value(), c.want) << c.name;
    }
  }
  EXPECT_EQ(JoinInside("", "Config.xml").value(), "Config.xml");
}

TEST(JoinInsideTest, RefusesToGoThroughALink) {
  TempDir dir;
  TempDir outside;
  fs::create_directory_symlink(outside.path(), dir.path() / "pkg");
  EXPECT_FALSE(JoinInside(dir.path().string(), "pkg/a.bin").ok());
  fs::create_symlink(outside / "x", dir.path() / "file.bin");
  EXPECT_FALSE(JoinInside(dir.path().string(), "file.bin").ok());
}

class UnzipTest : public ::testing::Test {
 protected:
  struct Result {
    bool ok = false;
    std::string packageDir;  // or the error
    std::vector<std::string> lines;
  };
  Result Extract(const std::vector<testing::ZipItem>& items) {
    const std::string archive = dir / "trellum_pkg.zip";
    EXPECT_TRUE(WriteZip(archive, items));
    Result r;
    auto got = Unzip(archive, [&](const std::string& line) { r.lines.push_back(line); });
    r.ok = got.ok();
    r.packageDir = got.ok() ? *got : got.error().Text();
    return r;
  }
  TempDir dir;
};

TEST_F(UnzipTest, ExtractsBesideTheArchiveAndNamesTheLastDirectory) {
  auto r = Extract({{"other/", ""},
                    {"pkg/", ""},
                    {"pkg/Config.xml", "<DataPackage/>"},
                    {"pkg/sub/MAIN_FPGA.enc", "fpga"},
                    {"top.txt", "top"}});
  ASSERT_TRUE(r.ok) << r.packageDir;
  EXPECT_EQ(r.packageDir, dir / "pkg");
  EXPECT_EQ(ReadText(dir.path() / "pkg/Config.xml"), "<DataPackage/>");
  EXPECT_EQ(ReadText(dir.path() / "pkg/sub/MAIN_FPGA.enc"), "fpga");
  EXPECT_EQ(ReadText(dir.path() / "top.txt"), "top");
  EXPECT_TRUE(fs::is_directory(dir.path() / "other"));
}

TEST_F(UnzipTest, WithoutDirectoryEntriesThePackageDirectoryIsEmpty) {
  auto r = Extract({{"Config.xml", "x"}});
  ASSERT_TRUE(r.ok) << r.packageDir;
  EXPECT_EQ(r.packageDir, "");
}

TEST_F(UnzipTest, AnEntryLeavingTheDirectoryFailsAndWritesNothingOutside) {
  const std::string marker = dir.path().filename().string() + "-escaped";
  auto r =
      Extract({{"pkg/", ""}, {"pkg/a.bin", "a"}, {"../" + marker, "evil"}, {"pkg/b.bin", "b"}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.packageDir, "../" + marker + ": illegal file path");
  EXPECT_FALSE(fs::exists(dir.path().parent_path() / marker));
  EXPECT_TRUE(fs::exists(dir.path() / "pkg/a.bin"));   // written before the failing entry
  EXPECT_FALSE(fs::exists(dir.path() / "pkg/b.bin"));  // nothing after it
  ASSERT_EQ(r.lines.size(), 1u);
  EXPECT_EQ(r.lines[0], "upgrade unzip file err:../" + marker + ": illegal file path");
}

TEST_F(UnzipTest, APlantedLinkIsNotWrittenThrough) {
  TempDir outside;
  fs::create_directory(dir.path() / "pkg");
  fs::create_symlink(outside / "victim", dir.path() / "pkg/a.bin");
  auto r = Extract({{"pkg/a.bin", "evil"}});
  EXPECT_FALSE(r.ok);
  EXPECT_FALSE(fs::exists(outside / "victim"));
}

TEST_F(UnzipTest, AnArchiveThatCannotBeOpenedIsTheReadersError) {
  testing::WriteText(dir.path() / "broken.zip", "not a zip");
  std::vector<std::string> lines;
  auto got = Unzip(dir / "broken.zip", [&](const std::string& l) { lines.push_back(l); });
  EXPECT_FALSE(got.ok());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("upgrade unzip file err:", 0), 0u);
}

TEST(DecodeUpgradeConfigTest, ReadsTheFileListInDocumentOrder) {
  auto cfg = DecodeUpgradeConfig(testing::ConfigXml({"A_MAIN_FPGA.bin", "B_MIDI_MCU.bin"}));
  ASSERT_TRUE(cfg.ok()) << cfg.error().Text();
  EXPECT_EQ(cfg->BigMarker, "TRELLUM");
  EXPECT_EQ(cfg->ModuleID, 7);
  EXPECT_TRUE(cfg->IsSupportFromScratch);
  ASSERT_EQ(cfg->FileInfos.size(), 2u);
  EXPECT_EQ(cfg->FileInfos[0].FileName, "A_MAIN_FPGA.bin");
  EXPECT_EQ(cfg->FileInfos[1].FileName, "B_MIDI_MCU.bin");
}

TEST(DecodeUpgradeConfigTest, RefusesOtherRootsAndBadValues) {
  EXPECT_EQ(DecodeUpgradeConfig("<Package/>").error().Text(),
            "expected element type <DataPackage> but have <Package>");
  EXPECT_FALSE(DecodeUpgradeConfig("<DataPackage>").ok());
  EXPECT_EQ(DecodeUpgradeConfig("<DataPackage><ModuleID>x</ModuleID></DataPackage>").error().Text(),
            "strconv.ParseInt: parsing \"x\": invalid syntax");
  EXPECT_FALSE(DecodeUpgradeConfig("").ok());
}

}  // namespace
}  // namespace corvane::servicehandler::trellum::upgrade::internal

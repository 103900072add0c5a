#include <filesystem>
#include <fstream>
#include <map>

#include "corvane/plugin/servicehandler/trellum/system/testing/fakes.h"

namespace corvane::servicehandler::trellum::system::testing {
namespace {

namespace fs = std::filesystem;

class FilesTest : public SystemFixture {
 protected:
  void SetUp() override {
    base = fs::temp_directory_path() / "sys_files_test";
    fs::remove_all(base);
    fs::create_directories(base / "disk" / "dir");
    fs::create_directories(base / "export");
    fs::create_directories(base / "outside");
    std::ofstream(base / "disk" / "a.txt") << "hello";
    std::ofstream(base / "outside" / "secret") << "x";
    fs::create_directories(base / "disk" / "System Volume Information");
    fs::create_symlink(base / "outside", base / "disk" / "link");
    systemService.disks = zel::List<model::UDiskInfo>{{(base / "disk").string() + "/", "DISK"}};
    Build();
    (void)Send(zel::kMessageTypeSystem, zel::kSystemInit,
         std::string(R"({"fileRoots":[")") + (base / "export").string() + "\"]}");
  }
  void TearDown() override {
    SystemFixture::TearDown();
    fs::remove_all(base);
  }
  zel::Reply Copy(const fs::path& src, const fs::path& dst) {
    args = {{"srcFilePath", src.string()}, {"dstDirPath", dst.string()}};
    return Command(api::CmdFileCopy, &args);
  }
  zel::Reply Delete(std::vector<std::string> paths) {
    list = std::move(paths);
    return Command(api::CmdFileDelete, &list);
  }
  fs::path base;
  std::map<std::string, std::string> args;
  std::vector<std::string> list;
};

TEST_F(FilesTest, ListsARootWithoutSystemVolumeInformation) {
  auto r = Command(api::CmdGetFileList, (base / "disk").string() + "/");
  ASSERT_EQ(CodeOf(r), 0u) << ErrorText(r);
  const auto* files = DataOf<zel::List<api::FileInfo>>(r);
  ASSERT_EQ(files->size(), 3u);
  EXPECT_EQ((*files)[0], (api::FileInfo{(base / "disk" / "a.txt").string(), false}));
  EXPECT_EQ((*files)[1], (api::FileInfo{(base / "disk" / "dir").string(), true}));
  EXPECT_EQ((*files)[2].FilePath, (base / "disk" / "link").string());
  auto missing = Command(api::CmdGetFileList, (base / "disk" / "nope").string());
  EXPECT_EQ(ErrorText(missing).rfind("getFileList ReadDir failed: ", 0), 0u);
}

TEST_F(FilesTest, PathsOutsideTheRootsAreRefused) {
  for (const std::string& p : {(base / "outside").string(), (base / "disk" / ".." / "outside").string(),
                              (base / "disk" / "link").string(), std::string("/etc")}) {
    EXPECT_EQ(CodeOf(Command(api::CmdGetFileList, p)), 500u) << p;
  }
  EXPECT_EQ(CodeOf(Copy(base / "outside" / "secret", base / "disk")), 500u);
  EXPECT_EQ(CodeOf(Copy(base / "disk" / "link" / "secret", base / "export")), 500u);
  EXPECT_EQ(CodeOf(Copy(base / "disk" / "a.txt", base / "disk" / "link")), 500u);
  EXPECT_FALSE(fs::exists(base / "outside" / "a.txt"));
  EXPECT_EQ(CodeOf(Delete({(base / "disk" / "link" / "secret").string()})), 500u);
  EXPECT_EQ(CodeOf(Delete({(base / "disk" / "a.txt").string(), (base / "disk").string()})), 500u);
  EXPECT_TRUE(fs::exists(base / "disk" / "a.txt"));  // nothing deleted when one path is refused
  EXPECT_TRUE(fs::exists(base / "outside" / "secret"));
}

// What is opened is the path that was checked: a "missing/.." part looks
// harmless to the check (the missing part is taken as written), but once the
// copy has made it, the link behind it would lead out of the root.
TEST_F(FilesTest, OpensOnlyThePathThatWasChecked) {
  EXPECT_EQ(CodeOf(Copy(base / "disk" / "a.txt", base / "disk" / "new" / ".." / "link")), 500u);
  EXPECT_FALSE(fs::exists(base / "outside" / "a.txt"));
  EXPECT_EQ(CodeOf(Command(api::CmdGetFileList, (base / "disk" / "new" / ".." / "link").string())),
            500u);
  // A link inside a root is deleted itself, never what it points to.
  ASSERT_EQ(CodeOf(Delete({(base / "disk" / "link").string()})), 0u);
  EXPECT_FALSE(fs::is_symlink(base / "disk" / "link"));
  EXPECT_TRUE(fs::exists(base / "outside" / "secret"));
}

TEST_F(FilesTest, CopyCreatesTheDirectoryAndReplacesContent) {
  ASSERT_EQ(CodeOf(Copy(base / "disk" / "a.txt", base / "export" / "new" / "deep")), 0u);
  std::ifstream in(base / "export" / "new" / "deep" / "a.txt");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "hello");
  std::ofstream(base / "disk" / "a.txt") << "hi";
  ASSERT_EQ(CodeOf(Copy(base / "disk" / "a.txt", base / "export" / "new" / "deep")), 0u);
  EXPECT_EQ(fs::file_size(base / "export" / "new" / "deep" / "a.txt"), 2u);
  // Copying a file onto itself would empty it.
  EXPECT_EQ(CodeOf(Copy(base / "disk" / "a.txt", base / "disk")), 500u);
  EXPECT_EQ(fs::file_size(base / "disk" / "a.txt"), 2u);
  // Nor onto a second name of itself.
  fs::create_hard_link(base / "disk" / "a.txt", base / "export" / "a.txt");
  EXPECT_EQ(CodeOf(Copy(base / "disk" / "a.txt", base / "export")), 500u);
  EXPECT_EQ(fs::file_size(base / "disk" / "a.txt"), 2u);
  EXPECT_EQ(ErrorText(Copy(base / "disk" / "missing", base / "export")), "fileCopy Open file failed");
}

TEST_F(FilesTest, DeleteInsideARoot) {
  ASSERT_EQ(CodeOf(Delete({(base / "disk" / "dir").string(), (base / "disk" / "a.txt").string()})),
            0u);
  EXPECT_FALSE(fs::exists(base / "disk" / "dir"));
  EXPECT_FALSE(fs::exists(base / "disk" / "a.txt"));
  EXPECT_EQ(ErrorText(Command(api::CmdFileDelete, int64_t{1})), "assert message.data to *[]string failed");
}

TEST_F(FilesTest, UDiskList) {
  auto r = Command(api::CmdGetUDiskList);
  EXPECT_EQ(DataOf<zel::List<model::UDiskInfo>>(r)->size(), 1u);
  systemService.disks = zel::Error("wmi down");
  EXPECT_EQ(ErrorText(Command(api::CmdGetUDiskList)), "getUDiskList getUDisks failedwmi down");
}

}  // namespace
}  // namespace corvane::servicehandler::trellum::system::testing

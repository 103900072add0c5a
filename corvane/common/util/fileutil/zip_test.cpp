#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "corvane/common/util/fileutil/fileutil.h"
#include "corvane/common/util/internal/temp_dir.h"

namespace corvane::util::fileutil {
namespace {

using internal::TempDir;

std::map<std::string, std::string> ReadAll(const std::string& archive) {
  auto reader = ZipReader::Open(archive);
  EXPECT_TRUE(reader.ok()) << reader.error().Text();
  std::map<std::string, std::string> out;
  if (!reader.ok()) return out;
  for (const auto& e : (*reader)->Entries()) {
    std::string data;
    EXPECT_FALSE((*reader)->ReadEntry(e, [&](const char* p, size_t n) {
      data.append(p, n);
      return zel::Error();
    }));
    out[e.name] = data;
  }
  return out;
}

TEST(ZipFiles, FileAndDirectoryRoundTripWithProgress) {
  TempDir dir;
  std::string big(copyBufferSize + 123, 'x');
  for (size_t i = 0; i < big.size(); i += 7) big[i] = static_cast<char>('a' + i % 26);
  std::string app = dir.Write("src/app.log", big);
  dir.Write("src/logs/a.log", "alpha");
  dir.Write("src/logs/sub/b.log", "beta");
  std::string dest = dir / "out/deep/export.zip";

  std::vector<FileProcess> reports;
  zel::Error err =
      ZipFiles({app, dir / "src/logs"}, dest, [&](FileProcess p) { reports.push_back(p); });
  ASSERT_FALSE(err) << err.Text();

  const uint64_t total = big.size() + 9;
  std::vector<FileProcess> want = {
      {0, 3, copyBufferSize, total},  // first 10 MiB piece of app.log
      {0, 3, big.size(), total},      // the rest
      {1, 3, big.size(), total},      // app.log done
      {2, 3, big.size() + 5, total},  // logs/a.log
      {3, 3, total, total},           // logs/sub/b.log
  };
  EXPECT_EQ(reports, want);

  auto entries = ReadAll(dest);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries["app.log"], big);
  EXPECT_EQ(entries["logs/a.log"], "alpha");
  EXPECT_EQ(entries["logs/sub/b.log"], "beta");
  EXPECT_LT(std::filesystem::file_size(dest), big.size());  // deflated
}

TEST(ZipFiles, RefusesBadSources) {
  TempDir dir;
  std::string dest = dir / "a.zip";
  std::string file = dir.Write("f", "1");
  EXPECT_EQ(ZipFiles({file, dest}, dest).Text(), "srcPath and destPath are the same path");
  EXPECT_FALSE(IsExist(dest));
  EXPECT_EQ(ZipFiles({dir / "missing"}, dest).Text(),
            "file(" + dir / "missing" + ") state is invalid, err: stat " + dir / "missing" +
                ": no such file or directory");
  EXPECT_FALSE(IsExist(dest));
}

// Nothing in the archive's place is touched before every source checked out,
// and a directory there is never removed.
TEST(ZipFiles, LeavesTheDestinationAloneOnFailure) {
  TempDir dir;
  std::string log = dir.Write("a.log", "keep me");
  std::string old = dir.Write("old.zip", "old archive");
  std::string busy = dir.Write("busy/inner.txt", "inside");
  const std::string busyDir = dir / "busy";
  struct Case {
    std::vector<std::string> sources;
    std::string dest;
    std::string error;
  } cases[] = {
      {{log}, log, "srcPath and destPath are the same path"},
      {{log, old}, old, "srcPath and destPath are the same path"},
      {{log, dir / "missing"}, old,
       "file(" + dir / "missing" + ") state is invalid, err: stat " + dir / "missing" +
           ": no such file or directory"},
      {{log}, busyDir,
       "delete file(" + busyDir + ") failed, err: remove " + busyDir + ": is a directory"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ZipFiles(c.sources, c.dest).Text(), c.error) << c.dest;
  }
  std::ifstream a(log), o(old), inner(busy);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(a), {}), "keep me");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(o), {}), "old archive");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(inner), {}), "inside");
}

TEST(ZipFiles, ReplacesAnOldArchiveAndWritesEmptyOnes) {
  TempDir dir;
  std::string dest = dir.Write("a.zip", "old junk");
  std::filesystem::create_directories(dir / "emptydir");
  zel::Error err = ZipFiles({dir / "emptydir"}, dest);
  ASSERT_FALSE(err) << err.Text();
  EXPECT_TRUE(ReadAll(dest).empty());
  ASSERT_FALSE(ZipFiles({dir.Write("x.txt", "hello")}, dest));
  EXPECT_EQ(ReadAll(dest), (std::map<std::string, std::string>{{"x.txt", "hello"}}));
}

TEST(ZipFiles, UnreadableFileEndsTheRun) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
  TempDir dir;
  std::string locked = dir.Write("d/locked.log", "secret");
  std::filesystem::permissions(locked, std::filesystem::perms::none);
  zel::Error err = ZipFiles({dir / "d"}, dir / "x.zip");
  EXPECT_EQ(err.Text(), "zip file(" + dir / "d" + ") failed : open file(" + locked +
                            ") failed, err: open " + locked + ": permission denied");
}

// A link to a directory is packed as a file; reading it fails part-way and
// the entries before it stay readable in what was written.
TEST(ZipFiles, ReadErrorEndsTheRun) {
  TempDir dir;
  dir.Write("d/a.log", "first");
  std::filesystem::create_directories(dir / "elsewhere");
  std::filesystem::create_directory_symlink(dir / "elsewhere", dir / "d/b-link");
  std::vector<FileProcess> reports;
  zel::Error err =
      ZipFiles({dir / "d"}, dir / "x.zip", [&](FileProcess p) { reports.push_back(p); });
  EXPECT_EQ(err.Text(), "zip file(" + dir / "d" + ") failed : copy file(" + dir / "d" +
                            ") failed, err: read " + dir / "d/b-link" + ": is a directory");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].CurrentCount, 1u);
  EXPECT_GT(std::filesystem::file_size(dir / "x.zip"), 0u);
}

TEST(ZipReader, ReportsBadArchives) {
  TempDir dir;
  std::string junk = dir.Write("j.zip", "not a zip at all");
  EXPECT_EQ(ZipReader::Open(junk).error().Text(), "open " + junk + ": Not a zip archive");
}

}  // namespace
}  // namespace corvane::util::fileutil

#include "corvane/plugin/servicehandler/project/project/internal/projectfile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "corvane/common/util/md5check/md5check.h"

namespace corvane::servicehandler::project::project::projectfile {
namespace {

namespace fs = std::filesystem;
namespace model = corvane::protocol::model;

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}
void Spill(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }

model::ProjectNodeInfo Node(const std::string& sn) {
  model::ProjectNodeInfo n;
  n.ModeID = 4097;
  n.SN = sn;
  n.IP = "10.0.0.1";
  n.DeviceName = "dev " + sn;
  n.FileType = {1, 2};
  n.NodeVersion.Version = "V1";
  return n;
}

std::string Block(const std::string& content) {
  std::string b = {2, 0};
  uint32_t n = static_cast<uint32_t>(content.size());
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
  return b + content;
}

class ProjectFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("projectfile_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    // The block area of two devices, in one source file.
    Spill(dir_ / "blocks", Block("first device content") + Block(std::string(3000, 'x')));
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A two-device file with version "1.0.0".
  std::string WriteTwo() {
    const std::string path = (dir_ / "two.kprj").string();
    const int64_t a = 6 + 20, b = 6 + 3000;
    Description d{"p-1", "show", {Node("A"), Node("B")}};
    EXPECT_FALSE(Write(path, "1.0.0", d, {{(dir_ / "blocks").string(), 0, a}, {(dir_ / "blocks").string(), a, b}}));
    return path;
  }
  fs::path dir_;
};

TEST_F(ProjectFileTest, WrittenFileChecksWithItsLayout) {
  std::vector<Step> steps;
  const std::string path = (dir_ / "two.kprj").string();
  Description d{"p-1", "show", {Node("A"), Node("B")}};
  ASSERT_FALSE(Write(path, "1.0.0", d, {{(dir_ / "blocks").string(), 0, 26}, {(dir_ / "blocks").string(), 26, 3006}},
                     [&](Step s) { steps.push_back(s); }));
  EXPECT_EQ(steps, (std::vector<Step>{Step::Header, Step::Description, Step::Blocks}));
  const std::string bytes = Slurp(path);
  // L = 60 for "1.0.0": the description tag sits at 75.
  EXPECT_EQ(bytes.substr(0, 11), "ZephProject");
  EXPECT_EQ(static_cast<unsigned char>(bytes[13]) | (static_cast<unsigned char>(bytes[14]) << 8), 60);
  EXPECT_EQ(bytes[75], 1);
  EXPECT_EQ(bytes.substr(15, 60), HeaderJSON("1.0.0", *corvane::util::md5check::MD5Sum(path, 75, 0)));

  auto info = Check(path);
  ASSERT_TRUE(info.ok()) << info.error().Text();
  EXPECT_EQ(info->projectId, "p-1");
  EXPECT_EQ(info->projectName, "show");
  ASSERT_EQ(info->nodes.size(), 2u);
  EXPECT_EQ(info->nodes[1], Node("B"));
  ASSERT_EQ(info->positions.size(), 2u);
  EXPECT_EQ(info->positions[1].length, 3006);
  EXPECT_EQ(bytes.substr(info->positions[0].offset), Slurp(dir_ / "blocks"));

  // Nodes are written in their record's key order.
  EXPECT_EQ(DescriptionJSON({"p", "n", {Node("A")}}),
            R"({"projectId":"p","projectName":"n","nodeList":[{"modelId":4097,"sn":"A","ip":"10.0.0.1",)"
            R"("deviceName":"dev A","fileType":[1,2],"nodeVersion":{"version":"V1","brief":"","parts":null}}]})");
}

TEST_F(ProjectFileTest, CutOfOneNodeHoldsItsBlockByteForByte) {
  auto two = Check(WriteTwo());
  ASSERT_TRUE(two.ok());
  const std::string cut = (dir_ / "B.single.kprj").string();
  ASSERT_FALSE(Write(cut, "1.0.0", {two->projectId, two->projectName, {two->nodes[1]}},
                     {{two->path, two->positions[1].offset, two->positions[1].length}}));
  auto one = Check(cut);
  ASSERT_TRUE(one.ok()) << one.error().Text();
  ASSERT_EQ(one->nodes.size(), 1u);
  EXPECT_EQ(one->nodes[0].SN, "B");
  const std::string whole = Slurp(two->path), single = Slurp(cut);
  EXPECT_EQ(single.substr(one->positions[0].offset),
            whole.substr(two->positions[1].offset, two->positions[1].length));
  // A source that ends inside the block fails the content step.
  zel::Error err = Write((dir_ / "short.kprj").string(), "1.0.0", {"p", "n", {}},
                         {{two->path, static_cast<int64_t>(whole.size()) - 10, 20}});
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Text().rfind("build ProjectFile Content failed: ", 0), 0u) << err.Text();
}

// Every rejection, by a change to a good file.
TEST_F(ProjectFileTest, BrokenFilesAreRejectedWithTheirTexts) {
  const std::string good = Slurp(WriteTwo());
  const std::string md5 = good.substr(15 + 26, 32);
  std::string upper = md5;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    const char* name;
    std::function<std::string(std::string)> change;
    std::string want;
  };
  const std::string pre = "exportProject checkFile failed: ";
  const Case cases[] = {
      {"magic case", [](std::string s) { s[4] = 'p'; return s; }, pre + "head fixed information wrong!"},
      {"header tag", [](std::string s) { s[11] = 1; return s; }, pre + "File HeadTag wrong!"},
      {"description tag", [](std::string s) { s[75] = 3; return s; }, pre + "DescriptionFileTag wrong!"},
      {"upper-case MD5", [&](std::string s) { return s.replace(15 + 26, 32, upper); },
       "md5check failed, expect:" + upper + " fact:" + md5},
      {"one block missing", [](std::string s) { return s.substr(0, s.size() - 3006); }, pre + "EOF"},
      {"block past the end", [](std::string s) { return s.substr(0, s.size() - 1); },
       pre + "DeviceProjectFile runs past the end of the file"},
      {"second block tag", [&](std::string s) { s[s.size() - 3006] = 7; return s; }, pre + "DeviceProjectFileTag wrong!"},
      {"short file", [](std::string s) { return s.substr(0, 5); }, pre + "EOF"},
      {"changed content", [](std::string s) { s.back() = 'y'; return s; }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path p = dir_ / "broken.kprj";
    Spill(p, c.change(good));
    std::vector<std::string> lines;
    auto info = Check(p.string(), [&](const std::string& l) { lines.push_back(l); });
    ASSERT_FALSE(info.ok());
    if (!c.want.empty()) EXPECT_EQ(info.error().Text(), c.want);
    EXPECT_FALSE(lines.empty());
  }
  EXPECT_FALSE(Check((dir_ / "none").string()).ok());
  EXPECT_FALSE(Check(dir_.string()).ok());
}

TEST_F(ProjectFileTest, OversizedHeaderOrDescriptionIsRefused) {
  const std::string path = (dir_ / "big.kprj").string();
  zel::Error err = Write(path, std::string(70000, 'v'), {"p", "n", {}}, {});
  ASSERT_TRUE(err);
  EXPECT_NE(err.Text().find("header is too long"), std::string::npos);
  Description d{"p", std::string(70000, 'n'), {}};
  err = Write(path, "1.0.0", d, {});
  ASSERT_TRUE(err);
  EXPECT_NE(err.Text().find("description is too long"), std::string::npos);
  EXPECT_FALSE(fs::exists(path));
}

// The fuzz target's seeds: good ones pass, broken ones do not.
TEST(ProjectFileSeeds, GoodPassBrokenFail) {
  size_t seen = 0;
  for (const auto& e : fs::directory_iterator(PROJECT_FUZZ_CORPUS)) {
    const std::string name = e.path().filename().string();
    auto info = Check(e.path().string());
    EXPECT_EQ(info.ok(), name.rfind("broken", 0) != 0) << name << ": " << (info.ok() ? "" : info.error().Text());
    ++seen;
  }
  EXPECT_GE(seen, 5u);
}

}  // namespace
}  // namespace corvane::servicehandler::project::project::projectfile

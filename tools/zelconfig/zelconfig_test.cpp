#include "tools/zelconfig/zelconfig.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "tools/zelconfig/scan.h"

namespace {

namespace fs = std::filesystem;

const fs::path kData = ZELCONFIG_TESTDATA;

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Every file below dir: its text and its inode and change time, so that a
// rewrite shows even when the bytes are the same.
struct Seen {
  std::string text;
  ino_t inode;
  int64_t mtime;
  bool operator==(const Seen&) const = default;
};
std::map<std::string, Seen> Snapshot(const fs::path& dir) {
  std::map<std::string, Seen> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    struct stat st {};
    ::stat(e.path().c_str(), &st);
    out[fs::relative(e.path(), dir).generic_string()] = {
        Slurp(e.path()), st.st_ino, st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec};
  }
  return out;
}

class ZelconfigTest : public testing::Test {
 protected:
  void SetUp() override {
    repo_ = fs::temp_directory_path() / ("zelconfig_test_" + std::to_string(::getpid()));
    fs::remove_all(repo_);
    fs::copy(kData / "repo", repo_, fs::copy_options::recursive);
  }
  void TearDown() override { fs::remove_all(repo_); }

  zel::Error Run(const std::string& mode) {
    logs_.clear();
    zelconfig::Settings s;
    s.root = (repo_ / "demo").string();
    s.mode = mode;
    s.lastObject = "web.server";
    s.formatter = {};
    s.log = [this](const std::string& line) {
      // "[tool] HH:MM:SS zelconfig.cpp:N: text" -> "text"
      const size_t at = line.find(": ", line.find("zelconfig.cpp:"));
      logs_.push_back(line.substr(at + 2));
    };
    return zelconfig::Run(s);
  }

  bool Logged(const std::string& text) const {
    return std::find(logs_.begin(), logs_.end(), text) != logs_.end();
  }

  // The repaired tree: the golden sources where the mode changes them, the
  // fixture's elsewhere.
  void ExpectTree(const std::string& mode) {
    auto now = Snapshot(repo_);
    auto before = Snapshot(kData / "repo");
    if (std::getenv("ZELCONFIG_WRITE_GOLDEN") != nullptr) WriteGolden(mode, now, before);
    ASSERT_EQ(now.size(), before.size());
    for (const auto& [file, seen] : before) {
      std::string want = seen.text;
      const fs::path golden = kData / "golden" / "src" / file;
      if (file == "demo/config/zel.toml") {
        want = Slurp(kData / "golden" / (mode + ".toml"));
      } else if (fs::exists(golden)) {
        want = Slurp(golden);
      }
      EXPECT_EQ(now[file].text, want) << mode << " " << file;
    }
  }

  // Refreshes the golden files from this run (after a reviewed change).
  static void WriteGolden(const std::string& mode, std::map<std::string, Seen>& now,
                          std::map<std::string, Seen>& before) {
    for (const auto& [file, seen] : before) {
      fs::path out = kData / "golden" / "src" / file;
      if (file == "demo/config/zel.toml")
        out = kData / "golden" / (mode + ".toml");
      else if (now[file].text == seen.text)
        continue;
      fs::create_directories(out.parent_path());
      std::ofstream(out, std::ios::binary) << now[file].text;
    }
  }

  fs::path repo_;
  std::vector<std::string> logs_;
};

TEST_F(ZelconfigTest, EachModeWritesItsGoldenFileAndRepairsTheSources) {
  for (const std::string mode : {"all", "source", "fix"}) {
    SetUp();
    ASSERT_FALSE(Run(mode)) << mode;
    ExpectTree(mode);
    EXPECT_TRUE(Logged("componnetid prefix: go.demo.")) << mode;
    EXPECT_TRUE(Logged("Filed [udp] must be exported in demo/plugin/hw/mcu/mcu.h")) << mode;
    EXPECT_TRUE(
        Logged("Warn: Add Code 'inline constexpr std::string_view ObjectName = \"hw.mcu\";' "
               "for demo/plugin/hw/mcu/api/mcu.h"))
        << mode;
    // A second run finds nothing to do and touches no file.
    const auto first = Snapshot(repo_);
    ASSERT_FALSE(Run(mode)) << mode;
    EXPECT_EQ(Snapshot(repo_), first) << mode;
    TearDown();
  }
}

TEST_F(ZelconfigTest, ModeLogs) {
  ASSERT_FALSE(Run("ALL"));
  EXPECT_TRUE(Logged("system all plugin: "));
  EXPECT_TRUE(Logged("Warn: plugin [demo/plugin/twin] not standard"));
  EXPECT_TRUE(Logged("plugin: demo/plugin/hw"));
  EXPECT_TRUE(
      Logged("plugin component: demo/plugin/hw/udp, demo/plugin/hw/mcu, demo/plugin/hw/fpga"));
  EXPECT_TRUE(Logged("new object go.demo.hw.mcu placed before web.server"));
  SetUp();
  ASSERT_FALSE(Run("SOURCE"));
  // The injected package's parent holds two components: not resolved.
  EXPECT_TRUE(
      Logged("error ... depend module [demo/plugin/twin/x/api] not found in file "
             "[demo/plugin/store/store.h]"));
}

TEST_F(ZelconfigTest, RefusalsLeaveEverythingAsItWas) {
  const auto before = Snapshot(repo_);
  zel::Error err = Run("ALL ");
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Text(), "invalid mode, mode must be one of: \"ALL, \"SOURCE\", \"FIX\"");
  EXPECT_EQ(Snapshot(repo_), before);

  // Two components with one ID: both named, nothing written.
  fs::create_directories(repo_ / "demo/plugin/store/copy/api");
  std::ofstream(repo_ / "demo/plugin/web/server/api/again.h")
      << "namespace demo::web::server::api {\nconstexpr std::string_view ComponentID = "
         "\"go.other.web\";\n}\n";
  std::ofstream(repo_ / "demo/plugin/web/twin.h")
      << "namespace demo::web {\nconstexpr std::string_view ComponentID = \"go.other.web\";\n}\n";
  const auto withDuplicate = Snapshot(repo_);
  err = Run("ALL");
  ASSERT_TRUE(err);
  EXPECT_NE(err.Text().find("demo/plugin/web/server/api/again.h"), std::string::npos) << err.Text();
  EXPECT_NE(err.Text().find("demo/plugin/web/twin.h"), std::string::npos) << err.Text();
  EXPECT_EQ(Snapshot(repo_), withDuplicate);

  // A source that does not lex stops the run before anything is written.
  fs::remove(repo_ / "demo/plugin/web/twin.h");
  fs::remove(repo_ / "demo/plugin/web/server/api/again.h");
  std::ofstream(repo_ / "demo/plugin/web/broken.cpp") << "void f() { \"open\n }\n";
  const auto broken = Snapshot(repo_);
  err = Run("SOURCE");
  ASSERT_TRUE(err);
  EXPECT_NE(err.Text().find("demo/plugin/web/broken.cpp: line 1: unterminated string"),
            std::string::npos)
      << err.Text();
  EXPECT_EQ(Snapshot(repo_), broken);

  fs::remove(repo_ / "demo/plugin/web/broken.cpp");
  fs::remove(repo_ / "demo/config/zel.toml");
  err = Run("SOURCE");
  ASSERT_TRUE(err);
  EXPECT_TRUE(std::any_of(logs_.begin(), logs_.end(),
                          [](const std::string& l) { return l.starts_with("decode Config: "); }));
}

TEST_F(ZelconfigTest, AMissingFormatterIsLoggedAndTheRepairStays) {
  zelconfig::Settings s;
  s.root = (repo_ / "demo").string();
  s.formatter = {"/nonexistent/clang-format", "-i"};
  std::vector<std::string> lines;
  s.log = [&](const std::string& line) { lines.push_back(line); };
  ASSERT_FALSE(zelconfig::Run(s));
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
    return l.find("formatter /nonexistent/clang-format not run") != std::string::npos &&
           l.starts_with("[tool] ");
  }));
  EXPECT_EQ(Slurp(repo_ / "demo/plugin/hw/udp/api/udp.h"),
            Slurp(kData / "golden/src/demo/plugin/hw/udp/api/udp.h"));
}

TEST(ScanTest, LexerErrorsAndRecognisers) {
  for (const char* bad : {"int a = (1;", "}", "/* open", "auto s = R\"x(abc)\";", "'a"}) {
    EXPECT_FALSE(zelconfig::Lex(bad).ok()) << bad;
  }
  auto scan = zelconfig::ScanSource(R"(#define X "unterminated
namespace a::b {
struct S { static constexpr const char* ComponentID = "inside.a.class"; };
constexpr std::string_view ComponentID = "go.a.b";
void F() { auto x = api::ObjectName; }
void R() { zel::RegisterPlugin({.components = Components()}); }
}
)");
  ASSERT_TRUE(scan.ok()) << scan.error().Text();
  ASSERT_EQ(scan->components.size(), 1u);
  EXPECT_EQ(scan->components[0].componentID.value, "go.a.b");
  EXPECT_FALSE(scan->components[0].objectName.found);
  ASSERT_EQ(scan->plugins.size(), 1u);
  EXPECT_TRUE(scan->plugins[0].invalidType);
}

}  // namespace

// zelconfig over a copy of this repository: every mode reproduces the
// shipped zel.toml of each program (plugins, objects in order with their
// init parameters, logging tables) and rewrites no source. What the tool
// would change is listed in kKnownDifferences (nothing); anything else fails.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <compare>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "tools/zelconfig/zelconfig.h"
#include "zel/config_file.h"
#include "zel/format.h"

namespace {

namespace fs = std::filesystem;

const fs::path kRepo = ZELCONFIG_REPOSITORY;

struct Difference {
  std::string program, mode, what;
  auto operator<=>(const Difference&) const = default;
};

void PrintTo(const Difference& d, std::ostream* out) {
  *out << d.program << " " << d.mode << ": " << d.what;
}

// Differences the tool leaves between the shipped files and its output:
// none. Every program registers its plugins in the directories its
// sourcePlugins name (quarvel generates each program's loader from them).
const std::vector<Difference> kKnownDifferences = {};

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::map<std::string, std::string> Sources(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.is_regular_file()) out[fs::relative(e.path(), dir).string()] = Slurp(e.path());
  }
  return out;
}

std::vector<std::string> Describe(const zel::config::Document& d) {
  std::vector<std::string> out;
  for (const auto& p : d.soPlugins) out.push_back("soPlugins " + p);
  for (const auto& p : d.sourcePlugins) out.push_back("sourcePlugins " + p);
  for (const auto& o : d.objects) {
    out.push_back(zel::Format("object %s %s %s", o.componentID, o.objectName,
                              o.initParm.empty() ? std::string("{}") : o.initParm));
  }
  for (const auto* list : {&d.logger, &d.appender}) {
    for (const auto& t : *list) {
      std::string line = list == &d.logger ? "logger" : "appender";
      for (const auto& [k, v] : t.entries) line += " " + k + "=" + v;
      out.push_back(line);
    }
  }
  return out;
}

// The lines only one side has, in order ("- shipped", "+ generated").
std::vector<std::string> Diff(const std::vector<std::string>& a,
                              const std::vector<std::string>& b) {
  std::vector<std::string> out;
  size_t i = 0, j = 0;
  while (i < a.size() || j < b.size()) {
    if (i < a.size() && j < b.size() && a[i] == b[j]) {
      ++i, ++j;
    } else if (j < b.size() && std::find(a.begin() + i, a.end(), b[j]) == a.end()) {
      out.push_back("+ " + b[j++]);
    } else {
      out.push_back("- " + a[i++]);
    }
  }
  return out;
}

TEST(RepositoryTest, EveryModeReproducesTheShippedFiles) {
  const fs::path copy =
      fs::temp_directory_path() / ("zelconfig_repo_" + std::to_string(::getpid()));
  fs::remove_all(copy);
  fs::create_directories(copy);
  for (const char* entry : {"zelcbb", ".clang-format", "corvane", "mirelk", "saltrip"}) {
    fs::copy(kRepo / entry, copy / entry, fs::copy_options::recursive);
  }
  std::vector<Difference> found;
  for (const std::string program : {"corvane", "mirelk", "saltrip"}) {
    const fs::path config = copy / program / "config/zel.toml";
    const std::string shipped = Slurp(config);
    auto want = zel::config::ParseDocument(shipped, "shipped");
    ASSERT_TRUE(want.ok()) << want.error().Text();
    const auto sources = Sources(copy / program);
    for (const std::string mode : {"ALL", "SOURCE", "FIX"}) {
      zelconfig::Settings s;
      s.root = (copy / program).string();
      s.mode = mode;
      std::vector<std::string> logs;
      s.log = [&](const std::string& line) { logs.push_back(line); };
      zel::Error err = zelconfig::Run(s);
      ASSERT_FALSE(err) << mode << ": " << err.Text();
      auto got = zel::config::ReadDocument(config.string());
      ASSERT_TRUE(got.ok()) << got.error().Text();
      for (const auto& line : Diff(Describe(*want), Describe(*got))) {
        found.push_back({program, mode, line});
      }
      std::ofstream(config, std::ios::binary) << shipped;
      auto now = Sources(copy / program);
      for (const auto& [file, text] : sources) {
        if (now[file] != text) found.push_back({program, mode, "rewrites " + file});
      }
      for (const auto& line : logs) {
        if (line.find("error ... depend module") != std::string::npos) {
          found.push_back({program, mode, line.substr(line.find("error ..."))});
        }
      }
    }
  }
  fs::remove_all(copy);
  // Compared as sets: a table entry names a difference, not its place.
  std::sort(found.begin(), found.end());
  std::vector<Difference> known = kKnownDifferences;
  std::sort(known.begin(), known.end());
  std::string table;
  for (const auto& d : found) table += d.program + " " + d.mode + ": " + d.what + "\n";
  EXPECT_EQ(found, known) << table;
}

}  // namespace

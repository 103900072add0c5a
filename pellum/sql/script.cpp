#include "pellum/sql/script.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "zel/format.h"

namespace pellum::sql {

namespace {

namespace fs = std::filesystem;

// "open <path>: no such file or directory", the form the system's file
// errors take.
std::string PathError(std::string_view op, const std::string& path, const std::error_code& ec) {
  std::string text = ec.message();
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return std::string(op) + " " + path + ": " + text;
}

zel::Result<std::string> ReadFile(const std::string& path) {
  std::error_code ec;
  if (fs::is_directory(path, ec)) {
    return zel::Error("read " + path + ": is a directory");
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return zel::Error(PathError("open", path, std::error_code(errno, std::generic_category())));
  }
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return zel::Error("read " + path + ": input/output error");
  return text.str();
}

std::vector<std::string> Statements(std::string text) {
  std::string joined;
  joined.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      ++i;
      continue;
    }
    joined += text[i];
  }
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= joined.size()) {
    std::size_t end = joined.find(';', start);
    if (end == std::string::npos) end = joined.size();
    std::string piece = joined.substr(start, end - start);
    // A piece of blanks only is no statement.
    if (std::any_of(piece.begin(), piece.end(), [](unsigned char c) { return !std::isspace(c); })) {
      out.push_back(std::move(piece));
    }
    start = end + 1;
  }
  return out;
}

}  // namespace

zel::Error UpgradeDatabase(orm::DB& db, std::string_view scriptDir, std::string_view version) {
  const std::string dir = std::string(scriptDir) + "/" + std::string(version);
  std::vector<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) {
    return zel::Errorf("read dir happen err,err is %v", PathError("open", dir, ec));
  }
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  if (ec) return zel::Errorf("read dir happen err,err is %v", PathError("readdirent", dir, ec));
  std::sort(names.begin(), names.end());

  auto hold = db.Hold();
  if (auto begun = db.Exec("BEGIN IMMEDIATE"); !begun.ok()) {
    return zel::Errorf("commit path %v version %v sql happen err,err is %v", scriptDir, version,
                       begun.error());
  }
  auto rollback = [&](zel::Error err) {
    (void)db.Exec("ROLLBACK");
    return err;
  };
  for (const std::string& name : names) {
    if (name.size() < 4 || name.substr(name.size() - 4) != ".sql") continue;
    const std::string path = dir + "/" + name;
    auto text = ReadFile(path);
    if (!text.ok()) {
      return rollback(zel::Errorf("read file %v happen err,err is %v", path, text.error()));
    }
    for (const std::string& statement : Statements(std::move(*text))) {
      if (auto done = db.Exec(statement); !done.ok()) {
        return rollback(zel::Errorf("exec file %v happen err,err is %v", path, done.error()));
      }
    }
  }
  if (auto committed = db.Exec("COMMIT"); !committed.ok()) {
    return rollback(zel::Errorf("commit path %v version %v sql happen err,err is %v", scriptDir,
                                version, committed.error()));
  }
  return zel::Error();
}

}  // namespace pellum::sql

#include "tools/zelconfig/zelconfig.h"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <map>
#include <set>

#include "tools/zelconfig/scan.h"
#include "zel/config_file.h"
#include "zel/format.h"

extern char** environ;

namespace zelconfig {
namespace {

namespace fs = std::filesystem;

struct Component {
  std::string id;
  std::string objectName;
  std::string package;  // directory of the declaring file, from the root
  std::string file;     // from the root
  FileComponent found;
  bool needUpdate = false;
};

struct Tag {
  Injection injection;
  std::string file;
  std::string target;  // package of the injected type; "" when not ours
};

struct Plugin {
  std::string package;
  std::vector<std::string> components;
};

struct Found {
  std::vector<Component> components;
  std::vector<Tag> tags;
};

std::string Join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) out += (i ? std::string(sep) : "") + parts[i];
  return out;
}

std::string Dir(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash);
}

bool Under(const std::string& path, const std::string& prefix) {
  return path == prefix ||
         (path.size() > prefix.size() && path.starts_with(prefix) && path[prefix.size()] == '/');
}

bool Scanned(const fs::path& path) {
  const std::string name = path.filename().string();
  const std::string ext = path.extension().string();
  if (ext != ".h" && ext != ".hpp" && ext != ".cpp" && ext != ".cc") return false;
  return !name.ends_with("_test.cpp");
}

class Tool {
 public:
  Tool(Settings s, std::string program) : s_(std::move(s)), program_(std::move(program)) {
    pluginRoot_ = program_ + "/" + s_.plugin;
    idPrefix_ = "go." + Lower(fs::path(program_).filename().string()) + ".";
  }

  zel::Error Run();

 private:
  static std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  }

  template <class... Args>
  void Log(int line, const char* format, const Args&... args) {
    const auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm tm{};
    ::localtime_r(&now, &tm);
    char clock[16];
    std::strftime(clock, sizeof clock, "%H:%M:%S", &tm);
    const std::string text =
        zel::Format("[tool] %s zelconfig.cpp:%d: ", clock, line) + zel::Format(format, args...);
    if (s_.log) {
      s_.log(text);
    } else {
      std::cerr << text << "\n";
    }
  }

  fs::path Abs(const std::string& rel) const { return fs::path(s_.repository) / rel; }

  // Package of a namespace path, or "" when it is not the program's.
  std::string PackageOf(const std::vector<std::string>& ns) const {
    if (ns.empty() || ns[0] != fs::path(program_).filename().string()) return "";
    std::vector<std::string> rest(ns.begin() + 1, ns.end());
    return rest.empty() ? pluginRoot_ : pluginRoot_ + "/" + Join(rest, "/");
  }

  // The namespace a qualified name written in `scope` stands for, looked up
  // as C++ does: innermost enclosing namespace first, the first whose
  // package exists wins. Names of other top-level namespaces stay.
  std::vector<std::string> ResolveName(const std::vector<std::string>& scope,
                                       const std::vector<std::string>& name) const {
    if (name.empty() || scope.empty() || name[0] == scope[0] || name[0] == s_.frameworkNamespace ||
        name[0] == "std") {
      return name;
    }
    for (size_t keep = scope.size(); keep > 0; --keep) {
      std::vector<std::string> full(scope.begin(), scope.begin() + keep);
      full.insert(full.end(), name.begin(), name.end());
      const std::string package = PackageOf({full.begin(), full.end() - 1});
      if (!package.empty() && fs::is_directory(Abs(package))) return full;
    }
    std::vector<std::string> full = scope;
    full.insert(full.end(), name.begin(), name.end());
    return full;
  }

  zel::Result<const FileScan*> ScanFile(const std::string& rel) {
    if (auto it = cache_.find(rel); it != cache_.end()) return &it->second;
    auto text = zel::config::ReadWholeFile(Abs(rel).string());
    if (!text.ok()) return text.error();
    auto scan = ScanSource(*text);
    if (!scan.ok()) return zel::Errorf("%s: %v", rel, scan.error());
    return &cache_.emplace(rel, std::move(*scan)).first->second;
  }

  zel::Result<Found> ScanDir(const std::string& rel);
  void Expect(Component& c);
  zel::Error Resolve(Found& set);
  zel::Error Repair(const std::vector<Component>& components, const std::vector<Tag>& tags);
  zel::Error Edit(const std::string& file, std::vector<std::pair<Literal, std::string>> edits);
  void Format(const std::string& file);

  Settings s_;
  std::string program_;  // the program's directory from the repository
  std::string pluginRoot_;
  std::string idPrefix_;
  std::map<std::string, FileScan> cache_;
  std::map<std::string, Plugin> plugins_;  // by package
  bool formatterMissing_ = false;
};

zel::Result<Found> Tool::ScanDir(const std::string& rel) {
  Found out;
  std::vector<fs::path> files;
  std::error_code ec;
  const fs::path base = Abs(rel);
  if (!fs::is_directory(base, ec)) return zel::Errorf("no such directory: %s", base.string());
  for (auto it = fs::recursive_directory_iterator(base, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    if (it->is_directory() && it->path().filename() == "testing") {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file() && Scanned(it->path())) files.push_back(it->path());
  }
  if (ec) return zel::Errorf("walk %s: %s", base.string(), ec.message());
  std::sort(files.begin(), files.end());
  for (const fs::path& path : files) {
    const std::string file = fs::relative(path, s_.repository).generic_string();
    const std::string package = Dir(file);
    auto scan = ScanFile(file);
    if (!scan.ok()) return scan.error();
    for (const FileComponent& fc : (*scan)->components) {
      if (!fc.componentID.found) continue;
      Component c{.id = fc.componentID.value,
                  .objectName = fc.objectName.value,
                  .package = package,
                  .file = file,
                  .found = fc};
      Expect(c);
      out.components.push_back(std::move(c));
    }
    for (const Injection& inj : (*scan)->injections) {
      const std::vector<std::string> type = ResolveName(inj.scope, inj.type);
      std::vector<std::string> ns(type.begin(), type.end() - (type.empty() ? 0 : 1));
      out.tags.push_back({.injection = inj, .file = file, .target = PackageOf(ns)});
    }
    for (const PluginCall& call : (*scan)->plugins) {
      if (call.invalidType) {
        std::cout << "invalid type" << std::endl;
        continue;
      }
      Plugin p{.package = package};
      for (const auto& written : call.components) {
        const std::vector<std::string> name = ResolveName(call.scope, written);
        std::vector<std::string> ns(name.begin(), name.end() - 1);
        std::string pkg = PackageOf(ns);
        if (pkg.empty()) {
          Log(__LINE__, "Warn: plugin [%v] not standard", package);
          pkg = package;
        }
        p.components.push_back(pkg);
      }
      for (size_t k = 0; k < call.nonStandard.size(); ++k) {
        Log(__LINE__, "Warn: plugin [%v] not standard", package);
        p.components.push_back(package);
      }
      plugins_.emplace(package, std::move(p));
    }
  }
  return out;
}

// The ID and object name the component's place in the tree gives it.
void Tool::Expect(Component& c) {
  const bool foreign = c.id.starts_with("go.") && !c.id.starts_with(idPrefix_) &&
                       !c.id.starts_with(s_.frameworkIDPrefix);
  const bool fixed = std::find(s_.fixedIDs.begin(), s_.fixedIDs.end(), c.id) != s_.fixedIDs.end();
  // Another system's ID, or one this system fixes outside the rule: kept.
  if (foreign || fixed || !Under(c.package, pluginRoot_)) return;
  const std::string parent = Dir(c.package.substr(pluginRoot_.size()));
  if (parent.empty() || parent == "/") {
    Log(__LINE__, "Warn: component constants directly under the plugin root in %v: ID %v kept",
        c.file, c.id);
    return;
  }
  std::string path = parent.substr(1);
  std::replace(path.begin(), path.end(), '/', '.');
  const std::string id = idPrefix_ + path;
  if (c.id != id || c.objectName != path || !c.found.objectName.found) {
    c.id = id;
    c.objectName = path;
    c.needUpdate = true;
  }
}

// Follows injection targets into the packages that declare them until a
// pass finds nothing new.
zel::Error Tool::Resolve(Found& set) {
  std::set<std::string> tried;
  while (true) {
    bool added = false;
    std::set<std::string> known;
    for (const auto& c : set.components) known.insert(c.package);
    std::vector<Tag> tags = set.tags;
    for (const Tag& tag : tags) {
      if (tag.target.empty() || known.count(tag.target) || !tried.insert(tag.target).second) {
        continue;
      }
      const std::string parent = Dir(tag.target);
      if (!Under(parent, pluginRoot_) || !fs::is_directory(Abs(parent))) continue;
      auto found = ScanDir(parent);
      if (!found.ok()) return found.error();
      if (found->components.size() != 1) continue;
      known.insert(found->components[0].package);
      set.components.push_back(found->components[0]);
      set.tags.insert(set.tags.end(), found->tags.begin(), found->tags.end());
      added = true;
    }
    if (!added) return {};
  }
}

zel::Error Tool::Edit(const std::string& file, std::vector<std::pair<Literal, std::string>> edits) {
  auto text = zel::config::ReadWholeFile(Abs(file).string());
  if (!text.ok()) return text.error();
  std::sort(edits.begin(), edits.end(),
            [](const auto& a, const auto& b) { return a.first.begin > b.first.begin; });
  std::string out = *text;
  for (const auto& [at, replacement] : edits) {
    out.replace(at.begin, at.end - at.begin, replacement);
  }
  if (out == *text) return {};
  if (zel::Error err = zel::config::WriteFileAtomically(Abs(file).string(), out)) return err;
  cache_.erase(file);
  Format(file);
  return {};
}

void Tool::Format(const std::string& file) {
  if (s_.formatter.empty() || formatterMissing_) return;
  std::vector<std::string> args = s_.formatter;
  args.push_back(Abs(file).string());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = ::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
  if (rc != 0) {
    formatterMissing_ = true;
    Log(__LINE__, "formatter %v not run (%v): rewritten files are not formatted", args[0],
        std::strerror(rc));
    return;
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 127) {
    formatterMissing_ = true;
    Log(__LINE__, "formatter %v not found: rewritten files are not formatted", args[0]);
  }
}

std::string Quoted(const std::string& text) { return zel::Format("%q", text); }

zel::Error Tool::Repair(const std::vector<Component>& components, const std::vector<Tag>& tags) {
  std::map<std::string, std::vector<std::pair<Literal, std::string>>> edits;
  std::map<std::string, const Component*> byPackage;
  for (const Component& c : components) {
    byPackage[c.package] = &c;
    if (!c.needUpdate) continue;
    auto& list = edits[c.file];
    list.push_back({c.found.componentID, Quoted(c.id)});
    if (c.found.objectName.found) {
      list.push_back({c.found.objectName, Quoted(c.objectName)});
    } else {
      const std::string decl = c.found.specifiers + "ObjectName = " + Quoted(c.objectName) + ";";
      Log(__LINE__, "Warn: Add Code '%v' for %v", decl, c.file);
      list.push_back({Literal{.begin = c.found.insertAt, .end = c.found.insertAt},
                      "\n" + c.found.indent + decl});
    }
  }
  for (const Tag& tag : tags) {
    const std::string& field = tag.injection.field;
    if (!field.empty() && std::islower(static_cast<unsigned char>(field[0]))) {
      Log(__LINE__, "Filed [%v] must be exported in %v", field, tag.file);
    }
    if (tag.target.empty()) continue;  // the runtime's own objects
    auto it = byPackage.find(tag.target);
    if (it == byPackage.end()) {
      Log(__LINE__, "error ... depend module [%v] not found in file [%v]", tag.target, tag.file);
      continue;
    }
    if (tag.injection.name.value != it->second->objectName) {
      edits[tag.file].push_back({tag.injection.name, Quoted(it->second->objectName)});
    }
  }
  for (auto& [file, list] : edits) {
    // One literal may be named twice (a tag seen from two scans).
    std::sort(list.begin(), list.end(),
              [](const auto& a, const auto& b) { return a.first.begin < b.first.begin; });
    list.erase(std::unique(list.begin(), list.end(),
                           [](const auto& a, const auto& b) {
                             return a.first.begin == b.first.begin && a.first.end == b.first.end;
                           }),
               list.end());
    if (zel::Error err = Edit(file, std::move(list))) return err;
  }
  return {};
}

zel::Error Tool::Run() {
  std::string mode = s_.mode;
  for (char& c : mode) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (mode != "ALL" && mode != "SOURCE" && mode != "FIX") {
    return zel::Error("invalid mode, mode must be one of: \"ALL, \"SOURCE\", \"FIX\"");
  }
  Log(__LINE__, "componnetid prefix: %v", idPrefix_);
  const std::string configPath = Abs(program_ + "/" + s_.config).string();

  // Every plugin registration of the program first.
  auto all = ScanDir(pluginRoot_);
  if (!all.ok()) return all.error();

  auto oldText = zel::config::ReadWholeFile(configPath);
  zel::Result<zel::config::Document> old =
      oldText.ok() ? zel::config::ParseDocument(*oldText, configPath)
                   : zel::Result<zel::config::Document>(oldText.error());
  if (!old.ok()) {
    Log(__LINE__, "decode Config: %v, %v", configPath, old.error());
    return old.error();
  }
  std::map<std::string, std::string> carry;
  for (const auto& o : old->objects) {
    if (!o.initParm.empty() && o.initParm != "{}") carry[o.componentID] = o.initParm;
  }

  Found set;
  std::vector<std::string> pluginSet;
  std::vector<zel::config::Object> keptAsIs;  // objects FIX finds no sources for
  auto take = [&](Found found) {
    set.components.insert(set.components.end(), found.components.begin(), found.components.end());
    set.tags.insert(set.tags.end(), found.tags.begin(), found.tags.end());
  };
  if (mode == "ALL") {
    take(*all);
    Log(__LINE__, "system all plugin: ");
    for (const auto& [package, plugin] : plugins_) Log(__LINE__, "%v", package);
    Log(__LINE__, "");
  } else if (mode == "SOURCE") {
    for (const std::string& entry : old->sourcePlugins) {
      pluginSet.push_back(entry);
      if (Under(entry, s_.frameworkDir)) continue;
      auto found = ScanDir(entry);
      if (!found.ok()) return found.error();
      take(std::move(*found));
    }
  } else {
    pluginSet = old->sourcePlugins;
    for (const auto& o : old->objects) {
      if (o.componentID.starts_with(s_.frameworkIDPrefix)) continue;
      std::string path = o.componentID.starts_with(idPrefix_)
                             ? o.componentID.substr(idPrefix_.size())
                             : o.componentID;
      std::replace(path.begin(), path.end(), '.', '/');
      const std::string dir = pluginRoot_ + "/" + path;
      const bool fixed =
          std::find(s_.fixedIDs.begin(), s_.fixedIDs.end(), o.componentID) != s_.fixedIDs.end();
      if (!o.componentID.starts_with(idPrefix_) || (fixed && !fs::is_directory(Abs(dir)))) {
        // A fixed ID outside the rule: its directory is not named by it.
        Log(__LINE__, "Warn: %v has a fixed ID: object kept as it is", o.componentID);
        keptAsIs.push_back(o);
        continue;
      }
      if (!fs::is_directory(Abs(dir))) {
        Log(__LINE__, "Warn: no sources for %v at %v", o.componentID, dir);
        continue;
      }
      auto found = ScanDir(dir);
      if (!found.ok()) return found.error();
      take(std::move(*found));
    }
  }
  for (const auto& p : s_.loaderPlugins) {
    if (std::find(pluginSet.begin(), pluginSet.end(), p) == pluginSet.end()) pluginSet.push_back(p);
  }
  if (zel::Error err = Resolve(set)) return err;

  // One component per package, first finding kept.
  std::vector<Component> components;
  {
    std::set<std::string> seen;
    for (auto& c : set.components) {
      if (seen.insert(c.package).second) components.push_back(c);
    }
  }
  std::map<std::string, const Component*> byID;
  for (const Component& c : components) {
    auto [it, fresh] = byID.emplace(c.id, &c);
    if (!fresh) {
      return zel::Errorf("components in %v and %v have the same ID %v: zel.toml not written",
                         it->second->file, c.file, c.id);
    }
  }
  if (mode == "ALL") {
    Log(__LINE__, "all plugin info: ");
    for (const auto& [package, plugin] : plugins_) {
      Log(__LINE__, "plugin: %v", package);
      Log(__LINE__, "plugin component: %v", Join(plugin.components, ", "));
      Log(__LINE__, "");
    }
  }

  // The plugin of each component: the known plugin whose package is the
  // longest prefix of the component's.
  for (const Component& c : components) {
    const Plugin* best = nullptr;
    for (const auto& [package, plugin] : plugins_) {
      if (Under(c.package, package) && (!best || package.size() > best->package.size())) {
        best = &plugin;
      }
    }
    if (best == nullptr) return zel::Errorf("invalid componentid: %v", c.id);
    if (std::find(pluginSet.begin(), pluginSet.end(), best->package) == pluginSet.end()) {
      pluginSet.push_back(best->package);
    }
  }
  if (mode == "ALL") {
    std::vector<std::string> ordered;
    for (const auto& p : old->sourcePlugins) {
      if (std::find(pluginSet.begin(), pluginSet.end(), p) != pluginSet.end()) ordered.push_back(p);
    }
    for (const auto& p : pluginSet) ordered.push_back(p);
    pluginSet = std::move(ordered);
  }
  if (mode != "SOURCE") {
    // Plugins are listed once; the old file's order first.
    std::vector<std::string> unique;
    for (const auto& p : pluginSet) {
      if (std::find(unique.begin(), unique.end(), p) == unique.end()) unique.push_back(p);
    }
    pluginSet = std::move(unique);
  }

  zel::config::Document next;
  next.soPlugins = old->soPlugins;
  next.logger = old->logger;
  next.appender = old->appender;
  next.sourcePlugins = pluginSet;
  std::set<const Component*> used;
  auto objectOf = [&](const Component& c, const std::string& oldID) {
    auto it = carry.find(oldID);
    if (it == carry.end()) it = carry.find(c.id);
    return zel::config::Object{.componentID = c.id,
                               .objectName = c.objectName,
                               .initParm = it == carry.end() ? "{}" : it->second};
  };
  for (const auto& o : old->objects) {
    const Component* match = nullptr;
    for (const Component& c : components) {
      if (c.id == o.componentID || c.found.componentID.value == o.componentID) match = &c;
    }
    if (match != nullptr) {
      if (used.insert(match).second) next.objects.push_back(objectOf(*match, o.componentID));
    } else if (std::find(keptAsIs.begin(), keptAsIs.end(), o) != keptAsIs.end()) {
      next.objects.push_back(o);
    } else {
      Log(__LINE__, "object %v dropped: no component found", o.componentID);
    }
  }
  for (const Component& c : components) {
    if (used.count(&c)) continue;
    auto at = std::find_if(next.objects.begin(), next.objects.end(),
                           [&](const auto& o) { return o.objectName == s_.lastObject; });
    if (at != next.objects.end()) {
      Log(__LINE__, "new object %v placed before %v", c.id, s_.lastObject);
    } else {
      Log(__LINE__, "new object %v", c.id);
    }
    next.objects.insert(at, objectOf(c, c.id));
  }

  if (zel::Error err = Repair(components, set.tags)) return err;

  const std::string text = zel::config::EncodeDocument(next);
  if (text == *oldText) {
    Log(__LINE__, "%v unchanged", configPath);
    return {};
  }
  return zel::config::WriteFileAtomically(configPath, text);
}

}  // namespace

zel::Error Run(Settings settings) {
  std::error_code ec;
  const fs::path root = fs::weakly_canonical(fs::absolute(settings.root, ec), ec);
  if (ec || !fs::is_directory(root))
    return zel::Errorf("root %v is not a directory", settings.root);
  fs::path repo =
      settings.repository.empty() ? fs::path() : fs::weakly_canonical(settings.repository, ec);
  if (repo.empty()) {
    for (fs::path at = root; !at.empty(); at = at.parent_path()) {
      if (fs::is_directory(at / settings.frameworkDir)) {
        repo = at;
        break;
      }
      if (at == at.parent_path()) break;
    }
  }
  if (repo.empty()) {
    return zel::Errorf("no repository with %v found at or above %v", settings.frameworkDir,
                       root.string());
  }
  const std::string program = fs::relative(root, repo).generic_string();
  if (program.empty() || program == "." || program.starts_with("..")) {
    return zel::Errorf("root %v is not a program directory below %v", root.string(), repo.string());
  }
  settings.repository = repo.string();
  return Tool(std::move(settings), program).Run();
}

}  // namespace zelconfig

#include "platform/registry/registry.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <utility>

#include "regfile.h"
#include "zel/format.h"

namespace platform::registry {

const zel::Error ErrNotExist("The system cannot find the file specified.");

std::string LocalMachine(std::string_view path) {
  return "HKEY_LOCAL_MACHINE\\" + std::string(path);
}

namespace {

using internal::Change;
using internal::SameName;

struct Node {
  std::string name;
  std::vector<Value> values;
  std::vector<Node> children;

  Node* Child(std::string_view n) {
    for (Node& c : children) {
      if (SameName(c.name, n)) return &c;
    }
    return nullptr;
  }
  Value* Find(std::string_view n) {
    for (Value& v : values) {
      if (SameName(v.name, n)) return &v;
    }
    return nullptr;
  }
};

zel::Result<std::string> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return zel::Error(std::strerror(errno));
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class Store final : public IRegistry {
 public:
  explicit Store(std::string file) : file_(std::move(file)) {}

  // Loads the backing file into an empty store.
  zel::Error Load() {
    std::error_code ec;
    if (!std::filesystem::exists(file_, ec)) return {};
    zel::Result<std::string> bytes = ReadAll(file_);
    if (!bytes.ok()) return zel::Errorf("open registry %s: %s", file_, bytes.error().Text());
    zel::Result<std::vector<Change>> changes = internal::ParseRegFile(*bytes);
    if (!changes.ok()) return zel::Errorf("open registry %s: %s", file_, changes.error().Text());
    for (const Change& c : *changes) ApplyOne(roots_, c);
    return {};
  }

  zel::Error CreateKey(std::string_view path) override {
    auto parts = internal::SplitPath(path);
    if (!parts.ok()) return parts.error();
    return Change1({Change::CreateKey, *parts, {}});
  }

  bool KeyExists(std::string_view path) override {
    auto parts = internal::SplitPath(path);
    std::lock_guard lock(mu_);
    return parts.ok() && Find(roots_, *parts) != nullptr;
  }

  zel::Error DeleteKey(std::string_view path) override {
    auto parts = internal::SplitPath(path);
    if (!parts.ok()) return parts.error();
    std::lock_guard lock(mu_);
    if (parts->size() < 2) return zel::Error("access is denied: cannot delete a root key");
    Node* node = Find(roots_, *parts);
    if (node == nullptr) return ErrNotExist;
    if (!node->children.empty()) return zel::Error("access is denied: key has subkeys");
    return CommitLocked({{Change::DeleteTree, *parts, {}}});
  }

  zel::Error DeleteTree(std::string_view path) override {
    auto parts = internal::SplitPath(path);
    if (!parts.ok()) return parts.error();
    std::lock_guard lock(mu_);
    if (parts->size() < 2) return zel::Error("access is denied: cannot delete a root key");
    if (Find(roots_, *parts) == nullptr) return ErrNotExist;
    return CommitLocked({{Change::DeleteTree, *parts, {}}});
  }

  zel::Result<std::vector<std::string>> SubKeys(std::string_view path) override {
    auto parts = internal::SplitPath(path);
    if (!parts.ok()) return parts.error();
    std::lock_guard lock(mu_);
    Node* node = Find(roots_, *parts);
    if (node == nullptr) return ErrNotExist;
    std::vector<std::string> names;
    for (const Node& c : node->children) names.push_back(c.name);
    return names;
  }

  zel::Result<Value> GetValue(std::string_view path, std::string_view name) override {
    auto parts = internal::SplitPath(path);
    if (!parts.ok()) return parts.error();
    std::lock_guard lock(mu_);
    Node* node = Find(roots_, *parts);
    if (node == nullptr) return ErrNotExist;
    Value* v = node->Find(name);
    if (v == nullptr) return ErrNotExist;
    return *v;
  }

  zel::Result<std::vector<Value>> Values(std::string_view path) override {
    auto parts = internal::SplitPath(path);
    if (!parts.ok()) return parts.error();
    std::lock_guard lock(mu_);
    Node* node = Find(roots_, *parts);
    if (node == nullptr) return ErrNotExist;
    return node->values;
  }

  zel::Error SetValue(std::string_view path, Value value, bool create) override {
    auto parts = internal::SplitPath(path);
    if (!parts.ok()) return parts.error();
    std::lock_guard lock(mu_);
    if (parts->size() < 2) return zel::Error("access is denied: values need a key below the root");
    if (!create && Find(roots_, *parts) == nullptr) return ErrNotExist;
    return CommitLocked({{Change::SetValue, *parts, std::move(value)}});
  }

  zel::Error DeleteValue(std::string_view path, std::string_view name) override {
    auto parts = internal::SplitPath(path);
    if (!parts.ok()) return parts.error();
    std::lock_guard lock(mu_);
    Node* node = Find(roots_, *parts);
    if (node == nullptr || node->Find(name) == nullptr) return ErrNotExist;
    Value v;
    v.name = std::string(name);
    return CommitLocked({{Change::DeleteValue, *parts, v}});
  }

  zel::Error ImportText(std::string_view text, std::string_view sourceName) override {
    zel::Result<std::vector<Change>> changes = internal::ParseRegFile(text);
    if (!changes.ok()) return zel::Errorf("import %s: %s", sourceName, changes.error().Text());
    std::lock_guard lock(mu_);
    if (zel::Error err = CommitLocked(*changes)) {
      return zel::Errorf("import %s: %s", sourceName, err.Text());
    }
    return {};
  }

  std::string Export(std::string_view path) override {
    std::lock_guard lock(mu_);
    std::string out(internal::kHeader);
    out += "\n";
    if (path.empty()) {
      for (const Node& root : roots_) WriteTree(out, {root.name}, root);
    } else if (auto parts = internal::SplitPath(path); parts.ok()) {
      if (Node* node = Find(roots_, *parts)) {
        std::vector<std::string> p = *parts;
        p.pop_back();
        p.push_back(node->name);
        WriteTree(out, p, *node);
      }
    }
    return out;
  }

 private:
  // Roots are the top nodes; a path's first element names one.
  static Node* Find(std::vector<Node>& roots, const std::vector<std::string>& path) {
    Node* node = nullptr;
    for (Node& r : roots) {
      if (r.name == path[0]) node = &r;
    }
    for (size_t i = 1; node != nullptr && i < path.size(); ++i) node = node->Child(path[i]);
    return node;
  }

  static Node& Make(std::vector<Node>& roots, const std::vector<std::string>& path) {
    Node* node = nullptr;
    for (Node& r : roots) {
      if (r.name == path[0]) node = &r;
    }
    if (node == nullptr) node = &roots.emplace_back(Node{path[0], {}, {}});
    for (size_t i = 1; i < path.size(); ++i) {
      Node* child = node->Child(path[i]);
      node = child != nullptr ? child : &node->children.emplace_back(Node{path[i], {}, {}});
    }
    return *node;
  }

  static void ApplyOne(std::vector<Node>& roots, const Change& c) {
    switch (c.kind) {
      case Change::CreateKey:
        Make(roots, c.path);
        break;
      case Change::DeleteTree: {
        std::vector<std::string> parent(c.path.begin(), c.path.end() - 1);
        if (Node* p = Find(roots, parent)) {
          std::erase_if(p->children,
                        [&](const Node& n) { return SameName(n.name, c.path.back()); });
        }
        break;
      }
      case Change::SetValue: {
        Node& node = Make(roots, c.path);
        if (Value* v = node.Find(c.value.name)) {
          std::string keptName = v->name;
          *v = c.value;
          v->name = keptName;
        } else {
          node.values.push_back(c.value);
        }
        break;
      }
      case Change::DeleteValue:
        if (Node* node = Find(roots, c.path)) {
          std::erase_if(node->values,
                        [&](const Value& v) { return SameName(v.name, c.value.name); });
        }
        break;
    }
  }

  zel::Error Change1(Change c) {
    std::lock_guard lock(mu_);
    return CommitLocked({std::move(c)});
  }

  // Applies the changes to a copy, writes the copy out, then keeps it: a
  // failed write leaves the store as it was.
  zel::Error CommitLocked(const std::vector<Change>& changes) {
    std::vector<Node> next = roots_;
    for (const Change& c : changes) ApplyOne(next, c);
    if (!file_.empty()) {
      if (zel::Error err = Write(next)) return err;
    }
    roots_ = std::move(next);
    return {};
  }

  static void WriteTree(std::string& out, std::vector<std::string> path, const Node& node) {
    if (path.size() > 1) internal::WriteKey(out, internal::JoinPath(path), node.values);
    for (const Node& c : node.children) {
      path.push_back(c.name);
      WriteTree(out, path, c);
      path.pop_back();
    }
  }

  zel::Error Write(const std::vector<Node>& roots) const {
    std::string text(internal::kHeader);
    text += "\n";
    for (const Node& root : roots) WriteTree(text, {root.name}, root);
    std::error_code ec;
    std::filesystem::path target(file_);
    if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), ec);
    const std::string tmp = file_ + ".tmp";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return zel::Errorf("write registry %s: %s", file_, std::strerror(errno));
    size_t done = 0;
    while (done < text.size()) {
      ssize_t n = ::write(fd, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        int e = errno;
        ::close(fd);
        ::unlink(tmp.c_str());
        return zel::Errorf("write registry %s: %s", file_, std::strerror(e));
      }
      done += static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0 || ::rename(tmp.c_str(), file_.c_str()) != 0) {
      int e = errno;
      ::unlink(tmp.c_str());
      return zel::Errorf("write registry %s: %s", file_, std::strerror(e));
    }
    return {};
  }

  std::mutex mu_;
  std::string file_;
  std::vector<Node> roots_;
};

}  // namespace

zel::Result<std::string> IRegistry::GetString(std::string_view path, std::string_view name) {
  zel::Result<Value> v = GetValue(path, name);
  if (!v.ok()) return v.error();
  if (v->type != ValueType::String && v->type != ValueType::ExpandString) {
    return zel::Errorf("unexpected value type %d", static_cast<uint32_t>(v->type));
  }
  return v->text;
}

zel::Result<uint64_t> IRegistry::GetInteger(std::string_view path, std::string_view name) {
  zel::Result<Value> v = GetValue(path, name);
  if (!v.ok()) return v.error();
  if (v->type != ValueType::DWord && v->type != ValueType::QWord) {
    return zel::Errorf("unexpected value type %d", static_cast<uint32_t>(v->type));
  }
  return v->number;
}

zel::Error IRegistry::SetString(std::string_view path, std::string_view name,
                                std::string_view text) {
  Value v;
  v.name = std::string(name);
  v.type = ValueType::String;
  v.text = std::string(text);
  return SetValue(path, std::move(v));
}

zel::Error IRegistry::SetDWord(std::string_view path, std::string_view name, uint32_t number) {
  Value v;
  v.name = std::string(name);
  v.type = ValueType::DWord;
  v.number = number;
  return SetValue(path, std::move(v));
}

zel::Error IRegistry::Import(const std::string& regFilePath) {
  zel::Result<std::string> bytes = ReadAll(regFilePath);
  if (!bytes.ok()) return zel::Errorf("import %s: %s", regFilePath, bytes.error().Text());
  return ImportText(*bytes, regFilePath);
}

std::shared_ptr<IRegistry> NewMemoryRegistry() { return std::make_shared<Store>(""); }

zel::Result<std::shared_ptr<IRegistry>> OpenFileRegistry(const std::string& filePath) {
  if (filePath.empty()) return zel::Error("open registry: empty file name");
  auto store = std::make_shared<Store>(filePath);
  if (zel::Error err = store->Load()) return err;
  return std::shared_ptr<IRegistry>(store);
}

zel::Result<std::shared_ptr<IRegistry>> OpenSeededRegistry(const std::string& filePath) {
  std::error_code ec;
  const std::filesystem::path seed =
      std::filesystem::path(filePath).parent_path() / kSeedFileName;
  const bool fresh = !std::filesystem::exists(filePath, ec) && std::filesystem::exists(seed, ec);
  zel::Result<std::shared_ptr<IRegistry>> opened = OpenFileRegistry(filePath);
  if (!opened.ok() || !fresh) return opened;
  // The import writes the store's file, so the seed is applied once.
  if (zel::Error err = (*opened)->Import(seed.string())) {
    return zel::Errorf("seed registry %s: %v", filePath, err);
  }
  return opened;
}

zel::Result<std::shared_ptr<IRegistry>> Default() {
  static std::mutex mu;
  static std::shared_ptr<IRegistry> registry;
  std::lock_guard lock(mu);
  if (registry) return registry;
  const char* env = std::getenv("TRELLUM_REGISTRY_FILE");
  zel::Result<std::shared_ptr<IRegistry>> opened =
      OpenSeededRegistry(env != nullptr && *env != '\0' ? env : "./config/registry.reg");
  if (opened.ok()) registry = *opened;
  return opened;
}

}  // namespace platform::registry

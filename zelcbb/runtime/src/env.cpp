#include "zel/env.h"

#include <map>
#include <mutex>
#include <shared_mutex>

#include "zel/format.h"

namespace zel {
namespace {
struct Store {
  std::shared_mutex mu;
  std::map<std::string, std::string, std::less<>> values;
};
Store& TheStore() {
  static auto* store = new Store();
  return *store;
}
}  // namespace

void SetEnv(std::string_view key, std::string_view value) {
  auto& s = TheStore();
  std::unique_lock lock(s.mu);
  s.values.insert_or_assign(std::string(key), std::string(value));
}

Result<std::string> GetEnv(std::string_view key) {
  auto& s = TheStore();
  std::shared_lock lock(s.mu);
  auto it = s.values.find(key);
  if (it == s.values.end()) return Errorf("environment value %s is not set", key);
  return it->second;
}

}  // namespace zel

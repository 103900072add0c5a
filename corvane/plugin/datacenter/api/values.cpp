#include "corvane/plugin/datacenter/api/values.h"

#include <cxxabi.h>

#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

namespace corvane::datacenter::api {
namespace {

struct Registry {
  std::shared_mutex mu;
  std::unordered_map<std::type_index, ValueOps> ops;
};

Registry& TheRegistry() {
  static Registry* registry = new Registry;  // never destroyed: used until exit
  return *registry;
}

// The plain kinds every store sees (texts, numbers, flags and their lists).
void RegisterBuiltins() {
  RegisterValueType<std::string>();
  RegisterValueType<bool>();
  RegisterValueType<int>();
  RegisterValueType<int8_t>();
  RegisterValueType<int16_t>();
  RegisterValueType<int64_t>();
  RegisterValueType<uint8_t>();
  RegisterValueType<uint16_t>();
  RegisterValueType<uint32_t>();
  RegisterValueType<uint64_t>();
  RegisterValueType<float>();
  RegisterValueType<double>();
  RegisterValueType<std::vector<std::string>>();
  RegisterValueType<std::vector<int64_t>>();
}

const ValueOps* Find(const std::type_info& type, ValueOps& out) {
  static const bool builtins = (RegisterBuiltins(), true);
  (void)builtins;
  Registry& r = TheRegistry();
  std::shared_lock lock(r.mu);
  auto it = r.ops.find(std::type_index(type));
  if (it == r.ops.end()) return nullptr;
  out = it->second;
  return &out;
}

std::string Demangled(const std::type_info& type) {
  int status = 0;
  char* name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::string out = status == 0 && name != nullptr ? name : type.name();
  std::free(name);
  return out;
}

}  // namespace

void RegisterValueOps(std::type_index type, ValueOps ops) {
  Registry& r = TheRegistry();
  std::unique_lock lock(r.mu);
  r.ops.insert_or_assign(type, ops);
}

bool DeepEqual(const zel::Any& a, const zel::Any& b) {
  if (!a.has_value() || !b.has_value()) return !a.has_value() && !b.has_value();
  if (a.type() != b.type()) return false;
  ValueOps ops;
  if (Find(a.type(), ops) == nullptr || ops.equal == nullptr) return false;
  return ops.equal(a, b);
}

zel::Any DeepCopy(const zel::Any& v) {
  if (!v.has_value()) return v;
  ValueOps ops;
  if (Find(v.type(), ops) == nullptr || ops.copy == nullptr) return v;
  return ops.copy(v);
}

std::string ValueText(const zel::Any& v, std::string_view verb) {
  if (!v.has_value()) return "<nil>";
  ValueOps ops;
  if (Find(v.type(), ops) == nullptr || ops.text == nullptr) {
    return "<" + Demangled(v.type()) + ">";
  }
  const bool plus = verb.find('+') != std::string_view::npos;
  const bool sharp = verb.find('#') != std::string_view::npos;
  return ops.text(v, verb.empty() ? 'v' : verb.back(), plus, sharp);
}

std::string KeysText(const std::vector<zel::Any>& keys) {
  std::string out = "[";
  for (size_t i = 0; i < keys.size(); ++i) {
    if (i) out += ' ';
    out += ValueText(keys[i]);
  }
  return out + "]";
}

}  // namespace corvane::datacenter::api

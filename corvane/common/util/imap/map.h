// A table from key to value that many tasks may use at once.
//
//   auto devices = corvane::util::imap::NewSyncMap<std::string, Device>();
//   if (auto err = devices->Insert(sn, device)) ...   // "the key value already exists"
//   std::optional<Device> d = devices->Find(sn);
//   devices->Foreach([](const std::string& k, const Device& v) { return true; });
//
// Every operation holds the map's lock for its whole duration: reads share it,
// writes hold it alone. Nothing hands out a reference into the table; values
// are returned as copies (a value that is itself a shared pointer is shared).
// Iteration order is the hash table's own; callers never rely on it.
//
// `Key` is a type-erased key for tables whose keys are of mixed types (data
// tags, texts, ...): any copyable value that std::hash and == accept.
// `Map<>` maps such keys to std::any values.
#pragma once

#include <any>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

#include "zel/format.h"
#include "zel/result.h"

namespace corvane::util::imap {

// A key of any hashable, equality-comparable type; texts given as
// character arrays are kept as std::string. A default Key is "nothing".
class Key {
 public:
  Key() = default;
  template <class T, class D = std::decay_t<T>, class = std::enable_if_t<!std::is_same_v<D, Key>>>
  Key(T&& value)  // NOLINT: implicit by design, any value may be a key
      : rep_(MakeRep(std::forward<T>(value))) {}

  bool Empty() const { return rep_ == nullptr; }
  // The key's value when it is a T, else nullptr.
  template <class T>
  const T* Get() const {
    if (!rep_ || rep_->Type() != typeid(T)) return nullptr;
    return &static_cast<const Holder<T>*>(rep_.get())->value;
  }
  const std::type_info& Type() const { return rep_ ? rep_->Type() : typeid(void); }
  size_t Hash() const { return rep_ ? rep_->Hash() : 0; }
  // Writes the key's value with its own formatter ("<nil>" for nothing).
  void Append(std::string& out, const zel::FormatSpec& spec) const {
    if (rep_) {
      rep_->Append(out, spec);
    } else {
      out += "<nil>";
    }
  }

  friend bool operator==(const Key& a, const Key& b) {
    if (!a.rep_ || !b.rep_) return !a.rep_ && !b.rep_;
    return a.rep_->Type() == b.rep_->Type() && a.rep_->Equal(*b.rep_);
  }

 private:
  struct Rep {
    virtual ~Rep() = default;
    virtual const std::type_info& Type() const = 0;
    virtual size_t Hash() const = 0;
    virtual bool Equal(const Rep& other) const = 0;  // same type assured
    virtual void Append(std::string& out, const zel::FormatSpec& spec) const = 0;
  };
  template <class T>
  struct Holder : Rep {
    explicit Holder(T v) : value(std::move(v)) {}
    const std::type_info& Type() const override { return typeid(T); }
    size_t Hash() const override { return std::hash<T>{}(value) ^ typeid(T).hash_code(); }
    bool Equal(const Rep& other) const override {
      return value == static_cast<const Holder<T>&>(other).value;
    }
    void Append(std::string& out, const zel::FormatSpec& spec) const override {
      if constexpr (requires { zel::Formatter<T>::Append(out, value, spec); }) {
        zel::Formatter<T>::Append(out, value, spec);
      } else {
        out += "?";
      }
    }
    T value;
  };

  template <class T>
  static std::shared_ptr<const Rep> MakeRep(T&& value) {
    using D = std::decay_t<T>;
    if constexpr (std::is_same_v<D, const char*> || std::is_same_v<D, char*>) {
      return std::make_shared<Holder<std::string>>(std::string(value));
    } else {
      return std::make_shared<Holder<D>>(std::forward<T>(value));
    }
  }

  std::shared_ptr<const Rep> rep_;
};

struct KeyHash {
  size_t operator()(const Key& k) const { return k.Hash(); }
};

inline const char kKeyExists[] = "the key value already exists";
inline const char kKeyNotFound[] = "cannot find value by key";

template <class K = Key, class V = std::any,
          class Hash = std::conditional_t<std::is_same_v<K, Key>, KeyHash, std::hash<K>>>
class Map {
 public:
  using KeyType = K;
  using ValueType = V;

  // Removes the key's entry if there is one.
  void Clear(const K& key) {
    std::unique_lock lock(mu_);
    map_.erase(key);
  }
  // Replaces the table with a new empty one.
  void ClearAll() {
    std::unique_lock lock(mu_);
    std::unordered_map<K, V, Hash>().swap(map_);
  }
  bool Contain(const K& key) const {
    std::shared_lock lock(mu_);
    return map_.count(key) != 0;
  }
  int64_t Count() const {
    std::shared_lock lock(mu_);
    return static_cast<int64_t>(map_.size());
  }
  // The key's value, or nothing when the key has no entry.
  std::optional<V> Find(const K& key) const {
    std::shared_lock lock(mu_);
    auto it = map_.find(key);
    if (it == map_.end()) return std::nullopt;
    return it->second;
  }
  // Adds the entry or overwrites its value.
  void ForceReplace(const K& key, V value) {
    std::unique_lock lock(mu_);
    map_.insert_or_assign(key, std::move(value));
  }
  // Calls `fn(key, value)` for each entry until it returns false. It runs under
  // the read lock: it may read this map but must not change it.
  template <class F>
  void Foreach(F&& fn) const {
    if constexpr (std::is_constructible_v<bool, const F&>) {
      if (!static_cast<bool>(fn)) return;  // an empty std::function: no callback
    }
    std::shared_lock lock(mu_);
    for (const auto& [k, v] : map_) {
      if (!fn(k, v)) break;
    }
  }
  // Adds the entry; fails with "the key value already exists" and changes
  // nothing when the key has one.
  zel::Error Insert(const K& key, V value) {
    std::unique_lock lock(mu_);
    if (!map_.try_emplace(key, std::move(value)).second) return zel::Error(kKeyExists);
    return {};
  }
  std::vector<K> Keys() const {
    std::shared_lock lock(mu_);
    std::vector<K> keys;
    keys.reserve(map_.size());
    for (const auto& kv : map_) keys.push_back(kv.first);
    return keys;
  }
  // Overwrites the value of an existing entry; fails with "cannot find value
  // by key" and adds nothing when the key has none.
  zel::Error Replace(const K& key, V value) {
    std::unique_lock lock(mu_);
    auto it = map_.find(key);
    if (it == map_.end()) return zel::Error(kKeyNotFound);
    it->second = std::move(value);
    return {};
  }
  std::vector<V> Values() const {
    std::shared_lock lock(mu_);
    std::vector<V> values;
    values.reserve(map_.size());
    for (const auto& kv : map_) values.push_back(kv.second);
    return values;
  }

 private:
  mutable std::shared_mutex mu_;
  std::unordered_map<K, V, Hash> map_;
};

template <class K = Key, class V = std::any>
using MapPtr = std::shared_ptr<Map<K, V>>;

// A new, empty map.
template <class K = Key, class V = std::any>
MapPtr<K, V> NewSyncMap() {
  return std::make_shared<Map<K, V>>();
}

}  // namespace corvane::util::imap

template <>
struct zel::Formatter<corvane::util::imap::Key> {
  static void Append(std::string& out, const corvane::util::imap::Key& k, const FormatSpec& spec) {
    k.Append(out, spec);
  }
};

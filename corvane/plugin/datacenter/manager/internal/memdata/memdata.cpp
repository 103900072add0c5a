#include "corvane/plugin/datacenter/manager/internal/memdata/memdata.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "corvane/plugin/datacenter/api/values.h"

namespace corvane::datacenter::manager::internal::memdata {
namespace {

using corvane::util::imap::Key;

// The inner table's key: the first key's value itself. Texts and integers
// are the kinds used as keys (serial numbers, indexes).
std::optional<Key> ToKey(const zel::Any& key) {
  if (const auto* v = zel::AnyCast<std::string>(key)) return Key(*v);
  if (const auto* v = zel::AnyCast<int64_t>(key)) return Key(*v);
  if (const auto* v = zel::AnyCast<int>(key)) return Key(*v);
  if (const auto* v = zel::AnyCast<uint32_t>(key)) return Key(*v);
  if (const auto* v = zel::AnyCast<uint64_t>(key)) return Key(*v);
  if (const auto* v = zel::AnyCast<int32_t>(key)) return Key(*v);
  if (const auto* v = zel::AnyCast<bool>(key)) return Key(*v);
  return std::nullopt;
}

zel::Error UnsupportedKey(const api::Keys& keys) {
  return zel::Errorf("key %s of unsupported type", api::KeysText(keys));
}

}  // namespace

bool HasKey(const api::Keys& keys) { return !keys.empty() && keys.front().has_value(); }

MemData::MemData(ChangeNotifier notify) : notify_(std::move(notify)) {}

void MemData::SetLogger(zel::LoggerPtr logger) {
  std::lock_guard lock(loggerMu_);
  logger_ = std::move(logger);
}

zel::LoggerPtr MemData::Logger() {
  std::lock_guard lock(loggerMu_);
  return logger_ ? logger_ : zel::GetDefaultLogger();
}

zel::Result<zel::Any> MemData::Get(tag::DataTag t, const api::Keys& keys) {
  zel::Any item;
  {
    std::lock_guard lock(mu_);
    auto it = items_.find(t);
    if (it == items_.end()) {
      zel::Error err = zel::Errorf("dataTag %v is not exist", tag::Named(t));
      Logger()->Error("%s", err.Text());
      return err;
    }
    item = it->second;
  }
  if (!HasKey(keys)) return item;
  const auto* inner = zel::AnyCast<KeyedValuesPtr>(item);
  if (inner == nullptr) {
    zel::Error err = zel::Errorf("data is not map , tag is  : %v", tag::Named(t));
    Logger()->Error("%s", err.Text());
    return err;
  }
  auto key = ToKey(keys.front());
  if (!key) return UnsupportedKey(keys);
  if (auto value = (*inner)->Find(*key)) return api::DeepCopy(*value);
  zel::Error err = zel::Errorf("can not find copyValue from dataCenter,dataTag is %v, key is %s",
                               tag::Named(t), api::KeysText(keys));
  Logger()->Error("%s", err.Text());
  return err;
}

zel::Result<zel::Any> MemData::Set(tag::DataTag t, zel::Any value, const api::Keys& keys) {
  zel::Any copy = api::DeepCopy(value);
  auto logger = Logger();
  if (logger->Enabled(zel::LogLevel::Debug)) {
    logger->Debug("set dataTag: %s, copyValue: %s , key: %s", tag::Named(t),
                  api::ValueText(value, "%#v"), api::KeysText(keys));
  }
  bool equal = false;
  bool added = false;
  {
    std::lock_guard lock(mu_);
    auto it = items_.find(t);
    if (HasKey(keys)) {
      auto key = ToKey(keys.front());
      if (!key) return UnsupportedKey(keys);
      KeyedValuesPtr inner;
      zel::Any old;
      if (it != items_.end()) {
        const auto* found = zel::AnyCast<KeyedValuesPtr>(it->second);
        if (found == nullptr) {
          zel::Error err = zel::Errorf("set dataTag: %v, copyValue: %s, copyValue is not map",
                                       tag::Named(t), api::ValueText(copy));
          logger->Error("%s", err.Text());
          return err;
        }
        inner = *found;
        auto previous = inner->Find(*key);
        added = !previous.has_value();
        if (previous) old = std::move(*previous);
      } else {
        inner = std::make_shared<KeyedValues>();
        added = true;
      }
      equal = api::DeepEqual(old, copy);
      if (!equal) {
        inner->ForceReplace(*key, copy);
        items_[t] = inner;
      }
    } else {
      const zel::Any* current = it == items_.end() ? nullptr : &it->second;
      added = current == nullptr;
      equal = api::DeepEqual(current ? *current : zel::Any(), copy);
      if (!equal) items_[t] = copy;
    }
  }
  if (logger->Enabled(zel::LogLevel::Debug)) {
    logger->Debug("dataCenter memData change: %s, isEqual: %t value %s", tag::Named(t), equal,
                  api::ValueText(value, "%+v"));
  }
  if (!equal && notify_) {
    notify_(t, DataCenterChangeMsg{
                   keys, added ? api::DataCenterEventType::Add : api::DataCenterEventType::Update,
                   std::move(value)});
  }
  return {};
}

zel::Error MemData::Delete(tag::DataTag t, const api::Keys& keys) {
  auto logger = Logger();
  zel::Any removed;
  {
    std::lock_guard lock(mu_);
    auto it = items_.find(t);
    if (it == items_.end()) {
      zel::Error err = zel::Errorf("dataTag %v is not exist", tag::Named(t));
      logger->Debug("%s", err.Text());
      return err;
    }
    if (HasKey(keys)) {
      const auto* inner = zel::AnyCast<KeyedValuesPtr>(it->second);
      if (inner == nullptr) {
        zel::Error err = zel::Errorf("data is not map , tag is  : %v", tag::Named(t));
        logger->Error("%s", err.Text());
        return err;
      }
      auto key = ToKey(keys.front());
      if (!key) return UnsupportedKey(keys);
      auto value = (*inner)->Find(*key);
      if (!value) {
        zel::Error err =
            zel::Errorf("can not find copyValue from dataCenter,dataTag is %v, key is %s",
                        tag::Named(t), api::KeysText(keys));
        logger->Error("%s", err.Text());
        return err;
      }
      removed = std::move(*value);
      (*inner)->Clear(*key);
      if ((*inner)->Count() == 0) items_.erase(it);
    } else {
      items_.erase(it);
    }
  }
  if (HasKey(keys)) {
    logger->Debug("dataCenter delete data , tag : %v , key : %s", tag::Named(t),
                  api::KeysText(keys));
  } else {
    logger->Debug("dataCenter delete data , tag : %v", tag::Named(t));
  }
  if (notify_) notify_(t, DataCenterChangeMsg{keys, api::DataCenterEventType::Delete, removed});
  return {};
}

}  // namespace corvane::datacenter::manager::internal::memdata

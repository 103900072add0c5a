// The memory store: data tags below 10000, kept in memory for the life of
// the process.
//
// A tag holds either one plain value (written without a key) or a keyed
// table (written with a key; only the first key is used). The store keeps
// deep copies of what it is given, hands out deep copies of keyed values,
// and reports a change through its ChangeNotifier only when the stored value
// really changed: Add when the tag or key was new, Update otherwise, Delete
// for a delete. Set and delete are atomic per store: concurrent writers of
// one tag lose no key, and each event goes out after its change is made.
#pragma once

#include <memory>
#include <mutex>
#include <unordered_map>

#include "corvane/common/util/imap/map.h"
#include "corvane/plugin/datacenter/manager/internal/store.h"
#include "zel/logger.h"

namespace corvane::datacenter::manager::internal::memdata {

// The inner table of a keyed tag, as GetData without a key hands it out.
using KeyedValues = corvane::util::imap::Map<corvane::util::imap::Key, zel::Any>;
using KeyedValuesPtr = std::shared_ptr<KeyedValues>;

class MemData final : public IStore {
 public:
  explicit MemData(ChangeNotifier notify);

  // The logger of the data center, given at its ready; until then the
  // runtime's default logger.
  void SetLogger(zel::LoggerPtr logger);

  // Without a key: the tag's item itself (a plain value, or for a keyed tag
  // its live KeyedValuesPtr). With a key: a deep copy of the key's value.
  zel::Result<zel::Any> Get(tag::DataTag tag, const api::Keys& keys) override;
  zel::Result<zel::Any> Set(tag::DataTag tag, zel::Any value, const api::Keys& keys) override;
  zel::Error Delete(tag::DataTag tag, const api::Keys& keys) override;

 private:
  zel::LoggerPtr Logger();

  ChangeNotifier notify_;
  std::mutex loggerMu_;
  zel::LoggerPtr logger_;

  // Guards the whole of one Set or Delete and the lookups of Get.
  std::mutex mu_;
  std::unordered_map<tag::DataTag, zel::Any> items_;
};

// The key of a keyed call: the first key when there is one holding a value.
bool HasKey(const api::Keys& keys);

}  // namespace corvane::datacenter::manager::internal::memdata

#include "corvane/common/protocol/model/processor.h"

#include <span>
#include <utility>

namespace corvane::protocol::model {

binary::Bytes UpgradeSinglePackage::Encode() const {
  binary::ByteWriter w(sizeof(Index) + RAM.size());
  w.Put(Index);
  w.PutBytes(std::span<const uint8_t>(RAM.data(), RAM.size()));
  return std::move(w).Take();
}

zel::Result<UpgradeSinglePackage> UpgradeSinglePackage::Decode(binary::ByteView data) {
  binary::ByteReader r(data);
  UpgradeSinglePackage p;
  if (!r.Get(p.Index)) return r.error();
  const binary::ByteView rest = r.Rest();
  p.RAM = zel::Bytes(rest.begin(), rest.end());
  return p;
}

}  // namespace corvane::protocol::model

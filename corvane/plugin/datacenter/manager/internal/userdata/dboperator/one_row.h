// The one-row settings of the user database live in the first row of their
// table: a write saves the record under that row's key, which updates the
// row or inserts it into an empty table.
#pragma once

#include "pellum/sql/orm/orm.h"
#include "zel/result.h"

namespace corvane::datacenter::manager::internal::userdata::dboperator {

namespace orm = pellum::sql::orm;

// Reads the key of the table's first row: zero when the table is empty. A
// failing read is returned rather than taken for an empty table, so a write
// never adds a second row because a read failed.
template <class R>
zel::Result<int64_t> FirstKey(orm::DB& db) {
  auto first = db.Model<R>().Debug().First();
  if (first.error().Is(orm::ErrRecordNotFound)) return int64_t{0};
  if (!first.ok()) return first.error();
  return orm::detail::PrimaryKeyOf(*first);
}

// Saves r under the key of the table's first row (updates that row, or
// inserts into an empty table). The read and the save hold the connection
// together, so two writers cannot both insert a first row.
template <class R>
zel::Error SaveFirstRow(orm::DB& db, R& r) {
  return db.Transaction([&](orm::DB& tx) {
    auto key = FirstKey<R>(tx);
    if (!key.ok()) return key.error();
    orm::detail::SetPrimaryKey(r, *key);
    return tx.Save(r);
  });
}

}  // namespace corvane::datacenter::manager::internal::userdata::dboperator

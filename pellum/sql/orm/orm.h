// A small table-record mapper over SQLite (SQLiteCpp).
//
// A record names its table and lists its columns once, beside its JSON field
// table:
//
//   struct TLight {
//     int64_t ID = 0;
//     int64_t CreatedAt = 0;
//     int64_t Type = 0;
//     bool operator==(const TLight&) const = default;
//     static constexpr std::string_view TableName = "t_light";
//     static constexpr auto Columns() {
//       return std::tuple{
//           orm::Col("id", &TLight::ID, "integer", orm::PrimaryKey),
//           orm::Col("created_at", &TLight::CreatedAt, "integer", orm::CreateTime),
//           orm::Col("type", &TLight::Type, "int(11)"),
//       };
//     }
//   };
//
// A parent with children adds `static constexpr auto Relations()` returning
// a tuple of orm::HasMany("Programs", &Media::Programs, "server_id").
//
//   auto db = orm::DB::Open("user.db");            // one connection, serialised
//   (*db)->AutoMigrate<TLight, TTime>();           // create tables, add columns
//   auto rows = (*db)->Model<TLight>().WhereEq("type", 1).Find();
//   auto first = (*db)->Model<TTime>().First();    // orm::ErrRecordNotFound when empty
//   TLight l{...}; (*db)->Save(l);                 // insert on zero key, else update
//   (*db)->Transaction([](orm::DB& tx) { ...; return zel::Error(); });
//
// Values only ever reach SQL as bound parameters. Column and table names come
// from the records' constant tables; the condition texts given to Where() are
// written by the callers' code, never built from values.
#pragma once

#include <array>
#include <chrono>
#include <concepts>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "zel/result.h"

namespace pellum::sql::orm {

// A first-row read found no row.
inline const zel::Error ErrRecordNotFound{"record not found"};
// A delete or update without a condition was refused.
inline const zel::Error ErrMissingWhereClause{"WHERE conditions required"};
// A batch save of an empty list.
inline const zel::Error ErrEmptySlice{"empty slice found"};

// A value bound to a placeholder or read from a column.
using Value = std::variant<std::nullptr_t, int64_t, double, std::string>;

// Column options.
inline constexpr unsigned PrimaryKey = 1;  // integer primary key (the row id)
inline constexpr unsigned Unique = 2;      // UNIQUE
inline constexpr unsigned CreateTime = 4;  // filled with the insert time when zero/empty

template <class R, class M>
struct Column {
  std::string_view name;
  M R::*member;
  std::string_view type;  // SQLite type as declared: integer, int(11), text, datetime ...
  unsigned options;
  std::string_view defaultValue;  // SQL literal of a DEFAULT clause, or empty
};

template <class R, class M>
constexpr Column<R, M> Col(std::string_view name, M R::*member, std::string_view type,
                           unsigned options = 0, std::string_view defaultValue = {}) {
  return Column<R, M>{name, member, type, options, defaultValue};
}

// Children of R: the rows of L::value_type's table whose foreignKey column
// holds R's primary key. L is a list type (std::vector, zel::List).
template <class R, class L>
struct HasManyRelation {
  using child = typename L::value_type;
  std::string_view name;
  L R::*member;
  std::string_view foreignKey;
};

template <class R, class L>
constexpr HasManyRelation<R, L> HasMany(std::string_view name, L R::*member,
                                        std::string_view foreignKey) {
  return HasManyRelation<R, L>{name, member, foreignKey};
}

template <class R>
concept Table = requires {
  { R::TableName } -> std::convertible_to<std::string_view>;
  R::Columns();
};

template <class R>
concept HasRelations = requires {
  R::Relations();
};

// A plain (not unique) index over one or more columns, which the migration
// makes when it is missing: columns is the comma-separated list of column
// names in index order.
struct Index {
  std::string_view name;
  std::string_view columns;
};

// A record that lists its indexes: static constexpr auto Indexes() returning
// a std::array of Index.
template <class R>
concept HasIndexes = requires {
  R::Indexes();
};

// Where a statement was written, for the statement log (std::source_location
// is not available with every compiler we build with).
struct Location {
  const char* file = "";
  int line = 0;
  static constexpr Location Current(const char* file = __builtin_FILE(),
                                    int line = __builtin_LINE()) {
    return Location{file, line};
  }
};

// Declared shape of one column, as the migration needs it.
struct ColumnSpec {
  std::string_view name;
  std::string_view type;
  unsigned options = 0;
  std::string_view defaultValue;
};

// The current row of a running query.
class Row {
 public:
  explicit Row(void* statement) : stmt_(statement) {}
  bool IsNull(int index) const;
  int64_t Int(int index) const;
  double Real(int index) const;
  std::string Text(int index) const;

 private:
  void* stmt_;
};

// "quoted" identifier.
std::string Quote(std::string_view identifier);
// Date and time of now as a datetime column holds it.
std::string NowDateTime();

namespace detail {

template <class M>
Value ToValue(const M& m) {
  if constexpr (std::is_same_v<M, std::string>) {
    return m;
  } else if constexpr (std::is_enum_v<M>) {
    return static_cast<int64_t>(m);
  } else if constexpr (std::is_same_v<M, bool>) {
    return static_cast<int64_t>(m ? 1 : 0);
  } else if constexpr (std::is_integral_v<M>) {
    return static_cast<int64_t>(m);
  } else if constexpr (std::is_floating_point_v<M>) {
    return static_cast<double>(m);
  } else {
    static_assert(sizeof(M) == 0, "unsupported column type");
  }
}

template <class M>
void FromRow(const Row& row, int i, M& m) {
  if constexpr (std::is_same_v<M, std::string>) {
    m = row.IsNull(i) ? std::string() : row.Text(i);
  } else if constexpr (std::is_enum_v<M>) {
    m = static_cast<M>(row.Int(i));
  } else if constexpr (std::is_same_v<M, bool>) {
    m = row.Int(i) != 0;
  } else if constexpr (std::is_integral_v<M>) {
    m = static_cast<M>(row.Int(i));
  } else if constexpr (std::is_floating_point_v<M>) {
    m = static_cast<M>(row.Real(i));
  }
}

template <class M>
bool IsZero(const M& m) {
  if constexpr (std::is_same_v<M, std::string>) {
    return m.empty();
  } else {
    return m == M{};
  }
}

template <class M>
void SetInt(M& m, int64_t v) {
  if constexpr (std::is_integral_v<M> || std::is_enum_v<M>) m = static_cast<M>(v);
}

template <class F>
constexpr void ForEach(auto&& tuple, F&& f) {
  std::apply([&](auto&&... c) { (f(c), ...); }, tuple);
}

template <Table R>
std::vector<ColumnSpec> Specs() {
  std::vector<ColumnSpec> out;
  ForEach(R::Columns(), [&](const auto& c) {
    out.push_back(ColumnSpec{c.name, c.type, c.options, c.defaultValue});
  });
  return out;
}

template <Table R>
std::string_view PrimaryKeyName() {
  std::string_view name;
  ForEach(R::Columns(), [&](const auto& c) {
    if ((c.options & PrimaryKey) && name.empty()) name = c.name;
  });
  return name;
}

template <Table R>
int64_t PrimaryKeyOf(const R& r) {
  int64_t key = 0;
  ForEach(R::Columns(), [&](const auto& c) {
    if (c.options & PrimaryKey) {
      if constexpr (std::is_integral_v<std::remove_cvref_t<decltype(r.*(c.member))>>) {
        key = static_cast<int64_t>(r.*(c.member));
      }
    }
  });
  return key;
}

template <Table R>
void SetPrimaryKey(R& r, int64_t key) {
  ForEach(R::Columns(), [&](const auto& c) {
    if (c.options & PrimaryKey) SetInt(r.*(c.member), key);
  });
}

// Integer value of the named column of r.
template <Table R>
int64_t IntColumn(const R& r, std::string_view name) {
  int64_t out = 0;
  ForEach(R::Columns(), [&](const auto& c) {
    if (c.name == name) {
      Value v = ToValue(r.*(c.member));
      if (auto* i = std::get_if<int64_t>(&v)) out = *i;
    }
  });
  return out;
}

// Fills the create-time columns that are still zero.
template <Table R>
void StampCreateTime(R& r) {
  ForEach(R::Columns(), [&](const auto& c) {
    if (!(c.options & CreateTime)) return;
    auto& m = r.*(c.member);
    using M = std::remove_cvref_t<decltype(m)>;
    if (!IsZero(m)) return;
    if constexpr (std::is_same_v<M, std::string>) {
      m = NowDateTime();
    } else if constexpr (std::is_integral_v<M>) {
      m = static_cast<M>(std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count());
    }
  });
}

template <Table R>
std::string SelectList() {
  std::string out;
  ForEach(R::Columns(), [&](const auto& c) {
    if (!out.empty()) out += ",";
    out += Quote(c.name);
  });
  return out;
}

template <Table R>
R ReadRow(const Row& row) {
  R r{};
  int i = 0;
  ForEach(R::Columns(), [&](const auto& c) { FromRow(row, i++, r.*(c.member)); });
  return r;
}

}  // namespace detail

class DB;

// A query on the table of R: conditions joined with AND, ordering, paging.
template <Table R>
class Query {
 public:
  explicit Query(DB& db) : db_(&db) {}

  // A condition text with ? placeholders and the values bound to them.
  template <class... V>
  Query& Where(std::string_view condition, const V&... values) {
    AddCondition(condition);
    (params_.push_back(detail::ToValue(values)), ...);
    return *this;
  }
  // column = value.
  template <class V>
  Query& WhereEq(std::string_view column, const V& value) {
    AddCondition(Quote(column) + " = ?");
    params_.push_back(detail::ToValue(value));
    return *this;
  }
  // column IN (values); an empty list matches no row.
  template <class V>
  Query& WhereIn(std::string_view column, const std::vector<V>& values) {
    std::string cond = Quote(column) + " IN (";
    if (values.empty()) cond += "NULL";
    for (std::size_t i = 0; i < values.size(); ++i) {
      cond += i ? ",?" : "?";
      params_.push_back(detail::ToValue(values[i]));
    }
    AddCondition(cond + ")");
    return *this;
  }
  // Ordering by a column (ascending unless desc); several calls add keys.
  Query& OrderBy(std::string_view column, bool desc = false) {
    order_ += order_.empty() ? "" : ",";
    order_ += Quote(column) + (desc ? " DESC" : " ASC");
    return *this;
  }
  Query& Limit(int64_t n) {
    limit_ = n;
    return *this;
  }
  Query& Offset(int64_t n) {
    offset_ = n;
    return *this;
  }
  // Loads the named has-many relation with the rows found.
  Query& Preload(std::string_view relation) {
    preload_.push_back(relation);
    return *this;
  }
  // Prints the statements of this query through the statement logger.
  Query& Debug(Location where = Location::Current()) {
    debug_ = true;
    where_ = where;
    return *this;
  }

  bool HasConditions() const { return !conditions_.empty(); }

  // Every matching row, in the given order or by primary key.
  zel::Result<std::vector<R>> Find();
  // The first matching row by primary key; ErrRecordNotFound when none.
  zel::Result<R> First();
  zel::Result<int64_t> Count();
  // Sets the given columns in the matching rows; returns the rows changed.
  zel::Result<int64_t> Update(const std::vector<std::pair<std::string_view, Value>>& sets);
  // Sets the columns whose field in r is not zero or empty (the key excepted).
  zel::Result<int64_t> UpdateNonZero(const R& r);
  // Deletes the matching rows; refused without a condition.
  zel::Result<int64_t> Delete();

 private:
  void AddCondition(std::string_view cond) {
    conditions_ += conditions_.empty() ? "(" : " AND (";
    conditions_ += cond;
    conditions_ += ")";
  }
  std::string WhereClause() const {
    return conditions_.empty() ? std::string() : " WHERE " + conditions_;
  }
  std::string Tail() const;
  zel::Error LoadRelations(std::vector<R>& rows);

  DB* db_;
  std::string conditions_;
  std::vector<Value> params_;
  std::string order_;
  int64_t limit_ = -1;
  int64_t offset_ = -1;
  std::vector<std::string_view> preload_;
  bool debug_ = false;
  Location where_;
};

// One database file on one connection. Every statement and every
// transaction holds the connection alone: concurrent callers wait.
class DB {
 public:
  struct Options {
    // Receives the statement log lines (debug statements, slow statements);
    // standard output when empty.
    std::function<void(std::string_view)> logSink;
    std::chrono::milliseconds slowThreshold{1000};
    // Log every slow statement, not only those run in debug mode.
    bool logSlow = false;
  };

  static zel::Result<std::shared_ptr<DB>> Open(const std::string& path, Options options);
  static zel::Result<std::shared_ptr<DB>> Open(const std::string& path) {
    return Open(path, Options{});
  }
  ~DB();
  DB(const DB&) = delete;
  DB& operator=(const DB&) = delete;

  const std::string& Path() const { return path_; }
  // Closes the connection; later statements fail.
  zel::Error Close();
  bool IsOpen() const;

  // Runs one statement with bound values; returns the rows changed.
  zel::Result<int64_t> Exec(std::string_view sql, const std::vector<Value>& params = {},
                            const Location* debugAt = nullptr);
  // Runs a query, calling row for each result row.
  zel::Error Select(std::string_view sql, const std::vector<Value>& params,
                    const std::function<void(const Row&)>& row, const Location* debugAt = nullptr);
  int64_t LastInsertRowID();

  // Runs fn in a transaction: commits when it returns no error, else rolls
  // back and returns its error. The connection stays held by the calling
  // thread throughout; fn uses the handle it is given (this one). Nested
  // calls become savepoints.
  zel::Error Transaction(const std::function<zel::Error(DB& tx)>& fn);

  zel::Result<bool> HasTable(std::string_view table);
  // Creates the table when missing, adds the missing columns.
  zel::Error MigrateTable(std::string_view table, const std::vector<ColumnSpec>& columns);
  // Creates the index when no index of that name exists.
  zel::Error MigrateIndex(std::string_view table, const Index& index);
  template <Table... R>
  zel::Error AutoMigrate() {
    zel::Error err;
    ((err = err ? err : MigrateRecord<R>()), ...);
    return err;
  }

  template <Table R>
  zel::Error MigrateRecord() {
    if (zel::Error err = MigrateTable(R::TableName, detail::Specs<R>())) return err;
    if constexpr (HasIndexes<R>) {
      for (const Index& index : R::Indexes()) {
        if (zel::Error err = MigrateIndex(R::TableName, index)) return err;
      }
    }
    return zel::Error();
  }

  // Copies this database onto dest with SQLite's online backup: dest's
  // content is replaced in one transaction of dest.
  zel::Error BackupTo(DB& dest);
  // Copies this database into a new file at path (replaced when present).
  zel::Error BackupToFile(const std::string& path);

  template <Table R>
  Query<R> Model() {
    return Query<R>(*this);
  }

  // Inserts r (without its key when zero) and sets its key.
  template <Table R>
  zel::Error Insert(R& r, const Location* debugAt = nullptr);
  // Insert when r's key is zero; else writes every column of the row with
  // that key, and inserts r with its key when no row has it.
  template <Table R>
  zel::Error Save(R& r, const Location* debugAt = nullptr);
  // Saves every record of the list in one transaction (upsert by key).
  template <Table R>
  zel::Error SaveAll(std::vector<R>& rows);
  // Inserts r with its key; when a row has that key, sets only the given
  // columns of that row from r.
  template <Table R>
  zel::Error UpsertColumns(R& r, const std::vector<std::string_view>& columns);
  // Deletes the rows with these keys; refused for an empty list.
  template <Table R>
  zel::Result<int64_t> DeleteByKeys(const std::vector<int64_t>& keys);

  std::unique_lock<std::recursive_mutex> Hold() { return std::unique_lock(mu_); }

  // The connection and its prepared statements (orm.cpp).
  struct Impl;

 private:
  DB();
  void LogStatement(const Location* at, std::chrono::nanoseconds took, int64_t rows,
                    std::string_view sql);
  template <Table R>
  zel::Error InsertWithKey(R& r, bool withKey, const Location* debugAt);

  std::unique_ptr<Impl> impl_;
  mutable std::recursive_mutex mu_;
  std::string path_;
  Options options_;
  int txDepth_ = 0;
  template <Table R>
  friend class Query;
};

// ---- templates ---------------------------------------------------------------

template <Table R>
std::string Query<R>::Tail() const {
  std::string out = " ORDER BY ";
  out += order_.empty() ? Quote(detail::PrimaryKeyName<R>()) : order_;
  if (limit_ >= 0 || offset_ >= 0) {
    out += " LIMIT " + std::to_string(limit_ >= 0 ? limit_ : -1);
    if (offset_ > 0) out += " OFFSET " + std::to_string(offset_);
  }
  return out;
}

template <Table R>
zel::Result<std::vector<R>> Query<R>::Find() {
  auto hold = db_->Hold();
  std::vector<R> rows;
  std::string sql =
      "SELECT " + detail::SelectList<R>() + " FROM " + Quote(R::TableName) + WhereClause() + Tail();
  zel::Error err = db_->Select(
      sql, params_, [&](const Row& row) { rows.push_back(detail::ReadRow<R>(row)); },
      debug_ ? &where_ : nullptr);
  if (err) return zel::Result<std::vector<R>>(std::vector<R>{}, err);
  if (!preload_.empty()) {
    if (zel::Error e = LoadRelations(rows)) return zel::Result<std::vector<R>>(std::move(rows), e);
  }
  return rows;
}

template <Table R>
zel::Result<R> Query<R>::First() {
  order_.clear();
  OrderBy(detail::PrimaryKeyName<R>());
  limit_ = 1;
  auto rows = Find();
  if (!rows.ok()) return zel::Result<R>(R{}, rows.error());
  if (rows->empty()) return zel::Result<R>(R{}, ErrRecordNotFound);
  return std::move(rows->front());
}

template <Table R>
zel::Result<int64_t> Query<R>::Count() {
  int64_t n = 0;
  zel::Error err = db_->Select(
      "SELECT count(*) FROM " + Quote(R::TableName) + WhereClause(), params_,
      [&](const Row& row) { n = row.Int(0); }, debug_ ? &where_ : nullptr);
  if (err) return zel::Result<int64_t>(0, err);
  return n;
}

template <Table R>
zel::Result<int64_t> Query<R>::Update(const std::vector<std::pair<std::string_view, Value>>& sets) {
  if (conditions_.empty()) return zel::Result<int64_t>(0, ErrMissingWhereClause);
  if (sets.empty()) return int64_t{0};
  std::string sql = "UPDATE " + Quote(R::TableName) + " SET ";
  std::vector<Value> params;
  for (std::size_t i = 0; i < sets.size(); ++i) {
    sql += (i ? "," : "") + Quote(sets[i].first) + " = ?";
    params.push_back(sets[i].second);
  }
  params.insert(params.end(), params_.begin(), params_.end());
  return db_->Exec(sql + WhereClause(), params, debug_ ? &where_ : nullptr);
}

template <Table R>
zel::Result<int64_t> Query<R>::UpdateNonZero(const R& r) {
  std::vector<std::pair<std::string_view, Value>> sets;
  detail::ForEach(R::Columns(), [&](const auto& c) {
    if ((c.options & PrimaryKey) || detail::IsZero(r.*(c.member))) return;
    sets.emplace_back(c.name, detail::ToValue(r.*(c.member)));
  });
  return Update(sets);
}

template <Table R>
zel::Result<int64_t> Query<R>::Delete() {
  if (conditions_.empty()) return zel::Result<int64_t>(0, ErrMissingWhereClause);
  return db_->Exec("DELETE FROM " + Quote(R::TableName) + WhereClause(), params_,
                   debug_ ? &where_ : nullptr);
}

template <Table R>
zel::Error Query<R>::LoadRelations(std::vector<R>& rows) {
  if constexpr (HasRelations<R>) {
    std::vector<int64_t> keys;
    for (const R& r : rows) keys.push_back(detail::PrimaryKeyOf(r));
    zel::Error err;
    detail::ForEach(R::Relations(), [&](const auto& rel) {
      using C = typename std::remove_cvref_t<decltype(rel)>::child;
      bool wanted = false;
      for (auto name : preload_) wanted = wanted || name == rel.name;
      if (err || !wanted) return;
      for (R& r : rows) (r.*(rel.member)).clear();
      if (rows.empty()) return;
      Query<C> q(*db_);
      q.WhereIn(rel.foreignKey, keys);
      if (debug_) q.Debug(where_);
      auto children = q.Find();
      if (!children.ok()) {
        err = children.error();
        return;
      }
      std::map<int64_t, std::size_t> index;
      for (std::size_t i = 0; i < rows.size(); ++i) index.emplace(keys[i], i);
      for (C& c : *children) {
        auto it = index.find(detail::IntColumn(c, rel.foreignKey));
        if (it != index.end()) (rows[it->second].*(rel.member)).push_back(std::move(c));
      }
    });
    return err;
  } else {
    return zel::Error();
  }
}

template <Table R>
zel::Error DB::InsertWithKey(R& r, bool withKey, const Location* debugAt) {
  auto hold = Hold();
  detail::StampCreateTime(r);
  std::string cols, marks;
  std::vector<Value> params;
  detail::ForEach(R::Columns(), [&](const auto& c) {
    if ((c.options & PrimaryKey) && !withKey) return;
    cols += (cols.empty() ? "" : ",") + Quote(c.name);
    marks += marks.empty() ? "?" : ",?";
    params.push_back(detail::ToValue(r.*(c.member)));
  });
  auto done = Exec("INSERT INTO " + Quote(R::TableName) + " (" + cols + ") VALUES (" + marks + ")",
                   params, debugAt);
  if (!done.ok()) return done.error();
  if (!withKey) detail::SetPrimaryKey(r, LastInsertRowID());
  return zel::Error();
}

template <Table R>
zel::Error DB::Insert(R& r, const Location* debugAt) {
  return InsertWithKey(r, detail::PrimaryKeyOf(r) != 0, debugAt);
}

template <Table R>
zel::Error DB::Save(R& r, const Location* debugAt) {
  auto hold = Hold();
  int64_t key = detail::PrimaryKeyOf(r);
  if (key == 0) return InsertWithKey(r, false, debugAt);
  std::string sets;
  std::vector<Value> params;
  detail::ForEach(R::Columns(), [&](const auto& c) {
    if (c.options & PrimaryKey) return;
    // A zero create time keeps the stored one.
    if ((c.options & CreateTime) && detail::IsZero(r.*(c.member))) return;
    sets += (sets.empty() ? "" : ",") + Quote(c.name) + " = ?";
    params.push_back(detail::ToValue(r.*(c.member)));
  });
  params.emplace_back(std::in_place_type<int64_t>, key);
  auto changed = Exec("UPDATE " + Quote(R::TableName) + " SET " + sets + " WHERE " +
                          Quote(detail::PrimaryKeyName<R>()) + " = ?",
                      params, debugAt);
  if (!changed.ok()) return changed.error();
  if (*changed == 0) return InsertWithKey(r, true, debugAt);
  return zel::Error();
}

template <Table R>
zel::Error DB::SaveAll(std::vector<R>& rows) {
  if (rows.empty()) return ErrEmptySlice;
  return Transaction([&](DB& tx) {
    for (R& r : rows) {
      if (zel::Error err = tx.Save(r)) return err;
    }
    return zel::Error();
  });
}

template <Table R>
zel::Error DB::UpsertColumns(R& r, const std::vector<std::string_view>& columns) {
  auto hold = Hold();
  if (detail::PrimaryKeyOf(r) == 0 || columns.empty()) return InsertWithKey(r, false, nullptr);
  detail::StampCreateTime(r);
  std::string cols, marks, sets;
  std::vector<Value> params;
  detail::ForEach(R::Columns(), [&](const auto& c) {
    cols += (cols.empty() ? "" : ",") + Quote(c.name);
    marks += marks.empty() ? "?" : ",?";
    params.push_back(detail::ToValue(r.*(c.member)));
  });
  for (auto c : columns) sets += (sets.empty() ? "" : ",") + Quote(c) + " = excluded." + Quote(c);
  auto done =
      Exec("INSERT INTO " + Quote(R::TableName) + " (" + cols + ") VALUES (" + marks +
               ") ON CONFLICT (" + Quote(detail::PrimaryKeyName<R>()) + ") DO UPDATE SET " + sets,
           params);
  return done.error();
}

template <Table R>
zel::Result<int64_t> DB::DeleteByKeys(const std::vector<int64_t>& keys) {
  if (keys.empty()) return zel::Result<int64_t>(0, ErrMissingWhereClause);
  return Model<R>().WhereIn(detail::PrimaryKeyName<R>(), keys).Delete();
}

}  // namespace pellum::sql::orm

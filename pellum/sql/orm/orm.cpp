#include "pellum/sql/orm/orm.h"

#include <SQLiteCpp/Backup.h>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <cstdio>
#include <ctime>
#include <exception>
#include <optional>
#include <set>
#include <unordered_map>

namespace pellum::sql::orm {

namespace {

SQLite::Statement& St(void* p) { return *static_cast<SQLite::Statement*>(p); }

void Bind(SQLite::Statement& st, const std::vector<Value>& params) {
  for (std::size_t i = 0; i < params.size(); ++i) {
    const int at = static_cast<int>(i) + 1;
    std::visit(
        [&](const auto& v) {
          using V = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<V, std::nullptr_t>) {
            st.bind(at);
          } else {
            st.bind(at, v);
          }
        },
        params[i]);
  }
}

std::string Timestamp(const char* format, bool withNanos, bool withZone) {
  auto now = std::chrono::system_clock::now();
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, format, &tm);
  std::string out = buf;
  if (withNanos) {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count() %
              1000000000;
    std::snprintf(buf, sizeof buf, ".%09lld", static_cast<long long>(ns));
    out += buf;
  }
  if (withZone) {
    std::strftime(buf, sizeof buf, "%z", &tm);  // +hhmm
    std::string z = buf;
    if (z.size() == 5) z.insert(3, ":");
    out += z;
  }
  return out;
}

}  // namespace

bool Row::IsNull(int index) const { return St(stmt_).getColumn(index).isNull(); }
int64_t Row::Int(int index) const { return St(stmt_).getColumn(index).getInt64(); }
double Row::Real(int index) const { return St(stmt_).getColumn(index).getDouble(); }
std::string Row::Text(int index) const { return St(stmt_).getColumn(index).getString(); }

std::string Quote(std::string_view identifier) {
  std::string out = "\"";
  for (char c : identifier) {
    out += c;
    if (c == '"') out += '"';
  }
  return out + "\"";
}

std::string NowDateTime() { return Timestamp("%Y-%m-%d %H:%M:%S", true, true); }

struct DB::Impl {
  std::optional<SQLite::Database> db;
  // Prepared statements by their SQL text, reused from call to call (parsing
  // a statement costs more than running a small one). Declared after db:
  // they are finalised before the connection closes.
  struct Cached {
    std::unique_ptr<SQLite::Statement> statement;
    bool busy = false;  // lent out: a nested call with the same text prepares its own
  };
  static constexpr std::size_t kMaxCached = 128;
  std::unordered_map<std::string, Cached> statements;
};

namespace {

// A statement for one call: the cached one of its text when it is free (reset
// and unbound when the call ends), else one prepared for this call alone.
class Lease {
 public:
  Lease(DB::Impl& impl, std::string_view sql) {
    auto it = impl.statements.find(std::string(sql));
    if (it == impl.statements.end() && impl.statements.size() < DB::Impl::kMaxCached) {
      auto made = std::make_unique<SQLite::Statement>(*impl.db, std::string(sql));
      it = impl.statements.emplace(std::string(sql), DB::Impl::Cached{std::move(made)}).first;
    }
    if (it != impl.statements.end() && !it->second.busy) {
      cached_ = &it->second;
      cached_->busy = true;
      statement_ = cached_->statement.get();
    } else {
      own_.emplace(*impl.db, std::string(sql));
      statement_ = &*own_;
    }
  }
  ~Lease() {
    if (cached_ == nullptr) return;
    (void)statement_->tryReset();
    try {
      statement_->clearBindings();
    } catch (const std::exception&) {
      // sqlite3_clear_bindings does not fail.
    }
    cached_->busy = false;
  }
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;
  SQLite::Statement& operator*() { return *statement_; }

 private:
  DB::Impl::Cached* cached_ = nullptr;
  std::optional<SQLite::Statement> own_;
  SQLite::Statement* statement_ = nullptr;
};

}  // namespace

DB::DB() : impl_(std::make_unique<Impl>()) {}
DB::~DB() = default;

zel::Result<std::shared_ptr<DB>> DB::Open(const std::string& path, Options options) {
  std::shared_ptr<DB> db(new DB());
  db->path_ = path;
  db->options_ = std::move(options);
  try {
    db->impl_->db.emplace(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    // A statement waits for another process's lock instead of failing at once.
    db->impl_->db->setBusyTimeout(5000);
  } catch (const std::exception& e) {
    return zel::Error(e.what());
  }
  return db;
}

zel::Error DB::Close() {
  auto hold = Hold();
  impl_->statements.clear();
  impl_->db.reset();
  return zel::Error();
}

bool DB::IsOpen() const {
  std::lock_guard hold(mu_);
  return impl_->db.has_value();
}

void DB::LogStatement(const Location* at, std::chrono::nanoseconds took, int64_t rows,
                      std::string_view sql) {
  const bool slow = took >= options_.slowThreshold;
  if (at == nullptr && !(options_.logSlow && slow)) return;
  std::string line = "[orm] " + Timestamp("%Y/%m/%d %H:%M:%S", false, false);
  if (at != nullptr) line += " " + std::string(at->file) + ":" + std::to_string(at->line);
  if (slow) line += " SLOW SQL >= " + std::to_string(options_.slowThreshold.count()) + "ms";
  char ms[32];
  std::snprintf(ms, sizeof ms, "%.3f", static_cast<double>(took.count()) / 1e6);
  line += std::string(" [") + ms + "ms] [rows:" + std::to_string(rows) + "] ";
  line += sql;
  if (options_.logSink) {
    options_.logSink(line);
  } else {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
  }
}

zel::Result<int64_t> DB::Exec(std::string_view sql, const std::vector<Value>& params,
                              const Location* debugAt) {
  auto hold = Hold();
  if (!impl_->db) return zel::Result<int64_t>(0, zel::Error("sql: database is closed"));
  auto start = std::chrono::steady_clock::now();
  try {
    Lease lease(*impl_, sql);
    SQLite::Statement& st = *lease;
    Bind(st, params);
    while (st.executeStep()) {
    }
    int64_t changed = sqlite3_changes(impl_->db->getHandle());
    LogStatement(debugAt, std::chrono::steady_clock::now() - start, changed, sql);
    return changed;
  } catch (const std::exception& e) {
    LogStatement(debugAt, std::chrono::steady_clock::now() - start, 0, sql);
    return zel::Result<int64_t>(0, zel::Error(e.what()));
  }
}

zel::Error DB::Select(std::string_view sql, const std::vector<Value>& params,
                      const std::function<void(const Row&)>& row, const Location* debugAt) {
  auto hold = Hold();
  if (!impl_->db) return zel::Error("sql: database is closed");
  auto start = std::chrono::steady_clock::now();
  int64_t rows = 0;
  try {
    Lease lease(*impl_, sql);
    SQLite::Statement& st = *lease;
    Bind(st, params);
    Row r(&st);
    while (st.executeStep()) {
      row(r);
      ++rows;
    }
    LogStatement(debugAt, std::chrono::steady_clock::now() - start, rows, sql);
    return zel::Error();
  } catch (const std::exception& e) {
    LogStatement(debugAt, std::chrono::steady_clock::now() - start, rows, sql);
    return zel::Error(e.what());
  }
}

int64_t DB::LastInsertRowID() {
  auto hold = Hold();
  return impl_->db ? impl_->db->getLastInsertRowid() : 0;
}

zel::Error DB::Transaction(const std::function<zel::Error(DB& tx)>& fn) {
  auto hold = Hold();
  const std::string savepoint = "sp" + std::to_string(txDepth_);
  const bool outer = txDepth_ == 0;
  if (auto begun = Exec(outer ? "BEGIN IMMEDIATE" : "SAVEPOINT " + savepoint); !begun.ok()) {
    return begun.error();
  }
  ++txDepth_;
  zel::Error err;
  try {
    err = fn(*this);
  } catch (const std::exception& e) {
    err = zel::Error(e.what());
  }
  --txDepth_;
  if (err) {
    if (outer) {
      (void)Exec("ROLLBACK");
    } else {
      (void)Exec("ROLLBACK TO " + savepoint);
      (void)Exec("RELEASE " + savepoint);
    }
    return err;
  }
  auto committed = Exec(outer ? "COMMIT" : "RELEASE " + savepoint);
  if (!committed.ok()) {
    if (outer) (void)Exec("ROLLBACK");
    return committed.error();
  }
  return zel::Error();
}

zel::Result<bool> DB::HasTable(std::string_view table) {
  bool found = false;
  zel::Error err = Select("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?",
                          {std::string(table)}, [&](const Row& r) { found = r.Int(0) > 0; });
  if (err) return zel::Result<bool>(false, err);
  return found;
}

zel::Error DB::MigrateTable(std::string_view table, const std::vector<ColumnSpec>& columns) {
  auto hold = Hold();
  auto exists = HasTable(table);
  if (!exists.ok()) return exists.error();
  auto definition = [](const ColumnSpec& c, bool creating) {
    std::string d = Quote(c.name) + " " + std::string(c.type);
    if (c.options & PrimaryKey) d += " PRIMARY KEY";
    if ((c.options & Unique) && creating) d += " UNIQUE";
    if (!c.defaultValue.empty()) d += " DEFAULT " + std::string(c.defaultValue);
    return d;
  };
  if (!*exists) {
    std::string sql = "CREATE TABLE " + Quote(table) + " (";
    for (std::size_t i = 0; i < columns.size(); ++i) {
      sql += (i ? "," : "") + definition(columns[i], true);
    }
    return Exec(sql + ")").error();
  }
  std::set<std::string> present;
  zel::Error err = Select("SELECT name FROM pragma_table_info(?)", {std::string(table)},
                          [&](const Row& r) { present.insert(r.Text(0)); });
  if (err) return err;
  return Transaction([&](DB& tx) {
    for (const ColumnSpec& c : columns) {
      if (present.count(std::string(c.name))) continue;
      // SQLite cannot add a primary key column to a table that exists.
      if (c.options & PrimaryKey) continue;
      if (auto added =
              tx.Exec("ALTER TABLE " + Quote(table) + " ADD COLUMN " + definition(c, false));
          !added.ok()) {
        return added.error();
      }
      if (c.options & Unique) {
        std::string index = "idx_" + std::string(table) + "_" + std::string(c.name);
        if (auto made = tx.Exec("CREATE UNIQUE INDEX IF NOT EXISTS " + Quote(index) + " ON " +
                                Quote(table) + " (" + Quote(c.name) + ")");
            !made.ok()) {
          return made.error();
        }
      }
    }
    return zel::Error();
  });
}

zel::Error DB::MigrateIndex(std::string_view table, const Index& index) {
  std::string columns;
  std::string_view rest = index.columns;
  while (!rest.empty()) {
    const std::size_t comma = rest.find(',');
    std::string_view name = rest.substr(0, comma);
    while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    if (name.empty()) return zel::Error("sql: index " + std::string(index.name) + " names an empty column");
    columns += (columns.empty() ? "" : ", ") + Quote(name);
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
  }
  if (columns.empty()) return zel::Error("sql: index " + std::string(index.name) + " has no columns");
  return Exec("CREATE INDEX IF NOT EXISTS " + Quote(index.name) + " ON " + Quote(table) + " (" +
              columns + ")")
      .error();
}

zel::Error DB::BackupTo(DB& dest) {
  if (&dest == this) return zel::Error("sql: backup onto itself");
  auto hold = Hold();
  auto holdDest = dest.Hold();
  if (!impl_->db || !dest.impl_->db) return zel::Error("sql: database is closed");
  try {
    SQLite::Backup backup(*dest.impl_->db, *impl_->db);
    int rc = backup.executeStep(-1);
    if (rc != SQLITE_DONE) return zel::Error(sqlite3_errstr(rc));
  } catch (const std::exception& e) {
    return zel::Error(e.what());
  }
  return zel::Error();
}

zel::Error DB::BackupToFile(const std::string& path) {
  auto target = Open(path, options_);
  if (!target.ok()) return target.error();
  zel::Error err = BackupTo(**target);
  (void)(*target)->Close();
  return err;
}

}  // namespace pellum::sql::orm

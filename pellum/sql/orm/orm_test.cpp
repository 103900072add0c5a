#include "pellum/sql/orm/orm.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace pellum::sql::orm {
namespace {

struct Child {
  int64_t ID = 0;
  int64_t ParentID = 0;
  std::string Name;
  bool operator==(const Child&) const = default;
  static constexpr std::string_view TableName = "t_child";
  static constexpr auto Columns() {
    return std::tuple{
        Col("id", &Child::ID, "integer", PrimaryKey),
        Col("parent_id", &Child::ParentID, "int(11)"),
        Col("name", &Child::Name, "text"),
    };
  }
};

struct Parent {
  int64_t ID = 0;
  int64_t CreatedAt = 0;
  std::string Name;
  int64_t Order = 0;
  int64_t Mode = 1;
  std::vector<Child> Children;
  bool operator==(const Parent&) const = default;
  static constexpr std::string_view TableName = "t_parent";
  static constexpr auto Columns() {
    return std::tuple{
        Col("id", &Parent::ID, "integer", PrimaryKey),
        Col("created_at", &Parent::CreatedAt, "integer", CreateTime),
        Col("name", &Parent::Name, "longtext", Unique),
        Col("order", &Parent::Order, "int(11)"),
        Col("mode", &Parent::Mode, "int(11)", 0, "1"),
    };
  }
  static constexpr auto Relations() {
    return std::tuple{HasMany("Children", &Parent::Children, "parent_id")};
  }
};

struct Indexed {
  int64_t ID = 0;
  std::string A;
  int64_t B = 0;
  static constexpr std::string_view TableName = "t_indexed";
  static constexpr auto Columns() {
    return std::tuple{
        Col("id", &Indexed::ID, "integer", PrimaryKey),
        Col("a", &Indexed::A, "text"),
        Col("b", &Indexed::B, "integer"),
    };
  }
  static constexpr auto Indexes() { return std::array{Index{"idx_t_indexed_a_b", "a, b"}}; }
};

class OrmTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("orm_test_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    auto db = DB::Open((dir_ / "a.db").string());
    ASSERT_TRUE(db.ok()) << db.error().Text();
    db_ = *db;
  }
  void TearDown() override {
    db_.reset();
    std::filesystem::remove_all(dir_);
  }
  Parent Make(std::string name, int64_t order) {
    Parent p;
    p.Name = std::move(name);
    p.Order = order;
    EXPECT_FALSE(db_->Insert(p));
    return p;
  }

  std::filesystem::path dir_;
  std::shared_ptr<DB> db_;
};

TEST_F(OrmTest, MigrationAddsTablesAndColumnsAndKeepsRows) {
  ASSERT_TRUE(db_->Exec("CREATE TABLE t_parent (id integer PRIMARY KEY, \"order\" int(11))").ok());
  ASSERT_TRUE(db_->Exec("INSERT INTO t_parent (id, \"order\") VALUES (7, 4)").ok());
  ASSERT_FALSE((db_->AutoMigrate<Parent, Child>()));
  ASSERT_TRUE(*db_->HasTable("t_child"));

  auto rows = db_->Model<Parent>().Find();
  ASSERT_TRUE(rows.ok()) << rows.error().Text();
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0].ID, 7);
  EXPECT_EQ((*rows)[0].Name, "");
  EXPECT_EQ((*rows)[0].Mode, 1) << "added column takes its default";
  EXPECT_EQ((*rows)[0].Order, 4);

  // The added unique column is enforced through an index.
  Make("twin", 0);
  Parent dup;
  dup.Name = "twin";
  EXPECT_TRUE(db_->Insert(dup));
  // Migrating again changes nothing.
  EXPECT_FALSE((db_->AutoMigrate<Parent, Child>()));
  EXPECT_EQ(*db_->Model<Parent>().Count(), 2);
}

// The index is made on a new table and on one that exists with rows, and a
// first-row read by its columns searches it instead of the whole table.
TEST_F(OrmTest, MigrationMakesDeclaredIndexes) {
  auto plan = [&] {
    std::string text;
    EXPECT_FALSE(db_->Select("EXPLAIN QUERY PLAN SELECT id FROM t_indexed WHERE a = ? AND b = ? ORDER BY id LIMIT 1",
                             {std::string("x"), int64_t{1}},
                             [&](const Row& r) { text += r.Text(3) + ";"; }));
    return text;
  };
  auto indexes = [&] {
    int64_t n = 0;
    EXPECT_FALSE(db_->Select("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name = 'idx_t_indexed_a_b'",
                             {}, [&](const Row& r) { n = r.Int(0); }));
    return n;
  };
  ASSERT_TRUE(db_->Exec("CREATE TABLE t_indexed (id integer PRIMARY KEY, a text, b integer)").ok());
  ASSERT_TRUE(db_->Exec("INSERT INTO t_indexed (a, b) VALUES ('x', 1), ('y', 2)").ok());
  EXPECT_EQ(indexes(), 0);
  ASSERT_FALSE(db_->AutoMigrate<Indexed>());
  EXPECT_EQ(indexes(), 1);
  EXPECT_NE(plan().find("INDEX idx_t_indexed_a_b (a=? AND b=?)"), std::string::npos) << plan();
  ASSERT_FALSE(db_->AutoMigrate<Indexed>()) << "a second migration finds the index made";
  EXPECT_EQ(*db_->Model<Indexed>().Count(), 2);

  ASSERT_TRUE(db_->Exec("DROP TABLE t_indexed").ok());
  ASSERT_FALSE(db_->AutoMigrate<Indexed>());
  EXPECT_EQ(indexes(), 1);
}

// Statements are kept prepared between calls: the same text used again inside
// its own row callback, after a failed step, and after the table was dropped
// and made again still runs on the values given to that call.
TEST_F(OrmTest, ReusedStatementsRunEachCallOnItsOwnValues) {
  ASSERT_FALSE((db_->AutoMigrate<Parent>()));
  Make("a", 1);
  Make("b", 2);
  const std::string byOrder = "SELECT name FROM t_parent WHERE \"order\" = ?";
  std::vector<std::string> outer, inner;
  ASSERT_FALSE(db_->Select(byOrder, {int64_t{1}}, [&](const Row& r) {
    outer.push_back(r.Text(0));
    EXPECT_FALSE(db_->Select(byOrder, {int64_t{2}}, [&](const Row& n) { inner.push_back(n.Text(0)); }));
  }));
  EXPECT_EQ(outer, std::vector<std::string>{"a"});
  EXPECT_EQ(inner, std::vector<std::string>{"b"});

  const std::string insert = "INSERT INTO t_parent (name, \"order\") VALUES (?, ?)";
  EXPECT_FALSE(db_->Exec(insert, {std::string("a"), int64_t{3}}).ok()) << "name is unique";
  ASSERT_TRUE(db_->Exec(insert, {std::string("c"), int64_t{3}}).ok());
  EXPECT_EQ(*db_->Model<Parent>().Count(), 3);

  ASSERT_TRUE(db_->Exec("DROP TABLE t_parent").ok());
  ASSERT_FALSE((db_->AutoMigrate<Parent>()));
  ASSERT_TRUE(db_->Exec(insert, {std::string("d"), int64_t{1}}).ok());
  std::vector<std::string> again;
  ASSERT_FALSE(db_->Select(byOrder, {int64_t{1}}, [&](const Row& r) { again.push_back(r.Text(0)); }));
  EXPECT_EQ(again, std::vector<std::string>{"d"});
  EXPECT_FALSE(db_->Close());
}

TEST_F(OrmTest, SaveInsertsUpdatesAndInsertsMissingKey) {
  ASSERT_FALSE((db_->AutoMigrate<Parent, Child>()));
  Parent p;
  p.Name = "a";
  ASSERT_FALSE(db_->Save(p));
  EXPECT_EQ(p.ID, 1);
  EXPECT_GT(p.CreatedAt, 0);
  const int64_t created = p.CreatedAt;

  Parent update;
  update.ID = 1;
  update.Name = "b";
  update.Order = 0;
  ASSERT_FALSE(db_->Save(update));
  auto first = db_->Model<Parent>().First();
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first->Name, "b");
  EXPECT_EQ(first->CreatedAt, created) << "a zero create time keeps the stored one";

  Parent missing;
  missing.ID = 40;
  missing.Name = "c";
  ASSERT_FALSE(db_->Save(missing));
  EXPECT_EQ(missing.ID, 40);
  EXPECT_EQ(*db_->Model<Parent>().Count(), 2);
  EXPECT_EQ(db_->Model<Parent>().WhereEq("id", 40).First()->Name, "c");
}

TEST_F(OrmTest, RecordNotFoundIsOneNamedValue) {
  ASSERT_FALSE((db_->AutoMigrate<Parent>()));
  auto first = db_->Model<Parent>().First();
  EXPECT_TRUE(first.error().Is(ErrRecordNotFound));
  EXPECT_FALSE(zel::Error("record not found").Is(ErrRecordNotFound));
  // A broken query is another error.
  ASSERT_TRUE(db_->Exec("DROP TABLE t_parent").ok());
  auto broken = db_->Model<Parent>().First();
  EXPECT_TRUE(broken.error());
  EXPECT_FALSE(broken.error().Is(ErrRecordNotFound));
  // Find on an empty table is no failure.
  ASSERT_FALSE((db_->AutoMigrate<Parent>()));
  auto none = db_->Model<Parent>().Find();
  EXPECT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());
}

TEST_F(OrmTest, TransactionsRollBackAndNest) {
  ASSERT_FALSE((db_->AutoMigrate<Parent>()));
  zel::Error boom("boom");
  zel::Error err = db_->Transaction([&](DB& tx) {
    Parent p;
    p.Name = "x";
    if (zel::Error e = tx.Insert(p)) return e;
    return boom;
  });
  EXPECT_EQ(err, boom);
  EXPECT_EQ(*db_->Model<Parent>().Count(), 0);

  err = db_->Transaction([&](DB& tx) {
    Make("kept", 1);
    // The inner failure undoes only the inner work.
    EXPECT_EQ(tx.Transaction([&](DB&) {
      Make("undone", 2);
      return boom;
    }),
              boom);
    return zel::Error();
  });
  EXPECT_FALSE(err);
  auto rows = db_->Model<Parent>().Find();
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0].Name, "kept");

  // A throwing function is a failure that rolls back.
  err = db_->Transaction([&](DB&) -> zel::Error {
    Make("thrown", 3);
    throw std::runtime_error("thrown away");
  });
  EXPECT_EQ(err.Text(), "thrown away");
  EXPECT_EQ(*db_->Model<Parent>().Count(), 1);
}

TEST_F(OrmTest, ConditionsBindValuesOrderAndPage) {
  ASSERT_FALSE((db_->AutoMigrate<Parent>()));
  Make("x' OR '1'='1", 3);
  Make("b", 1);
  Make("c", 2);
  auto hostile = db_->Model<Parent>().WhereEq("name", std::string("x' OR '1'='1")).Find();
  ASSERT_EQ(hostile->size(), 1u);
  EXPECT_EQ(db_->Model<Parent>().WhereEq("name", std::string("' OR 1=1 --")).Find()->size(), 0u);

  auto ordered = db_->Model<Parent>().OrderBy("order").Find();
  ASSERT_EQ(ordered->size(), 3u);
  EXPECT_EQ((*ordered)[0].Name, "b");
  EXPECT_EQ((*ordered)[2].Order, 3);

  auto page = db_->Model<Parent>().Limit(1).Offset(1).Find();
  ASSERT_EQ(page->size(), 1u);
  EXPECT_EQ((*page)[0].ID, 2);

  EXPECT_EQ(db_->Model<Parent>().WhereIn("id", std::vector<int64_t>{}).Find()->size(), 0u);
  EXPECT_EQ(db_->Model<Parent>().WhereIn("id", std::vector<int64_t>{1, 3}).Find()->size(), 2u);
  EXPECT_EQ(*db_->Model<Parent>().Where("\"order\" > ?", 1).Count(), 2);
}

TEST_F(OrmTest, UpdatesAndDeletes) {
  ASSERT_FALSE((db_->AutoMigrate<Parent>()));
  Make("a", 1);
  Make("b", 2);
  EXPECT_TRUE(
      db_->Model<Parent>().Update({{"order", int64_t{0}}}).error().Is(ErrMissingWhereClause));
  EXPECT_TRUE(db_->Model<Parent>().Delete().error().Is(ErrMissingWhereClause));
  EXPECT_TRUE(db_->DeleteByKeys<Parent>({}).error().Is(ErrMissingWhereClause));

  EXPECT_EQ(*db_->Model<Parent>().WhereEq("name", std::string("a")).Update({{"order", int64_t{9}}}),
            1);
  Parent change;
  change.Name = "renamed";  // Order 0 and Mode 0 are left alone
  change.Mode = 0;
  EXPECT_EQ(*db_->Model<Parent>().WhereEq("id", 1).UpdateNonZero(change), 1);
  auto a = *db_->Model<Parent>().WhereEq("id", 1).First();
  EXPECT_EQ(a.Name, "renamed");
  EXPECT_EQ(a.Order, 9);
  EXPECT_EQ(a.Mode, 1);

  EXPECT_EQ(*db_->DeleteByKeys<Parent>({1, 5}), 1);
  EXPECT_EQ(*db_->Model<Parent>().Count(), 1);
}

TEST_F(OrmTest, HasManyLoadsChildrenInRowOrder) {
  ASSERT_FALSE((db_->AutoMigrate<Parent, Child>()));
  Parent p1 = Make("p1", 0);
  Parent p2 = Make("p2", 0);
  Make("p3", 0);
  for (auto [parent, name] :
       std::vector<std::pair<int64_t, std::string>>{{p2.ID, "c1"}, {p1.ID, "c2"}, {p2.ID, "c3"}}) {
    Child c;
    c.ParentID = parent;
    c.Name = name;
    ASSERT_FALSE(db_->Insert(c));
  }
  auto rows = db_->Model<Parent>().Preload("Children").Find();
  ASSERT_TRUE(rows.ok()) << rows.error().Text();
  ASSERT_EQ(rows->size(), 3u);
  EXPECT_EQ((*rows)[0].Children.size(), 1u);
  ASSERT_EQ((*rows)[1].Children.size(), 2u);
  EXPECT_EQ((*rows)[1].Children[0].Name, "c1");
  EXPECT_EQ((*rows)[1].Children[1].Name, "c3");
  EXPECT_TRUE((*rows)[2].Children.empty());
  EXPECT_TRUE(db_->Model<Parent>().Find()->at(1).Children.empty()) << "loaded only when asked";
}

TEST_F(OrmTest, SaveAllAndUpsertColumns) {
  ASSERT_FALSE((db_->AutoMigrate<Child>()));
  std::vector<Child> none;
  EXPECT_TRUE(db_->SaveAll(none).Is(ErrEmptySlice));
  std::vector<Child> rows{{0, 1, "new"}, {10, 1, "keyed"}};
  ASSERT_FALSE(db_->SaveAll(rows));
  EXPECT_EQ(rows[0].ID, 1);
  EXPECT_EQ(rows[1].ID, 10);

  Child link{10, 2, "ignored"};
  ASSERT_FALSE(db_->UpsertColumns(link, {"parent_id"}));
  auto stored = *db_->Model<Child>().WhereEq("id", 10).First();
  EXPECT_EQ(stored.ParentID, 2);
  EXPECT_EQ(stored.Name, "keyed");
  Child fresh{30, 3, "fresh"};
  ASSERT_FALSE(db_->UpsertColumns(fresh, {"parent_id"}));
  EXPECT_EQ(db_->Model<Child>().WhereEq("id", 30).First()->Name, "fresh");
}

TEST_F(OrmTest, ConcurrentTransactionsAreSerialised) {
  ASSERT_FALSE((db_->AutoMigrate<Parent>()));
  Parent counter;
  counter.Name = "counter";
  ASSERT_FALSE(db_->Insert(counter));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 25; ++i) {
        zel::Error err = db_->Transaction([&](DB& tx) {
          auto row = tx.Model<Parent>().First();
          if (!row.ok()) return row.error();
          row->Order += 1;
          return tx.Save(*row);
        });
        EXPECT_FALSE(err) << err.Text();
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(db_->Model<Parent>().First()->Order, 100);
}

TEST_F(OrmTest, BackupCopiesIntoAnOpenDatabase) {
  ASSERT_FALSE((db_->AutoMigrate<Parent>()));
  Make("a", 1);
  auto other = DB::Open((dir_ / "b.db").string());
  ASSERT_TRUE(other.ok());
  ASSERT_FALSE(db_->BackupTo(**other));
  EXPECT_EQ((*other)->Model<Parent>().First()->Name, "a");
  EXPECT_TRUE(db_->BackupTo(*db_));
}

TEST_F(OrmTest, DebugStatementsGoToTheLogger) {
  std::vector<std::string> lines;
  auto db = DB::Open((dir_ / "log.db").string(),
                     DB::Options{[&](std::string_view l) { lines.emplace_back(l); }});
  ASSERT_TRUE(db.ok());
  ASSERT_FALSE(((*db)->AutoMigrate<Parent>()));
  EXPECT_TRUE(lines.empty()) << "silent unless asked";
  (void)(*db)->Model<Parent>().Debug().WhereEq("name", std::string("secret")).Find();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("[rows:0] SELECT"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("orm_test.cpp:"), std::string::npos) << lines[0];
  EXPECT_EQ(lines[0].find("secret"), std::string::npos) << "values are not logged";
}

}  // namespace
}  // namespace pellum::sql::orm

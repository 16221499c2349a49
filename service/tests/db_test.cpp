// The database layer: the same cases on SQLite and on PostgreSQL.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "db/database.hpp"
#include "db/migrations.hpp"
#include "tests/support.hpp"

namespace vanoku::testing {
namespace {

class DatabaseTest : public ::testing::TestWithParam<db::Dialect> {
 protected:
  void SetUp() override {
    if (GetParam() == db::Dialect::postgres) {
      schema_ = fresh_postgres_schema();
      if (!schema_) GTEST_SKIP() << "VANOKU_TEST_PG_URL is not set: PostgreSQL cases skipped";
      db_ = std::make_unique<db::Database>(schema_->url, 8);
    } else {
      db_ = std::make_unique<db::Database>((dir_.path / "test.db").string(), 8);
    }
  }
  TempDir dir_;
  std::unique_ptr<PgSchema> schema_;
  std::unique_ptr<db::Database> db_;
};

TEST_P(DatabaseTest, RoundTripsValuesOfEveryKind) {
  db_->exec("CREATE TABLE things (id TEXT PRIMARY KEY, n BIGINT, r DOUBLE PRECISION, t TEXT, flag INTEGER)");
  const std::string text = "O'Brien; DROP TABLE things; -- \"quoted\" ünïcödé $1 ?";
  db_->exec("INSERT INTO things (id, n, r, t, flag) VALUES ($1, $2, $3, $4, $5)",
            {"a", std::int64_t{9007199254740993}, 1234.5, text, true});
  db_->exec("INSERT INTO things (id, n, r, t, flag) VALUES ($1, $2, $3, $4, $5)",
            {"b", nullptr, nullptr, std::optional<std::string>{}, false});
  auto rows = db_->query("SELECT id, n, r, t, flag FROM things WHERE id = $1 OR id = $2 ORDER BY id", {"a", "b"});
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].integer("n"), 9007199254740993);
  EXPECT_DOUBLE_EQ(rows[0].real("r"), 1234.5);
  EXPECT_EQ(rows[0].text("t"), text);
  EXPECT_TRUE(rows[0].boolean("flag"));
  EXPECT_TRUE(rows[1].is_null("n"));
  EXPECT_EQ(rows[1].optional_text("t"), std::nullopt);
  EXPECT_FALSE(rows[1].boolean("flag"));
  EXPECT_EQ(db_->exec("UPDATE things SET n = CAST($1 AS INTEGER) + 1 WHERE id = $2", {41, "b"}), 1);
  EXPECT_EQ(db_->query_one("SELECT n FROM things WHERE id = $1", {"b"})->integer("n"), 42);
}

TEST_P(DatabaseTest, CommitsOrRollsBackWholeTransactions) {
  db_->exec("CREATE TABLE ledger (id TEXT PRIMARY KEY, cents BIGINT NOT NULL)");
  db_->transaction([](db::Connection& tx) {
    tx.exec("INSERT INTO ledger (id, cents) VALUES ($1, $2)", {"kept", 100});
  });
  EXPECT_THROW(db_->transaction([](db::Connection& tx) {
    tx.exec("INSERT INTO ledger (id, cents) VALUES ($1, $2)", {"lost", 200});
    tx.exec("INSERT INTO ledger (id, cents) VALUES ($1, $2)", {"kept", 300});  // duplicate key
  }),
               db::UniqueViolation);
  auto rows = db_->query("SELECT id, cents FROM ledger");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].text("id"), "kept");
  EXPECT_EQ(rows[0].integer("cents"), 100);
  // the connection that saw the failure is usable again
  EXPECT_EQ(db_->query("SELECT id FROM ledger").size(), 1u);
}

TEST_P(DatabaseTest, ConcurrentTransactionsLoseNoUpdate) {
  db_->exec("CREATE TABLE counter (id INTEGER PRIMARY KEY, n BIGINT NOT NULL)");
  db_->exec("INSERT INTO counter (id, n) VALUES ($1, $2)", {1, 0});
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < 6; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 25; ++i) {
        try {
          db_->transaction([](db::Connection& tx) {
            // read-modify-write: only correct when transactions are serialised on the row
            auto n = tx.query_one(tx.dialect() == db::Dialect::postgres
                                      ? "SELECT n FROM counter WHERE id = $1 FOR UPDATE"
                                      : "SELECT n FROM counter WHERE id = $1",
                                  {1})
                         ->integer("n");
            tx.exec("UPDATE counter SET n = $1 WHERE id = $2", {n + 1, 1});
          });
        } catch (const std::exception& e) {
          ++failures;
          ADD_FAILURE() << e.what();
        }
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(db_->query_one("SELECT n FROM counter WHERE id = $1", {1})->integer("n"), 150);
}

TEST_P(DatabaseTest, RefusesStatementsOutsideThePortableRules) {
  db_->exec("CREATE TABLE docs (id TEXT PRIMARY KEY, body TEXT)");
  struct Case {
    const char* sql;
    db::Params params;
  };
  const std::vector<Case> refused = {
      {"SELECT id FROM docs WHERE id = ?", {"a"}},
      {"SELECT id FROM docs WHERE id = :id", {"a"}},
      {"SELECT id FROM docs WHERE id = @id", {"a"}},
      {"SELECT id FROM docs WHERE id = $id", {"a"}},
      {"SELECT id::text FROM docs", {}},
      {"SELECT body ->> '$.name' FROM docs", {}},
      {"SELECT id FROM docs WHERE id = $2", {"a"}},  // $2 without a value
      {"SELECT id FROM docs WHERE id = $1", {"a", "b"}},  // $2 bound but unused
      {"SELECT id FROM docs WHERE id = 'unterminated", {}},
  };
  for (const auto& c : refused) EXPECT_THROW(db_->query(c.sql, c.params), db::Error) << c.sql;
  // the same characters inside literals, quoted names and comments are fine
  EXPECT_NO_THROW(db_->query("SELECT id AS \"a?b\" FROM docs WHERE body = 'x::y ? :z @w $q' AND id = $1 -- ?\n", {"a"}));
}

TEST_P(DatabaseTest, AppliesMigrationsOnceAndNeverHalfway) {
  std::vector<db::MigrationFile> files = {
      {"0001_one.sql", "CREATE TABLE one (id TEXT PRIMARY KEY);"},
      {"0002_two.sqlite.sql", "CREATE TABLE two (id TEXT PRIMARY KEY, doc TEXT CHECK(json_valid(doc)));"},
      {"0002_two.postgres.sql", "CREATE TABLE two (id TEXT PRIMARY KEY, doc JSONB);"},
  };
  EXPECT_EQ(db::migrate(*db_, files), 2);
  EXPECT_EQ(db::migrate(*db_, files), 0);
  db_->exec("INSERT INTO two (id, doc) VALUES ($1, $2)", {"x", R"({"name":"Level 3"})"});
  EXPECT_EQ(db_->query_one("SELECT doc ->> 'name' AS name FROM two")->text("name"), "Level 3");

  // a migration whose second statement fails leaves neither its table nor its record
  files.push_back({"0003_broken.sql", "CREATE TABLE three (id TEXT PRIMARY KEY); INSERT INTO missing VALUES (1);"});
  EXPECT_THROW(db::migrate(*db_, files), db::Error);
  EXPECT_FALSE(db_->query_one("SELECT version FROM schema_migrations WHERE version = $1", {3}));
  EXPECT_THROW(db_->query("SELECT id FROM three"), db::Error);
  EXPECT_EQ(db_->query("SELECT version FROM schema_migrations ORDER BY version").size(), 2u);
}

TEST_P(DatabaseTest, TheServiceSchemaMigrates) {
  EXPECT_GE(db::migrate(*db_), 1);
  EXPECT_EQ(db::migrate(*db_), 0);
  EXPECT_TRUE(db_->query("SELECT id FROM document_files").empty());
}

INSTANTIATE_TEST_SUITE_P(Dialects, DatabaseTest, ::testing::Values(db::Dialect::sqlite, db::Dialect::postgres),
                         [](const auto& info) { return info.param == db::Dialect::sqlite ? "SQLite" : "PostgreSQL"; });

TEST(Migrations, EveryVersionNeedsACommonFileOrBothVariants) {
  using F = std::vector<db::MigrationFile>;
  EXPECT_THROW(db::migrations_for(db::Dialect::sqlite, F{{"0001_a.sqlite.sql", "x"}}), db::Error);
  EXPECT_THROW(db::migrations_for(db::Dialect::sqlite, F{{"0001_a.sql", "x"}, {"0001_a.postgres.sql", "y"}}), db::Error);
  EXPECT_THROW(db::migrations_for(db::Dialect::sqlite, F{{"a.sql", "x"}}), db::Error);
  auto pg = db::migrations_for(db::Dialect::postgres,
                               F{{"0002_b.sql", "common"}, {"0001_a.sqlite.sql", "s"}, {"0001_a.postgres.sql", "p"}});
  ASSERT_EQ(pg.size(), 2u);
  EXPECT_EQ(pg[0].sql, "p");
  EXPECT_EQ(pg[1].sql, "common");
}

}  // namespace
}  // namespace vanoku::testing

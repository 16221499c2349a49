// The database layer: the same cases on SQLite and on PostgreSQL.
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <thread>

#include "db/database.hpp"
#include "db/migrations.hpp"
#include "tests/support.hpp"

namespace vanoku::testing {
namespace {

class DatabaseTest : public ::testing::TestWithParam<db::Dialect> {
 protected:
  void SetUp() override {
    // When fresh_postgres_schema gives nothing, the PostgreSQL case is skipped rather than failed,
    // so a run without a server still passes the SQLite half; skipping from SetUp also stops the
    // test body from running with a null db_.
    if (GetParam() == db::Dialect::postgres) {
      schema_ = fresh_postgres_schema();
      if (!schema_) GTEST_SKIP() << "VANOKU_TEST_PG_URL is not set: PostgreSQL cases skipped";
      // Both dialects get a pool of 8 connections, enough for the six threads of
      // ConcurrentTransactionsLoseNoUpdate to each hold one at once.
      db_ = std::make_unique<db::Database>(schema_->url, 8);
    } else {
      // The SQLite file lives in the per-test TempDir, so every case starts from an empty
      // database.
      db_ = std::make_unique<db::Database>((dir_.path / "test.db").string(), 8);
    }
  }
  TempDir dir_;
  std::unique_ptr<PgSchema> schema_;
  std::unique_ptr<db::Database> db_;
};

TEST_P(DatabaseTest, RoundTripsValuesOfEveryKind) {
  db_->exec("CREATE TABLE things (id TEXT PRIMARY KEY, n BIGINT, r DOUBLE PRECISION, t TEXT, flag INTEGER)");
  // The text carries quotes, a statement separator, a comment marker, non-ASCII letters and both
  // placeholder styles; as a bound value none of it may be read as SQL or counted as a
  // placeholder.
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
  // exec returns the number of rows changed, here the single row "b"; the CAST makes $1 an integer
  // on both dialects before adding 1, so 41 becomes 42.
  EXPECT_EQ(db_->exec("UPDATE things SET n = CAST($1 AS INTEGER) + 1 WHERE id = $2", {41, "b"}), 1);
  EXPECT_EQ(db_->query_one("SELECT n FROM things WHERE id = $1", {"b"})->integer("n"), 42);
}

TEST_P(DatabaseTest, CommitsOrRollsBackWholeTransactions) {
  db_->exec("CREATE TABLE ledger (id TEXT PRIMARY KEY, cents BIGINT NOT NULL)");
  db_->transaction([](db::Connection& tx) {
    tx.exec("INSERT INTO ledger (id, cents) VALUES ($1, $2)", {"kept", 100});
  });
  // The second insert repeats the key "kept", so the whole transaction must throw UniqueViolation
  // and take the "lost" row back with it.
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
          // Six threads each run 25 increments, so only a count of exactly 150 shows that no two
          // read-modify-write cycles overlapped.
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
          // A transaction that fails is not retried; it is counted and reported, so any busy or
          // serialisation error fails the test instead of hiding a lost update.
          ++failures;
          ADD_FAILURE() << e.what();
        }
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(db_->query_one("SELECT n FROM counter WHERE id = $1", {1})->integer("n"), 150);
}

// Rows handed out one at a time (registers written as they are read): all of them, in order, the
// same as query() gives; a sink that fails part-way leaves the connection and its statement usable;
// statements are counted, and a statement run again from inside its own rows is refused.
TEST_P(DatabaseTest, EachHandsOutEveryRowInOrderAndSurvivesAFailingSink) {
  db_->exec("CREATE TABLE lines (n BIGINT PRIMARY KEY, label TEXT)");
  db_->transaction([](db::Connection& tx) {
    // All 300 rows go in as one transaction, so the table is complete before any read below.
    for (int n = 1; n <= 300; ++n) tx.exec("INSERT INTO lines (n, label) VALUES ($1, $2)", {n, "line " + std::to_string(n)});
  });
  const char* select = "SELECT n, label FROM lines WHERE n > $1 ORDER BY n";
  auto lease = db_->acquire();
  std::vector<std::string> streamed;
  // each takes the rows through a callback one at a time; the same statement through query must
  // give the same strings in the same order.
  lease->each(select, {0}, [&](const db::Row& r) { streamed.push_back(r.text("n") + ":" + r.text("label")); });
  std::vector<std::string> queried;
  for (const auto& r : lease->query(select, {0})) queried.push_back(r.text("n") + ":" + r.text("label"));
  ASSERT_EQ(streamed.size(), 300u);
  EXPECT_EQ(streamed, queried);

  int seen = 0;
  EXPECT_THROW(lease->each(select, {0}, [&](const db::Row&) {
    // Throwing on the fifth row must stop the delivery: seen stays 5 and the exception reaches the
    // caller unchanged.
    if (++seen == 5) throw std::runtime_error("the reply could not be written");
  }),
               std::runtime_error);
  EXPECT_EQ(seen, 5);
  // n > 295 selects 296 to 300, five rows, which shows the statement left part-way at 204 starts
  // again from its first row.
  EXPECT_EQ(lease->query(select, {295}).size(), 5u);  // the same statement, from its first row again

  // The counter is read before and after, so only the three calls on the lease below (query, exec
  // and each) are counted, one statement each.
  auto before = db_->statements_run();
  lease->query("SELECT n FROM lines WHERE n = $1", {1});
  lease->exec("UPDATE lines SET label = $1 WHERE n = $2", {"first", 1});
  lease->each(select, {298}, [](const db::Row&) {});
  EXPECT_EQ(db_->statements_run() - before, 3u);
  // Only on SQLite must calling the statement again from its own row callback raise db::Error;
  // PostgreSQL is not checked here.
  if (GetParam() == db::Dialect::sqlite)
    EXPECT_THROW(lease->each(select, {0}, [&](const db::Row&) { lease->query(select, {0}); }), db::Error);
}

// A pool bounded to two busy threads: never more than two hold a connection at once, and a thread
// that holds one takes a second (inside its transaction, say) without waiting for the bound, which
// would otherwise deadlock here: both busy threads ask for a second one while the bound is full.
// On PostgreSQL a statement is parsed and planned once per connection, then only executed; a table
// whose columns change under a prepared statement gets it prepared again, outside a transaction.
TEST_P(DatabaseTest, StatementsArePreparedOncePerConnection) {
  if (GetParam() != db::Dialect::postgres) GTEST_SKIP() << "SQLite keeps no prepared statements between calls";
  auto lease = db_->acquire();
  lease->exec("CREATE TABLE marks (n INTEGER PRIMARY KEY, label TEXT)", {});
  const char* insert = "INSERT INTO marks (n, label) VALUES ($1, $2)";
  const char* select = "SELECT * FROM marks WHERE n >= $1 ORDER BY n";
  // Five inserts (n = 0 to 4) and three identical selects for n >= 2, each giving 3 rows, so a
  // statement prepared on every call would show up more than once below.
  for (int i = 0; i < 5; ++i) lease->exec(insert, {i, "mark " + std::to_string(i)});
  for (int i = 0; i < 3; ++i) EXPECT_EQ(lease->query(select, {2}).size(), 3u);
  // pg_prepared_statements lists what this session has prepared; its count for the exact statement
  // text must be 1 after repeated use.
  auto prepared = [&](const char* text) {
    return lease->query_one("SELECT COUNT(*) AS n FROM pg_prepared_statements WHERE statement = $1", {text})->integer("n");
  };
  EXPECT_EQ(prepared(insert), 1);
  EXPECT_EQ(prepared(select), 1);

  // Adding a column changes what SELECT * returns, so the prepared select must be prepared again
  // to give three columns.
  lease->exec("ALTER TABLE marks ADD COLUMN colour TEXT", {});
  auto rows = lease->query(select, {4});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].columns(), (std::vector<std::string>{"n", "label", "colour"}));
  EXPECT_EQ(rows[0].text("label"), "mark 4");
  // Still one entry after the re-preparation: the old statement is replaced, not kept beside the
  // new one.
  EXPECT_EQ(prepared(select), 1);
}

TEST_P(DatabaseTest, AtMostTheBoundOfThreadsUseThePoolAndNestedLeasesNeverWait) {
  auto target = GetParam() == db::Dialect::postgres ? schema_->url : (dir_.path / "bounded.db").string();
  // The third argument is the pool bound the test's comment describes: two threads may hold
  // connections at once.
  db::Database bounded(target, 8, 2);
  bounded.exec("CREATE TABLE hits (n BIGINT)");
  std::atomic<int> busy{0}, most{0};
  // enter raises busy and records the highest value seen; compare_exchange_weak reloads seen when
  // it fails, so the loop ends once most is at least now.
  auto enter = [&] {
    int now = ++busy;
    for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
    }
  };
  // The barrier holds both threads until each has its outer lease, so both nested acquires happen
  // while the bound of two is full; if a nested lease waited for the bound, both threads would
  // block forever.
  std::barrier both_busy(2);
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t)
    threads.emplace_back([&] {
      auto outer = bounded.acquire();
      enter();
      both_busy.arrive_and_wait();  // both bound places are taken now
      {
        auto nested = bounded.acquire();
        nested->exec("INSERT INTO hits (n) VALUES ($1)", {1});
      }
      // busy drops before outer is released at the end of the lambda, so a holder is counted only
      // while enter has marked it.
      --busy;
    });
  // Four more threads take 100 short leases between them, competing for the bound while the nested
  // leases are in use.
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 25; ++i) {
        auto lease = bounded.acquire();
        enter();
        lease->query("SELECT COUNT(*) AS n FROM hits", {});
        --busy;
      }
    });
  for (auto& t : threads) t.join();
  // Exactly 2: the barrier guarantees the peak reaches two, and the bound must keep the other
  // threads from pushing it higher.
  EXPECT_EQ(most.load(), 2);
  // One row per nested lease, so both nested acquires went through.
  EXPECT_EQ(bounded.query_one("SELECT COUNT(*) AS n FROM hits")->integer("n"), 2);
}

TEST_P(DatabaseTest, RefusesStatementsOutsideThePortableRules) {
  db_->exec("CREATE TABLE docs (id TEXT PRIMARY KEY, body TEXT)");
  struct Case {
    const char* sql;
    db::Params params;
  };
  // Refused are placeholders other than $n, the :: cast, the '$.name' path with ->>, a $n without
  // a value, a value with no $n, and an unterminated literal; plain ->> with a key is used at 315.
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
  // Two versions are applied: 0001 from the common file and 0002 from the variant that matches the
  // dialect; a second run finds nothing left to apply.
  EXPECT_EQ(db::migrate(*db_, files), 2);
  EXPECT_EQ(db::migrate(*db_, files), 0);
  db_->exec("INSERT INTO two (id, doc) VALUES ($1, $2)", {"x", R"({"name":"Level 3"})"});
  // The ->> lookup works on both schemas, the SQLite TEXT checked with json_valid and the
  // PostgreSQL JSONB.
  EXPECT_EQ(db_->query_one("SELECT doc ->> 'name' AS name FROM two")->text("name"), "Level 3");

  // a migration whose second statement fails leaves neither its table nor its record
  files.push_back({"0003_broken.sql", "CREATE TABLE three (id TEXT PRIMARY KEY); INSERT INTO missing VALUES (1);"});
  // The failing INSERT comes after the CREATE TABLE, so the next three checks show both statements
  // and the version record were rolled back together.
  EXPECT_THROW(db::migrate(*db_, files), db::Error);
  EXPECT_FALSE(db_->query_one("SELECT version FROM schema_migrations WHERE version = $1", {3}));
  EXPECT_THROW(db_->query("SELECT id FROM three"), db::Error);
  EXPECT_EQ(db_->query("SELECT version FROM schema_migrations ORDER BY version").size(), 2u);
}

TEST_P(DatabaseTest, TheServiceSchemaMigrates) {
  // The built-in service migrations apply at least one version and nothing on the second run; the
  // empty query shows document_files exists.
  EXPECT_GE(db::migrate(*db_), 1);
  EXPECT_EQ(db::migrate(*db_), 0);
  EXPECT_TRUE(db_->query("SELECT id FROM document_files").empty());
}

INSTANTIATE_TEST_SUITE_P(Dialects, DatabaseTest, ::testing::Values(db::Dialect::sqlite, db::Dialect::postgres),
                         [](const auto& info) { return info.param == db::Dialect::sqlite ? "SQLite" : "PostgreSQL"; });

TEST(Migrations, EveryVersionNeedsACommonFileOrBothVariants) {
  using F = std::vector<db::MigrationFile>;
  // Refused: a dialect variant with no common file and no counterpart, a common file mixed with a
  // variant for the same version, and a name without a version number.
  EXPECT_THROW(db::migrations_for(db::Dialect::sqlite, F{{"0001_a.sqlite.sql", "x"}}), db::Error);
  EXPECT_THROW(db::migrations_for(db::Dialect::sqlite, F{{"0001_a.sql", "x"}, {"0001_a.postgres.sql", "y"}}), db::Error);
  EXPECT_THROW(db::migrations_for(db::Dialect::sqlite, F{{"a.sql", "x"}}), db::Error);
  // The files come out of order; version 0001 takes the PostgreSQL variant and comes first, then
  // the common 0002, so the result is sorted by version.
  auto pg = db::migrations_for(db::Dialect::postgres,
                               F{{"0002_b.sql", "common"}, {"0001_a.sqlite.sql", "s"}, {"0001_a.postgres.sql", "p"}});
  ASSERT_EQ(pg.size(), 2u);
  EXPECT_EQ(pg[0].sql, "p");
  EXPECT_EQ(pg[1].sql, "common");
}

}  // namespace
}  // namespace vanoku::testing

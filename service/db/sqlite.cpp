// SQLite adapter: WAL journal, a busy time-out, foreign keys on, full sync so that a committed
// transaction survives a crash of the process or the machine.
#include "db/database.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <unordered_map>

namespace vanoku::db {
namespace {

// Wraps one sqlite3 handle together with a cache of prepared statements keyed by SQL text. Cached
// statements are reused, so each call rebinds and resets them instead of finalizing. The handle is
// opened with SQLITE_OPEN_NOMUTEX, so one connection must be used by only one thread at a time.
class SqliteConnection final : public Connection {
 public:
  explicit SqliteConnection(const std::string& path) {
    int rc = sqlite3_open_v2(path.c_str(), &db_,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
      // sqlite3_open_v2 leaves db_ null only when it could not allocate the handle. Otherwise the
      // handle carries the error text and still has to be closed, which the next step does.
      std::string msg = db_ ? sqlite3_errmsg(db_) : "out of memory";
      sqlite3_close(db_);
      throw Error("cannot open SQLite database " + path + ": " + msg);
    }
    // Waits up to 10000 ms for a lock held by another connection before a step gives up with
    // SQLITE_BUSY.
    sqlite3_busy_timeout(db_, 10000);
    exec_script("PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL; PRAGMA foreign_keys = ON;");
  }
  ~SqliteConnection() override {
    // Every cached statement is finalized before closing, because sqlite3_close refuses to close
    // while statements remain.
    for (auto& [sql, stmt] : statements_) sqlite3_finalize(stmt);
    sqlite3_close(db_);
  }

  Dialect dialect() const override { return Dialect::sqlite; }

  Rows query(std::string_view sql, const Params& params) override {
    Rows rows;
    // All rows share one column-name vector built from the first row, so each Row adds only its
    // values.
    step_rows(prepare(sql, params), [&](Row&& r) { rows.push_back(std::move(r)); });
    return rows;
  }

  void each(std::string_view sql, const Params& params, const RowSink& sink) override {
    // Rows go to the sink one at a time and are never collected. The sink may not run this same
    // SQL text again while it is reading, because prepare refuses that.
    step_rows(prepare(sql, params), [&](Row&& r) { sink(r); });
  }

  std::int64_t exec(std::string_view sql, const Params& params) override {
    sqlite3_stmt* stmt = prepare(sql, params);
    int rc;
    // Result rows of a statement run for its effect are stepped past and dropped, so the statement
    // still runs to completion.
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) fail(stmt, rc);
    sqlite3_reset(stmt);
    // sqlite3_changes64 reports the rows changed by the most recently completed INSERT, UPDATE or
    // DELETE on this connection. Callers compare this count with 1 to tell whether their row was
    // taken.
    return sqlite3_changes64(db_);
  }

  void exec_script(std::string_view sql) override {
    char* err = nullptr;
    // sqlite3_exec needs a NUL-terminated string, which a string_view does not promise. The script
    // may hold several statements separated by semicolons.
    std::string text(sql);
    if (sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
      std::string msg = err ? err : "unknown error";
      sqlite3_free(err);
      throw Error("SQLite: " + msg);
    }
  }

  // IMMEDIATE takes the write lock at once, so two writers wait for each other instead of failing.
  void begin() override { exec_script("BEGIN IMMEDIATE"); }
  void commit() override { exec_script("COMMIT"); }
  void rollback() override {
    // A failed statement may already have ended the transaction. Autocommit being on means no
    // transaction is open, and a ROLLBACK then would throw.
    if (!sqlite3_get_autocommit(db_)) exec_script("ROLLBACK");
  }

 private:
  // Steps through the statement's rows, handing each to `take`; the statement is reset afterwards,
  // also when `take` throws.
  template <class Take>
  void step_rows(sqlite3_stmt* stmt, Take&& take) {
    // reading_ works as a stack: nested each() calls push inner statements last, and Reset pops
    // them in reverse order.
    reading_.push_back(stmt);
    struct Reset {
      SqliteConnection* c;
      sqlite3_stmt* s;
      ~Reset() {
        // Reset runs on a normal end, when fail() throws and when take throws. It makes the
        // statement steppable again and lets prepare hand it out again.
        sqlite3_reset(s);
        c->reading_.pop_back();
      }
    } reset{this, stmt};
    std::shared_ptr<std::vector<std::string>> columns;
    for (;;) {
      int rc = sqlite3_step(stmt);
      if (rc == SQLITE_DONE) break;
      if (rc != SQLITE_ROW) fail(stmt, rc);
      int n = sqlite3_column_count(stmt);
      if (!columns) {
        columns = std::make_shared<std::vector<std::string>>();
        // Column names are read once, from the first row. A query with no rows leaves columns null
        // and makes no Row.
        for (int i = 0; i < n; ++i) columns->emplace_back(sqlite3_column_name(stmt, i));
      }
      std::vector<Value> values;
      values.reserve(n);
      for (int i = 0; i < n; ++i) {
        switch (sqlite3_column_type(stmt, i)) {
          case SQLITE_NULL: values.emplace_back(); break;
          case SQLITE_INTEGER: values.emplace_back(static_cast<std::int64_t>(sqlite3_column_int64(stmt, i))); break;
          case SQLITE_FLOAT: values.emplace_back(sqlite3_column_double(stmt, i)); break;
          // Text and blob both become a byte string of sqlite3_column_bytes length, so embedded
          // NUL bytes survive. A zero-length blob gives a null pointer, which is replaced by "".
          default: {
            auto* p = static_cast<const char*>(sqlite3_column_blob(stmt, i));
            values.emplace_back(std::string_view(p ? p : "", sqlite3_column_bytes(stmt, i)));
          }
        }
      }
      take(Row(columns, std::move(values)));
    }
  }

  sqlite3_stmt* prepare(std::string_view sql, const Params& params) {
    // The SQL is checked against the parameter count before any SQLite work.
    check_portable_sql(sql, params.size());
    counted();
    std::string key(sql);
    auto it = statements_.find(key);
    sqlite3_stmt* stmt;
    if (it == statements_.end()) {
      // SQLITE_PREPARE_PERSISTENT marks the statement for long reuse, matching the cache. Only the
      // first statement of the text is compiled, because the tail pointer is ignored.
      if (sqlite3_prepare_v3(db_, key.data(), static_cast<int>(key.size()), SQLITE_PREPARE_PERSISTENT, &stmt,
                             nullptr) != SQLITE_OK)
        throw Error(std::string("SQLite: ") + sqlite3_errmsg(db_));
      // Past 256 entries, every statement not being read is finalized at once, and only then is
      // the new one added. Example: with 257 entries and 2 of them mid-read, 255 are dropped,
      // leaving 2, and the new statement makes 3.
      if (statements_.size() > 256) {  // bound the cache, keeping the statements whose rows are being read
        for (auto s = statements_.begin(); s != statements_.end();) {
          if (reading(s->second)) {
            ++s;
          } else {
            sqlite3_finalize(s->second);
            s = statements_.erase(s);
          }
        }
      }
      statements_.emplace(std::move(key), stmt);
    } else {
      stmt = it->second;
      // A sink of each() running the same statement again would reset the one it is reading.
      if (reading(stmt)) throw Error("SQLite: a statement was run again while its rows were being read");
    }
    // Clears values left from the previous use, so a parameter that is not bound this time reads
    // as NULL rather than as an old value.
    sqlite3_clear_bindings(stmt);
    for (std::size_t i = 0; i < params.size(); ++i) {
      // Values bind by name: value i, counted from 0, goes to $(i+1) wherever SQLite placed that
      // name. A name the statement lacks is skipped.
      std::string name = "$" + std::to_string(i + 1);
      int index = sqlite3_bind_parameter_index(stmt, name.c_str());
      if (index == 0) continue;  // checked above: every value is used
      const Value& v = params[i];
      int rc;
      if (v.is_null())
        rc = sqlite3_bind_null(stmt, index);
      else if (v.is_integer())
        rc = sqlite3_bind_int64(stmt, index, v.integer());
      else if (v.is_real())
        rc = sqlite3_bind_double(stmt, index, v.real());
      else {
        std::string s = v.text();
        // SQLITE_TRANSIENT makes SQLite copy the bytes at once, which is needed because s is
        // destroyed when this block ends.
        rc = sqlite3_bind_text64(stmt, index, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
      }
      if (rc != SQLITE_OK) throw Error(std::string("SQLite: ") + sqlite3_errmsg(db_));
    }
    return stmt;
  }

  [[noreturn]] void fail(sqlite3_stmt* stmt, int rc) {
    std::string msg = sqlite3_errmsg(db_);
    // The extended code is read before sqlite3_reset, which can change the connection's error
    // state. A UNIQUE or PRIMARY KEY conflict becomes UniqueViolation, so callers can tell a
    // duplicate from other failures.
    int extended = sqlite3_extended_errcode(db_);
    sqlite3_reset(stmt);
    if (extended == SQLITE_CONSTRAINT_UNIQUE || extended == SQLITE_CONSTRAINT_PRIMARYKEY)
      throw UniqueViolation("SQLite: " + msg);
    throw Error("SQLite: " + msg);
  }

  bool reading(sqlite3_stmt* stmt) const {
    return std::find(reading_.begin(), reading_.end(), stmt) != reading_.end();
  }

  sqlite3* db_ = nullptr;
  // Keyed by the exact SQL text, so two texts that differ only in spacing are two entries.
  std::unordered_map<std::string, sqlite3_stmt*> statements_;
  std::vector<sqlite3_stmt*> reading_;  // statements whose rows are being handed out, innermost last
};

}  // namespace

// Each call opens a new connection. A failure to open throws Error from the constructor.
std::unique_ptr<Connection> open_sqlite(const std::string& path) { return std::make_unique<SqliteConnection>(path); }

}  // namespace vanoku::db

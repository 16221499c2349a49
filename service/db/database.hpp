#pragma once
// One database interface over SQLite (the embedded default) and PostgreSQL (libpq).
// Statements use the portable SQL both understand; see check_portable_sql.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace vanoku::db {

enum class Dialect { sqlite, postgres };

class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// A unique or primary key already holds the value (answer 409).
class UniqueViolation : public Error {
 public:
  using Error::Error;
};

// A bound parameter or a column value: NULL, integer, real or text (booleans bind as 0/1).
class Value {
 public:
  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : v_(std::int64_t{b ? 1 : 0}) {}
  template <class T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
  Value(T i) : v_(static_cast<std::int64_t>(i)) {}
  Value(double d) : v_(d) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(std::string_view s) : v_(std::string(s)) {}
  Value(const char* s) : v_(std::string(s)) {}
  template <class T>
  Value(const std::optional<T>& o) {
    if (o) *this = Value(*o);
  }

  bool is_null() const { return std::holds_alternative<std::monostate>(v_); }
  bool is_integer() const { return std::holds_alternative<std::int64_t>(v_); }
  bool is_real() const { return std::holds_alternative<double>(v_); }
  bool is_text() const { return std::holds_alternative<std::string>(v_); }
  std::int64_t integer() const;
  double real() const;
  std::string text() const;  // integers and reals are written out
  // The text held, without a copy; null for any other kind.
  const std::string* if_text() const { return std::get_if<std::string>(&v_); }

 private:
  std::variant<std::monostate, std::int64_t, double, std::string> v_;
};

using Params = std::vector<Value>;

class Row {
 public:
  Row(std::shared_ptr<const std::vector<std::string>> columns, std::vector<Value> values)
      : columns_(std::move(columns)), values_(std::move(values)) {}
  const Value& operator[](std::string_view column) const;
  const Value& at(std::size_t index) const { return values_.at(index); }
  std::size_t size() const { return values_.size(); }
  const std::vector<std::string>& columns() const { return *columns_; }
  bool is_null(std::string_view column) const { return (*this)[column].is_null(); }
  std::string text(std::string_view column) const { return (*this)[column].text(); }
  std::int64_t integer(std::string_view column) const { return (*this)[column].integer(); }
  double real(std::string_view column) const { return (*this)[column].real(); }
  bool boolean(std::string_view column) const { return integer(column) != 0; }
  std::optional<std::string> optional_text(std::string_view column) const;
  std::optional<std::int64_t> optional_integer(std::string_view column) const;

 private:
  std::shared_ptr<const std::vector<std::string>> columns_;
  std::vector<Value> values_;
};
using Rows = std::vector<Row>;

// Throws db::Error unless the statement keeps to the portable rules: placeholders $1..$n only
// (every one of them bound, no other parameter syntax), no `::` casts, JSON `->>` with bare keys.
void check_portable_sql(std::string_view sql, std::size_t param_count);

// Calls made with each row of a result in turn.
using RowSink = std::function<void(const Row&)>;

class Connection {
 public:
  virtual ~Connection() = default;
  virtual Dialect dialect() const = 0;
  virtual Rows query(std::string_view sql, const Params& params) = 0;
  // Hands each row to `sink` as it is read, never holding the whole result as rows (a register of
  // thousands of records goes straight into its reply). The rows share one column list.
  virtual void each(std::string_view sql, const Params& params, const RowSink& sink) = 0;
  // Returns the number of rows changed.
  virtual std::int64_t exec(std::string_view sql, const Params& params) = 0;
  // Runs a script of several statements without parameters (migrations only).
  virtual void exec_script(std::string_view sql) = 0;
  virtual void begin() = 0;  // a write transaction
  virtual void commit() = 0;
  virtual void rollback() = 0;
  virtual bool healthy() const { return true; }

  // Statements run on this connection's database, counted for tests that pin how many statements a
  // reply takes (set by the pool).
  void count_statements_in(std::shared_ptr<std::atomic<std::uint64_t>> counter) { counter_ = std::move(counter); }

  std::optional<Row> query_one(std::string_view sql, const Params& params) {
    auto rows = query(sql, params);
    if (rows.empty()) return std::nullopt;
    return std::move(rows.front());
  }

 protected:
  void counted() {
    if (counter_) counter_->fetch_add(1, std::memory_order_relaxed);
  }

 private:
  std::shared_ptr<std::atomic<std::uint64_t>> counter_;
};

std::unique_ptr<Connection> open_sqlite(const std::string& path);
std::unique_ptr<Connection> open_postgres(const std::string& url);

// A pool of connections to one database; every call borrows a connection for its duration.
class Database {
 public:
  // `target` is a file path (SQLite) or a postgres:// / postgresql:// URL.
  // `max_busy` bounds how many threads use the database at once (0: no bound). A thread that holds
  // no connection yet waits its turn, in arrival order, while that many do; one that already holds a
  // connection never waits for the bound (it may be in a transaction the others wait on). On
  // PostgreSQL a query in flight per core or two keeps the server's run queue short: more at once
  // only queue there, out of order, and the slowest wait hundreds of milliseconds.
  Database(std::string target, std::size_t max_connections, std::size_t max_busy = 0);
  ~Database();
  Dialect dialect() const { return dialect_; }

  class Lease {
   public:
    Lease(Database* db, std::unique_ptr<Connection> c, bool first) : db_(db), c_(std::move(c)), first_(first) {}
    Lease(Lease&&) = default;
    ~Lease();
    Connection* operator->() { return c_.get(); }
    Connection& operator*() { return *c_; }

   private:
    Database* db_;
    std::unique_ptr<Connection> c_;
    bool first_;  // the thread's first lease of this pool: it holds a place among the busy
  };
  Lease acquire();

  Rows query(std::string_view sql, const Params& params = {}) { return acquire()->query(sql, params); }
  std::optional<Row> query_one(std::string_view sql, const Params& params = {}) {
    return acquire()->query_one(sql, params);
  }
  std::int64_t exec(std::string_view sql, const Params& params = {}) { return acquire()->exec(sql, params); }
  void each(std::string_view sql, const Params& params, const RowSink& sink) { acquire()->each(sql, params, sink); }
  // Every statement run through this pool's connections so far.
  std::uint64_t statements_run() const { return statements_->load(); }

  // Runs fn(Connection&) in a transaction: committed when fn returns, rolled back when it throws.
  template <class F>
  auto transaction(F&& fn) -> decltype(fn(std::declval<Connection&>())) {
    auto lease = acquire();
    lease->begin();
    try {
      if constexpr (std::is_void_v<decltype(fn(*lease))>) {
        fn(*lease);
        lease->commit();
      } else {
        auto result = fn(*lease);
        lease->commit();
        return result;
      }
    } catch (...) {
      try {
        lease->rollback();
      } catch (...) {
      }
      throw;
    }
  }

 private:
  friend class Lease;
  void give_back(std::unique_ptr<Connection> c, bool first);
  std::unique_ptr<Connection> connect();
  void enter_busy();
  void leave_busy();

  std::string target_;
  Dialect dialect_;
  std::size_t max_;
  std::size_t open_ = 0;
  std::size_t max_busy_;
  std::size_t busy_ = 0;
  struct BusyWaiter {
    std::condition_variable turn;
    bool let_in = false;
  };
  std::deque<BusyWaiter*> waiting_;  // threads waiting to be busy, in arrival order
  std::mutex mutex_;
  std::condition_variable available_;
  std::vector<std::unique_ptr<Connection>> idle_;
  std::shared_ptr<std::atomic<std::uint64_t>> statements_ = std::make_shared<std::atomic<std::uint64_t>>(0);
};

bool is_postgres_url(std::string_view target);

}  // namespace vanoku::db

// PostgreSQL adapter over libpq: text parameters, results converted by column type, each statement
// prepared once per connection.
#include "db/database.hpp"

#include <libpq-fe.h>

#include <string>
#include <unordered_map>
#include <utility>

namespace vanoku::db {
namespace {

constexpr Oid kBool = 16, kInt8 = 20, kInt2 = 21, kInt4 = 23, kFloat4 = 700, kFloat8 = 701;

class PgResult {
 public:
  explicit PgResult(PGresult* r) : r_(r) {}
  PgResult(PgResult&& o) noexcept : r_(std::exchange(o.r_, nullptr)) {}
  PgResult& operator=(PgResult&& o) noexcept {
    if (this != &o) {
      if (r_) PQclear(r_);
      r_ = std::exchange(o.r_, nullptr);
    }
    return *this;
  }
  PgResult(const PgResult&) = delete;
  PgResult& operator=(const PgResult&) = delete;
  ~PgResult() {
    if (r_) PQclear(r_);
  }
  PGresult* get() const { return r_; }

 private:
  PGresult* r_;
};

class PostgresConnection final : public Connection {
 public:
  explicit PostgresConnection(const std::string& url) : conn_(PQconnectdb(url.c_str())) {
    if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
      std::string msg = conn_ ? PQerrorMessage(conn_) : "out of memory";
      PQfinish(conn_);
      throw Error("cannot connect to PostgreSQL: " + msg);
    }
    exec_script("SET client_min_messages = warning");
  }
  ~PostgresConnection() override { PQfinish(conn_); }

  Dialect dialect() const override { return Dialect::postgres; }
  bool healthy() const override { return PQstatus(conn_) == CONNECTION_OK && PQtransactionStatus(conn_) == PQTRANS_IDLE; }

  Rows query(std::string_view sql, const Params& params) override {
    PgResult r = run(sql, params);
    Rows rows;
    rows.reserve(PQntuples(r.get()));
    read_rows(r.get(), [&](Row&& row) { rows.push_back(std::move(row)); });
    return rows;
  }

  void each(std::string_view sql, const Params& params, const RowSink& sink) override {
    PgResult r = run(sql, params);
    read_rows(r.get(), [&](Row&& row) { sink(row); });
  }

  std::int64_t exec(std::string_view sql, const Params& params) override {
    PgResult r = run(sql, params);
    const char* n = PQcmdTuples(r.get());
    return n && *n ? std::stoll(n) : 0;
  }

  void exec_script(std::string_view sql) override {
    PgResult r(PQexec(conn_, std::string(sql).c_str()));
    check(r.get());
  }

  void begin() override { exec_script("BEGIN"); }
  void commit() override { exec_script("COMMIT"); }
  void rollback() override {
    if (PQtransactionStatus(conn_) != PQTRANS_IDLE) exec_script("ROLLBACK");
  }

 private:
  // Converts the result's rows by column type, one at a time, handing each to `take`.
  template <class Take>
  static void read_rows(PGresult* r, Take&& take) {
    int nrows = PQntuples(r), ncols = PQnfields(r);
    auto columns = std::make_shared<std::vector<std::string>>();
    for (int c = 0; c < ncols; ++c) columns->emplace_back(PQfname(r, c));
    for (int i = 0; i < nrows; ++i) {
      std::vector<Value> values;
      values.reserve(ncols);
      for (int c = 0; c < ncols; ++c) {
        if (PQgetisnull(r, i, c)) {
          values.emplace_back();
          continue;
        }
        std::string_view text(PQgetvalue(r, i, c), PQgetlength(r, i, c));
        switch (PQftype(r, c)) {
          case kInt2:
          case kInt4:
          case kInt8: values.emplace_back(static_cast<std::int64_t>(std::stoll(std::string(text)))); break;
          case kFloat4:
          case kFloat8: values.emplace_back(std::stod(std::string(text))); break;
          case kBool: values.emplace_back(text == "t"); break;
          default: values.emplace_back(text);  // NUMERIC stays decimal text
        }
      }
      take(Row(columns, std::move(values)));
    }
  }

  PgResult run(std::string_view sql, const Params& params) {
    check_portable_sql(sql, params.size());
    counted();
    std::vector<std::string> texts(params.size());
    std::vector<const char*> values(params.size());
    for (std::size_t i = 0; i < params.size(); ++i) {
      if (params[i].is_null()) {
        values[i] = nullptr;
      } else {
        texts[i] = params[i].text();
        values[i] = texts[i].c_str();
      }
    }
    const int n = static_cast<int>(params.size());
    const std::string* name = prepared(sql, n);
    PgResult r(name ? PQexecPrepared(conn_, name->c_str(), n, values.data(), nullptr, nullptr, 0)
                    : PQexecParams(conn_, std::string(sql).c_str(), n, nullptr, values.data(), nullptr, nullptr, 0));
    if (name && stale_plan(r.get()) && PQtransactionStatus(conn_) == PQTRANS_IDLE) {
      // A table the statement reads changed its columns since it was prepared: prepared again.
      forget(sql);
      name = prepared(sql, n);
      r = PgResult(PQexecPrepared(conn_, name->c_str(), n, values.data(), nullptr, nullptr, 0));
    }
    check(r.get());
    return r;
  }

  // The statement's name on this connection, prepared on its first use. Every statement of the service
  // is a fixed text, so the server parses and plans each once per connection instead of once per
  // request; past kMaxPrepared texts the rest run unprepared, keeping the connection's memory bounded.
  const std::string* prepared(std::string_view sql, int params) {
    if (auto it = prepared_.find(sql); it != prepared_.end()) return &it->second;
    if (prepared_.size() >= kMaxPrepared) return nullptr;
    std::string name = "v" + std::to_string(next_name_++);
    std::string text(sql);
    PgResult r(PQprepare(conn_, name.c_str(), text.c_str(), params, nullptr));
    check(r.get());
    return &prepared_.emplace(std::move(text), std::move(name)).first->second;
  }

  void forget(std::string_view sql) {
    auto it = prepared_.find(sql);
    if (it == prepared_.end()) return;
    PgResult r(PQexec(conn_, ("DEALLOCATE " + it->second).c_str()));
    prepared_.erase(it);
  }

  static bool stale_plan(PGresult* r) {
    if (PQresultStatus(r) != PGRES_FATAL_ERROR) return false;
    const char* state = PQresultErrorField(r, PG_DIAG_SQLSTATE);
    return state && std::string_view(state) == "0A000";  // "cached plan must not change result type"
  }

  void check(PGresult* r) {
    auto status = PQresultStatus(r);
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return;
    std::string msg = r ? PQresultErrorMessage(r) : PQerrorMessage(conn_);
    const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    if (state && std::string_view(state) == "23505") throw UniqueViolation("PostgreSQL: " + msg);
    throw Error("PostgreSQL: " + msg);
  }

  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  static constexpr std::size_t kMaxPrepared = 2000;

  PGconn* conn_;
  std::unordered_map<std::string, std::string, TextHash, std::equal_to<>> prepared_;  // text -> name
  std::uint64_t next_name_ = 0;
};

}  // namespace

std::unique_ptr<Connection> open_postgres(const std::string& url) {
  return std::make_unique<PostgresConnection>(url);
}

}  // namespace vanoku::db

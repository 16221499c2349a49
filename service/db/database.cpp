#include "db/database.hpp"

#include <cctype>
#include <cstdio>

namespace vanoku::db {

std::int64_t Value::integer() const {
  if (auto* i = std::get_if<std::int64_t>(&v_)) return *i;
  if (auto* d = std::get_if<double>(&v_)) return static_cast<std::int64_t>(*d);
  if (auto* s = std::get_if<std::string>(&v_)) {
    try {
      return std::stoll(*s);
    } catch (...) {
    }
  }
  throw Error("value is not an integer");
}

double Value::real() const {
  if (auto* d = std::get_if<double>(&v_)) return *d;
  if (auto* i = std::get_if<std::int64_t>(&v_)) return static_cast<double>(*i);
  if (auto* s = std::get_if<std::string>(&v_)) {
    try {
      return std::stod(*s);
    } catch (...) {
    }
  }
  throw Error("value is not a number");
}

std::string Value::text() const {
  if (auto* s = std::get_if<std::string>(&v_)) return *s;
  if (auto* i = std::get_if<std::int64_t>(&v_)) return std::to_string(*i);
  if (auto* d = std::get_if<double>(&v_)) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.17g", *d);
    return buf;
  }
  throw Error("value is NULL");
}

const Value& Row::operator[](std::string_view column) const {
  for (std::size_t i = 0; i < columns_->size(); ++i)
    if ((*columns_)[i] == column) return values_[i];
  throw Error("no column named " + std::string(column));
}

std::optional<std::string> Row::optional_text(std::string_view column) const {
  const Value& v = (*this)[column];
  if (v.is_null()) return std::nullopt;
  return v.text();
}

std::optional<std::int64_t> Row::optional_integer(std::string_view column) const {
  const Value& v = (*this)[column];
  if (v.is_null()) return std::nullopt;
  return v.integer();
}

void check_portable_sql(std::string_view sql, std::size_t param_count) {
  auto reject = [&](const std::string& why) { throw Error("not portable SQL (" + why + "): " + std::string(sql)); };
  std::vector<bool> used(param_count, false);
  std::size_t i = 0, n = sql.size();
  auto skip_spaces = [&](std::size_t j) {
    while (j < n && std::isspace(static_cast<unsigned char>(sql[j]))) ++j;
    return j;
  };
  while (i < n) {
    char c = sql[i];
    if (c == '\'' || c == '"') {  // string literal or quoted identifier ('' doubles the quote)
      std::size_t j = i + 1;
      while (j < n && !(sql[j] == c && (j + 1 >= n || sql[j + 1] != c))) j += (sql[j] == c) ? 2 : 1;
      if (j >= n) reject("unterminated quote");
      i = j + 1;
    } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
      while (i < n && sql[i] != '\n') ++i;
    } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
      auto end = sql.find("*/", i + 2);
      if (end == std::string_view::npos) reject("unterminated comment");
      i = end + 2;
    } else if (c == '?') {
      reject("'?' placeholder");
    } else if (c == ':' ) {
      reject(i + 1 < n && sql[i + 1] == ':' ? "'::' cast" : "':name' placeholder");
    } else if (c == '@') {
      reject("'@name' placeholder");
    } else if (c == '$') {
      std::size_t j = i + 1;
      std::size_t number = 0;
      while (j < n && std::isdigit(static_cast<unsigned char>(sql[j]))) number = number * 10 + (sql[j++] - '0');
      if (j == i + 1 || (j < n && (std::isalpha(static_cast<unsigned char>(sql[j])) || sql[j] == '_')))
        reject("placeholders are $1, $2, ...");
      if (number == 0 || number > param_count)
        reject("$" + std::to_string(number) + " has no bound value (" + std::to_string(param_count) + " bound)");
      used[number - 1] = true;
      i = j;
    } else if (c == '-' && sql.substr(i, 3) == "->>") {
      std::size_t j = skip_spaces(i + 3);
      if (j < n && sql[j] == '\'' && j + 1 < n && sql[j + 1] == '$') reject("JSON paths after ->> are bare keys");
      i += 3;
    } else {
      ++i;
    }
  }
  for (std::size_t k = 0; k < used.size(); ++k)
    if (!used[k]) reject("$" + std::to_string(k + 1) + " is bound but never used");
}

bool is_postgres_url(std::string_view target) {
  return target.starts_with("postgres://") || target.starts_with("postgresql://");
}

Database::Database(std::string target, std::size_t max_connections, std::size_t max_busy)
    : target_(std::move(target)),
      dialect_(is_postgres_url(target_) ? Dialect::postgres : Dialect::sqlite),
      max_(max_connections ? max_connections : 1),
      max_busy_(max_busy) {
  idle_.push_back(connect());  // fail at start, not at the first request
  open_ = 1;
}

Database::~Database() = default;

std::unique_ptr<Connection> Database::connect() {
  auto c = dialect_ == Dialect::postgres ? open_postgres(target_) : open_sqlite(target_);
  c->count_statements_in(statements_);
  return c;
}

namespace {
// How many leases of each pool the current thread holds.
thread_local std::vector<std::pair<const Database*, int>> held;

int& held_by_this_thread(const Database* db) {
  for (auto& [d, n] : held)
    if (d == db) return n;
  return held.emplace_back(db, 0).second;
}
}  // namespace

// Threads past the bound wait in arrival order, each on its own condition; a thread leaving hands
// its place straight to the first in line, so only that one wakes.
void Database::enter_busy() {
  if (!max_busy_) return;
  std::unique_lock lock(mutex_);
  if (waiting_.empty() && busy_ < max_busy_) {
    ++busy_;
    return;
  }
  BusyWaiter me;
  waiting_.push_back(&me);
  me.turn.wait(lock, [&] { return me.let_in; });
}

void Database::leave_busy() {
  if (!max_busy_) return;
  std::lock_guard lock(mutex_);
  --busy_;
  while (!waiting_.empty() && busy_ < max_busy_) {
    auto* next = waiting_.front();
    waiting_.pop_front();
    ++busy_;  // counted for the waiter, which may not run at once
    next->let_in = true;
    next->turn.notify_one();
  }
}

Database::Lease Database::acquire() {
  int& mine = held_by_this_thread(this);
  bool first = mine == 0;
  if (first) enter_busy();
  std::unique_ptr<Connection> c;
  try {
    std::unique_lock lock(mutex_);
    available_.wait(lock, [&] { return !idle_.empty() || open_ < max_; });
    if (!idle_.empty()) {
      c = std::move(idle_.back());
      idle_.pop_back();
    } else {
      ++open_;
      lock.unlock();
      try {
        c = connect();
      } catch (...) {
        lock.lock();
        --open_;
        available_.notify_one();
        throw;
      }
    }
  } catch (...) {
    if (first) leave_busy();
    throw;
  }
  ++mine;
  return Lease(this, std::move(c), first);
}

void Database::give_back(std::unique_ptr<Connection> c, bool first) {
  --held_by_this_thread(this);
  {
    std::lock_guard lock(mutex_);
    if (c && c->healthy())
      idle_.push_back(std::move(c));
    else
      --open_;  // a broken connection is dropped; the next borrower opens a new one
    available_.notify_one();
  }
  if (first) leave_busy();
}

Database::Lease::~Lease() {
  if (db_ && c_) db_->give_back(std::move(c_), first_);
}

}  // namespace vanoku::db

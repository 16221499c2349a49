#include "db/migrations.hpp"

#include <algorithm>
#include <iostream>
#include <map>
#include <set>

#include "core/clock.hpp"

namespace vanoku::db {

namespace {
// The advisory lock every instance takes around migrating one database.
constexpr std::int64_t kMigrationLock = 8787001;
}  // namespace

std::vector<Migration> migrations_for(Dialect dialect, const std::vector<MigrationFile>& files) {
  struct Variants {
    std::string name;
    std::string common, sqlite, postgres;
    bool has_common = false, has_sqlite = false, has_postgres = false;
  };
  std::map<int, Variants> by_version;
  for (const auto& f : files) {
    std::string file = f.name;
    auto underscore = file.find('_');
    if (underscore == std::string::npos || underscore == 0 ||
        !std::all_of(file.begin(), file.begin() + underscore, ::isdigit))
      throw Error("migration file name must start with its number: " + file);
    int version = std::stoi(file.substr(0, underscore));
    std::string rest = file.substr(underscore + 1);
    auto& v = by_version[version];
    auto take = [&](std::string_view suffix, std::string& sql, bool& has) {
      if (!rest.ends_with(suffix)) return false;
      if (has) throw Error("migration " + std::to_string(version) + " is given twice");
      has = true;
      sql = f.sql;
      v.name = rest.substr(0, rest.size() - suffix.size());
      return true;
    };
    if (!take(".sqlite.sql", v.sqlite, v.has_sqlite) && !take(".postgres.sql", v.postgres, v.has_postgres))
      take(".sql", v.common, v.has_common);
  }
  std::vector<Migration> out;
  for (auto& [version, v] : by_version) {
    bool variant = dialect == Dialect::sqlite ? v.has_sqlite : v.has_postgres;
    if (v.has_common && (v.has_sqlite || v.has_postgres))
      throw Error("migration " + std::to_string(version) + " has both a common file and a variant");
    if (!v.has_common && !(v.has_sqlite && v.has_postgres))
      throw Error("migration " + std::to_string(version) + " needs both a .sqlite.sql and a .postgres.sql file");
    out.push_back({version, v.name, variant ? (dialect == Dialect::sqlite ? v.sqlite : v.postgres) : v.common});
  }
  return out;
}

int migrate(Database& db, const std::vector<MigrationFile>& files) {
  auto migrations = migrations_for(db.dialect(), files);
  // Several instances may start together on one PostgreSQL database: the first to take the lock
  // applies what is missing while the others wait, then find every migration recorded. The lock is
  // the session's, so everything below runs on this one connection.
  auto conn = db.acquire();
  const bool shared = conn->dialect() == Dialect::postgres;
  if (shared) conn->query("SELECT pg_advisory_lock(CAST($1 AS BIGINT))", {kMigrationLock});
  int applied = 0;
  try {
    conn->exec_script(
        "CREATE TABLE IF NOT EXISTS schema_migrations ("
        " version INTEGER PRIMARY KEY, name TEXT NOT NULL, applied_at TEXT NOT NULL)");
    for (const auto& m : migrations) {
      if (conn->query_one("SELECT version FROM schema_migrations WHERE version = $1", {m.version})) continue;
      conn->begin();
      try {
        conn->exec_script(m.sql);
        conn->exec("INSERT INTO schema_migrations (version, name, applied_at) VALUES ($1, $2, $3)",
                   {m.version, m.name, core::now_text()});
        conn->commit();
      } catch (...) {
        try {
          conn->rollback();
        } catch (...) {
        }
        throw;
      }
      ++applied;
      std::cerr << "applied migration " << m.version << " " << m.name << std::endl;
    }
  } catch (...) {
    if (shared) {
      try {
        conn->query("SELECT pg_advisory_unlock(CAST($1 AS BIGINT))", {kMigrationLock});
      } catch (...) {
      }
    }
    throw;
  }
  if (shared) conn->query("SELECT pg_advisory_unlock(CAST($1 AS BIGINT))", {kMigrationLock});
  return applied;
}

}  // namespace vanoku::db

#pragma once
// Numbered migrations from service/migrations, embedded in the binary at build time.
//   NNNN_name.sql                                   for both databases
//   NNNN_name.sqlite.sql + NNNN_name.postgres.sql   where their column types differ
#include "db/database.hpp"

#include <string>
#include <vector>

namespace vanoku::db {

struct MigrationFile {
  const char* name;
  const char* sql;
};
const std::vector<MigrationFile>& embedded_migration_files();

struct Migration {
  int version;
  std::string name;
  std::string sql;  // for the database's dialect
};
// The migrations for a dialect in version order; throws when a version lacks a variant or repeats.
std::vector<Migration> migrations_for(Dialect dialect, const std::vector<MigrationFile>& files);

// Applies every migration not yet recorded in schema_migrations, each in its own transaction, so a
// half-applied migration cannot exist. Safe when several instances start at once.
// Returns the number applied.
int migrate(Database& db, const std::vector<MigrationFile>& files = embedded_migration_files());

}  // namespace vanoku::db

#pragma once
// The catalogue of document types, statuses and disciplines a project may use: its own entries and
// its host organisation's entries switched on for it.
#include <optional>
#include <string>

#include <boost/json.hpp>

#include "db/database.hpp"
#include "permissions/permissions.hpp"

namespace vanoku::documents {

enum class Catalogue { types, statuses, disciplines };

// The usable entries, by name: rows {id, organisation_id, project_id, name, description, style}.
db::Rows usable_entries(db::Connection& db, const permissions::ProjectAccess& access, Catalogue which);
// {id, name, description, style (statuses), level: "organisation" | "project"}.
boost::json::object entry_json(const db::Row& entry, Catalogue which);
boost::json::array entries_json(db::Connection& db, const permissions::ProjectAccess& access, Catalogue which);

// The usable entry with this id; none when the project may not use it.
std::optional<db::Row> usable_entry(db::Connection& db, const permissions::ProjectAccess& access, Catalogue which,
                                    const std::string& id);
// The usable entry of this name (case-insensitive); none when there is none.
std::optional<db::Row> usable_entry_named(db::Connection& db, const permissions::ProjectAccess& access, Catalogue which,
                                          const std::string& name);

}  // namespace vanoku::documents

namespace vanoku {
struct App;
}
namespace vanoku::documents::sql {
struct CatalogueStatements;
}

namespace vanoku::documents {

// The statements of one catalogue's table.
const sql::CatalogueStatements& statements(Catalogue which);

// Adds an entry of an organisation (no project) or of one of its projects.
void insert_entry(db::Connection& tx, Catalogue which, const std::string& id, const std::string& organisation_id,
                  const std::optional<std::string>& project_id, const std::string& name,
                  const std::optional<std::string>& description, const std::string& style);

// Adds the default entries the organisation (no project) or the project does not have under the
// same name among its own; answers how many were added.
int add_defaults(App& app, const std::string& organisation_id, const std::optional<std::string>& project_id,
                 Catalogue which);

}  // namespace vanoku::documents

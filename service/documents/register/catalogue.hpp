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

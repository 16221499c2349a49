// The catalogue of document types, statuses and disciplines, and the project defaults.
#include "documents/register/catalogue.hpp"

#include <algorithm>
#include <cctype>

#include "app.hpp"
#include "context/json_fields.hpp"
#include "core/clock.hpp"
#include "core/random.hpp"
#include "documents/register/routes.hpp"
#include "documents/register/sql.hpp"
#include "kit/kit.hpp"

namespace vanoku::documents {

namespace json = boost::json;

namespace {

// Picks the statement that lists the entries a project may use from one catalogue.
const char* usable_sql(Catalogue which) {
  switch (which) {
    case Catalogue::types: return sql::kUsableTypes;
    case Catalogue::statuses: return sql::kUsableStatuses;
    case Catalogue::disciplines: return sql::kUsableDisciplines;
  }
  // Reached only for a value outside the three named ones, which falls back to types.
  return sql::kUsableTypes;
}

std::string lower(std::string s) {
  // Each char passes through unsigned char because std::tolower needs a value in that range; names
  // are compared case-insensitively through this.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// One built-in entry with its name, description and badge style; insert_entry stores the style
// only for statuses.
struct Default {
  const char* name;
  const char* description;
  const char* style;
};
// Types and disciplines all carry the default style, which is never stored for them.
const std::vector<Default> kDefaultTypes{{"Drawing", "Drawings and sheets", "default"},
                                         {"Specification", "Written specifications", "default"},
                                         {"Report", "Reports and assessments", "default"},
                                         {"Schedule", "Schedules and registers", "default"},
                                         {"Photo", "Site photographs", "default"},
                                         {"Model", "3D models", "default"}};
// Each status carries its own badge style.
const std::vector<Default> kDefaultStatuses{{"For Review", "Issued for review and comment", "warning"},
                                            {"For Approval", "Issued for approval", "secondary"},
                                            {"Approved", "Approved for use", "success"},
                                            {"For Construction", "Issued for construction", "default"},
                                            {"Rejected", "Not accepted; revise and reissue", "destructive"},
                                            {"For Information", "Issued for information only", "outline"}};
const std::vector<Default> kDefaultDisciplines{{"General", "General and project-wide documents", "default"},
                                               {"Architecture", "Architectural design", "default"},
                                               {"Structural", "Structural engineering", "default"},
                                               {"Civil", "Civil and external works", "default"},
                                               {"Mechanical", "Mechanical services", "default"},
                                               {"Electrical", "Electrical services", "default"},
                                               {"Hydraulic", "Hydraulic services", "default"}};

const char* insert_sql(Catalogue which) {
  // Any catalogue other than types and statuses takes the discipline insert.
  return which == Catalogue::types ? sql::kInsertType : which == Catalogue::statuses ? sql::kInsertStatus : sql::kInsertDiscipline;
}

}  // namespace

const sql::CatalogueStatements& statements(Catalogue which) {
  // Each catalogue table has its own statement set; anything other than types and statuses selects
  // disciplines.
  return which == Catalogue::types      ? sql::kTypeStatements
         : which == Catalogue::statuses ? sql::kStatusStatements
                                        : sql::kDisciplineStatements;
}

void insert_entry(db::Connection& tx, Catalogue which, const std::string& id, const std::string& organisation_id,
                  const std::optional<std::string>& project_id, const std::string& name,
                  const std::optional<std::string>& description, const std::string& style) {
  const auto now = core::now_text();
  // An absent project or description is bound as a null value; a null project makes the entry the
  // organisation's.
  const db::Value project = project_id ? db::Value(*project_id) : db::Value(nullptr);
  const db::Value about = description ? db::Value(*description) : db::Value(nullptr);
  // Statuses bind the style between description and time; the other tables take one value fewer.
  if (which == Catalogue::statuses)
    tx.exec(insert_sql(which), {id, organisation_id, project, name, about, style, now});
  else
    tx.exec(insert_sql(which), {id, organisation_id, project, name, about, now});
}

int add_defaults(App& app, const std::string& organisation_id, const std::optional<std::string>& project_id,
                 Catalogue which) {
  const auto& defaults = which == Catalogue::types      ? kDefaultTypes
                         : which == Catalogue::statuses ? kDefaultStatuses
                                                        : kDefaultDisciplines;
  int added = 0;
  // Reading the existing names and every insert run inside one transaction.
  app.db->transaction([&](db::Connection& tx) {
    // Names the place already has among its own entries are left alone.
    std::vector<std::string> have;
    // For a project only its own entries count: organisation rows from the same query are skipped,
    // so a project gets its own Drawing even when its organisation already has one.
    if (project_id) {
      for (const auto& e : tx.query(statements(which).project_entries, {*project_id, organisation_id}))
        if (!e.is_null("project_id")) have.push_back(lower(e.text("name")));
    } else {
      for (const auto& e : tx.query(statements(which).organisation_entries, {organisation_id}))
        have.push_back(lower(e.text("name")));
    }
    for (const auto& d : defaults) {
      // Names compare lowercased, so an existing "drawing" keeps Drawing out; with all seven
      // disciplines already present the answer is 0.
      if (std::find(have.begin(), have.end(), lower(d.name)) != have.end()) continue;
      insert_entry(tx, which, core::new_id(), organisation_id, project_id, d.name, std::string(d.description), d.style);
      ++added;
    }
  });
  return added;
}

db::Rows usable_entries(db::Connection& db, const permissions::ProjectAccess& access, Catalogue which) {
  // Binds the project and its host organisation; the statement decides which entries of each are
  // usable.
  return db.query(usable_sql(which), {access.project_id, access.host_organisation_id});
}

json::object entry_json(const db::Row& e, Catalogue which) {
  json::object o{{"id", e.text("id")},
                 {"name", e.text("name")},
                 {"description", context::nullable(e.optional_text("description"))},
                 {"projectId", context::nullable(e.optional_text("project_id"))},
                 {"level", e.is_null("project_id") ? "organisation" : "project"}};
  // Only statuses carry documentStatusStyle.
  if (which == Catalogue::statuses) o["documentStatusStyle"] = e.text("style");
  return o;
}

json::array entries_json(db::Connection& db, const permissions::ProjectAccess& access, Catalogue which) {
  json::array out;
  for (const auto& e : usable_entries(db, access, which)) out.push_back(entry_json(e, which));
  return out;
}

std::optional<db::Row> usable_entry(db::Connection& db, const permissions::ProjectAccess& access, Catalogue which,
                                    const std::string& id) {
  // Searches only the usable list, so an id of another organisation, or one this project may not
  // use, gives none.
  for (auto& e : usable_entries(db, access, which))
    if (e.text("id") == id) return std::move(e);
  return std::nullopt;
}

std::optional<db::Row> usable_entry_named(db::Connection& db, const permissions::ProjectAccess& access, Catalogue which,
                                          const std::string& name) {
  for (auto& e : usable_entries(db, access, which))
    if (lower(e.text("name")) == lower(name)) return std::move(e);
  return std::nullopt;
}

void register_catalogue_routes(App& app) {
  // One defaults route per catalogue, each under its own path segment.
  const std::pair<const char*, Catalogue> kinds[] = {{"document-types", Catalogue::types},
                                                     {"document-statuses", Catalogue::statuses},
                                                     {"document-disciplines", Catalogue::disciplines}};
  for (const auto& [path, which] : kinds) {
    // which is captured by value, because the loop's binding ends with each pass.
    app.router.post("/api/projects/{projectId}/documents/templates/" + std::string(path) + "/defaults",
                    http::permission("can_manage_tools"), [&app, which](http::Request& req) {
                      auto access = kit::project(app, req);
                      // Adds the defaults to the project as its own entries under its host
                      // organisation and answers how many were added.
                      int added = add_defaults(app, access.host_organisation_id, access.project_id, which);
                      return http::ok({{"created", added}});
                    });
  }
}

}  // namespace vanoku::documents

#pragma once
// Organisations, projects and memberships; the layouts the UI loads for each level; badge counts;
// global search; the set-up flows (new organisation, new project, onboarding); the user menu's
// support, feedback and referral messages. The routes are added by register_context_routes (app.hpp).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <boost/json/array.hpp>

#include "db/database.hpp"
#include "permissions/permissions.hpp"

namespace vanoku {
struct App;
}

namespace vanoku::context {

// Global search. Each module adds its category to app.search_categories at start; a provider returns the
// matching records the user may see, each {id, title, subtitle, url} with `url` relative to the
// project (or, without a project, the organisation) address.
struct SearchScope {
  std::string user_id;
  std::string text;     // as typed, trimmed (two characters or more)
  std::string pattern;  // a LIKE pattern for LOWER(column) LIKE $n ESCAPE '\'
  std::optional<permissions::OrganisationAccess> organisation;
  std::optional<permissions::ProjectAccess> project;
};
using SearchProvider = std::function<boost::json::array(db::Connection& db, const SearchScope& scope)>;

// Memberships, for every module that adds people.
// Adds (or re-activates) a member; returns the membership ("organisation user") identifier.
std::string add_organisation_member(db::Connection& tx, const std::string& organisation_id, const std::string& user_id,
                                    const std::string& role, const std::optional<std::string>& template_id);
// Adds a project member through one of the person's organisation memberships.
void add_project_member(db::Connection& tx, const std::string& project_id, const std::string& user_id,
                        const std::string& organisation_user_id, const std::string& role,
                        const std::optional<std::string>& template_id);
// The full-access template of a scope ("organisation" or "project"), named "Owner"; returns its id.
std::string create_owner_template(db::Connection& tx, const std::string& scope, const std::string& organisation_id,
                                  const std::optional<std::string>& project_id);

}  // namespace vanoku::context

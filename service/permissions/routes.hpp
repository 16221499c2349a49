#pragma once
// Permission catalogue, templates, the permissions pages and per-project template activation;
// the routes are added by register_permissions_routes (app.hpp).
#include <functional>
#include <string>

#include "db/database.hpp"

namespace vanoku {
struct App;
}

namespace vanoku::permissions {

// Activation of an organisation's catalogue entries (types, statuses, templates) for a project.
// Each module that keeps catalogues adds how its entries are switched on to
// app.template_activations at start; the activate-templates endpoints run every module's, or the
// one named in the address.
using TemplateActivation =
    std::function<void(db::Connection& tx, const std::string& organisation_id, const std::string& project_id)>;

}  // namespace vanoku::permissions

#pragma once
// Everything a request handler can reach: settings, the database pool, the file store, the mailer
// and the router. One per process; it holds no per-user state.
#include <map>
#include <memory>
#include <string>

#include "context/routes.hpp"
#include "core/settings.hpp"
#include "db/database.hpp"
#include "files/references.hpp"
#include "files/storage.hpp"
#include "http/router.hpp"
#include "jobs/jobs.hpp"
#include "mail/mailer.hpp"
#include "permissions/routes.hpp"

namespace vanoku {

struct App {
  core::Settings settings;
  std::unique_ptr<db::Database> db;
  std::unique_ptr<files::Storage> storage;
  std::unique_ptr<mail::Mailer> mailer;
  // Background jobs of every kind the modules handle; started by the serving process only.
  std::unique_ptr<jobs::Runner> jobs;
  http::Router router;

  // What modules add to shared features, filled while the routes are registered and only read
  // once the app serves.
  std::map<std::string, context::SearchProvider> search_categories;            // global search, by category
  std::map<std::string, permissions::TemplateActivation> template_activations;  // by module
  std::map<std::string, files::ReferenceResolver> reference_resolvers;         // by reference type
};

// Opens the database (applying migrations), the file store and the mailer, and registers every route.
std::unique_ptr<App> make_app(const core::Settings& settings);
// The file store the settings name: a directory, or a bucket of an S3-compatible store.
std::unique_ptr<files::Storage> open_storage(const core::Settings& settings);
// Opens the database and applies migrations only (subcommands).
std::unique_ptr<db::Database> open_database(const core::Settings& settings);

// Each area adds its endpoints here. A new module follows the guide in kit/kit.hpp.
void register_core_routes(App& app);     // core/health.cpp
void register_files_routes(App& app);    // files/endpoints.cpp
void register_auth_routes(App& app);     // auth/routes.cpp
void register_context_routes(App& app);      // context/layouts.cpp
void register_permissions_routes(App& app);  // permissions/routes.cpp
void register_presets_routes(App& app);  // presets/routes.cpp (saved views of the data table)
void register_updates_routes(App& app);  // updates/routes.cpp (desktop update manifest and archives)
void register_meetings_routes(App& app);  // documents/meetings/meetings.cpp
void register_contracts_routes(App& app);  // commercial/contracts/contracts.cpp
void register_claims_routes(App& app);     // commercial/claims/claims.cpp: variations, claims, payments
void register_budget_routes(App& app);     // commercial/budget/import.cpp
void register_document_register_routes(App& app);  // documents/register/pages.cpp
void register_workflows_routes(App& app);  // documents/workflows/workflows.cpp (templates, document reviews)
void register_mail_routes(App& app);  // documents/mail/compose_page.cpp (catalogue, pages, compose, replies by e-mail)
void register_transmittals_routes(App& app);  // documents/transmittals/transmittals.cpp
void register_inspections_routes(App& app);  // site/inspections/plans.cpp
void register_observation_routes(App& app);  // site/observations/observations.cpp
void register_directory_routes(App& app);  // directory/groups.cpp (people, organisations, invitations, distribution groups)
void register_ui_routes(App& app);       // core/ui_files.cpp (the UI build for browsers)

}  // namespace vanoku

/*
 * Builds the single App the service runs on. It creates the data and spool directories, opens the
 * database and applies migrations, and picks local or S3 file storage. It then creates the job
 * runner and the mailer, installs session middleware and the access guard, and has each module
 * register its routes. The declared routes are checked once, after every module has registered.
 * open_database and open_storage can also be called on their own.
 */
#include "app.hpp"

#include <algorithm>
#include <thread>

#include "auth/sessions.hpp"
#include "commercial/program/routes.hpp"
#include "db/migrations.hpp"
#include "files/s3_storage.hpp"
#include "kit/access.hpp"
#include "mail/outbox.hpp"

namespace vanoku {

std::unique_ptr<db::Database> open_database(const core::Settings& settings) {
  // A database setting that is not a Postgres URL is taken as a file path, and its parent
  // directory is created.
  if (!db::is_postgres_url(settings.database))
    std::filesystem::create_directories(std::filesystem::absolute(settings.database).parent_path());
  std::size_t concurrency = settings.db_concurrency;
  // Zero means "automatic" only for Postgres: twice the hardware threads, and at least 4. For
  // example, 8 threads give 16, and a hardware count of 0 gives 4. For a file database, 0 is
  // passed on unchanged.
  if (concurrency == 0 && db::is_postgres_url(settings.database))
    concurrency = std::max<std::size_t>(4, 2 * std::thread::hardware_concurrency());
  auto db = std::make_unique<db::Database>(settings.database, settings.db_connections, concurrency);
  db::migrate(*db);
  return db;
}

std::unique_ptr<files::Storage> open_storage(const core::Settings& settings) {
  if (!settings.storage_is_s3()) return files::make_local_storage(settings.storage_dir());
  files::S3Config config;
  config.location = files::parse_s3_location(settings.storage);
  config.endpoint = settings.s3_endpoint;
  config.region = settings.s3_region;
  config.access_key = settings.s3_access_key;
  config.secret_key = settings.s3_secret_key;
  // An explicit "path" selects path-style addressing, and any other explicit value does not. When
  // the setting is unset, path style is chosen exactly when a custom endpoint is given.
  config.path_style = settings.s3_addressing.empty() ? !settings.s3_endpoint.empty() : settings.s3_addressing == "path";
  // Both keys must be set; otherwise building the app throws, and no storage is returned.
  if (config.access_key.empty() || config.secret_key.empty())
    throw std::invalid_argument("--storage s3://... needs --s3-access-key and --s3-secret-key");
  return files::make_s3_storage(config);
}

std::unique_ptr<App> make_app(const core::Settings& settings) {
  auto app = std::make_unique<App>();
  app->settings = settings;
  std::filesystem::create_directories(settings.data_dir);
  std::filesystem::create_directories(settings.spool_dir());
  app->db = open_database(settings);
  app->storage = open_storage(settings);
  // The runner must exist before the queued mailer, which captures a pointer to it to wake it
  // whenever a message is queued.
  app->jobs = std::make_unique<jobs::Runner>(*app->db, jobs::RunnerOptions{});
  // Without an SMTP URL, the plain mailer is used and no send jobs are registered on the runner.
  if (settings.smtp_url.empty()) {
    app->mailer = mail::make_mailer(settings, *app->db);
  } else {
    // Handed to SMTP by whichever instance's runner claims the message first.
    app->mailer = mail::make_queued_mailer(settings, *app->db, [jobs = app->jobs.get()] { jobs->notify(); });
    mail::handle_send_jobs(*app->jobs, *app->db, settings);
  }

  // The session middleware and access guard are installed before any module adds its routes.
  auth::install_session_middleware(*app);
  kit::install_access_guard(*app);
  register_core_routes(*app);
  register_auth_routes(*app);
  register_files_routes(*app);
  register_context_routes(*app);
  register_permissions_routes(*app);
  register_presets_routes(*app);
  register_updates_routes(*app);
  register_meetings_routes(*app);
  register_contracts_routes(*app);
  register_claims_routes(*app);
  register_budget_routes(*app);
  register_program_routes(*app);
  register_document_register_routes(*app);
  register_workflows_routes(*app);
  register_mail_routes(*app);
  register_transmittals_routes(*app);
  register_inspections_routes(*app);
  register_observation_routes(*app);
  register_directory_routes(*app);
  register_ui_routes(*app);
  // Runs after the last registration so that it sees every route.
  kit::check_declared_routes(app->router);
  return app;
}

}  // namespace vanoku

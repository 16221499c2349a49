// vanoku-service: the replacement service.
//   vanoku-service [serve] [settings]      serve the API and the UI build
//   vanoku-service seed-demo [settings]    create the demo account, organisation and project with its meetings, drawing register, reviews and contracts
#include <malloc.h>

#include <iostream>

#include "app.hpp"
#include "auth/admission.hpp"
#include "commercial/budget/demo.hpp"
#include "commercial/claims/demo.hpp"
#include "commercial/program/demo.hpp"
#include "commercial/contracts/demo.hpp"
#include "core/seed_demo.hpp"
#include "directory/demo.hpp"
#include "documents/mail/demo.hpp"
#include "documents/mail/inbound.hpp"
#include "documents/meetings/demo.hpp"
#include "site/inspections/demo.hpp"
#include "documents/register/demo.hpp"
#include "documents/workflows/demo.hpp"
#include "http/server.hpp"

int main(int argc, char** argv) {
  using namespace vanoku;
  // A register's reply is megabytes: blocks that large get mappings of their own, handed back to the
  // system when the reply is sent, instead of raising the worker threads' heaps for good (left to
  // itself the allocator raises this threshold after the first large block is freed).
  mallopt(M_MMAP_THRESHOLD, 256 * 1024);
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string command = "serve";
  if (!args.empty() && !args.front().starts_with("-")) {
    command = args.front();
    args.erase(args.begin());
  }
  if (command == "help" || (!args.empty() && (args.front() == "--help" || args.front() == "-h"))) {
    std::cout << core::settings_usage();
    return 0;
  }
  try {
    core::Settings settings = core::parse_settings(args);
    if (command == "seed-demo") {
      // The meetings are made through the app's own endpoints, so the whole app is built.
      auto app = make_app(settings);
      auto demo = core::seed_demo(*app->db, std::cout);
      meetings::seed_demo_meetings(*app, demo.user_id, demo.organisation_id, demo.project_id);
      documents::seed_demo_documents(*app, demo.user_id, demo.organisation_id, demo.project_id);
      directory::seed_demo_directory(*app, demo.user_id, demo.organisation_id, demo.project_id);
      workflows::seed_demo_workflows(*app, demo.user_id, demo.organisation_id, demo.project_id);
      contracts::seed_demo_contracts(*app, demo.user_id, demo.organisation_id, demo.project_id);
      budget::seed_demo_budget(*app, demo.user_id, demo.organisation_id, demo.project_id);
      claims::seed_demo_claims(*app, demo.user_id, demo.organisation_id, demo.project_id);
      program::seed_demo_program(*app, demo.user_id, demo.organisation_id, demo.project_id);
      inspections::seed_demo_inspections(*app, demo.user_id, demo.organisation_id, demo.project_id);
      mail::seed_demo_mail(*app, demo.user_id, demo.organisation_id, demo.project_id);
      return 0;
    }
    if (command != "serve") {
      std::cerr << "unknown command " << command << "\n" << core::settings_usage();
      return 2;
    }
    auto app = make_app(settings);
    http::ServerOptions options;
    options.host = settings.listen_host;
    options.port = settings.listen_port;
    options.io_threads = settings.io_threads;
    options.workers = settings.workers;
    options.max_body = settings.max_json_body;
    options.max_upload = settings.max_upload_body;
    options.spool_dir = settings.spool_dir();  // emptied of what a stopped process left as the server starts
    auth::apply_request_guards(*app, options);
    http::Server server(options, app->router);
    std::cerr << "vanoku-service listening on " << settings.listen_host << ":" << server.port() << " ("
              << (app->db->dialect() == db::Dialect::sqlite ? "SQLite" : "PostgreSQL") << ", files in "
              << (settings.storage_is_s3() ? settings.storage : settings.storage_dir().string()) << ", public address "
              << settings.public_web_url << ")" << std::endl;
    // Replies to project mail are fetched from the mailbox, when one is set, by a recurring job.
    mail::schedule_mailbox_poll(*app);
    app->jobs->start();
    server.run();
    app->jobs->stop();
    std::cerr << "vanoku-service stopped" << std::endl;
    return 0;
  } catch (const std::invalid_argument& e) {
    std::cerr << "vanoku-service: " << e.what() << "\n" << core::settings_usage();
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "vanoku-service: " << e.what() << std::endl;
    return 1;
  }
}

// GET /api/health: the liveness and speed probe.
//   skip_db=true   answers without touching the database
//   single=true    one database read
//   queries=N      N database reads (1-100), timed
#include <chrono>
#include <iostream>

#include "app.hpp"

namespace vanoku {

// The handler captures app by reference, so app must outlive the router.
void register_core_routes(App& app) {
  app.router.get("/api/health", [&app](http::Request& req) {
    if (req.query_flag("skip_db")) return http::ok({{"status", "ok"}, {"database", "skipped"}});
    long queries = 1;
    // single=true takes precedence over queries and keeps the count at 1.
    if (!req.query_flag("single")) {
      if (auto q = req.query("queries")) {
        try {
          // Out-of-range counts are clamped, not refused: 500 gives 100 and 0 gives 1. Only text
          // that stol cannot read, such as abc, gives 400.
          queries = std::clamp(std::stol(*q), 1L, 100L);
        } catch (...) {
          throw http::HttpError(400, "queries must be a number from 1 to 100.");
        }
      }
    }
    // Only the reads are timed, so dbMs leaves out building the reply.
    auto start = std::chrono::steady_clock::now();
    std::int64_t version = 0;
    try {
      for (long i = 0; i < queries; ++i) {
        auto row = app.db->query_one("SELECT MAX(version) AS version FROM schema_migrations");
        // Each read overwrites version, so the reply reports the last read; no row gives 0.
        version = row ? row->integer("version") : 0;
      }
    } catch (const std::exception& e) {
      std::cerr << "request " << req.request_id << ": health check failed: " << e.what() << std::endl;
      // The cause goes only to the log, tagged with the request id; the client sees a fixed
      // message.
      return http::fail(503, "The database is unavailable.");
    }
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return http::ok({{"status", "ok"},
                     {"database", app.db->dialect() == db::Dialect::sqlite ? "sqlite" : "postgres"},
                     {"schemaVersion", version},
                     {"queries", queries},
                     {"dbMs", ms}});
  });
}

}  // namespace vanoku

#pragma once
// Routing of requests to handlers.
//
// Adding an endpoint
//   Endpoints live in service/<area>/ (core, auth, context, files, ...). Each area has a
//   `void register_<area>_routes(App& app)` (declared in app.hpp, called from app.cpp) that adds
//   its handlers to app.router. A new feature module follows the guide in kit/kit.hpp (records
//   with access, validators, row mapping, SQL in one place). A route is declared with the
//   permission it needs, so no handler can forget it:
//
//     app.router.get("/api/projects/{projectId}/widgets", http::permission("can_view_widgets"),
//                    [&app](http::Request& req) {
//       auto access = kit::project(app, req);                 // the checked membership
//       auto rows = app.db->query(sql::kProjectWidgets, {access.project_id});
//       boost::json::array data;
//       for (const auto& row : rows) data.push_back(kit::to_json(row, kWidgetShape));
//       return http::ok({{"data", std::move(data)}});         // {"success": true, "data": [...]}
//     });
//
//   The app's guard (kit/access.hpp) runs before the handler of a route that declares a permission:
//   401 signed out, 404 for a stranger, 403 without the code, 403 for a change (POST, PUT, PATCH,
//   DELETE) in an archived project. The permission is held in the route's {projectId} (with its
//   {organisationId} when the address has both) or else its {organisationId}; a route that declares
//   one and names neither fails at start-up. Routes without a single code (the user's own settings,
//   records found by id whose project is learnt from the record, rights that depend on the record)
//   check access in the handler; the route-table access test (tests/route_access_test.cpp) calls
//   every route as a stranger, a member without rights and in an archived project, so a new route
//   is covered the moment it is registered.
//
//   A handler is `http::Response(http::Request&)`; handlers run on the worker pool, so they may
//   block on the database, the file store or mail. Patterns: literal segments, `{name}` (one
//   segment) and `{*name}` (the rest of the path, last only); parameters arrive percent-decoded
//   in req.param("name"). The order of registration does not matter: the most specific route
//   answers (from the left, a literal segment beats `{name}`, which beats `{*name}`), and adding a
//   route of the same method and shape as an earlier one (the same literals, parameters in the same
//   places whatever their names) throws at start-up. router.table() lists every route with its
//   method, pattern and declared permission.
//   Query: req.query("name") (std::optional), req.query_flag("preview").
//   JSON body: req.json() (a boost::json::object; a malformed body is a 400), read through
//   kit::Form (kit/validate.hpp). Cookies:
//   req.cookie("name"). Multipart uploads: req.content_type() == "multipart/form-data", then run
//   http::MultipartParser (http/multipart.hpp) over req.read_body(...); the body is spooled to
//   disk, never held whole in memory. A route that takes a raw file body (a PUT of bytes) is added
//   with app.router.upload(Method::put, ...): its body is spooled too, up to the upload limit, and
//   read with req.read_body(...) or taken from req.body_file.
//   The current user: req.user() (null when signed out) or req.require_user() (401 otherwise).
//   Failing: return http::fail(404, "Contract not found"), or throw http::HttpError(403, "...")
//   or http::ValidationError({{"email", {"Enter an e-mail address"}}}) from any depth; any other
//   exception is a 500 envelope (logged with the request id, never sent to the client).
//   State-changing requests that carry the session cookie pass the cross-site check first
//   (JSON or multipart body, or an Origin of the service itself or app://localhost).
//   In-process calls (the demo seed, the service tests): kit::InProcessClient (kit/in_process.hpp).
//
// Running SQL (db/database.hpp)
//   app.db->query(sql, {values...}) -> db::Rows; app.db->query_one(...) -> std::optional<db::Row>;
//   app.db->exec(sql, {values...}) -> affected rows. Row readers: row.text("col"),
//   row.integer("col"), row.real("col"), row.boolean("col"), row.optional_text("col"),
//   row.is_null("col"). Transactions:
//     app.db->transaction([&](db::Connection& tx) { tx.exec(...); tx.query(...); });
//   (committed when the function returns, rolled back when it throws). Placeholders are $1, $2...
//   only; anything else (?, :name, @name, :: casts, '$.path' JSON paths) is rejected. SQL text is
//   never built from input. New record ids: core::new_id(); instants: core::now_text() (UTC ISO
//   8601 text, comparable as text). A unique-key clash throws db::UniqueViolation (answer 409).
//
// Adding a migration
//   service/migrations/NNNN_what.sql (next number). Where SQLite and PostgreSQL need different
//   column types, write NNNN_what.sqlite.sql and NNNN_what.postgres.sql instead. Migrations are
//   embedded at build time and applied at start, each in its own transaction, recorded in
//   schema_migrations. Booleans are INTEGER 0/1, instants TEXT, money INTEGER cents or NUMERIC.
//
// Sending mail (mail/mailer.hpp)
//   app.mailer->send({.to = "a@b.c", .subject = "...", .text = "...", .html = "..."});
//   SMTP when --smtp-url is set, otherwise the outbox table (tests read it) and a log line.
//
// Storing and reading files (files/storage.hpp)
//   app.storage->put(key, bytes), put_file(key, spooled_path), writer(key) (streamed; nothing is
//   visible until commit()), size(key), open(key, offset, length) (a BodySource to hand to
//   Response::stream, read in chunks, never whole), remove(key). Every key passes
//   files::valid_storage_key before it touches the disk. GET /api/files/storage/{*key} serves a
//   stored file (ranges, inline with ?preview=true) to members of its organisation or project.
//
// Sessions and passwords (auth/sessions.hpp, auth/passwords.hpp)
//   auth::start_session(app, res, user_id) sets the session cookie; auth::end_session(app, req, res).
//   auth::hash_password / auth::verify_password (Argon2id, a bounded number at a time).
#include "http/envelope.hpp"
#include "http/message.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vanoku::http {

using Handler = std::function<Response(Request&)>;
// Runs before every handler; a reply stops the request there.
using Middleware = std::function<std::optional<Response>(Request&)>;

// The permission a route needs, declared with it: router.get(path, permission("can_view_meetings"), handler).
struct Permission {
  std::string code;
};
inline Permission permission(std::string code) { return {std::move(code)}; }

// One registered route as the route table lists it.
struct RouteInfo {
  Method method;
  std::string pattern;     // as registered: "/api/meetings/{organisationId}/{projectId}"
  std::string permission;  // the declared code; empty when the handler checks access itself
  bool spools_body = false;
};

// Runs before the handler of every route that declares a permission; throws HttpError to refuse.
using Guard = std::function<void(Request&, const RouteInfo&)>;

class Router {
 public:
  void get(const std::string& pattern, Handler h) { add(Method::get, pattern, std::move(h)); }
  void post(const std::string& pattern, Handler h) { add(Method::post, pattern, std::move(h)); }
  void put(const std::string& pattern, Handler h) { add(Method::put, pattern, std::move(h)); }
  void patch(const std::string& pattern, Handler h) { add(Method::patch, pattern, std::move(h)); }
  void del(const std::string& pattern, Handler h) { add(Method::del, pattern, std::move(h)); }
  void get(const std::string& pattern, Permission p, Handler h) { add(Method::get, pattern, std::move(p), std::move(h)); }
  void post(const std::string& pattern, Permission p, Handler h) { add(Method::post, pattern, std::move(p), std::move(h)); }
  void put(const std::string& pattern, Permission p, Handler h) { add(Method::put, pattern, std::move(p), std::move(h)); }
  void patch(const std::string& pattern, Permission p, Handler h) { add(Method::patch, pattern, std::move(p), std::move(h)); }
  void del(const std::string& pattern, Permission p, Handler h) { add(Method::del, pattern, std::move(p), std::move(h)); }
  // Throws std::logic_error when a route of the same method and shape (the same literals, parameters
  // in the same places whatever their names) is registered already: it would never be reached.
  void add(Method method, const std::string& pattern, Handler h);
  void add(Method method, const std::string& pattern, Permission p, Handler h);
  // A route whose body, of any type, is spooled to disk up to the upload limit (raw file uploads)
  // instead of being held in memory up to the JSON limit.
  void upload(Method method, const std::string& pattern, Handler h);
  bool spools_body(Method method, std::string_view path) const;
  // Whether a route answers this method and path (the server asks before reading a body to disk).
  bool answers(Method method, std::string_view path) const;
  void use(Middleware m) { middleware_.push_back(std::move(m)); }
  // Checks the declared permissions (installed by the app; a route that declares one is refused
  // with a 500 when no guard is installed, never let through).
  void guard(Guard g) { guard_ = std::move(g); }
  // Answers GET and HEAD requests outside /api/ (the UI build).
  void fallback(Handler h) { fallback_ = std::move(h); }

  // Every route, in registration order.
  std::vector<RouteInfo> table() const;

  // Finds the route, runs the middleware and the handler, and turns every failure into an envelope.
  Response handle(Request& req) const;

 private:
  struct Segment {
    enum Kind { literal, param, rest } kind;
    std::string text;
  };
  struct Route {
    RouteInfo info;
    std::vector<Segment> segments;
    Handler handler;
  };
  static bool match(const Route& r, const std::vector<std::string_view>& parts,
                    std::map<std::string, std::string, std::less<>>& params);
  static bool more_specific(const Route& a, const Route& b);
  // The most specific route of `method` matching the path; `path_known` tells whether any method matches.
  const Route* find(Method method, const std::vector<std::string_view>& parts,
                    std::map<std::string, std::string, std::less<>>& params, bool* path_known = nullptr) const;
  Response dispatch(Request& req) const;

  std::vector<Route> routes_;
  std::vector<Middleware> middleware_;
  Guard guard_;
  Handler fallback_;
};

}  // namespace vanoku::http

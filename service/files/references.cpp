/*
 * Describes the attachment references a project client posts. Each well-formed {referenceType,
 * referenceId} pair is grouped by type, and each type's distinct ids go to the resolver registered
 * under that type in app.reference_resolvers, all over one database connection. Types with no
 * resolver, and ids a resolver leaves out, are simply missing from the answer.
 */
#include "files/references.hpp"

#include <boost/json.hpp>

#include "app.hpp"
#include "files/routes.hpp"
#include "kit/access.hpp"
#include "kit/validate.hpp"

namespace vanoku::files {
namespace {

constexpr std::size_t kMaxReferences = 500;
const kit::Rule kReferences{.label = "references", .end = "."};

http::Response resolve_references(App& app, http::Request& req) {
  auto access = kit::project(app, req);
  auto body = req.json();
  kit::Form form(body);
  auto list = form.list("references", kReferences);
  if (!list && form.ok()) throw http::HttpError(400, "references must be a list.");
  form.done();
  // The cap counts raw entries before malformed ones are dropped, so 501 entries get a 400 even if
  // most would be skipped.
  if (list->size() > kMaxReferences)
    throw http::HttpError(400, "At most " + std::to_string(kMaxReferences) + " references at a time.");

  // The ordered map puts the answer in type-name order, then in each resolver's id order.
  std::map<std::string, std::vector<std::string>> ids_by_type;
  for (const auto& v : *list) {
    if (!v.is_object()) continue;
    const auto& o = v.as_object();
    auto type = o.if_contains("referenceType"), id = o.if_contains("referenceId");
    if (!type || !id || !type->is_string() || !id->is_string()) continue;
    auto& ids = ids_by_type[std::string(type->as_string())];
    std::string rid(id->as_string());
    // Repeated ids of one type go to the resolver once.
    if (std::find(ids.begin(), ids.end(), rid) == ids.end()) ids.push_back(std::move(rid));
  }
  boost::json::array data;
  auto db = app.db->acquire();
  for (const auto& [type, ids] : ids_by_type) {
    auto resolve = app.reference_resolvers.find(type);
    if (resolve == app.reference_resolvers.end()) continue;
    for (const auto& [id, r] : resolve->second(*db, access, ids))
      data.push_back({{"referenceType", type},
                      {"referenceId", id},
                      {"displayNumber", r.display_number},
                      {"displayName", r.display_name},
                      {"status", r.status},
                      {"modulePath", r.module_path}});
  }
  return http::ok({{"data", std::move(data)}});
}

}  // namespace

void register_reference_routes(App& app) {
  app.router.post("/api/project/{organisationId}/{projectId}/resolve-references",
                  [&app](http::Request& req) { return resolve_references(app, req); });
}

}  // namespace vanoku::files

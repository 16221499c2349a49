// The register entries a request addresses, with the caller's access to their project.
#include <set>

#include "app.hpp"
#include "documents/register/routes.hpp"
#include "documents/register/sql.hpp"
#include "kit/kit.hpp"

namespace vanoku::documents {

kit::Loaded load_entry(App& app, const http::Request& req, const std::string& document_id, std::string_view code,
                       bool changing) {
  // Loads one register entry by document id through kit::load_by_id; code and changing say which
  // right the caller needs.
  return kit::load_by_id(app, req, sql::kEntryByDocument, document_id, "Document not found", code, changing);
}

std::vector<std::string> selected_ids(const boost::json::object& body) {
  kit::Form form(body, "Please choose the documents.");
  const auto* ids = form.list("documentIds", {.label = "Documents"});
  // An absent or empty list records a fault.
  if (!ids || ids->empty()) form.fault("documentIds", "Choose at least one document.");
  std::vector<std::string> wanted;
  if (ids)
    for (const auto& v : *ids) {
      // Each id must be a non-empty string of at most 100 characters; the first bad one records a
      // single fault and ends the scan.
      if (!v.is_string() || v.as_string().empty() || v.as_string().size() > 100) {
        form.fault("documentIds", "Each document is named by its id.");
        break;
      }
      wanted.emplace_back(v.as_string());
    }
  form.done();
  std::vector<std::string> out;
  std::set<std::string> seen;
  // Duplicates are dropped, keeping first occurrences in order: [a, b, a] gives [a, b].
  for (auto& id : wanted)
    if (seen.insert(id).second) out.push_back(std::move(id));
  return out;
}

Selection load_selection(App& app, const http::Request& req, std::string_view code, bool changing) {
  const auto& user = req.require_user();
  const auto wanted = selected_ids(req.json());
  Selection out;
  auto db = app.db->acquire();
  for (const auto& id : wanted) {
    auto row = db->query_one(sql::kEntryByDocument, {id});
    // A document of another project, or none at all, refuses the whole list alike.
    if (!row || (!out.rows.empty() && row->text("project_id") != out.rows.front().text("project_id")))
      throw http::HttpError(404, "Document not found");
    out.rows.push_back(std::move(*row));
  }
  // The first row's project stands for every row, since the loop refused any other; no access
  // answers 404, so the caller learns nothing about the documents.
  auto access = permissions::project_access(*db, user.id, out.rows.front().text("project_id"));
  if (!access) throw http::HttpError(404, "Document not found");
  // A change goes through kit::require_may, while a read needs the code itself and answers 403
  // without it.
  if (changing) kit::require_may(*access, code);
  else if (!access->can(code)) throw http::HttpError(403, "You don't have permission to do this.");
  out.access = std::move(*access);
  return out;
}

}  // namespace vanoku::documents

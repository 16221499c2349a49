// Public links: a member who may register documents shares chosen documents through a link that
// works for anyone until it expires. The link's token is random (256 bits) and only its hash is
// kept. A visitor reads the link's page (each reading counts as an access), downloads its
// documents one by one, or all of them as a ZIP (downloads.cpp); nothing else is reachable with it.
#include <set>

#include "app.hpp"
#include "core/clock.hpp"
#include "core/random.hpp"
#include "directory/people.hpp"
#include "documents/register/public_links.hpp"
#include "documents/register/routes.hpp"
#include "documents/register/sql.hpp"
#include "files/media_types.hpp"
#include "kit/kit.hpp"

namespace vanoku::documents {

namespace json = boost::json;

namespace {

constexpr std::size_t kTokenBytes = 32;
const kit::Rule kToken{.label = "Link", .max = 200};

// POST {documentIds, expirationDays (7 or 30), projectId, organisationId}: a new link to the
// documents; answers its token (shown once: only its hash is kept).
http::Response create_link(App& app, http::Request& req) {
  auto chosen = load_selection(app, req, "can_register_documents");
  const auto body = req.json();
  kit::Form form(body);
  auto days = form.whole_number("expirationDays", {.label = "Link Expiration"}).value_or(kShortLinkDays);
  if (days != kShortLinkDays && days != kLongLinkDays)
    form.fault("expirationDays", "Link Expiration must be " + std::to_string(kShortLinkDays) + " or " +
                                     std::to_string(kLongLinkDays) + " days.");
  // The documents decide the project; a body naming another one is refused like a foreign id.
  auto project_id = form.id("projectId", {.label = "Project"});
  form.done();
  if (project_id && *project_id != chosen.access.project_id) throw http::HttpError(404, "Document not found");

  const auto token = core::random_token(kTokenBytes);
  const auto id = core::new_id(), now = core::now_text();
  const auto expires = core::text_after_seconds(static_cast<long long>(days) * 24 * 60 * 60);
  app.db->transaction([&](db::Connection& tx) {
    tx.exec(sql::kInsertLink, {id, core::sha256_hex(token), chosen.access.project_id, chosen.access.organisation_id,
                               req.require_user().id, expires, now});
    std::int64_t place = 0;
    for (const auto& row : chosen.rows) tx.exec(sql::kInsertLinkDocument, {id, row.text("document_id"), ++place});
  });
  return http::ok({{"data", json::object{{"token", token},
                                         {"expiresAt", expires},
                                         {"documentCount", chosen.rows.size()}}}});
}

std::string shared_by(const db::Row& link) {
  if (link.is_null("email")) return "Unknown";
  auto name = directory::person_name(link);
  if (name != "Unknown") return name;
  auto plain = link.optional_text("user_name").value_or("");
  return plain.empty() ? link.text("email") : plain;
}

// GET /api/public/documents/{token}: the link's page, for anyone holding it; each reading counts.
http::Response link_page(App& app, http::Request& req) {
  auto link = load_public_link(app, req.param("token"));
  app.db->exec(sql::kCountLinkAccess, {core::now_text(), link.text("id")});
  json::array documents;
  for (const auto& row : app.db->query(sql::kLinkEntries, {link.text("id")}))
    documents.push_back(json::object{{"id", row.text("document_id")},
                                     {"documentNumber", row.text("document_number")},
                                     {"title", row.text("title")},
                                     {"revision", row.text("revision")},
                                     {"fileName", row.text("file_name")},
                                     {"contentType", row.text("content_type")},
                                     {"size", row.integer("content_length")}});
  return http::ok({{"link", json::object{{"expiresAt", link.text("expires_at")},
                                         {"accessCount", link.integer("access_count") + 1},
                                         {"dateCreated", link.text("date_created")}}},
                   {"project", json::object{{"name", link.text("project_name")}}},
                   {"organisation", json::object{{"name", link.text("organisation_name")}}},
                   {"sharedBy", shared_by(link)},
                   {"documents", std::move(documents)}});
}

// GET /api/files/download?documentId=&token=: one document of a link, as a download.
http::Response download_linked(App& app, http::Request& req) {
  auto link = load_public_link(app, req.query("token").value_or(""));
  const auto document_id = req.query("documentId").value_or("");
  if (document_id.empty() || document_id.size() > 100 ||
      !app.db->query_one(sql::kLinkHasDocument, {link.text("id"), document_id}))
    throw http::HttpError(404, "Document not found");
  auto row = app.db->query_one(sql::kEntryByDocument, {document_id});
  if (!row) throw http::HttpError(404, "Document not found");
  const auto key = row->text("storage_key");
  auto size = app.storage->size(key);
  auto body = size ? app.storage->open(key, 0, *size) : nullptr;
  if (!body) throw http::HttpError(404, "The file of \"" + row->text("file_name") + "\" is missing.");
  http::Response res;
  res.headers.set("Content-Type", files::valid_media_type(row->text("content_type")).value_or("application/octet-stream"));
  res.headers.set("Content-Disposition", files::content_disposition(false, row->text("file_name")));
  res.headers.set("X-Content-Type-Options", "nosniff");
  res.headers.set("Content-Security-Policy", "sandbox");
  res.headers.set("Cache-Control", "private, no-store");
  res.stream = std::move(body);
  return res;
}

}  // namespace

db::Row load_public_link(App& app, const std::string& token) {
  if (token.empty() || token.size() > kToken.max) throw http::HttpError(404, kLinkUnknown);
  auto link = app.db->query_one(sql::kLinkByTokenHash, {core::sha256_hex(token)});
  if (!link) throw http::HttpError(404, kLinkUnknown);
  if (link->text("expires_at") <= core::now_text()) throw http::HttpError(410, kLinkExpired);
  return std::move(*link);
}

db::Rows linked_selection(App& app, const db::Row& link, const boost::json::object& body) {
  db::Rows out;
  auto db = app.db->acquire();
  for (const auto& id : selected_ids(body)) {
    auto row = db->query_one(sql::kLinkHasDocument, {link.text("id"), id}) ? db->query_one(sql::kEntryByDocument, {id})
                                                                          : std::nullopt;
    if (!row) throw http::HttpError(404, "Document not found");
    out.push_back(std::move(*row));
  }
  return out;
}

void register_public_links(App& app) {
  app.router.post("/api/documents/public-link", [&app](http::Request& req) { return create_link(app, req); });
  app.router.get("/api/public/documents/{token}", [&app](http::Request& req) { return link_page(app, req); });
  app.router.get("/api/files/download", [&app](http::Request& req) { return download_linked(app, req); });
}

}  // namespace vanoku::documents

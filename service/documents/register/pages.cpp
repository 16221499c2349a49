// What the register pages read: the register with its revision chains, the temporary documents,
// the upload page's choices, one document's page, one document's details and the number check.
#include <algorithm>
#include <map>

#include "app.hpp"
#include "context/json_fields.hpp"
#include "documents/register/catalogue.hpp"
#include "documents/register/records.hpp"
#include "documents/register/routes.hpp"
#include "documents/register/sql.hpp"
#include "http/json_writer.hpp"
#include "kit/kit.hpp"

namespace vanoku::documents {

namespace json = boost::json;

namespace {

// Flags the pages use to decide which actions to offer, each read from the caller's project
// access.
json::object permissions_json(const permissions::ProjectAccess& access) {
  return {{"canUpload", access.may("can_upload_documents")},
          {"canRegister", access.may("can_register_documents")},
          {"canDelete", access.may("can_delete_documents")}};
}

// A project that is not archived has no archived_at, which comes out as JSON null rather than an
// empty string.
json::object project_json(db::Connection& db, const permissions::ProjectAccess& access) {
  auto p = db.query_one("SELECT id, name, archived_at FROM projects WHERE id = $1", {access.project_id});
  return {{"id", access.project_id}, {"name", p->text("name")}, {"archivedAt", context::nullable(p->optional_text("archived_at"))}};
}

// The registered entries with each chain's latest member marked, and the chains by number.
struct Chains {
  // latest holds only each chain's newest entry, all holds every entry, and history maps each
  // document number to its revisions in row order.
  json::array latest, all;
  json::object history;
};
// Takes two passes: the first finds each number's highest chain_position, the second marks every
// row against it. For example, A-101 at positions 1 and 2 gives top 2, so position 1 is an older
// revision and only position 2 goes into latest.
Chains chains(const db::Rows& rows) {
  std::map<std::string, std::int64_t> top;
  for (const auto& r : rows) {
    auto& t = top[r.text("document_number")];
    t = std::max(t, r.integer("chain_position"));
  }
  Chains out;
  for (const auto& r : rows) {  // oldest first within each number
    auto o = register_row_json(r);
    const bool latest = top[r.text("document_number")] == r.integer("chain_position");
    o["isOlderRevision"] = !latest;
    auto& chain = out.history[r.text("document_number")];
    // A number's first row finds a null slot in the object, so it is turned into an array before
    // anything is pushed.
    if (!chain.is_array()) chain = json::array{};
    chain.as_array().push_back(json::object{{"documentId", r.text("document_id")},
                                            {"revision", r.text("revision")},
                                            {"revisionDate", context::nullable(r.optional_text("revision_date"))},
                                            {"hasMail", r.integer("has_mail") != 0}});
    // Copied into latest before being moved into all, so the order of these two lines matters.
    if (latest) out.latest.push_back(o);
    out.all.push_back(std::move(o));
  }
  return out;
}

json::array organisations_json(db::Connection& db, const std::string& project_id) {
  json::array out;
  for (const auto& o : db.query(sql::kProjectOrganisations, {project_id}))
    out.push_back(json::object{{"id", o.text("id")}, {"name", o.text("name")}});
  return out;
}

// The register of a large project is megabytes of JSON (10,000 documents: about 10 MB). Every
// registered entry is listed once, each marked whether it is its chain's latest; the page takes the
// latest of each chain and the revision chains from that one list, so no row travels twice. The rows
// are written as text straight into the reply as the query hands them over.
http::Response register_page(App& app, http::Request& req) {
  // Refuses the caller here, before any query runs, when they have no access to the project.
  auto access = kit::project(app, req);
  auto db = app.db->acquire();
  // The guess only sizes the reserved buffer, not a limit: 10,000 entries reserve about 10 MB plus
  // 4096 bytes for the catalogues and project.
  constexpr std::size_t kRowGuess = 1000;  // bytes of one row's JSON, for reserving the reply
  // The second parameter 1 selects registered entries; the temporary page passes 0 for the others.
  const auto count = db->query_one(sql::kProjectEntryCount, {access.project_id, 1})->integer("entries");
  auto out = http::ok_writer(static_cast<std::size_t>(count) * kRowGuess + 4096);
  out.key("documents").begin_object().key("allDocuments").begin_array();
  // The rows come by number, oldest first: a chain's latest row is its last, known when the next
  // row starts another number (or none follows), so each row is closed when the next one comes.
  RegisterRowWriter entry;
  std::string number;
  bool open = false;
  // A row's isOlderRevision is only known when the next row arrives. Rows A-101 A, A-101 B and
  // A-102 give: B closes A with true, A-102 closes B with false, and A-102 is closed after the
  // loop with false.
  db->each(sql::kProjectEntries, {access.project_id, 1}, [&](const db::Row& r) {
    const auto& this_number = r["document_number"];
    // A row with no number never matches, so it always counts as its chain's latest.
    const bool same_chain = open && this_number.if_text() && *this_number.if_text() == number;
    if (open) out.member("isOlderRevision", same_chain).end_object();
    if (!same_chain) number = this_number.text();
    entry.write(out.begin_object(), r);
    open = true;
  });
  // Closes the last row, which is always its chain's latest; with no rows, nothing is open and the
  // array stays empty.
  if (open) out.member("isOlderRevision", false).end_object();
  out.end_array().end_object();
  // These members follow the documents object, each read from the same connection after the
  // streamed rows are done.
  out.member("documentStatuses", entries_json(*db, access, Catalogue::statuses))
      .member("documentTypes", entries_json(*db, access, Catalogue::types))
      .member("documentDisciplines", entries_json(*db, access, Catalogue::disciplines))
      .member("organisations", organisations_json(*db, access.project_id))
      .member("permissions", permissions_json(access))
      .member("project", project_json(*db, access));
  return http::ok_from(std::move(out));
}

// Temporary documents have no chains, so each row is listed alone and the revision history is
// always empty.
http::Response temporary_page(App& app, http::Request& req) {
  auto access = kit::project(app, req);
  auto db = app.db->acquire();
  json::array data;
  for (const auto& r : db->query(sql::kProjectEntries, {access.project_id, 0})) data.push_back(register_row_json(r));
  return http::ok({{"data", std::move(data)},
                   {"revisionHistory", json::object{}},
                   {"documentStatuses", entries_json(*db, access, Catalogue::statuses)},
                   {"permissions", permissions_json(access)},
                   {"project", project_json(*db, access)}});
}

// Needs the project's access first; the host organisation's entry count tells whether organisation
// templates exist to copy from.
http::Response upload_page(App& app, http::Request& req) {
  auto access = kit::project(app, req);
  auto db = app.db->acquire();
  auto types = entries_json(*db, access, Catalogue::types), statuses = entries_json(*db, access, Catalogue::statuses);
  // Disciplines are not needed for the settings to count as present, only types and statuses. The
  // flag must be computed before those two arrays are moved into the reply.
  const bool has_settings = !types.empty() && !statuses.empty();
  auto org = db->query_one(sql::kOrganisationEntryCount, {access.host_organisation_id});
  return http::ok({{"hasDocumentSettings", has_settings},
                   {"hasOrgTemplates", org->integer("entries") > 0},
                   {"documentTypes", std::move(types)},
                   {"documentStatuses", std::move(statuses)},
                   {"documentDisciplines", entries_json(*db, access, Catalogue::disciplines)},
                   {"organisations", organisations_json(*db, access.project_id)},
                   {"organisationId", access.organisation_id},
                   {"permissions", permissions_json(access)},
                   {"project", project_json(*db, access)}});
}

// A document of another project answers the same 404 as one that does not exist, so the page does
// not reveal it.
http::Response document_page(App& app, http::Request& req) {
  auto access = kit::project(app, req);
  auto db = app.db->acquire();
  auto row = db->query_one(sql::kEntryByDocument, {req.param("documentId")});
  if (!row || row->text("project_id") != access.project_id) return http::fail(404, "Document not found");
  json::array revisions;
  // A registered entry shows its whole chain, each member marked whether it is the latest; an
  // unregistered one shows only itself.
  if (row->integer("registered") == 1) {
    auto c = chains(db->query(sql::kChain, {access.project_id, row->text("document_number")}));
    revisions = std::move(c.all);
  } else {
    revisions.push_back(register_row_json(*row));
  }
  return http::ok({{"document", register_row_json(*row)},
                   {"revisions", std::move(revisions)},
                   {"documentTypes", entries_json(*db, access, Catalogue::types)},
                   {"documentStatuses", entries_json(*db, access, Catalogue::statuses)},
                   {"documentDisciplines", entries_json(*db, access, Catalogue::disciplines)},
                   {"organisations", organisations_json(*db, access.project_id)},
                   {"mailReferences", json::array{}},
                   {"canViewSubmittals", false},
                   {"permissions", permissions_json(access)},
                   {"project", project_json(*db, access)}});
}

http::Response document_details(App& app, http::Request& req) {
  // Checks the view permission for this one document; the false lets it be read in an archived
  // project.
  auto entry = load_entry(app, req, req.param("id"), "can_view_documents", false);
  return http::ok({{"data", details_json(entry.row)}});
}

// POST {documentNumbers, projectId}: for each number the latest registered document that has it, or null.
http::Response find_by_number(App& app, http::Request& req) {
  // All field faults are gathered first and reported together by form.done, before any database
  // work.
  const auto& user = req.require_user();
  const auto body = req.json();
  kit::Form form(body, "Please send the numbers to look up.");
  auto project_id = form.id("projectId", {.label = "Project"});
  if (!project_id) form.fault("projectId", "Project is required.");
  const auto* numbers = form.list("documentNumbers", {.label = "Doc Numbers"});
  constexpr std::size_t kMaxNumbers = 500;
  if (numbers && numbers->size() > kMaxNumbers)
    form.fault("documentNumbers", "Look up at most " + std::to_string(kMaxNumbers) + " numbers at once.");
  if (numbers)
    for (const auto& n : *numbers)
      if (!n.is_string()) form.fault("documentNumbers", "Each Doc Number is text.");
  form.done();
  auto db = app.db->acquire();
  // An unknown project and one the caller cannot reach both answer 404; only a member without the
  // view permission gets 403.
  auto access = permissions::project_access(*db, user.id, *project_id);
  if (!access) throw http::HttpError(404, "Project not found");
  if (!access->can("can_view_documents")) throw http::HttpError(403, "You don't have permission to do this.");
  json::object results;
  if (numbers)
    for (const auto& n : *numbers) {
      std::string number(n.as_string());
      auto match = db->query_one(sql::kFindByNumber, {access->project_id, number});
      if (!match) {
        results[number] = nullptr;
        continue;
      }
      results[number] = json::object{{"id", match->text("document_id")},
                                     {"documentNumber", match->text("document_number")},
                                     {"title", match->text("title")},
                                     {"revision", match->text("revision")},
                                     {"revisionDate", context::nullable(match->optional_text("revision_date"))},
                                     {"disciplineName", context::nullable(match->optional_text("discipline"))},
                                     {"statusName", context::nullable(match->optional_text("status"))},
                                     {"authorOrganisationName", match->text("author_organisation_name")}};
    }
  return http::ok({{"results", std::move(results)}});
}

}  // namespace

// The page routes carry their permission at the router. The two /api routes get no permission
// here, so their handlers check access themselves.
void register_register_pages(App& app) {
  const auto view = http::permission("can_view_documents");
  app.router.get(kProjectBase + "/register", view, [&app](http::Request& req) { return register_page(app, req); });
  app.router.get(kProjectBase + "/temp", view, [&app](http::Request& req) { return temporary_page(app, req); });
  app.router.get(kProjectBase + "/upload", http::permission("can_upload_documents"),
                 [&app](http::Request& req) { return upload_page(app, req); });
  app.router.get(kProjectBase + "/{documentId}", view, [&app](http::Request& req) { return document_page(app, req); });
  app.router.get("/api/documents/{id}", [&app](http::Request& req) { return document_details(app, req); });
  app.router.post("/api/documents/find-by-number", [&app](http::Request& req) { return find_by_number(app, req); });
}

}  // namespace vanoku::documents

namespace vanoku {
// Wires up every part of the document register: pages, changes, catalogues and their settings,
// extraction, downloads and public links.
void register_document_register_routes(App& app) {
  documents::register_register_pages(app);
  documents::register_register_changes(app);
  documents::register_catalogue_routes(app);
  documents::register_catalogue_settings(app);
  documents::register_extraction_routes(app);
  documents::register_register_downloads(app);
  documents::register_public_links(app);
}
}  // namespace vanoku

// Changing the register: a new entry for a stored file, editing an entry, registering and parking
// documents, marking them obsolete and deleting them.
#include <set>

#include "app.hpp"
#include "core/clock.hpp"
#include "core/random.hpp"
#include "documents/register/catalogue.hpp"
#include "documents/register/records.hpp"
#include "documents/register/routes.hpp"
#include "documents/register/sql.hpp"
#include "files/records.hpp"
#include "kit/kit.hpp"

namespace vanoku::documents {

namespace json = boost::json;

namespace {

// These rules give labels and length limits for text read through kit::Form. Single edits and bulk
// updates share them, so both enforce the same limits.
const kit::Rule kNumber{.label = "Doc Number", .max = 100, .end = "."};
const kit::Rule kTitle{.label = "Title", .max = 500, .end = "."};
const kit::Rule kRevision{.label = "Revision", .max = 20, .end = "."};
const kit::Rule kRevisionDate{.label = "Revision date", .max = 40, .end = "."};
const kit::Rule kNotes{.label = "Notes", .max = 5000, .end = "."};
const kit::Rule kDisciplineName{.label = "Discipline", .max = 100, .end = "."};

// The editable fields of an entry as a body sends them, checked against the project's catalogue
// and organisations.
struct Fields {
  std::string number, title, revision, notes;
  std::optional<std::string> revision_date;
  // Each catalogue field is held as an id and a name. The discipline can also hold a free-text
  // name with no id.
  std::optional<std::string> type_id, status_id, discipline_id, type, status, discipline;
  // After read_fields this is never empty of a choice. It comes from the body, else the current
  // entry, else the caller's organisation.
  std::string author_organisation_id;
};

// The catalogue entry a body names by id (empty or null: none); a 400 naming the field when the
// project may not use it.
void choose(db::Connection& db, const permissions::ProjectAccess& access, kit::Form& form, const char* key,
            const char* label, Catalogue which, std::optional<std::string>& id, std::optional<std::string>& name) {
  // When the key is absent or empty, id and name keep whatever the caller put in them. That is how
  // update_catalogue_fields keeps stored values.
  auto chosen = form.id(key, {.label = label});
  if (!chosen) return;
  auto entry = usable_entry(db, access, which, *chosen);
  if (!entry) {
    // The fault is only recorded here. It surfaces at the caller's later form.done().
    form.fault(key, std::string("Choose a ") + label + " of this project.");
    return;
  }
  // Both id and name come from the catalogue row, so the stored name matches the entry as it was
  // when written.
  id = entry->text("id");
  name = entry->text("name");
}

// `current` fills what the body leaves out (an edit of some fields); none on creation.
Fields read_fields(db::Connection& db, const permissions::ProjectAccess& access, kit::Form& form,
                   const std::optional<db::Row>& current, const std::string& fallback_title) {
  Fields f;
  f.number = form.required_text("documentNumber", kNumber);
  // On creation the fallback is the stored file name. On an edit it is the entry's current title.
  f.title = form.text("title", kTitle).value_or(fallback_title);
  f.revision = form.required_text("revision", kRevision);
  f.notes = form.text("notes", kNotes).value_or("");
  f.revision_date = form.text("revisionDate", kRevisionDate);
  // Only the first ten characters must form a date, so anything after them, such as a time, is
  // accepted. The size test rejects shorter values.
  if (f.revision_date && (f.revision_date->size() < 10 || !kit::is_date(f.revision_date->substr(0, 10))))
    form.fault("revisionDate", "Revision date must be a date (YYYY-MM-DD).");
  choose(db, access, form, "typeId", "Type", Catalogue::types, f.type_id, f.type);
  choose(db, access, form, "statusId", "Status", Catalogue::statuses, f.status_id, f.status);
  choose(db, access, form, "disciplineId", "Discipline", Catalogue::disciplines, f.discipline_id, f.discipline);
  // A discipline named without its entry takes the entry of that name when there is one.
  if (!f.discipline_id && !form.faulted("disciplineId")) {
    if (auto named = form.text("discipline", kDisciplineName)) {
      if (auto entry = usable_entry_named(db, access, Catalogue::disciplines, *named)) {
        f.discipline_id = entry->text("id");
        f.discipline = entry->text("name");
      } else {
        f.discipline = *named;
      }
    }
  }
  // authorOrganisationId wins. organisationId is read only when it is absent.
  auto author = form.id("authorOrganisationId", {.label = "Author Organisation"});
  if (!author) author = form.id("organisationId", {.label = "Organisation"});
  f.author_organisation_id = author ? *author
                             : current ? current->text("author_organisation_id")
                                       : access.organisation_id;
  bool taking_part = false;
  // Every outcome of the chain above is checked, including the fallbacks. So a stored author or
  // the caller's own organisation must still take part in the project.
  for (const auto& o : db.query(sql::kProjectOrganisations, {access.project_id}))
    taking_part = taking_part || o.text("id") == f.author_organisation_id;
  if (!taking_part) form.fault("authorOrganisationId", "Choose an organisation of this project.");
  // Faults may still be pending here, and the caller must call form.done() before using f.
  return f;
}

// Creates a register entry for a file already stored. The body must name the file as documentId,
// and the caller needs can_upload_documents on it. When the body says so, the entry is also
// registered in the same callback that inserts it.
http::Response create_entry(App& app, http::Request& req) {
  const auto& user = req.require_user();
  const auto body = req.json();
  kit::Form form(body, "Please fill in all required fields.");
  // form.done() below raises the pending fault, so *document_id is only read when an id was given.
  auto document_id = form.id("documentId", {.label = "Document"});
  if (!document_id) form.fault("documentId", "Document is required.");
  form.done();
  auto file = kit::load_by_id(app, req, sql::kDocumentFile, *document_id, "Document not found", "can_upload_documents",
                              true);
  // `registered` comes as true or as 1 (bulk supersede); anything else leaves the document temporary.
  const auto* flag = body.if_contains("registered");
  // For example, true or 1 registers the document, while false, "1" or 2 leave it temporary.
  const bool registered = flag && ((flag->is_bool() && flag->as_bool()) || (flag->is_int64() && flag->as_int64() == 1));
  // Registering needs a second permission. It is checked before any field is read, so a caller
  // without it gets no field errors.
  if (registered) kit::require_may(file.access, "can_register_documents");

  // The id and the timestamp are made outside the callback, so every run of it writes the same
  // values.
  const auto register_id = core::new_id();
  auto db = app.db->acquire();
  // With no title in the body, the stored file name becomes the title.
  auto f = read_fields(*db, file.access, form, std::nullopt, file.row.text("file_name"));
  form.done();
  const auto now = core::now_text();
  with_chain_retry(*app.db, [&](db::Connection& tx) {
    try {
      tx.exec(sql::kInsertEntry, {register_id, *document_id, file.access.project_id, f.number, f.title, f.revision,
                                  f.revision_date, f.type_id, f.status_id, f.discipline_id, f.type, f.status, f.discipline,
                                  f.notes, f.author_organisation_id, file.access.organisation_user_id, user.id, now});
    } catch (const db::UniqueViolation&) {
      // Only a clash on document_id becomes a 409. A unique violation for any other reason is
      // rethrown unchanged.
      if (tx.query_one("SELECT 1 AS taken FROM document_register WHERE document_id = $1", {*document_id}))
        throw http::HttpError(409, "This document is in the register already.");
      throw;
    }
    // The entry row must exist before it can join its chain, so registration comes after the
    // insert.
    if (registered) register_in_chain(tx, *document_id, now);
  });
  return http::ok({{"data", {{"registerId", register_id},
                             {"documentId", *document_id},
                             {"organisationUserId", file.access.organisation_user_id}}}});
}

// Edits the entry named by id. Fields left out keep the stored entry's author and title.
http::Response update_entry(App& app, http::Request& req) {
  req.require_user();
  const auto body = req.json();
  kit::Form form(body, "Please fill in all required fields.");
  auto id = form.id("id", {.label = "Document"});
  if (!id) form.fault("id", "Document is required.");
  form.done();
  auto entry = load_entry(app, req, *id, "can_upload_documents", true);
  // Whether the entry is registered comes from the stored row, not the body, so a body cannot
  // dodge the registering permission.
  const bool registered = entry.row.integer("registered") == 1;
  if (registered) kit::require_may(entry.access, "can_register_documents");
  auto db = app.db->acquire();
  auto f = read_fields(*db, entry.access, form, entry.row, entry.row.text("title"));
  // A number change matters only for registered entries. Temporary ones carry no chain.
  const bool moves = registered && f.number != entry.row.text("document_number");
  // The revision clash is checked only for a registered entry that keeps its number but changes
  // revision. The entry's own id is passed to the query as well.
  if (registered && !moves && f.revision != entry.row.text("revision") &&
      db->query_one(sql::kRevisionTaken, {entry.access.project_id, f.number, f.revision, *id}))
    form.fault("revision", "Revision " + f.revision + " of " + f.number + " is in the register already.");
  form.done();
  const auto now = core::now_text();
  with_chain_retry(*app.db, [&](db::Connection& tx) {
    // A registered document given another number leaves its chain and joins the other as its latest member.
    if (moves) tx.exec(sql::kPark, {now, *id});
    tx.exec(sql::kUpdateEntry, {f.number, f.title, f.revision, f.revision_date, f.type_id, f.status_id, f.discipline_id,
                                f.type, f.status, f.discipline, f.notes, f.author_organisation_id, now, *id});
    if (moves) register_in_chain(tx, *id, now);
  });
  return http::Response::json(200, json::object{{"success", true}, {"type", "success"}, {"message", "Document updated"}});
}

// Sets only the type, status and discipline of the entry whose id is in the path. Each starts from
// its stored value, and choose leaves it alone when the body gives no id. So a missing or empty id
// keeps the current value rather than clearing it.
http::Response update_catalogue_fields(App& app, http::Request& req) {
  auto entry = load_entry(app, req, req.param("id"), "can_upload_documents", true);
  if (entry.row.integer("registered") == 1) kit::require_may(entry.access, "can_register_documents");
  const auto body = req.json();
  kit::Form form(body);
  auto db = app.db->acquire();
  std::optional<std::string> type_id = entry.row.optional_text("type_id"), type = entry.row.optional_text("type"),
                             status_id = entry.row.optional_text("status_id"), status = entry.row.optional_text("status"),
                             discipline_id = entry.row.optional_text("discipline_id"),
                             discipline = entry.row.optional_text("discipline");
  choose(*db, entry.access, form, "typeId", "Type", Catalogue::types, type_id, type);
  choose(*db, entry.access, form, "statusId", "Status", Catalogue::statuses, status_id, status);
  choose(*db, entry.access, form, "disciplineId", "Discipline", Catalogue::disciplines, discipline_id, discipline);
  form.done();
  // This is a single statement on the acquired connection, with no chain step, because the number
  // and revision are untouched.
  db->exec("UPDATE document_register SET type_id = $1, type = $2, status_id = $3, status = $4, discipline_id = $5, "
           "discipline = $6, date_modified = $7 WHERE document_id = $8",
           {type_id, type, status_id, status, discipline_id, discipline, core::now_text(), req.param("id")});
  return http::ok();
}

// Builds the success body shared by the selection handlers below.
json::object success(std::string message) {
  return json::object{{"success", true}, {"type", "success"}, {"message", std::move(message)}};
}

// For example, 1 gives "1 document" and 3 gives "3 documents".
std::string documents_text(std::size_t n) { return std::to_string(n) + (n == 1 ? " document" : " documents"); }

// Registers each chosen temporary document in a separate with_chain_retry call. The message counts
// every chosen row, including rows skipped as already registered.
http::Response register_documents(App& app, http::Request& req) {
  auto chosen = load_selection(app, req, "can_register_documents");
  const auto now = core::now_text();
  for (const auto& row : chosen.rows) {
    if (row.integer("registered") == 1) continue;
    with_chain_retry(*app.db, [&](db::Connection& tx) { register_in_chain(tx, row.text("document_id"), now); });
  }
  return http::Response::json(200, success("Registered " + documents_text(chosen.rows.size())));
}

// Returns chosen documents to temporary status. Parking a registered one also needs
// can_register_documents, and one such row is enough to demand it.
http::Response park_documents(App& app, http::Request& req) {
  auto chosen = load_selection(app, req, "can_upload_documents");
  for (const auto& row : chosen.rows)
    if (row.integer("registered") == 1) kit::require_may(chosen.access, "can_register_documents");
  const auto now = core::now_text();
  app.db->transaction([&](db::Connection& tx) {
    // Every row is parked within the single transaction callback, all with the same timestamp.
    for (const auto& row : chosen.rows) tx.exec(sql::kPark, {now, row.text("document_id")});
  });
  return http::Response::json(200, success("Saved " + documents_text(chosen.rows.size()) + " in temporary files"));
}

// Marks every chosen document obsolete under can_register_documents, whether or not it is
// registered.
http::Response mark_obsolete(App& app, http::Request& req) {
  auto chosen = load_selection(app, req, "can_register_documents");
  const auto now = core::now_text();
  app.db->transaction([&](db::Connection& tx) {
    for (const auto& row : chosen.rows) tx.exec(sql::kMarkObsolete, {now, row.text("document_id")});
  });
  return http::Response::json(200, success("Marked " + documents_text(chosen.rows.size()) + " as obsolete"));
}

// POST {documentIds, title, typeId, revision, revisionDate, statusId, disciplineId, authorOrganisationId, notes}:
// each field given (not empty) is set on every chosen document; the others keep their values.
http::Response bulk_update(App& app, http::Request& req) {
  // Every chosen row is checked before anything is read. A single registered row means the caller
  // needs can_register_documents.
  auto chosen = load_selection(app, req, "can_upload_documents");
  for (const auto& row : chosen.rows)
    if (row.integer("registered") == 1) kit::require_may(chosen.access, "can_register_documents");
  const auto body = req.json();
  kit::Form form(body);
  auto db = app.db->acquire();
  // Each of these stays empty when the body leaves the field out. keep below then falls back to
  // the row's stored value.
  auto title = form.text("title", kTitle), revision = form.text("revision", kRevision), notes = form.text("notes", kNotes);
  auto revision_date = form.text("revisionDate", kRevisionDate);
  if (revision_date && (revision_date->size() < 10 || !kit::is_date(revision_date->substr(0, 10))))
    form.fault("revisionDate", "Revision date must be a date (YYYY-MM-DD).");
  std::optional<std::string> type_id, type, status_id, status, discipline_id, discipline;
  choose(*db, chosen.access, form, "typeId", "Type", Catalogue::types, type_id, type);
  choose(*db, chosen.access, form, "statusId", "Status", Catalogue::statuses, status_id, status);
  choose(*db, chosen.access, form, "disciplineId", "Discipline", Catalogue::disciplines, discipline_id, discipline);
  // The author is checked only when given. Unlike read_fields, there is no fallback organisation
  // here.
  auto author = form.id("authorOrganisationId", {.label = "Author Organisation"});
  if (author) {
    bool taking_part = false;
    for (const auto& o : db->query(sql::kProjectOrganisations, {chosen.access.project_id}))
      taking_part = taking_part || o.text("id") == *author;
    if (!taking_part) form.fault("authorOrganisationId", "Choose an organisation of this project.");
  }
  // A new revision is checked against each registered row under that row's own number. Each clash
  // faults the revision field.
  if (revision)
    for (const auto& row : chosen.rows)
      if (row.integer("registered") == 1 &&
          db->query_one(sql::kRevisionTaken, {chosen.access.project_id, row.text("document_number"), *revision,
                                              row.text("document_id")}))
        form.fault("revision", "Revision " + *revision + " of " + row.text("document_number") + " is in the register already.");
  form.done();
  const auto now = core::now_text();
  app.db->transaction([&](db::Connection& tx) {
    for (const auto& row : chosen.rows) {
      // Picks the given value when there is one, and otherwise the row's current column. A stored
      // null stays null.
      auto keep = [&](const std::optional<std::string>& given, const char* column) -> db::Value {
        return given ? db::Value(*given) : db::Value(row.optional_text(column));
      };
      // The row's own document_number is passed back, so a bulk update never moves a document
      // between chains.
      tx.exec(sql::kUpdateEntry,
              {row.text("document_number"), keep(title, "title"), keep(revision, "revision"),
               keep(revision_date, "revision_date"), keep(type_id, "type_id"), keep(status_id, "status_id"),
               keep(discipline_id, "discipline_id"), keep(type, "type"), keep(status, "status"),
               keep(discipline, "discipline"), keep(notes, "notes"), keep(author, "author_organisation_id"), now,
               row.text("document_id")});
    }
  });
  return http::Response::json(200, success("Updated " + documents_text(chosen.rows.size())));
}

http::Response delete_entry(App& app, http::Request& req) {
  // The entry is loaded under can_delete_documents by the id in the path.
  auto entry = load_entry(app, req, req.param("id"), "can_delete_documents", true);
  // A document issued in a mail stays: the mail's readers still open it from there.
  if (entry.row.integer("has_mail") != 0)
    throw http::HttpError(409, "Cannot delete a document that has been issued in mail transmittals");
  // The file record is looked up by the same path id.
  auto record = app.db->query_one(std::string("SELECT ") + files::kDocumentColumns + " FROM document_files WHERE id = $1",
                                  {req.param("id")});
  // When no file record matches, nothing is deleted here, and the same success message is still
  // returned.
  if (record) files::delete_document(app, *record);  // the entry goes with its file record
  return http::ok({{"message", "Document deleted"}});
}

}  // namespace

// Each handler captures app by reference, so App must outlive its router.
void register_register_changes(App& app) {
  app.router.post("/api/documents/register/create", [&app](http::Request& req) { return create_entry(app, req); });
  app.router.post("/api/documents/register", [&app](http::Request& req) { return update_entry(app, req); });
  app.router.patch("/api/documents/{id}/update-fields", [&app](http::Request& req) { return update_catalogue_fields(app, req); });
  app.router.post("/api/documents/register-status", [&app](http::Request& req) { return register_documents(app, req); });
  app.router.post("/api/documents/temp-status", [&app](http::Request& req) { return park_documents(app, req); });
  app.router.post("/api/documents/bulk-update", [&app](http::Request& req) { return bulk_update(app, req); });
  app.router.post("/api/documents/mark-obsolete", [&app](http::Request& req) { return mark_obsolete(app, req); });
  app.router.del("/api/documents/{id}", [&app](http::Request& req) { return delete_entry(app, req); });
}

}  // namespace vanoku::documents

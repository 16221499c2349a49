// A contract's contacts and its compliance register: the people of the contracted organisation who
// hear about its claims, the compliance documents the contract requires, and the stored files the
// contracted party supplies against each requirement, each with its expiry.
#include <map>
#include <set>

#include "app.hpp"
#include "commercial/contracts/records.hpp"
#include "commercial/contracts/routes.hpp"
#include "commercial/contracts/sql.hpp"
#include "core/clock.hpp"
#include "core/random.hpp"
#include "files/records.hpp"
#include "kit/rows.hpp"

namespace vanoku::contracts {

namespace json = boost::json;

namespace {

// Length caps for a supplied document's reference and notes.
constexpr std::size_t kMaxReference = 100, kMaxNotes = 1000;

// The contract's contacts in the order the query returns them, each shaped by contact_json.
json::array contacts_json(db::Connection& db, const std::string& contract_id) {
  json::array out;
  for (const auto& r : db.query(sql::kContacts, {contract_id})) out.push_back(contact_json(r));
  return out;
}

// The people of an organisation. Used both for the contacts page's candidates and for the
// organisation-users endpoint.
json::array people_json(db::Connection& db, const std::string& organisation_id) {
  json::array out;
  for (const auto& r : db.query(sql::kOrganisationPeople, {organisation_id})) out.push_back(person_json(r));
  return out;
}

// The contract's requirements, each with the files supplied against it (newest first).
json::array requirements_json(db::Connection& db, const std::string& contract_id) {
  // at maps each requirement id to its index in out, so every document row is attached in one
  // pass. Documents whose requirement is not in the list are dropped. This assumes
  // requirement_json gives each requirement a "documents" array.
  json::array out;
  std::map<std::string, std::size_t> at;
  for (const auto& r : db.query(sql::kRequirements, {contract_id})) {
    at[r.text("id")] = out.size();
    out.push_back(requirement_json(r));
  }
  for (const auto& d : db.query(sql::kComplianceDocuments, {contract_id})) {
    auto it = at.find(d.text("requirement_id"));
    if (it != at.end()) out[it->second].as_object()["documents"].as_array().push_back(compliance_document_json(d));
  }
  return out;
}

// Only the compliance types active for this project under the host organisation are offered.
json::array active_compliance_types(db::Connection& db, const permissions::ProjectAccess& access) {
  json::array out;
  for (const auto& r : db.query(sql::kComplianceTypesWithActivation, {access.host_organisation_id, access.project_id}))
    if (r.boolean("is_active")) out.push_back(compliance_type_json(r));
  return out;
}

// The contracted party supplies its compliance documents; the host's editors may supply them too.
bool may_supply(const kit::Loaded& c) {
  // Nobody supplies on an archived project. Host users need can_edit_contracts, and anyone else
  // must belong to the contracted organisation.
  if (c.access.archived) return false;
  if (c.access.is_host) return c.access.can("can_edit_contracts");
  return c.row.text("contracted_organisation_id") == c.access.organisation_id;
}

// The contacts page. Anyone with view rights sees the contacts, but candidates and canEdit depend
// on may_edit_contract.
http::Response contacts_page(App& app, http::Request& req) {
  auto c = load_contract(app, req);
  auto db = app.db->acquire();
  bool edit = may_edit_contract(c);
  return http::ok({{"contract", contract_json(c.row)},
                   {"contractContacts", contacts_json(*db, c.row.text("id"))},
                   // Only the host chooses among the contracted organisation's people.
                   {"candidates", edit ? people_json(*db, c.row.text("contracted_organisation_id")) : json::array()},
                   {"isHost", c.access.is_host},
                   {"canEdit", edit}});
}

// The compliance register page. today is the first ten characters of core::now_text().
http::Response compliance_page(App& app, http::Request& req) {
  auto c = load_contract(app, req);
  auto db = app.db->acquire();
  return http::ok({{"contract", contract_json(c.row)},
                   {"complianceRequirements", requirements_json(*db, c.row.text("id"))},
                   {"complianceTypes", active_compliance_types(*db, c.access)},
                   {"isHost", c.access.is_host},
                   {"canEdit", may_edit_contract(c)},
                   {"canSupply", may_supply(c)},
                   {"today", core::now_text().substr(0, 10)}});
}

}  // namespace

// Returns the listed ids that are people of organisation_id, without duplicates and in first-seen
// order. For example, ["a","b","a"] gives ["a","b"]. An absent list gives an empty vector. Each
// bad entry records a fault on contactIds and is skipped, so checking continues past it.
std::vector<std::string> checked_contacts(kit::Form& form, db::Connection& db, const std::string& organisation_id) {
  std::vector<std::string> ids;
  const auto* list = form.list("contactIds", {.label = "Contacts"});
  if (!list) return ids;
  std::set<std::string> seen;
  for (std::size_t i = 0; i < list->size(); ++i) {
    const auto& v = (*list)[i];
    // A non-string value, or an id that is not a person of the organisation, is rejected without
    // querying further.
    if (!v.is_string() || !db.query_one(sql::kOrganisationPerson, {std::string(v.as_string()), organisation_id})) {
      form.fault("contactIds", "Each contact must be a person of the contracted organisation");
      continue;
    }
    if (seen.insert(std::string(v.as_string())).second) ids.push_back(std::string(v.as_string()));
  }
  return ids;
}

// Same pattern as checked_contacts, but for compliance type ids that must be active in the project
// under the host organisation.
std::vector<std::string> checked_requirements(kit::Form& form, db::Connection& db, const permissions::ProjectAccess& access) {
  std::vector<std::string> ids;
  const auto* list = form.list("complianceRequirements", {.label = "Compliance requirements"});
  if (!list) return ids;
  std::set<std::string> seen;
  for (const auto& v : *list) {
    if (!v.is_string() || !db.query_one(sql::kActiveComplianceType,
                                        {std::string(v.as_string()), access.project_id, access.host_organisation_id})) {
      form.fault("complianceRequirements", "Each compliance requirement must be a document type active in this project");
      continue;
    }
    if (seen.insert(std::string(v.as_string())).second) ids.push_back(std::string(v.as_string()));
  }
  return ids;
}

// Inserts one contact row per id, all with the same timestamp, on the caller's connection.
// Duplicates are not removed here, so ids should come from checked_contacts.
void write_contacts(db::Connection& tx, const std::string& contract_id, const std::vector<std::string>& ids) {
  auto now = core::now_text();
  for (const auto& id : ids) tx.exec(sql::kInsertContact, {core::new_id(), contract_id, id, now});
}

// Inserts one requirement per compliance type id, all with the same timestamp and the literal
// true. Duplicates are not checked here, so ids should come from checked_requirements.
void write_requirements(db::Connection& tx, const std::string& contract_id, const std::vector<std::string>& type_ids) {
  auto now = core::now_text();
  for (const auto& id : type_ids) tx.exec(sql::kInsertRequirement, {core::new_id(), contract_id, id, true, now});
}

// Adds one contact to a loaded contract and returns it in contact_json form. *person is
// dereferenced after form.done(), which relies on done() stopping the request once a fault is
// recorded.
json::object add_contact(App& app, const kit::Loaded& c, kit::Form& form) {
  auto person = form.id("organisationUserId", {.label = "Contact"});
  // The fault is added only when id() has not already recorded one, so each field carries a single
  // message.
  if (!person && !form.faulted("organisationUserId")) form.fault("organisationUserId", "Please select a contact");
  form.done();
  auto db = app.db->acquire();
  // The person must belong to the contracted organisation, otherwise the request gets a 404.
  if (!db->query_one(sql::kOrganisationPerson, {*person, c.row.text("contracted_organisation_id")}))
    throw http::HttpError(404, "This person is not of the contracted organisation.");
  db->exec(sql::kInsertContact, {core::new_id(), c.row.text("id"), *person, core::now_text()});
  // Reads the contacts back so the reply carries the row in the same shape the contacts page uses,
  // found by organisation_user_id.
  for (const auto& r : db->query(sql::kContacts, {c.row.text("id")}))
    if (r.text("organisation_user_id") == *person) return {{"message", "Contact added"}, {"contact", contact_json(r)}};
  throw http::HttpError(404, "Contact not found");
}

json::object remove_contact(App& app, const kit::Loaded& c, kit::Form& form) {
  auto contact = form.id("contactId", {.label = "Contact"});
  if (!contact && !form.faulted("contactId")) form.fault("contactId", "Please select a contact");
  form.done();
  auto db = app.db->acquire();
  // The contact must belong to this contract. The delete is also scoped to the contract, so an id
  // from another contract removes nothing.
  if (!db->query_one(sql::kContactOfContract, {*contact, c.row.text("id")})) throw http::HttpError(404, "Contact not found");
  db->exec(sql::kDeleteContact, {*contact, c.row.text("id")});
  return {{"message", "Contact removed"}};
}

json::object add_requirement(App& app, const kit::Loaded& c, kit::Form& form) {
  auto type = form.id("complianceTypeId", {.label = "Compliance document type"});
  if (!type && !form.faulted("complianceTypeId")) form.fault("complianceTypeId", "Please select a compliance document type");
  form.done();
  auto db = app.db->acquire();
  // The type must be active in the project, otherwise 404. A type that is already required gives
  // 409, so each type appears at most once per contract when added this way.
  if (!db->query_one(sql::kActiveComplianceType, {*type, c.access.project_id, c.access.host_organisation_id}))
    throw http::HttpError(404, "Compliance document type not found");
  if (db->query_one(sql::kRequirementOfType, {c.row.text("id"), *type}))
    throw http::HttpError(409, "This compliance document is already required.");
  db->exec(sql::kInsertRequirement, {core::new_id(), c.row.text("id"), *type, true, core::now_text()});
  // Reads the requirements back so the reply matches the register page's shape, found by the
  // compliance type id.
  for (const auto& r : requirements_json(*db, c.row.text("id")))
    if (r.at("complianceDocumentTypeId").as_string() == *type)
      return {{"message", "Compliance requirement added"}, {"requirement", r}};
  throw http::HttpError(404, "Compliance requirement not found");
}

json::object remove_requirement(App& app, const kit::Loaded& c, kit::Form& form) {
  auto requirement = form.id("requirementId", {.label = "Compliance requirement"});
  if (!requirement && !form.faulted("requirementId")) form.fault("requirementId", "Please select a compliance requirement");
  form.done();
  auto db = app.db->acquire();
  if (!db->query_one(sql::kRequirementOfContract, {*requirement, c.row.text("id")}))
    throw http::HttpError(404, "Compliance requirement not found");
  // The files supplied against it go with it.
  std::vector<db::Row> supplied;
  // The supplied file rows are read before the requirement is deleted, so they are still in hand
  // afterwards.
  for (const auto& d : db->query(sql::kRequirementFiles, {*requirement})) supplied.push_back(d);
  db->exec(sql::kDeleteRequirement, {*requirement, c.row.text("id")});
  // The stored files are deleted after the database delete, one call each, outside any
  // transaction.
  for (const auto& f : supplied) files::delete_document(app, f);
  return {{"message", "Compliance requirement removed"}};
}

namespace {

// Files a contract's party supplies: a stored file of the project, named by its record.
http::Response supply_document(App& app, http::Request& req) {
  auto c = load_contract(app, req);
  // Checked before the body is read, so a caller without supply rights gets a 403 whatever it
  // sends.
  if (!may_supply(c)) throw http::HttpError(403, "You don't have permission to supply compliance documents.");
  const auto& user = req.require_user();
  auto body = req.json();
  kit::Form form(body, "Failed to add compliance document");
  auto requirement = form.id("requirementId", {.label = "Compliance requirement"});
  if (!requirement && !form.faulted("requirementId")) form.fault("requirementId", "Please select a compliance requirement");
  auto document = form.id("documentId", {.label = "File"});
  if (!document && !form.faulted("documentId")) form.fault("documentId", "Please choose a file");
  // Reference and notes are capped at 100 and 1000 characters.
  auto reference = form.text("reference", {.label = "Reference", .max = kMaxReference, .end = "."});
  auto expiry = form.date("expiryDate", {.label = "Expiry date", .end = "."});
  auto notes = form.text("notes", {.label = "Notes", .max = kMaxNotes, .end = "."});
  form.done();
  std::string id = core::new_id();
  // The checks, the insert and the event share one transaction. The requirement must be this
  // contract's, the file must belong to the project, and a file already in any register gives 409.
  app.db->transaction([&](db::Connection& tx) {
    if (!tx.query_one(sql::kRequirementOfContract, {*requirement, c.row.text("id")}))
      throw http::HttpError(404, "Compliance requirement not found");
    auto file = tx.query_one(sql::kProjectFile, {*document, c.access.project_id});
    if (!file) throw http::HttpError(404, "File not found");
    if (tx.query_one(sql::kFileSupplied, {*document})) throw http::HttpError(409, "This file is already in the register.");
    // The storage key is copied from the file's own row.
    tx.exec(sql::kInsertComplianceDocument, {id, c.row.text("id"), *requirement, *document, file->text("storage_key"),
                                             reference, expiry, notes, user.id, core::now_text()});
    // The event records the file name and the expiry, or null when no expiry was given.
    add_event(tx, c, "contract.compliance.document.added",
              {{"fileName", file->text("file_name")}, {"expiryDate", expiry ? json::value(*expiry) : json::value(nullptr)}},
              user.id);
  });
  // Read back after the transaction so the reply has the row as compliance_document_json builds
  // it, found by the new id.
  auto db = app.db->acquire();
  for (const auto& d : db->query(sql::kComplianceDocuments, {c.row.text("id")}))
    if (d.text("id") == id) return http::ok({{"message", "Compliance document added"}, {"document", compliance_document_json(d)}});
  throw http::HttpError(404, "Compliance document not found");
}

http::Response remove_document(App& app, http::Request& req) {
  auto c = load_contract(app, req);
  if (!may_supply(c)) throw http::HttpError(403, "You don't have permission to remove compliance documents.");
  // Taken from the query string. When it is absent, the empty id matches no document and gives a
  // 404.
  auto id = req.query("documentId").value_or("");
  auto db = app.db->acquire();
  auto row = db->query_one(sql::kComplianceDocumentOfContract, {id, c.row.text("id")});
  if (!row) throw http::HttpError(404, "Compliance document not found");
  // A verified document stays until the host unverifies it.
  if (!row->is_null("verified_at") && !may_edit_contract(c))
    throw http::HttpError(409, "A verified compliance document cannot be removed.");
  // The file record is looked up before the register row is deleted. The stored file is deleted
  // only when that record exists.
  auto file = db->query_one(sql::kFileRecord, {row->text("document_id")});
  db->exec(sql::kDeleteComplianceDocument, {id});
  if (file) files::delete_document(app, *file);
  return http::ok({{"message", "Compliance document removed"}});
}

http::Response verify_document(App& app, http::Request& req) {
  auto c = load_contract(app, req);
  // Also gated by can_edit_contracts at the route. Here may_edit_contract is checked against the
  // loaded contract as well.
  if (!may_edit_contract(c)) throw http::HttpError(403, "Only the host organisation verifies compliance documents.");
  const auto& user = req.require_user();
  auto body = req.json();
  kit::Form form(body, "Failed to verify compliance document");
  auto id = form.id("complianceDocumentId", {.label = "Compliance document"});
  if (!id && !form.faulted("complianceDocumentId")) form.fault("complianceDocumentId", "Please select a compliance document");
  auto verified = form.boolean("verified", {.label = "Verified"});
  if (!verified && !form.faulted("verified")) form.fault("verified", "Say whether the document is verified");
  form.done();
  app.db->transaction([&](db::Connection& tx) {
    if (!tx.query_one(sql::kComplianceDocumentOfContract, {*id, c.row.text("id")}))
      throw http::HttpError(404, "Compliance document not found");
    // Verifying stamps the current time and the user. Unverifying sets both to null, which lets a
    // non-host remove the document again.
    tx.exec(sql::kVerifyComplianceDocument, {*verified ? std::optional(core::now_text()) : std::nullopt,
                                             *verified ? std::optional(user.id) : std::nullopt, *id});
    // The event name depends on the direction: "verified" or "unverified".
    add_event(tx, c, *verified ? "contract.progressclaim.compliance.verified" : "contract.progressclaim.compliance.unverified",
              {{"complianceDocumentId", *id}}, user.id);
  });
  return http::ok({{"message", *verified ? "Compliance document verified" : "Compliance document unverified"}});
}

// The people of an organisation taking part in the project, for choosing a contract's contacts.
http::Response organisation_people(App& app, http::Request& req) {
  auto access = kit::project(app, req);
  auto organisation = req.query("organisationId").value_or("");
  auto db = app.db->acquire();
  // The organisation must take part in this project under the host, otherwise 404. This stops the
  // endpoint from listing the people of any organisation.
  if (!db->query_one(sql::kProjectOrganisation, {access.project_id, access.host_organisation_id, organisation}))
    throw http::HttpError(404, "Organisation not found");
  return http::ok({{"users", people_json(*db, organisation)}});
}

}  // namespace

void register_people_routes(App& app) {
  // can_view_contracts gates the pages and both compliance-document writes at the route.
  // may_supply inside the handlers then narrows who may write. Listing organisation people needs
  // can_create_contracts, and verifying needs can_edit_contracts.
  const auto view = http::permission("can_view_contracts");
  app.router.get(kProjectData + "/{contractId}/contacts", view, [&app](http::Request& req) { return contacts_page(app, req); });
  app.router.get(kProjectData + "/{contractId}/compliance", view, [&app](http::Request& req) { return compliance_page(app, req); });
  app.router.get(kProjectData + "/organisation-users", http::permission("can_create_contracts"),
                 [&app](http::Request& req) { return organisation_people(app, req); });
  app.router.post(kContractBase + "/compliance-documents", view, [&app](http::Request& req) { return supply_document(app, req); });
  app.router.del(kContractBase + "/compliance-documents", view, [&app](http::Request& req) { return remove_document(app, req); });
  app.router.post(kContractBase + "/compliance-documents/verify", http::permission("can_edit_contracts"),
                  [&app](http::Request& req) { return verify_document(app, req); });
}

}  // namespace vanoku::contracts

// Reading mails and catalogue entries.
#include "documents/mail/records.hpp"

#include <cctype>
#include <map>

#include "app.hpp"
#include "context/json_fields.hpp"
#include "directory/people.hpp"
#include "documents/mail/sql.hpp"

namespace vanoku::mail {

namespace json = boost::json;
using context::nullable;

// Any Kind other than type and status maps to "response".
const char* kind_text(Kind k) {
  switch (k) {
    case Kind::type: return "type";
    case Kind::status: return "status";
    default: return "response";
  }
}

// Entries are looked up by project, host organisation and kind text. usable_entry and entries_json
// both go through this.
db::Rows usable_entries(db::Connection& db, const permissions::ProjectAccess& access, Kind kind) {
  return db.query(sql::kUsableEntries, {access.project_id, access.host_organisation_id, kind_text(kind)});
}

// A linear scan over the usable entries. It returns nullopt when the id exists but is not usable
// in this project, which is how change_mail validates ids.
std::optional<db::Row> usable_entry(db::Connection& db, const permissions::ProjectAccess& access, Kind kind,
                                    const std::string& id) {
  for (auto& e : usable_entries(db, access, kind))
    if (e.text("id") == id) return e;
  return std::nullopt;
}

// A null project_id marks an organisation-level entry. The row's own kind column, not the caller's
// Kind, decides whether a prefix (types) or a style (statuses) is added.
json::object entry_json(const db::Row& e) {
  json::object o{{"id", e.text("id")},
                 {"name", e.text("name")},
                 {"description", nullable(e.optional_text("description"))},
                 {"organisationId", e.text("organisation_id")},
                 {"projectId", nullable(e.optional_text("project_id"))},
                 {"level", e.is_null("project_id") ? "organisation" : "project"}};
  auto kind = e.text("kind");
  if (kind == "type") o["mailTypePrefix"] = e.optional_text("prefix").value_or("");
  if (kind == "status") o["mailStatusStyle"] = e.text("style");
  return o;
}

json::array entries_json(db::Connection& db, const permissions::ProjectAccess& access, Kind kind) {
  json::array out;
  for (const auto& e : usable_entries(db, access, kind)) out.push_back(entry_json(e));
  return out;
}

json::array type_fields_json(db::Connection& db, const std::string& type_id) {
  json::array out;
  for (const auto& f : db.query(sql::kTypeFields, {type_id}))
    out.push_back({{"id", f.text("id")},
                   {"name", f.text("name")},
                   {"fieldType", f.text("field_type")},
                   {"required", f.integer("required")}});
  return out;
}

// Keyed by organisation-user id; if two rows share a key, the later one wins.
std::map<std::string, Person> project_people(db::Connection& db, const std::string& project_id) {
  std::map<std::string, Person> out;
  for (const auto& p : db.query(sql::kProjectPeople, {project_id}))
    out[p.text("org_user_id")] = {p.text("org_user_id"),
                                  p.text("user_id"),
                                  p.text("email"),
                                  directory::person_name(p),
                                  p.text("organisation_id"),
                                  p.text("organisation_name"),
                                  p.optional_text("avatar_url"),
                                  p.optional_text("avatar_storage_key")};
  return out;
}

// A mail that does not exist and one the user may not see both answer 404. The access is returned
// with the row so callers need not recompute it.
kit::Loaded load_mail(App& app, const http::Request& req, const std::string& mail_id) {
  auto access = kit::project(app, req);
  auto row = app.db->query_one(sql::kVisibleMail,
                               {mail_id, access.project_id, req.require_user().id, access.organisation_id});
  if (!row) throw http::HttpError(404, "Mail not found");
  return {std::move(access), std::move(*row)};
}

// For a document reference, the stored file's extension is appended unless the name already ends
// with it, ignoring case. Name "Plan" with file "plan.PDF" gives "Plan.PDF"; "Plan.pdf" with
// "x.PDF" stays "Plan.pdf". A file with no dot or a leading-only dot (".env") leaves the name as
// it is.
std::string attachment_file_name(const db::Row& a) {
  auto name = a.text("name");
  auto file = a.optional_text("file_name");
  if (a.text("attachment_type") != "document-reference" || !file) return name;
  auto dot = file->rfind('.');
  if (dot == std::string::npos || dot == 0) return name;
  auto ext = file->substr(dot);
  auto lower = [](std::string t) {
    for (auto& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return t;
  };
  if (name.size() >= ext.size() && lower(name.substr(name.size() - ext.size())) == lower(ext)) return name;
  return name + ext;
}

// Gives "Draft" for drafts, and an empty text for a sent mail without a number.
std::string display_number(const db::Row& mail) {
  return mail.boolean("is_draft") ? "Draft" : mail.optional_text("mail_number").value_or("");
}

json::array recipients_json(db::Connection& db, const std::string& mail_id) {
  // The e-mail to an outside recipient: "kept" (no SMTP server), "queued", "retrying" (with the
  // attempts made and the last error), "sent" or "failed".
  std::map<std::string, json::object> deliveries;
  // Keyed by address, so a recipient is matched to its delivery by e-mail. A repeated address
  // keeps the last row.
  for (const auto& d : db.query(sql::kDeliveries, {mail_id}))
    deliveries[d.text("to_address")] = {{"status", d.text("delivery")},
                                        {"attempts", d.integer("attempts")},
                                        {"error", nullable(d.optional_text("last_error"))},
                                        {"sentAt", nullable(d.optional_text("sent_at"))}};
  json::array out;
  for (const auto& r : db.query(sql::kRecipients, {mail_id})) {
    json::value delivery = nullptr;
    // Only outside recipients (no user_id) show a delivery. An internal user with a matching
    // address gets null.
    if (auto d = deliveries.find(r.text("email")); d != deliveries.end() && r.is_null("user_id")) delivery = d->second;
    json::value user = nullptr;
    if (!r.is_null("user_id"))
      user = json::object{{"id", r.text("user_id")}, {"organisationUserId", nullable(r.optional_text("org_user_id"))},
                          {"email", r.text("email")}};
    out.push_back({{"type", r.text("kind")},
                   {"email", r.text("email")},
                   {"name", r.text("name")},
                   {"organisation", r.text("organisation")},
                   {"organisationUserId", nullable(r.optional_text("org_user_id"))},
                   {"external", r.is_null("user_id")},
                   {"delivery", std::move(delivery)},
                   {"user", std::move(user)}});
  }
  return out;
}

json::array attachments_json(db::Connection& db, const std::string& mail_id) {
  json::array out;
  for (const auto& a : db.query(sql::kAttachments, {mail_id})) {
    json::object o{{"id", a.text("id")}, {"attachmentType", a.text("attachment_type")}, {"name", a.text("name")}};
    if (!a.is_null("size")) o["size"] = a.integer("size");
    if (!a.is_null("content_type")) o["type"] = a.text("content_type");
    if (!a.is_null("file_key")) o["key"] = a.text("file_key");
    if (!a.is_null("reference_id")) o["referenceId"] = a.text("reference_id");
    out.push_back(std::move(o));
  }
  return out;
}

// Runs three more queries per mail (field values, recipients, attachments), so inbox and draft
// lists pay them for every item.
json::object mail_json(db::Connection& db, const db::Row& m, const permissions::ProjectAccess& reader) {
  const auto id = m.text("id");
  json::value status = nullptr, response = nullptr, from_user = nullptr;
  if (!m.is_null("status_id"))
    status = json::object{{"id", m.text("status_id")}, {"name", m.optional_text("status_name").value_or("")},
                          {"mailStatusStyle", m.optional_text("status_style").value_or("default")}};
  if (!m.is_null("response_id"))
    response = json::object{{"id", m.text("response_id")}, {"name", m.optional_text("response_name").value_or("")}};
  if (!m.is_null("from_user_id"))
    from_user = json::object{{"id", m.text("from_user_id")},
                             {"firstName", nullable(m.optional_text("from_first_name"))},
                             {"lastName", nullable(m.optional_text("from_last_name"))},
                             {"email", m.text("from_email")},
                             {"avatarUrl", nullable(m.optional_text("from_avatar_url"))},
                             {"avatarStorageKey", nullable(m.optional_text("from_avatar_storage_key"))}};
  json::object fields;
  json::array field_values;
  for (const auto& f : db.query(sql::kFieldValues, {id})) {
    // customFields maps field id to value, and a repeated field id keeps the last value there.
    // customFieldValues lists every row.
    fields[f.text("field_id")] = f.text("value");
    field_values.push_back({{"id", f.text("field_id")}, {"name", f.optional_text("name").value_or("")},
                            {"fieldType", f.optional_text("field_type").value_or("text")}, {"value", f.text("value")}});
  }
  // Outbound when the sending organisation is the reader's own. A null sending organisation
  // compares unequal and reads as inbound.
  bool outbound = m.optional_text("from_organisation_id") == reader.organisation_id;
  return {{"id", id},
          {"mailNumber", m.boolean("is_draft") ? json::value(nullptr) : json::value(m.optional_text("mail_number").value_or(""))},
          {"subject", m.text("subject")},
          {"body", m.text("body")},
          {"isDraft", m.integer("is_draft")},
          {"mailType", {{"id", m.text("mail_type_id")}, {"name", m.text("type_name")}}},
          {"status", std::move(status)},
          {"response", std::move(response)},
          {"responseDate", nullable(m.optional_text("response_date"))},
          {"dateCreated", m.optional_text("sent_at").value_or(m.text("created_at"))},
          {"fromUser", std::move(from_user)},
          {"fromName", m.text("from_name")},
          {"fromEmail", m.text("from_email")},
          {"fromOrganisation", m.text("from_organisation")},
          {"inboundFromEmail", nullable(m.optional_text("inbound_from_email"))},
          {"type", outbound ? "outbound" : "inbound"},
          {"parentId", nullable(m.optional_text("parent_id"))},
          {"threadId", m.text("thread_id")},
          {"recipients", recipients_json(db, id)},
          {"attachments", attachments_json(db, id)},
          {"customFields", std::move(fields)},
          {"customFieldValues", std::move(field_values)}};
}

}  // namespace vanoku::mail

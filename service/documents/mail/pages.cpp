// Reading mail: the inbox, the drafts, one mail with its thread, the status history and the count
// of overdue responses; changing a sent mail's status and response; deleting drafts.
#include <algorithm>

#include "app.hpp"
#include "context/json_fields.hpp"
#include "core/clock.hpp"
#include "core/random.hpp"
#include "documents/mail/records.hpp"
#include "documents/mail/routes.hpp"
#include "documents/mail/sql.hpp"
#include "kit/validate.hpp"

namespace vanoku::mail {

namespace json = boost::json;
using context::nullable;

namespace {

// Builds the three catalogues usable in the reader's project (types, statuses and responses),
// adding each type's custom fields; callers copy out only the keys they need.
json::object catalogues_json(db::Connection& db, const permissions::ProjectAccess& access) {
  json::array types;
  for (const auto& t : usable_entries(db, access, Kind::type)) {
    auto o = entry_json(t);
    o["customFields"] = type_fields_json(db, t.text("id"));
    types.push_back(std::move(o));
  }
  return {{"mailTypes", std::move(types)},
          {"mailStatuses", entries_json(db, access, Kind::status)},
          {"mailResponses", entries_json(db, access, Kind::response)}};
}

// Lists the inbox rows, filtered by project, host organisation, requesting user and organisation,
// each expanded through mail_json. Only the types and statuses from the catalogues reach the
// response.
http::Response inbox(App& app, http::Request& req) {
  auto access = kit::project(app, req);
  auto db = app.db->acquire();
  json::array items;
  for (const auto& m : db->query(sql::kInbox, {access.project_id, access.host_organisation_id, req.require_user().id,
                                               access.organisation_id}))
    items.push_back(mail_json(*db, m, access));
  auto c = catalogues_json(*db, access);
  return http::ok({{"inboxData", {{"items", std::move(items)}, {"mailTypes", c["mailTypes"]}}},
                   {"mailStatuses", c["mailStatuses"]},
                   {"canSend", access.may("can_send_mail")}});
}

// Lists the requesting user's drafts in the project, in the same item shape as the inbox.
http::Response drafts(App& app, http::Request& req) {
  auto access = kit::project(app, req);
  auto db = app.db->acquire();
  json::array items;
  for (const auto& m : db->query(sql::kDrafts, {access.project_id, req.require_user().id})) items.push_back(mail_json(*db, m, access));
  return http::ok({{"drafts", std::move(items)}, {"canSend", access.may("can_send_mail")}});
}

// The thread as a tree of the mails the reader may see (a mail whose parent is hidden hangs from
// the nearest visible ancestor, or becomes a root).
json::array thread_json(db::Connection& db, const kit::Loaded& m, const std::string& user_id) {
  // Only the thread rows this user may see in this project come back, so the tree is built from
  // the visible subset.
  auto rows = db.query(sql::kThread, {m.row.text("thread_id"), m.access.project_id, user_id, m.access.organisation_id});
  // Holds pointers into rows, which must stay alive and unchanged until the tree is built.
  std::map<std::string, const db::Row*> by_id;
  for (const auto& r : rows) by_id[r.text("id")] = &r;
  std::map<std::string, std::vector<const db::Row*>> children;
  std::vector<const db::Row*> roots;
  for (const auto& r : rows) {
    auto parent = r.optional_text("parent_id");
    // A row is attached under its parent only when that parent is among the visible rows; a null
    // parent or one that was filtered out makes it a root.
    if (parent && by_id.count(*parent)) children[*parent].push_back(&r);
    else roots.push_back(&r);
  }
  // Kept in a std::function so the lambda can call itself. children[...] inserts an empty list for
  // leaves, which ends the recursion.
  std::function<json::object(const db::Row&)> node = [&](const db::Row& r) {
    json::array kids;
    for (const auto* c : children[r.text("id")]) kids.push_back(node(*c));
    json::value from_user = nullptr;
    if (!r.is_null("from_user_id"))
      from_user = json::object{{"firstName", nullable(r.optional_text("from_first_name"))},
                               {"lastName", nullable(r.optional_text("from_last_name"))},
                               {"email", r.text("from_email")}};
    json::value status = nullptr;
    if (!r.is_null("status_id"))
      status = json::object{{"id", r.text("status_id")}, {"name", r.optional_text("status_name").value_or("")},
                            {"mailStatusStyle", r.optional_text("status_style").value_or("default")}};
    // Drafts get a null mailNumber, and dateCreated falls back to created_at while sent_at is
    // null. This matches mail_json.
    return json::object{{"id", r.text("id")},
                        {"mailNumber", r.boolean("is_draft") ? json::value(nullptr) : json::value(r.optional_text("mail_number").value_or(""))},
                        {"subject", r.text("subject")},
                        {"status", std::move(status)},
                        {"fromUser", std::move(from_user)},
                        {"fromName", r.text("from_name")},
                        {"inboundFromEmail", nullable(r.optional_text("inbound_from_email"))},
                        {"mailType", {{"id", r.text("mail_type_id")}, {"name", r.text("type_name")}}},
                        {"dateCreated", r.optional_text("sent_at").value_or(r.text("created_at"))},
                        {"isDraft", r.integer("is_draft")},
                        {"children", std::move(kids)}};
  };
  json::array out;
  // Roots keep the order in which the query returned them.
  for (const auto* r : roots) out.push_back(node(*r));
  return out;
}

// load_mail throws 404 unless the mail is visible to this user. Status, response, recipients,
// attachments and custom field values are repeated at top level from the same item.
http::Response mail_page(App& app, http::Request& req) {
  auto m = load_mail(app, req, req.param("mailId"));
  auto db = app.db->acquire();
  auto item = mail_json(*db, m.row, m.access);
  // A missing project or organisation row gives an empty name rather than an error.
  auto project = db->query_one(sql::kProjectName, {m.access.project_id});
  auto organisation = db->query_one(sql::kOrganisationName, {m.access.host_organisation_id});
  json::object out{{"mailItem", item},
                   {"status", item["status"]},
                   {"response", item["response"]},
                   {"recipients", item["recipients"]},
                   {"attachments", item["attachments"]},
                   {"customFieldValues", item["customFieldValues"]},
                   {"thread", thread_json(*db, m, req.require_user().id)},
                   {"projectName", project ? project->text("name") : ""},
                   {"organisationName", organisation ? organisation->text("name") : ""},
                   {"canChange", m.access.may("can_send_mail")},
                   {"archived", m.access.archived}};
  auto c = catalogues_json(*db, m.access);
  out["mailStatuses"] = c["mailStatuses"];
  out["mailResponses"] = c["mailResponses"];
  return http::ok(std::move(out));
}

// PATCH {status} or {response, responseDate}: a sent mail's status and response stay changeable.
http::Response change_mail(App& app, http::Request& req) {
  // Presence is tracked apart from value, so a status or response key that yields no id still
  // counts as given. The change then writes a null and clears it.
  auto m = load_mail(app, req, req.param("mailId"));
  const auto& user = req.require_user();
  auto body = req.json();
  kit::Form form(body);
  bool status_given = form.has("status"), response_given = form.has("response");
  auto status = form.id("status", {.label = "Status"});
  auto response = form.id("response", {.label = "Response"});
  auto due = form.text("responseDate", {.label = "Due date"});
  // Only the first ten characters are checked, so a full ISO 8601 timestamp passes on its date
  // part. The whole text is what gets stored.
  if (due && !kit::is_date(due->substr(0, 10))) form.fault("responseDate", "Invalid date format. Must be YYYY-MM-DD or ISO8601");
  // Faults gather on the form, and form.done runs before the transaction, so a bad body writes
  // nothing.
  if (!status_given && !response_given) form.fault("status", "Say what changes");
  form.done();
  // The status update and its history row commit or roll back together. An unknown status or
  // response throws inside and undoes the whole change.
  app.db->transaction([&](db::Connection& tx) {
    if (status_given) {
      std::optional<std::string> name;
      if (status) {
        // The id must be among the entries usable in this project; the entry's name is kept so the
        // history row records it as it was at the time.
        auto entry = usable_entry(tx, m.access, Kind::status, *status);
        if (!entry) throw http::ValidationError({{"status", {"Unknown status"}}}, "Failed to update status");
        name = entry->text("name");
      }
      tx.exec(sql::kSetStatus, {status, m.row.text("id")});
      // The next position in the mail's status history; the row is dereferenced without a check,
      // so the query must always return one.
      auto position = tx.query_one(sql::kNextStatusChange, {m.row.text("id")})->integer("n");
      tx.exec(sql::kInsertStatusChange,
              {core::new_id(), m.row.text("id"), position, status, name, user.id, user.name, core::now_text()});
    }
    if (response_given) {
      if (response && !usable_entry(tx, m.access, Kind::response, *response))
        throw http::ValidationError({{"response", {"Unknown response"}}}, "Failed to update response");
      // The due date is stored only alongside a response; clearing the response clears the date as
      // well.
      tx.exec(sql::kSetResponse, {response, response ? due : std::nullopt, m.row.text("id")});
    }
  });
  return http::ok();
}

// Visibility is checked through load_mail before the history is read. Changes are returned in
// query order with the name recorded at the time.
http::Response status_history(App& app, http::Request& req) {
  auto m = load_mail(app, req, req.param("mailId"));
  json::array out;
  for (const auto& c : app.db->query(sql::kStatusChanges, {m.row.text("id")}))
    out.push_back({{"id", c.text("id")},
                   {"statusId", nullable(c.optional_text("status_id"))},
                   {"statusName", nullable(c.optional_text("status_name"))},
                   {"changedBy", c.text("changed_by_name")},
                   {"changedAt", c.text("changed_at")}});
  return http::ok({{"statusChanges", std::move(out)}});
}

// Sent mails are refused with 400 before the archive check, and only then is the draft removed.
http::Response delete_draft(App& app, http::Request& req, const std::string& id) {
  auto m = load_mail(app, req, id);
  if (!m.row.boolean("is_draft")) throw http::HttpError(400, "Only draft mail items can be deleted");
  permissions::require_not_archived(m.access);
  app.db->exec(sql::kDeleteDraft, {id});
  return http::ok({{"message", "Draft deleted successfully"}});
}

}  // namespace

void register_page_routes(App& app) {
  // Reading routes need can_view_mail; changing and deleting need can_send_mail.
  const auto view = http::permission("can_view_mail");
  const auto send = http::permission("can_send_mail");
  app.router.get(kPages + "/inbox", view, [&app](http::Request& req) { return inbox(app, req); });
  app.router.get(kPages + "/drafts", view, [&app](http::Request& req) { return drafts(app, req); });
  // Today is the date part of now_text, compared as text against due dates. The count is 0 when
  // the query returns no row.
  app.router.get(kPages + "/overdue-count", view, [&app](http::Request& req) {
    auto access = kit::project(app, req);
    auto n = app.db->query_one(sql::kOverdueCount, {access.project_id, core::now_text().substr(0, 10),
                                                    req.require_user().id, access.organisation_id});
    return http::ok({{"count", n ? n->integer("n") : 0}});
  });
  app.router.get(kPages + "/statuses", view, [&app](http::Request& req) {
    auto access = kit::project(app, req);
    auto db = app.db->acquire();
    return http::ok({{"statuses", entries_json(*db, access, Kind::status)}});
  });
  app.router.get(kPages + "/{mailId}", view, [&app](http::Request& req) { return mail_page(app, req); });
  app.router.patch(kPages + "/{mailId}", send, [&app](http::Request& req) { return change_mail(app, req); });
  app.router.get(kPages + "/{mailId}/status-history", view, [&app](http::Request& req) { return status_history(app, req); });
  // Deleting uses its own path, with organisation and project in the URL, rather than the kPages
  // prefix.
  app.router.del("/api/mail/{organisationId}/{projectId}/{mailId}", send,
                 [&app](http::Request& req) { return delete_draft(app, req, req.param("mailId")); });
}

}  // namespace vanoku::mail

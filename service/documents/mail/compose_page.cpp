// The compose page and the form it posts: the page's data with the form prefilled for an edited
// draft, a reply, a reply to all, a forward, documents to transmit, a subject or a type; saving a
// draft and sending.
#include <set>
#include <sstream>

#include "app.hpp"
#include "context/json_fields.hpp"
#include "context/preferences.hpp"
#include "directory/groups.hpp"
#include "documents/mail/compose.hpp"
#include "documents/mail/records.hpp"
#include "documents/mail/routes.hpp"
#include "documents/mail/sql.hpp"
#include "kit/validate.hpp"

namespace vanoku::mail {

namespace json = boost::json;
using context::nullable;

namespace {

// Builds the "{email}|{organisationUserId}" form that resolve_recipient reads. Without an
// organisation user id, it gives the bare address.
std::string recipient_string(const std::string& email, const std::optional<std::string>& org_user_id) {
  return org_user_id ? email + "|" + *org_user_id : email;
}

// "RE: subject", never "RE: RE: subject".
std::string prefixed(const std::string& prefix, const std::string& subject) {
  auto lower = [](std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  // The prefix test ignores case, so "re: Hello" stays as it is under "RE: ".
  if (lower(subject).starts_with(lower(prefix))) return subject;
  auto out = prefix + subject;
  // A subject keeps within its limit by shortening the replied text, counted in characters.
  while (kit::characters(out) > kMaxSubject) {
    out.pop_back();
    while (!out.empty() && (static_cast<unsigned char>(out.back()) & 0xC0) == 0x80) out.pop_back();
    if (!out.empty() && static_cast<unsigned char>(out.back()) >= 0xC0) out.pop_back();
  }
  return out;
}

// "a,,b" gives {"a", "b"}: empty parts are dropped, but spaces around the parts are kept.
std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream in(text);
  std::string part;
  while (std::getline(in, part, ','))
    if (!part.empty()) out.push_back(part);
  return out;
}

json::array strings(const std::vector<std::string>& list) {
  json::array out;
  for (const auto& s : list) out.push_back(json::string(s));
  return out;
}

struct Prefill {
  json::object form;
  json::array trail;
};

Prefill prefill(App& app, const http::Request& req, const permissions::ProjectAccess& access, db::Connection& db) {
  const auto& user = req.require_user();
  // The blank form that every mode starts from. A subject given in the query is prefilled, and a
  // type given in the query is used only if it is one this project can use.
  json::object form{{"mailType", ""}, {"to", json::array{}}, {"cc", json::array{}}, {"response", nullptr},
                    {"responseDate", nullptr}, {"status", nullptr}, {"subject", req.query("subject").value_or("")},
                    {"body", ""}, {"attachments", json::array{}}, {"customFields", json::object{}}, {"parentId", nullptr},
                    {"editId", nullptr}};
  if (auto type = req.query("type"); type && usable_entry(db, access, Kind::type, *type)) form["mailType"] = *type;
  json::array trail;
  auto attachments_of = [&](const std::string& id) {
    json::array out;
    for (auto& a : attachments_json(db, id)) {
      // Attachment row ids are removed so that the copies go back as new attachments, matching
      // what attachment_list reads.
      a.as_object().erase("id");
      out.push_back(a);
    }
    return out;
  };
  if (auto edit = req.query("edit")) {
    auto m = load_mail(app, req, *edit);
    // Only drafts may be edited. The edited draft replaces the whole blank form, including any
    // subject from the query.
    if (!m.row.boolean("is_draft")) throw http::HttpError(400, "Only drafts can be edited");
    json::array to, cc;
    for (const auto& r : db.query(sql::kRecipients, {*edit}))
      (r.text("kind") == "to" ? to : cc).push_back(json::string(recipient_string(r.text("email"), r.optional_text("org_user_id"))));
    json::object fields;
    for (const auto& f : db.query(sql::kFieldValues, {*edit})) fields[f.text("field_id")] = f.text("value");
    form = {{"mailType", m.row.text("mail_type_id")}, {"to", std::move(to)}, {"cc", std::move(cc)},
            {"response", nullable(m.row.optional_text("response_id"))}, {"responseDate", nullable(m.row.optional_text("response_date"))},
            {"status", nullable(m.row.optional_text("status_id"))}, {"subject", m.row.text("subject")}, {"body", m.row.text("body")},
            {"attachments", attachments_of(*edit)}, {"customFields", std::move(fields)},
            {"parentId", nullable(m.row.optional_text("parent_id"))}, {"editId", *edit}};
  }
  std::optional<std::string> answered;
  std::string mode;
  // If more than one of reply, replyAll and forward is given, the last one in this order wins, so
  // forward takes precedence.
  for (const char* k : {"reply", "replyAll", "forward"})
    if (auto id = req.query(k)) answered = *id, mode = k;
  if (answered) {
    auto m = load_mail(app, req, *answered);
    if (m.row.boolean("is_draft")) throw http::HttpError(400, "A draft cannot be answered");
    const auto& p = m.row;
    form["parentId"] = p.text("id");
    form["mailType"] = p.text("mail_type_id");
    if (mode == "forward") {
      form["subject"] = prefixed("FW: ", p.text("subject"));
      form["attachments"] = attachments_of(p.text("id"));
    } else {
      form["subject"] = prefixed("RE: ", p.text("subject"));
      std::vector<std::string> to, cc;
      // The user's own email is seen before anything is added, so they never appear in their own
      // reply. The check is exact and case-sensitive, and it also drops repeated addresses.
      std::set<std::string> seen{user.email};
      auto add = [&](std::vector<std::string>& list, const std::string& email, const std::optional<std::string>& org_user) {
        if (email.empty() || !seen.insert(email).second) return;
        list.push_back(recipient_string(email, org_user));
      };
      // The sender (or the outside address a mail came in from), then for all the other recipients.
      if (auto inbound = p.optional_text("inbound_from_email")) add(to, *inbound, std::nullopt);
      else add(to, p.text("from_email"), p.optional_text("from_org_user_id"));
      if (mode == "replyAll")
        for (const auto& r : db.query(sql::kRecipients, {p.text("id")}))
          add(r.text("kind") == "to" ? to : cc, r.text("email"), r.optional_text("org_user_id"));
      form["to"] = strings(to);
      form["cc"] = strings(cc);
    }
    // The thread up to the answered mail, newest first.
    for (const auto& r : db.query(sql::kThread, {p.text("thread_id"), access.project_id, user.id, access.organisation_id})) {
      // Drafts in the thread are skipped. Each row goes to the front, so the trail reverses the
      // query order, and rows after the answered mail are never read.
      if (r.boolean("is_draft")) continue;
      trail.insert(trail.begin(), mail_json(db, r, access));
      if (r.text("id") == p.text("id")) break;
    }
  }
  if (auto documents = req.query("documents")) {
    // Documents are appended to any attachments already there, such as a forward's. A document not
    // in the register, or not viewable, is silently skipped.
    auto& list = form["attachments"].as_array();
    for (const auto& id : split(*documents)) {
      auto doc = db.query_one(sql::kRegisterDocument, {id, access.project_id});
      if (!doc || !access.can("can_view_documents")) continue;
      // The name uses the same "number (revision) title" form that checked_attachments builds when
      // the mail is saved.
      list.push_back({{"attachmentType", "document-reference"},
                      {"name", doc->text("document_number") + " (" + doc->text("revision") + ") " + doc->text("title")},
                      {"size", doc->integer("content_length")},
                      {"referenceId", doc->text("id")}});
    }
  }
  return {std::move(form), std::move(trail)};
}

json::array people_by_organisation(const std::map<std::string, Person>& people) {
  std::map<std::string, json::object> by_org;
  for (const auto& [_, p] : people) {
    // People are grouped by organisation id. The std::map orders the groups by that id, and the
    // first person of each organisation creates the group's header.
    auto& org = by_org[p.organisation_id];
    if (org.empty()) org = {{"id", p.organisation_id}, {"name", p.organisation}, {"users", json::array{}}};
    // Only the first space splits the name: "Ann Marie Lee" gives first name "Ann" and last name
    // "Marie Lee". A name with no space has an empty last name.
    auto space = p.name.find(' ');
    org["users"].as_array().push_back({{"organisationUserId", p.org_user_id},
                                       {"userId", p.user_id},
                                       {"email", p.email},
                                       {"name", p.name},
                                       {"firstName", space == std::string::npos ? p.name : p.name.substr(0, space)},
                                       {"lastName", space == std::string::npos ? "" : p.name.substr(space + 1)},
                                       {"avatarUrl", nullable(p.avatar_url)},
                                       {"avatarStorageKey", nullable(p.avatar_storage_key)}});
  }
  json::array out;
  for (auto& [_, o] : by_org) out.push_back(std::move(o));
  return out;
}

http::Response create_page(App& app, http::Request& req) {
  auto access = kit::project(app, req);
  const auto& user = req.require_user();
  auto db = app.db->acquire();
  auto filled = prefill(app, req, access, *db);
  json::array types;
  json::object fields_by_type;
  for (const auto& t : usable_entries(*db, access, Kind::type)) {
    types.push_back(entry_json(t));
    // Custom field definitions are sent for every usable type, so the page can switch types
    // without another request.
    fields_by_type[t.text("id")] = type_fields_json(*db, t.text("id"));
  }
  json::array templates, signatures, opted_out;
  bool org_templates = false;
  for (const auto& t : db->query(sql::kUsableTextTemplates, {user.id, access.project_id, access.host_organisation_id})) {
    // Scope follows which owner column is set, checked in order: user, then project, otherwise
    // organisation.
    auto scope = !t.is_null("user_id") ? "User" : !t.is_null("project_id") ? "Project" : "Organisation";
    org_templates = org_templates || std::string(scope) == "Organisation";
    // mail_type_ids is comma-separated text. Null becomes JSON null, while present text becomes an
    // array of ids.
    auto ids = t.optional_text("mail_type_ids");
    templates.push_back({{"id", t.text("id")}, {"name", t.text("name")}, {"description", nullable(t.optional_text("description"))},
                         {"content", t.text("content")}, {"mailTypeIds", ids ? json::value(strings(split(*ids))) : json::value(nullptr)},
                         {"scope", scope}});
  }
  for (const auto& s : db->query(sql::kSignatures, {user.id}))
    signatures.push_back({{"id", s.text("id")}, {"name", s.text("name")}, {"description", nullable(s.optional_text("description"))},
                          {"content", s.text("content")}, {"isDefaultNew", s.integer("is_default_new")},
                          {"isDefaultReply", s.integer("is_default_reply")}, {"isDefaultForward", s.integer("is_default_forward")}});
  for (const auto& id : context::users_opted_out(*db, access.project_id, "mail", {"newMail"})) opted_out.push_back(json::string(id));
  return http::ok({{"form", std::move(filled.form)},
                   {"mailTypes", std::move(types)},
                   {"mailStatuses", entries_json(*db, access, Kind::status)},
                   {"mailResponses", entries_json(*db, access, Kind::response)},
                   {"mailTextTemplates", std::move(templates)},
                   {"mailSignatures", std::move(signatures)},
                   {"customFieldsByType", std::move(fields_by_type)},
                   {"distributionGroups", directory::distribution_groups(*db, access.project_id)},
                   {"usersByOrg", people_by_organisation(project_people(*db, access.project_id))},
                   {"optedOutUserIds", std::move(opted_out)},
                   {"mailTrail", std::move(filled.trail)},
                   {"hasOrgTemplates", org_templates},
                   {"canManageTemplates", access.may("can_manage_mail_templates")}});
}

Sender sender_of(db::Connection& db, const permissions::ProjectAccess& access, const http::CurrentUser& user) {
  auto people = project_people(db, access.project_id);
  // The sender is normally their project person entry. Otherwise the user's own details are used,
  // with the email standing in for an empty name and an empty organisation name if none is found.
  auto it = people.find(access.organisation_user_id);
  if (it != people.end())
    return {user.id, it->second.org_user_id, it->second.name, it->second.email, it->second.organisation_id, it->second.organisation};
  auto org = db.query_one(sql::kOrganisationName, {access.organisation_id});
  return {user.id, access.organisation_user_id, user.name.empty() ? user.email : user.name, user.email, access.organisation_id,
          org ? org->text("name") : ""};
}

// POST ?action=send|draft[&edit={draftId}]
http::Response post_mail(App& app, http::Request& req) {
  auto access = kit::project(app, req);
  const auto& user = req.require_user();
  auto action = req.query("action").value_or("send");
  if (action != "send" && action != "draft") throw http::HttpError(400, "Unknown action");
  bool send = action == "send";
  auto body = req.json();
  // The body is checked before anything is loaded. A bad form therefore fails without touching the
  // draft.
  auto form = checked_compose(body, send);
  std::optional<std::string> draft;
  if (auto edit = req.query("edit")) {
    auto m = load_mail(app, req, *edit);
    // This catches a draft that was already sent. A send that races with this check is still
    // caught by the update count inside save_mail.
    if (!m.row.boolean("is_draft")) throw http::HttpError(409, "This mail has been sent already.");
    draft = *edit;
  }
  Sender sender;
  {
    auto db = app.db->acquire();
    sender = sender_of(*db, access, user);
  }
  auto id = save_mail(app, access, sender, form, draft, send);
  // Delivery runs after save_mail has committed, so the mail is already numbered and sent when
  // outside e-mails go out.
  if (send) deliver_outside(app, id);
  // A sent mail redirects to its own page. A saved draft redirects back to the compose page,
  // editing that same draft.
  const std::string base = "/" + access.organisation_id + "/" + access.project_id + "/mail";
  return http::ok({{"id", id},
                   {"message", send ? "Mail sent successfully" : "Draft saved successfully"},
                   {"redirectTo", send ? base + "/" + id : base + "/create?edit=" + id}});
}

}  // namespace

void register_compose_routes(App& app) {
  // Showing the compose page and posting it both require can_send_mail, drafts included.
  const auto send = http::permission("can_send_mail");
  app.router.get(kPages + "/create", send, [&app](http::Request& req) { return create_page(app, req); });
  app.router.post("/api/projects/{projectId}/mail", send, [&app](http::Request& req) { return post_mail(app, req); });
}

}  // namespace vanoku::mail

namespace vanoku {
void register_mail_routes(App& app) {
  mail::register_catalogue_routes(app);
  mail::register_page_routes(app);
  mail::register_compose_routes(app);
  mail::register_inbound_routes(app);
  mail::register_download_routes(app);
  mail::register_personal_routes(app);
}
}  // namespace vanoku

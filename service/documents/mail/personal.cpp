// A user's own mail settings: signatures (with the default for new mail, replies and forwards) and
// text templates, and whether their notification e-mails carry attachments. Templates kept by an organisation or a project are made on their settings pages
// (catalogue.cpp) with the same form.
#include "app.hpp"
#include "context/json_fields.hpp"
#include "core/clock.hpp"
#include "core/html.hpp"
#include "core/random.hpp"
#include "documents/mail/records.hpp"
#include "documents/mail/routes.hpp"
#include "documents/mail/sql.hpp"
#include "kit/validate.hpp"

namespace vanoku::mail {

namespace json = boost::json;
using context::nullable;

namespace {

// Length limits that the form applies to names, descriptions and content, shared by signatures and
// text templates.
constexpr std::size_t kMaxName = 200, kMaxDescription = 1000, kMaxContent = 200000;

// The three flags mark the signature as the user's default for new mail, replies and forwards
// respectively.
struct SignatureForm {
  std::string name, content;
  std::optional<std::string> description;
  bool is_new = false, is_reply = false, is_forward = false;
};

// Only a boolean true or a non-zero integer counts. A missing key, a string, a double or a null
// all read as false.
bool flag(const json::object& body, const char* key) {
  auto v = body.if_contains(key);
  return v && ((v->is_bool() && v->as_bool()) || (v->is_int64() && v->as_int64() != 0));
}

// The name is required. The content is sanitised first and then required, so HTML that sanitises
// to nothing is refused. The faulted checks keep a length error from being followed by a second
// "required" message.
SignatureForm checked_signature(const json::object& body) {
  kit::Form form(body, "Please fill in all required fields.");
  SignatureForm f;
  f.name = form.text("name", {.label = "Name", .max = kMaxName}).value_or("");
  if (f.name.empty() && !form.faulted("name")) form.fault("name", "Name is required");
  f.description = form.text("description", {.label = "Description", .max = kMaxDescription});
  f.content = core::sanitise_html(form.exact_text("content", {.label = "Content", .max = kMaxContent}));
  if (f.content.empty() && !form.faulted("content")) form.fault("content", "Content is required");
  // The default flags are read straight from the body through flag, not through the form, so they
  // never fault.
  f.is_new = flag(body, "isDefaultNew"), f.is_reply = flag(body, "isDefaultReply"), f.is_forward = flag(body, "isDefaultForward");
  form.done();
  return f;
}

// A signature that is the default of a context takes the place of the one before it.
void clear_other_defaults(db::Connection& tx, const std::string& user_id, const std::string& id, const SignatureForm& f) {
  // For each flag set, the matching default is cleared on the user's signatures except the one
  // with this id. It must run after the insert or update, in the same transaction.
  if (f.is_new) tx.exec(sql::kClearDefaultNew, {user_id, id});
  if (f.is_reply) tx.exec(sql::kClearDefaultReply, {user_id, id});
  if (f.is_forward) tx.exec(sql::kClearDefaultForward, {user_id, id});
}

json::array signatures_json(db::Connection& db, const std::string& user_id) {
  json::array out;
  for (const auto& s : db.query(sql::kSignatures, {user_id}))
    out.push_back({{"id", s.text("id")}, {"name", s.text("name")}, {"description", nullable(s.optional_text("description"))},
                   {"content", s.text("content")}, {"isDefaultNew", s.integer("is_default_new")},
                   {"isDefaultReply", s.integer("is_default_reply")}, {"isDefaultForward", s.integer("is_default_forward")}});
  return out;
}

}  // namespace

// No settings row reads as false.
bool includes_attachments(db::Connection& db, const std::string& user_id) {
  auto row = db.query_one(sql::kIncludeAttachments, {user_id});
  return row && row->integer("include_attachments") != 0;
}

// Shared with the organisation and project settings. Unlike a signature, empty content is accepted
// here. The mail type ids are stored as one comma-joined text, so ["a","b"] becomes "a,b".
TemplateForm checked_text_template(const json::object& body) {
  kit::Form form(body, "Please fill in all required fields.");
  TemplateForm f;
  f.name = form.text("name", {.label = "Name", .max = kMaxName}).value_or("");
  if (f.name.empty() && !form.faulted("name")) form.fault("name", "Name is required");
  f.description = form.text("description", {.label = "Description", .max = kMaxDescription});
  f.content = core::sanitise_html(form.exact_text("content", {.label = "Content", .max = kMaxContent}));
  if (auto ids = form.list("mailTypeIds", {.label = "Mail types"}); ids && !ids->empty()) {
    std::string joined;
    for (const auto& v : *ids) {
      // An id containing a comma would split into two on reading, so it is refused along with
      // empty or over-long ids. The first bad id stops the loop.
      if (!v.is_string() || v.as_string().empty() || v.as_string().size() > 100 ||
          std::string_view(v.as_string()).find(',') != std::string_view::npos) {
        form.fault("mailTypeIds", "Unknown mail type");
        break;
      }
      joined += (joined.empty() ? "" : ",") + std::string(v.as_string());
    }
    f.type_ids = joined;
  }
  form.done();
  return f;
}

// Splits the comma-joined ids again and skips empty pieces, so "a,,b" gives ["a","b"] and "" gives
// []. A null column gives null rather than an empty list.
json::array text_templates_json(const db::Rows& rows) {
  json::array out;
  for (const auto& t : rows) {
    json::value ids = nullptr;
    if (auto list = t.optional_text("mail_type_ids")) {
      json::array a;
      std::size_t start = 0;
      while (start <= list->size()) {
        auto end = list->find(',', start);
        if (end == std::string::npos) end = list->size();
        if (end > start) a.push_back(json::string(list->substr(start, end - start)));
        start = end + 1;
      }
      ids = std::move(a);
    }
    out.push_back({{"id", t.text("id")}, {"name", t.text("name")}, {"description", nullable(t.optional_text("description"))},
                   {"content", t.text("content")}, {"mailTypeIds", std::move(ids)}});
  }
  return out;
}

// These routes carry no permission argument and are scoped by the signed-in user's id alone.
void register_personal_routes(App& app) {
  const std::string base = "/api/settings/tools/mail";
  app.router.get(base, [&app](http::Request& req) {
    const auto& user = req.require_user();
    auto db = app.db->acquire();
    return http::ok({{"signatures", signatures_json(*db, user.id)},
                     {"textTemplates", text_templates_json(db->query(sql::kUserTextTemplates, {user.id}))},
                     {"includeAttachments", includes_attachments(*db, user.id)}});
  });
  app.router.get(base + "/notification-settings", [&app](http::Request& req) {
    auto db = app.db->acquire();
    return http::ok({{"includeAttachments", includes_attachments(*db, req.require_user().id)}});
  });
  app.router.patch(base + "/notification-settings", [&app](http::Request& req) {
    const auto& user = req.require_user();
    auto body = req.json();
    // Unlike the signature flags, only a JSON boolean is accepted here. An integer is refused.
    auto include = body.if_contains("includeAttachments");
    if (!include || !include->is_bool())
      throw http::ValidationError({{"includeAttachments", {"Say whether attachments are included"}}}, "Say whether attachments are included");
    app.db->exec(sql::kSetIncludeAttachments, {user.id, include->as_bool(), core::now_text()});
    return http::ok({{"includeAttachments", include->as_bool()}});
  });
  app.router.get(base + "/signatures", [&app](http::Request& req) {
    auto db = app.db->acquire();
    return http::ok({{"signatures", signatures_json(*db, req.require_user().id)}});
  });
  app.router.post(base + "/signatures", [&app](http::Request& req) {
    const auto& user = req.require_user();
    auto body = req.json();
    // The body is checked before an id is made, so a refused request creates nothing.
    auto f = checked_signature(body);
    auto id = core::new_id();
    app.db->transaction([&](db::Connection& tx) {
      tx.exec(sql::kInsertSignature, {id, user.id, f.name, f.description, f.content, f.is_new, f.is_reply, f.is_forward, core::now_text()});
      clear_other_defaults(tx, user.id, id, f);
    });
    return http::ok({{"id", id}});
  });
  app.router.put(base + "/signatures/{signatureId}", [&app](http::Request& req) {
    const auto& user = req.require_user();
    const auto& id = req.param("signatureId");
    // A signature that belongs to someone else answers 404, the same as one that does not exist.
    if (!app.db->query_one(sql::kSignatureOfUser, {id, user.id})) throw http::HttpError(404, "Signature not found");
    auto body = req.json();
    auto f = checked_signature(body);
    app.db->transaction([&](db::Connection& tx) {
      tx.exec(sql::kUpdateSignature, {f.name, f.description, f.content, f.is_new, f.is_reply, f.is_forward, id});
      clear_other_defaults(tx, user.id, id, f);
    });
    return http::ok();
  });
  app.router.del(base + "/signatures/{signatureId}", [&app](http::Request& req) {
    const auto& id = req.param("signatureId");
    if (!app.db->query_one(sql::kSignatureOfUser, {id, req.require_user().id})) throw http::HttpError(404, "Signature not found");
    // The ownership check and the delete are separate statements, not one transaction.
    app.db->exec(sql::kDeleteSignature, {id});
    return http::ok();
  });
  app.router.post(base + "/signatures/clear-default", [&app](http::Request& req) {
    const auto& user = req.require_user();
    auto body = req.json();
    kit::Form form(body);
    // Only "new", "reply" or "forward" are accepted.
    auto context = form.choice("context", {.label = "Context"}, {"new", "reply", "forward"});
    if (!context && !form.faulted("context")) form.fault("context", "Say which default to clear");
    form.done();
    // Dereferences context, relying on form.done having stopped the request when context was
    // missing or faulted.
    auto statement = *context == "new" ? sql::kClearDefaultNew : *context == "reply" ? sql::kClearDefaultReply : sql::kClearDefaultForward;
    // Passes an empty id where clear_other_defaults passes the signature to keep.
    app.db->exec(statement, {user.id, std::string()});
    return http::ok();
  });
  app.router.get(base + "/text-templates", [&app](http::Request& req) {
    auto db = app.db->acquire();
    return http::ok({{"textTemplates", text_templates_json(db->query(sql::kUserTextTemplates, {req.require_user().id}))}});
  });
  app.router.post(base + "/text-templates", [&app](http::Request& req) {
    const auto& user = req.require_user();
    auto body = req.json();
    auto f = checked_text_template(body);
    auto id = core::new_id();
    // The user id is filled in and the two following parameters are null; f.type_ids is passed as
    // checked_text_template left it.
    app.db->exec(sql::kInsertTextTemplate, {id, user.id, nullptr, nullptr, f.name, f.description, f.content, f.type_ids, core::now_text()});
    return http::ok({{"id", id}});
  });
  app.router.put(base + "/text-templates/{templateId}", [&app](http::Request& req) {
    const auto& id = req.param("templateId");
    // Scoped to the user, so another user's template, or one kept by an organisation or project,
    // answers 404.
    if (!app.db->query_one(sql::kUserTextTemplate, {id, req.require_user().id})) throw http::HttpError(404, "Template not found");
    auto body = req.json();
    auto f = checked_text_template(body);
    app.db->exec(sql::kUpdateTextTemplate, {f.name, f.description, f.content, f.type_ids, id});
    return http::ok();
  });
  app.router.del(base + "/text-templates/{templateId}", [&app](http::Request& req) {
    const auto& id = req.param("templateId");
    if (!app.db->query_one(sql::kUserTextTemplate, {id, req.require_user().id})) throw http::HttpError(404, "Template not found");
    app.db->exec(sql::kDeleteTextTemplate, {id});
    return http::ok();
  });
}

}  // namespace vanoku::mail

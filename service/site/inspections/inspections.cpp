// The inspections of a project: the register, starting one from a template (ad hoc) or from a
// plan's due work, one inspection's page, and its lifecycle: completing (every required item
// answered) and closing, each signed, and reopening. The items are copied from the template when
// the inspection starts, so later changes to the template leave it as it was.
#include <ctime>

#include "app.hpp"
#include "context/json_fields.hpp"
#include "core/clock.hpp"
#include "core/random.hpp"
#include "kit/validate.hpp"
#include "site/inspections/records.hpp"
#include "site/inspections/routes.hpp"
#include "site/inspections/sql.hpp"

namespace vanoku::inspections {

namespace json = boost::json;
using context::nullable;

namespace {

// Caps the signer's name; it is the `max` of the text rule the nested signature form applies to
// `signerName`.
constexpr std::size_t kMaxSignerName = 200;
// A drawn signature as a PNG data: address; a pad of a few hundred pixels stays far below this.
constexpr std::size_t kMaxSignature = 400000;
// A signature image must begin with this prefix and carry at least one more character after it.
// The `rfind(..., 0)` in checked_signature matches only at position 0.
constexpr const char* kPngPrefix = "data:image/png;base64,";

// The location tree and the project's "today" are read once and shared by every row, rather than
// read again per inspection.
json::array register_rows(db::Connection& db, const permissions::ProjectAccess& access) {
  LocationTree tree(db, access.project_id);
  auto today = project_today(db, access.project_id);
  json::array rows;
  for (const auto& r : db.query(sql::kProjectInspections, {access.project_id}))
    rows.push_back(inspection_json(db, r, tree, today));
  return rows;
}

// Copies the template's sections and items into the new inspection.
std::size_t copy_items(db::Connection& tx, const std::string& inspection_id, const std::string& template_id) {
  std::size_t count = 0;
  // The order runs across all sections rather than restarting in each, and the pre-increment makes
  // the first item 1. For example, section A with two items and section B with one gives items 1,
  // 2 and 3.
  std::int64_t order = 0;
  // Every copied item gets the same creation time.
  auto now = core::now_text();
  for (const auto& s : template_sections_json(tx, template_id)) {
    // A fresh section id is made so the copied items point at the inspection's own section, not
    // the template's.
    auto section_id = core::new_id();
    tx.exec(sql::kInsertSection, {section_id, inspection_id, std::string(s.at("name").as_string()), s.at("sortOrder").as_int64()});
    for (const auto& i : s.at("items").as_array()) {
      std::optional<std::string> options;
      // Options are kept as serialized JSON text, and only when the template item has an array;
      // otherwise the column gets no value.
      if (i.at("options").is_array()) options = json::serialize(i.at("options"));
      std::optional<std::string> org;
      if (i.at("responsibleOrgId").is_string()) org = std::string(i.at("responsibleOrgId").as_string());
      // Each item gets a new id. The template item's own id is passed as the third value next to
      // it.
      tx.exec(sql::kInsertItem, {core::new_id(), inspection_id, std::string(i.at("id").as_string()), section_id,
                                 std::string(i.at("label").as_string()), std::string(i.at("type").as_string()), options,
                                 org, i.at("isRequired").as_bool(), ++order, now});
      ++count;
    }
  }
  return count;
}

// Starts an inspection from a plan or a template, in one transaction that also copies the items.
http::Response start_inspection(App& app, http::Request& req) {
  auto access = kit::project(app, req);
  auto body = req.json();
  kit::Form form(body, "Please fill in all required fields.");
  auto plan_id = form.id("planId", {.label = "Plan"});
  auto template_id = form.id("templateId", {.label = "Template"});
  auto location_id = form.id("locationId", {.label = "Location"});
  auto name = form.text("name", {.label = "Name", .max = 200, .end = "."});
  // A plan alone is enough, because its template is taken from the plan below. The fault is added
  // only when neither is sent and `templateId` has no fault yet, so the field never gets two
  // messages.
  if (!plan_id && !template_id && !form.faulted("templateId")) form.fault("templateId", "Please select a template");
  form.done();
  const auto& user = req.require_user();
  return app.db->transaction([&](db::Connection& tx) {
    // A sent location must belong to this project; otherwise the reply is 404 before anything is
    // written.
    if (location_id && !tx.query_one(sql::kLocationInProject, {*location_id, access.project_id}))
      throw http::HttpError(404, "Location not found");
    std::optional<std::string> due;
    std::optional<db::Row> plan;
    if (plan_id) {
      plan = tx.query_one(sql::kPlanInProject, {*plan_id, access.project_id});
      if (!plan) throw http::HttpError(404, "Plan not found");
      if (!plan->boolean("is_active")) throw http::HttpError(409, "This plan is inactive.");
      // With a plan, its template replaces any `templateId` sent in the body.
      template_id = plan->text("template_id");
      // A location sent in the body wins; the plan's location is used only when none was sent.
      if (!location_id) location_id = plan->optional_text("location_id");
      // The due date is worked out after the location fallback, so it uses the location the
      // inspection will actually carry.
      due = current_due_date(tx, *plan, location_id, project_today(tx, access.project_id));
    }
    // `*template_id` is set here: either the form demanded it, or the plan supplied it above. The
    // template must be runnable for this project and host organisation.
    auto tmpl = tx.query_one(sql::kRunnableTemplate, {*template_id, access.project_id, access.host_organisation_id});
    if (!tmpl) throw http::HttpError(404, "Template not found");
    auto id = core::new_id();
    // The template's id, version and name are written onto the inspection along with the location,
    // name, starting user, due date and start time.
    tx.exec(sql::kInsertInspection, {id, access.host_organisation_id, access.project_id, plan_id, tmpl->text("id"),
                                     tmpl->integer("version"), tmpl->text("name"), location_id, name, user.id, due,
                                     core::now_text()});
    // Copying in the same transaction means a failed copy leaves no inspection without items.
    auto count = copy_items(tx, id, tmpl->text("id"));
    json::object data{{"inspectionId", id}, {"itemCount", count}};
    // `attachedToPlan` appears only when the inspection was started from a plan.
    if (plan) data["attachedToPlan"] = {{"name", plan->text("name")}};
    return http::ok({{"data", std::move(data)}});
  });
}

// The same status-change rows feed the activity log (without images) and the signatures list (with
// images); `with_signatures` chooses which.
json::array status_changes_json(db::Connection& db, const std::string& id, bool with_signatures) {
  json::array out;
  for (const auto& s : db.query(sql::kStatusChanges, {id})) {
    json::object o{{"fromStatus", nullable(s.optional_text("from_status"))},
                   {"toStatus", s.text("to_status")},
                   {"timestamp", s.text("changed_at")},
                   {"userId", s.text("user_id")},
                   {"userName", context::display_name(s)},
                   {"signerName", nullable(s.optional_text("signer_name"))}};
    if (with_signatures) o["signature"] = nullable(s.optional_text("signature"));
    out.push_back(std::move(o));
  }
  return out;
}

// Gives an empty object when the project row is not found.
json::object header_json(db::Connection& db, const std::string& project_id) {
  auto h = db.query_one(sql::kProjectHeader, {project_id});
  if (!h) return {};
  // Skips missing and empty parts and puts ", " only between parts present. For example, street "1
  // Main St", no city and state "NSW" give "1 Main St, NSW".
  auto join = [&](std::initializer_list<const char*> columns) {
    std::string out;
    for (auto c : columns)
      if (auto v = h->optional_text(c); v && !v->empty()) out += (out.empty() ? "" : ", ") + *v;
    return out;
  };
  return {{"hostOrg", {{"name", h->text("organisation_name")},
                       {"address", join({"address_street", "address_city", "address_state", "address_postcode"})}}},
          {"project", {{"name", h->text("name")}, {"address", join({"site_street1", "site_city", "site_state", "site_postcode"})}}}};
}

// Builds the inspection page on its own pooled connection: the inspection, its sections and items,
// the two status-change lists, the PDF header and the flags the screen uses.
json::object page_data(App& app, const kit::Loaded& m, const http::Request& req) {
  auto db = app.db->acquire();
  const auto id = m.row.text("id");
  LocationTree tree(*db, m.access.project_id);
  auto inspection = inspection_json(*db, m.row, tree, project_today(*db, m.access.project_id));
  json::array sections, items;
  for (const auto& s : db->query(sql::kSections, {id}))
    sections.push_back({{"id", s.text("id")}, {"name", s.text("name")}, {"sortOrder", s.integer("sort_order")}});
  auto parts = inspection_item_parts(*db, id);
  for (const auto& i : db->query(sql::kItems, {id})) items.push_back(item_json(*db, i, &parts));
  inspection["activityLog"] = status_changes_json(*db, id, false);
  // Answering is offered only while the inspection is in progress and the user may execute
  // inspections.
  bool in_progress = m.row.text("status") == "in_progress";
  const auto& user = req.require_user();
  // An inspection without an inspector never matches the user.
  bool is_inspector = m.row.optional_text("inspector_id") == user.id;
  return {{"inspection", std::move(inspection)},
          {"sections", std::move(sections)},
          {"items", std::move(items)},
          {"signatures", status_changes_json(*db, id, true)},
          {"pdfHeader", header_json(*db, m.access.project_id)},
          {"canExecute", m.access.may("can_execute_inspections")},
          {"canManage", m.access.may("can_manage_inspections")},
          {"canAnswer", in_progress && m.access.may("can_execute_inspections")},
          {"canRaiseObservations", m.row.text("status") != "closed" && m.access.may("can_create_observations")},
          {"canCloseObservations", m.access.may("can_manage_observations") || m.access.may("can_execute_inspections")},
          {"isInspector", is_inspector},
          {"archived", m.access.archived}};
}

struct Signature {
  std::string signer_name, image;
};

// The signature a completion or closing carries: the signer's name and the drawn image.
Signature checked_signature(kit::Form& form, const json::object& body) {
  // Problems are recorded as faults on the form rather than thrown. The returned value may be
  // partly empty, and the caller relies on `form.done()` to refuse it.
  Signature s;
  const auto* given = body.if_contains("signature");
  // A missing or non-object signature gets a single fault on `signature`.
  if (!given || !given->is_object()) {
    form.fault("signature", "Sign to confirm");
    return s;
  }
  kit::Form nested(given->as_object());
  s.signer_name = nested.text("signerName", {.label = "Name", .max = kMaxSignerName, .end = "."}).value_or("");
  s.image = nested.exact_text("image", {.label = "Signature"});
  // "Name is required" is added only when the text rule has not already faulted the field.
  if (s.signer_name.empty() && !nested.faulted("signerName")) nested.fault("signerName", "Name is required");
  // An image that is exactly the prefix is refused like one with no prefix. The size limit is
  // checked only once the prefix is right.
  if (s.image.rfind(kPngPrefix, 0) != 0 || s.image.size() <= std::string(kPngPrefix).size())
    nested.fault("image", "Sign to confirm");
  else if (s.image.size() > kMaxSignature)
    nested.fault("image", "The signature image is too large");
  // The nested faults are reported under the `signature` field of the outer form.
  form.include("signature", nested);
  return s;
}

// Callers pass a status other than `in_progress`, so any status but `closed` gets the completed
// message.
std::string status_refusal(const std::string& status) {
  return status == "closed" ? "This inspection is closed and can no longer be changed."
                            : "This inspection is completed; reopen it to change it.";
}

// Moves an inspection to `completed`, `closed` or back to `in_progress` and logs the change.
// Completing and closing must carry a signature; reopening carries none, so its log row has no
// signer or image.
http::Response change_status(App& app, const kit::Loaded& m, const json::object& body, const std::string& to,
                             const std::string& user_id) {
  kit::Form form(body);
  std::optional<Signature> signature;
  if (to == "completed" || to == "closed") signature = checked_signature(form, body);
  form.done();
  // Completing needs only the route's execute permission. Closing and reopening also need manage
  // permission, checked after the body has been validated.
  if (to != "completed" && !m.access.may("can_manage_inspections"))
    throw http::HttpError(403, to == "closed" ? "You don't have permission to close inspections."
                                              : "You don't have permission to reopen inspections.");
  return app.db->transaction([&](db::Connection& tx) {
    const auto id = m.row.text("id");
    // The status is read again inside the transaction instead of trusting the loaded row, which
    // may be out of date.
    auto current = tx.query_one(sql::kInspectionInProject, {id, m.access.project_id});
    auto from = current->text("status");
    auto now = core::now_text();
    std::int64_t changed = 0;
    if (to == "completed") {
      if (from != "in_progress") throw http::HttpError(409, status_refusal(from));
      // Counts required items still unanswered. One gives "1 required item still incomplete";
      // three give "3 required items still incomplete".
      auto open = tx.query_one(sql::kUnansweredRequired, {id})->integer("n");
      if (open > 0)
        throw http::HttpError(409, std::to_string(open) + (open == 1 ? " required item still incomplete"
                                                                     : " required items still incomplete"));
      changed = tx.exec(sql::kComplete, {now, user_id, id});
    } else if (to == "closed") {
      if (from != "completed")
        throw http::HttpError(409, from == "closed" ? "This inspection is closed already."
                                                    : "Complete the inspection before closing it.");
      // Closing waits until every observation raised from this inspection is closed.
      if (auto open = tx.query_one(sql::kOpenObservationCount, {id})->integer("n"); open > 0)
        throw http::HttpError(409, std::to_string(open) + " open observation(s) from this inspection must close before it can close.");
      changed = tx.exec(sql::kClose, {now, user_id, id});
    } else {
      // Reopening works from `completed` or `closed`.
      if (from == "in_progress") throw http::HttpError(409, "This inspection is in progress already.");
      changed = tx.exec(sql::kReopen, {now, id});
    }
    // An update that touched no row is reported as a change made meanwhile, and the transaction
    // rolls back.
    if (changed == 0) throw http::HttpError(409, "The inspection changed meanwhile; reload it.");
    // Each change is logged with its from and to status, the user and time, and the signer name
    // and image when a signature was given.
    tx.exec(sql::kInsertStatusChange,
            {core::new_id(), id, from, to, user_id, signature ? std::optional(signature->signer_name) : std::nullopt,
             signature ? std::optional(signature->image) : std::nullopt, now});
    return http::ok({{"data", {{"status", to}}}});
  });
}

// Reassigning: those who manage inspections, the inspector, or (taking it over) anyone who runs
// inspections in the inspector's organisation.
http::Response reassign(App& app, const kit::Loaded& m, const std::string& inspector_id, const std::string& user_id) {
  auto db = app.db->acquire();
  // Only an inspection still in progress can change hands.
  if (m.row.text("status") != "in_progress") throw http::HttpError(409, status_refusal(m.row.text("status")));
  // The new inspector must be a member of the project.
  if (!db->query_one(sql::kProjectMember, {m.access.project_id, inspector_id}))
    throw http::ValidationError({{"inspectorId", {"The inspector must be a member of this project"}}});
  bool manage = m.access.may("can_manage_inspections");
  bool is_inspector = m.row.optional_text("inspector_id") == user_id;
  // Taking over means assigning oneself while holding execute permission.
  bool taking_over = inspector_id == user_id && m.access.may("can_execute_inspections");
  if (!manage && !is_inspector && !taking_over)
    throw http::HttpError(403, "You don't have permission to reassign this inspection.");
  // An update that touched no row is reported as a change made meanwhile.
  if (db->exec(sql::kSetInspector, {inspector_id, core::now_text(), m.row.text("id")}) == 0)
    throw http::HttpError(409, "The inspection changed meanwhile; reload it.");
  return http::ok({{"data", {{"inspectorId", inspector_id}}}});
}

// A PATCH either changes the status or reassigns the inspector.
http::Response update_inspection(App& app, http::Request& req) {
  auto m = load_inspection(app, req);
  auto body = req.json();
  const auto& user = req.require_user();
  kit::Form form(body);
  auto status = form.choice("status", {.label = "Status"}, {"in_progress", "completed", "closed"});
  auto inspector = form.id("inspectorId", {.label = "Inspector"});
  // The check on `form.ok()` keeps this fault from being stacked on earlier faults.
  if (!status && !inspector && form.ok()) form.fault("status", "Send a status or an inspector");
  form.done();
  // When both a status and an inspector are sent, only the status is applied.
  if (status) return change_status(app, m, body, *status, user.id);
  // `*inspector` is set here, because the form refuses a body with neither field.
  return reassign(app, m, *inspector, user.id);
}

}  // namespace

// The inspection is looked up within the caller's project, so an id from another project is not
// found.
kit::Loaded load_inspection(App& app, const http::Request& req) {
  return kit::load_in_project(app, req, sql::kInspectionInProject, req.param("inspectionId"), "Inspection not found");
}

// Viewing needs view permission, while starting and changing an inspection need execute
// permission; change_status adds the manage check for closing and reopening.
void register_inspection_records(App& app) {
  const auto view = http::permission("can_view_inspections");
  const auto execute = http::permission("can_execute_inspections");
  app.router.get(kBase + "/inspections", view, [&app](http::Request& req) {
    auto access = kit::project(app, req);
    auto db = app.db->acquire();
    return http::ok({{"data", register_rows(*db, access)},
                     {"canExecute", access.may("can_execute_inspections")},
                     {"canManage", access.may("can_manage_inspections")}});
  });
  app.router.post(kBase + "/inspections", execute, [&app](http::Request& req) { return start_inspection(app, req); });
  app.router.get(kBase + "/inspections/{inspectionId}", view, [&app](http::Request& req) {
    return http::ok(page_data(app, load_inspection(app, req), req));
  });
  app.router.patch(kBase + "/inspections/{inspectionId}", execute, [&app](http::Request& req) { return update_inspection(app, req); });
  // The PDF header route lies outside `kBase` but needs the same view permission.
  app.router.get("/api/project/{organisationId}/{projectId}/pdf-header", view, [&app](http::Request& req) {
    auto access = kit::project(app, req);
    auto db = app.db->acquire();
    return http::ok(header_json(*db, access.project_id));
  });
}

}  // namespace vanoku::inspections

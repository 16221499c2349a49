// Workflow templates: reading them (an organisation's, or a project's with the organisation's it
// switched on), creating, changing and deleting them (the settings right of their organisation or
// project), and switching an organisation's template on or off for a project.
#include "documents/workflows/templates.hpp"

#include "app.hpp"
#include "core/clock.hpp"
#include "core/random.hpp"
#include "directory/people.hpp"
#include "documents/workflows/routes.hpp"
#include "documents/workflows/runner.hpp"
#include "documents/workflows/sql.hpp"
#include "kit/access.hpp"
#include "kit/rows.hpp"
#include "kit/validate.hpp"
#include "permissions/permissions.hpp"

namespace vanoku::workflows {

namespace json = boost::json;

namespace {

// The permission code checked before every change, and reported as canManage in listings.
constexpr const char* kManageCode = "can_manage_settings";
// Length limits for names and descriptions, and count limits for steps per template and approvers
// per step, all enforced by checked_template.
constexpr std::size_t kMaxName = 200, kMaxDescription = 2000, kMaxSteps = 50, kMaxReviewers = 50;

// Maps result columns to the API's camelCase keys. description and projectId may be null;
// projectId is null for an organisation's own template.
const kit::RowShape kTemplateShape{{"id", "id"},
                                   {"name", "name"},
                                   {"description", "description", kit::nullable},
                                   {"templateType", "template_type"},
                                   {"organisationId", "organisation_id"},
                                   {"projectId", "project_id", kit::nullable},
                                   {"dateCreated", "date_created"},
                                   {"updatedAt", "updated_at"}};

// A step or reviewer id as the client makes them (8 characters), or a new one.
std::string short_id(const std::optional<std::string>& given) {
  // Keeps any non-empty id of up to 21 characters as sent, so ids the editor already gave survive
  // a save. An absent, empty or longer id is replaced.
  if (given && !given->empty() && given->size() <= 21) return *given;
  // A new id is the first 8 characters of a fresh core id.
  return core::new_id().substr(0, 8);
}

// Where a template belongs: an organisation alone, or a project of that organisation when
// project_id is set.
struct Place {
  std::string organisation_id;
  std::optional<std::string> project_id;
};

// The caller may change the templates of the place: the settings right of the organisation, or of
// the project (not archived).
void require_manage(App& app, const http::Request& req, const Place& place) {
  if (place.project_id) {
    auto access = permissions::require_project_permission(app, req, *place.project_id, kManageCode);
    permissions::require_not_archived(access);
    // The project access carries the project's host organisation. If it differs from the
    // template's organisation, the request is answered as not found.
    if (access.host_organisation_id != place.organisation_id) throw http::HttpError(404, "Workflow template not found");
  } else {
    // Without a project, only the organisation's settings right counts.
    permissions::require_organisation_permission(app, req, place.organisation_id, kManageCode);
  }
}

// The body's template, checked in the order the editor reports: name, steps, each step's name, and
// on a project each step's approvers (people of the project).
struct Checked {
  std::string name, type;
  std::optional<std::string> description;
  std::vector<TemplateStep> steps;
};
// Reads the body through kit::Form and throws a ValidationError at the first problem, naming the
// field, so it only ever returns a complete template. The database is used only to check approvers
// against the project.
Checked checked_template(db::Connection& db, const json::object& body, const Place& place) {
  kit::Form form(body, "Please correct the workflow template.");
  Checked c;
  auto name = form.text("name", {.label = "Template name", .max = kMaxName});
  c.description = form.text("description", {.label = "Description", .max = kMaxDescription});
  // A missing templateType defaults to progress_claim.
  c.type = form.choice("templateType", {.label = "Template type"},
                       {"progress_claim", "variation", "contract_execution", "incident", "submittal", "site_diary",
                        "procurement_recommendation"})
               .value_or("progress_claim");
  const auto* steps = form.list("steps", {.label = "Steps"});
  form.done();
  // Throws at once, so each check below ends the whole request. The message is attached to the
  // field and also used as the summary.
  auto refuse = [](const char* field, const std::string& message) {
    throw http::ValidationError({{field, {message}}}, message);
  };
  if (!name) refuse("name", "Please enter a template name");
  c.name = *name;
  if (!steps || steps->empty()) refuse("steps", "Please add at least one step");
  // For example, a body with 51 steps is refused with "A template has at most 50 steps".
  if (steps->size() > kMaxSteps) refuse("steps", "A template has at most " + std::to_string(kMaxSteps) + " steps");
  std::int64_t order = 0;
  for (const auto& s : *steps) {
    ++order;
    const auto label = "step " + std::to_string(order);
    if (!s.is_object()) refuse("steps", "Step " + std::to_string(order) + " is not a step");
    kit::Form step(s.as_object());
    TemplateStep t;
    t.order = order;  // steps are numbered from 1 in the order sent
    // The step keeps the id it was sent with (see short_id), so an edited template keeps its step
    // ids.
    t.id = short_id(step.id("id", {.label = "Step id"}));
    auto step_name = step.text("name", {.label = "Step name", .max = kMaxName});
    t.description = step.text("description", {.label = "Step description", .max = kMaxDescription});
    // A step is required and not parallel unless the body says otherwise.
    t.required = step.boolean("isRequired", {.label = "Required"}).value_or(true);
    t.parallel = step.boolean("allowParallel", {.label = "Parallel"}).value_or(false);
    const auto* reviewers = step.list("reviewers", {.label = "Approvers"});
    // Any fault in the step's own fields is reported once, against steps, by the step's number,
    // e.g. "Please correct step 3".
    if (!step.ok()) refuse("steps", "Please correct " + label);
    if (!step_name) refuse("steps", "Please enter a name for " + label);
    t.name = *step_name;
    // Approvers are read only for a project template. On an organisation's template, any reviewers
    // sent are ignored and the step is stored without them.
    if (place.project_id && reviewers) {
      if (reviewers->size() > kMaxReviewers) refuse("steps", "Too many approvers for " + label);
      for (const auto& r : *reviewers) {
        if (!r.is_object()) refuse("steps", "Please correct the approvers of " + label);
        kit::Form reviewer(r.as_object());
        auto user_id = reviewer.id("userId", {.label = "Approver"});
        auto reviewer_id = reviewer.id("id", {.label = "Approver id"});
        if (!reviewer.ok() || !user_id) refuse("steps", "Please correct the approvers of " + label);
        // Each approver must be a project member, looked up by organisation membership. This query
        // runs for every entry, duplicates included.
        if (!db.query_one(sql::kProjectPerson, {*place.project_id, *user_id}))
          refuse("steps", "An approver of " + label + " is not a person of this project");
        // A person listed twice is kept once, with the id of the first entry; later duplicates are
        // dropped without an error.
        bool duplicate = false;
        for (const auto& known : t.reviewers) duplicate = duplicate || known.user_id == *user_id;
        if (!duplicate) t.reviewers.push_back({short_id(reviewer_id), *user_id, true});
      }
    }
    // An organisation's template names no approvers: each project assigns its own.
    if (place.project_id && t.reviewers.empty()) refuse("steps", "Please add at least one approver for " + label);
    c.steps.push_back(std::move(t));
  }
  return c;
}

// Does no access check; every caller here follows it with require_manage or a membership check.
std::optional<db::Row> find_template(App& app, const std::string& id) { return app.db->query_one(sql::kTemplateById, {id}); }

Place place_of(const db::Row& t) { return {t.text("organisation_id"), t.optional_text("project_id")}; }

// Chooses one of three modes by query parameter, tested in this order. templateId returns one
// template to any member of its project or organisation. projectId returns the project's own
// templates and its host organisation's. Otherwise organisationId is required, or the request gets
// a 400. templateType filters both list modes, with empty meaning all types.
http::Response list_templates(App& app, http::Request& req) {
  auto type = req.query("templateType").value_or("");
  if (auto id = req.query("templateId")) {
    auto t = find_template(app, *id);
    if (!t) throw http::HttpError(404, "Workflow template not found");
    if (auto project = t->optional_text("project_id")) permissions::require_project_member(app, req, *project);
    else permissions::require_organisation_member(app, req, t->text("organisation_id"));
    return http::ok({{"data", template_json(*t)}});
  }
  json::array data;
  if (auto project = req.query("projectId")) {
    auto access = permissions::require_project_member(app, req, *project);
    for (const auto& t : app.db->query(sql::kProjectTemplates, {access.project_id, access.host_organisation_id, type})) {
      auto o = template_json(t);
      // isActive is sent only for organisation templates; a project's own templates are always in
      // use.
      if (t.is_null("project_id")) o["isActive"] = t.boolean("is_active");
      data.push_back(std::move(o));
    }
    // The editor chooses approvers among the project's people.
    return http::ok({{"data", std::move(data)},
                     {"canManage", access.may(kManageCode)},
                     {"people", directory::people_by_organisation(*app.db->acquire(), access.project_id)}});
  }
  auto organisation = req.query("organisationId");
  if (!organisation) throw http::HttpError(400, "Name the organisation or the project");
  auto access = permissions::require_organisation_member(app, req, *organisation);
  for (const auto& t : app.db->query(sql::kOrganisationTemplates, {*organisation, type})) data.push_back(template_json(t));
  // Organisation listings carry an empty people list, since organisation templates name no
  // approvers.
  return http::ok({{"data", std::move(data)}, {"canManage", access.can(kManageCode)}, {"people", json::array{}}});
}

// The place comes from the body: organisationId is required and projectId is optional. Rights are
// checked before the template body, so a caller without the right gets the permission error, not
// validation faults.
http::Response create_template(App& app, http::Request& req) {
  req.require_user();
  auto body = req.json();
  kit::Form where(body);
  auto organisation = where.id("organisationId", {.label = "Organisation"});
  auto project = where.id("projectId", {.label = "Project"});
  if (!organisation) where.fault("organisationId", "Organisation is required");
  where.done();
  Place place{*organisation, project};
  require_manage(app, req, place);
  auto c = checked_template(*app.db->acquire(), body, place);
  auto id = core::new_id();
  app.db->exec(sql::kInsertTemplate, {id, place.organisation_id, place.project_id, c.name, c.description, c.type,
                                      json::serialize(steps_json(c.steps)), core::now_text()});
  // Answers with the row as read back, so the client sees the stored values and the ids given to
  // steps and approvers.
  return http::ok({{"data", template_json(*find_template(app, id))}});
}

// The place is taken from the stored template, never from the body, so an update cannot move a
// template to another organisation or project.
http::Response update_template(App& app, http::Request& req) {
  req.require_user();
  auto t = find_template(app, req.param("id"));
  if (!t) throw http::HttpError(404, "Workflow template not found");
  auto place = place_of(*t);
  require_manage(app, req, place);
  auto c = checked_template(*app.db->acquire(), req.json(), place);
  app.db->exec(sql::kUpdateTemplate,
               {c.name, c.description, c.type, json::serialize(steps_json(c.steps)), core::now_text(), t->text("id")});
  return http::ok({{"data", template_json(*find_template(app, t->text("id")))}});
}

http::Response delete_template(App& app, http::Request& req) {
  req.require_user();
  auto t = find_template(app, req.param("id"));
  if (!t) throw http::HttpError(404, "Workflow template not found");
  require_manage(app, req, place_of(*t));
  // Workflows started from it keep running; they only lose the link (ON DELETE SET NULL).
  app.db->exec(sql::kDeleteTemplate, {t->text("id")});
  return http::ok();
}

// Only an organisation template of the project's host organisation can be switched. A project's
// own template, or one from another organisation, is answered as not found.
http::Response activate_template(App& app, http::Request& req) {
  req.require_user();
  auto body = req.json();
  kit::Form form(body);
  auto template_id = form.id("workflowTemplateId", {.label = "Workflow template"});
  auto project = form.id("projectId", {.label = "Project"});
  auto active = form.boolean("isActive", {.label = "Active"});
  if (!project) form.fault("projectId", "Project is required");
  if (!template_id) form.fault("workflowTemplateId", "Workflow template is required");
  form.done();
  auto access = permissions::require_project_permission(app, req, *project, kManageCode);
  permissions::require_not_archived(access);
  auto t = find_template(app, *template_id);
  if (!t || !t->is_null("project_id") || t->text("organisation_id") != access.host_organisation_id)
    throw http::HttpError(404, "Workflow template not found");
  // isActive defaults to true. Repeating either branch changes nothing further.
  if (active.value_or(true))
    app.db->exec(sql::kActivateTemplate, {core::new_id(), *template_id, access.project_id, core::now_text()});
  else
    app.db->exec(sql::kDeactivateTemplate, {*template_id, access.project_id});
  return http::ok();
}

}  // namespace

// Reads the steps column back into TemplateStep values without the checks of checked_template.
// Unparsable JSON or a non-array yields no steps, non-object entries are skipped, and missing
// fields take defaults: empty id and name, required true, parallel false.
std::vector<TemplateStep> stored_steps(const db::Row& t) {
  std::vector<TemplateStep> out;
  json::error_code ec;
  auto v = json::parse(t.text("steps"), ec);
  if (ec || !v.is_array()) return out;
  // Stored as checked when the template was saved.
  for (const auto& s : v.as_array()) {
    if (!s.is_object()) continue;
    kit::Form stored(s.as_object());
    TemplateStep step;
    step.id = stored.text("id", {}).value_or("");
    step.name = stored.text("name", {}).value_or("");
    step.description = stored.text("description", {});
    // A missing order becomes the number of steps already kept plus one, so the third kept step
    // without an order gets 3.
    step.order = stored.whole_number("order", {}).value_or(std::int64_t(out.size() + 1));
    step.required = stored.boolean("isRequired", {}).value_or(true);
    step.parallel = stored.boolean("allowParallel", {}).value_or(false);
    if (const auto* reviewers = stored.list("reviewers", {}))
      for (const auto& r : *reviewers) {
        if (!r.is_object()) continue;
        kit::Form reviewer(r.as_object());
        step.reviewers.push_back({reviewer.text("id", {}).value_or(""), reviewer.text("userId", {}).value_or(""),
                                  reviewer.boolean("isRequired", {}).value_or(true)});
      }
    out.push_back(std::move(step));
  }
  return out;
}

// Builds the shape used both for storage and for responses. Every reviewer is written with type
// "user", and a missing description is written as null, so the key is always present.
json::array steps_json(const std::vector<TemplateStep>& steps) {
  json::array out;
  for (const auto& s : steps) {
    json::array reviewers;
    for (const auto& r : s.reviewers)
      reviewers.push_back({{"id", r.id}, {"type", "user"}, {"userId", r.user_id}, {"isRequired", r.required}});
    out.push_back({{"id", s.id},
                   {"name", s.name},
                   {"description", s.description ? json::value(*s.description) : json::value(nullptr)},
                   {"order", s.order},
                   {"isRequired", s.required},
                   {"allowParallel", s.parallel},
                   {"reviewers", std::move(reviewers)}});
  }
  return out;
}

// Steps are rebuilt from the stored JSON, so responses show the stored form with defaults filled
// in.
json::object template_json(const db::Row& t) {
  auto o = kit::to_json(t, kTemplateShape);
  o["steps"] = steps_json(stored_steps(t));
  return o;
}

// Besides the routes, registers under "workflows" a hook that receives a transaction, an
// organisation and a project.
void register_template_routes(App& app) {
  // Switching the organisation's templates on for a project switches its workflow templates on.
  app.template_activations["workflows"] = [](db::Connection& tx, const std::string& organisation_id,
                                              const std::string& project_id) {
    // Inserts an activation for each of the organisation's own templates; templates already on for
    // the project are left as they are through ON CONFLICT.
    for (const auto& t : tx.query(sql::kOrganisationTemplateIds, {organisation_id}))
      tx.exec(sql::kActivateTemplate, {core::new_id(), t.text("id"), project_id, core::now_text()});
  };
  app.router.get("/api/workflows/templates", [&app](http::Request& req) { return list_templates(app, req); });
  app.router.post("/api/workflows/templates", [&app](http::Request& req) { return create_template(app, req); });
  app.router.post("/api/workflows/templates/activate", [&app](http::Request& req) { return activate_template(app, req); });
  app.router.put("/api/workflows/templates/{id}", [&app](http::Request& req) { return update_template(app, req); });
  app.router.del("/api/workflows/templates/{id}", [&app](http::Request& req) { return delete_template(app, req); });
}

}  // namespace vanoku::workflows

// The project's people and member organisations: reading needs the directory's view right, adding
// people (existing users, new accounts, a whole new subcontractor organisation) the right to add
// people, removing them the right to remove people. People join a project through an organisation
// taking part in it (its host or a partner); someone removed loses access with their next request,
// since every request reads the memberships afresh.
#include <set>

#include "app.hpp"
#include "auth/rules.hpp"
#include "context/json_fields.hpp"
#include "core/clock.hpp"
#include "core/random.hpp"
#include "directory/accounts.hpp"
#include "directory/members.hpp"
#include "directory/people.hpp"
#include "directory/sql.hpp"
#include "kit/access.hpp"
#include "kit/rows.hpp"
#include "kit/validate.hpp"
#include "permissions/permissions.hpp"

namespace vanoku::directory {

namespace json = boost::json;

namespace {

// The permission code for reading the directory; register_people_routes gates the people and
// organisations listings with it.
constexpr const char* kViewCode = "can_view_directory";
// The permission code for adding people. list_people also reports it as canAddPeople, and
// lookup_user and create_with_director check it themselves against the project or organisation
// named in the request.
constexpr const char* kAddCode = "can_add_people";
// The permission code for removing people; it gates the removal route and is reported to the
// client as canRemovePeople.
constexpr const char* kRemoveCode = "can_remove_people";
// Length limits passed to form.text when create_with_director reads the new organisation's name,
// description and discipline.
constexpr std::size_t kMaxOrganisationName = 99, kMaxDescription = 499, kMaxDiscipline = 99;
// Length bounds for the business number as typed, checked before normalised_business_number strips
// its separators.
constexpr std::size_t kMinBusinessNumber = 3, kMaxBusinessNumber = 49;

// Each entry pairs an output JSON key with the result column it is read from.
const kit::RowShape kTemplateShape{{"id", "id"}, {"name", "name"}, {"description", "description"}, {"icon", "icon"}};
// A project person row. list_people adds organisation and inductionStatus to each row after the
// shape is applied.
const kit::RowShape kProjectPersonShape{{"id", "id"},
                                        {"organisationUserId", "organisation_user_id", kit::nullable},
                                        {"userId", "user_id"},
                                        {"firstName", "first_name", kit::nullable},
                                        {"lastName", "last_name", kit::nullable},
                                        {"email", "email"},
                                        {"jobTitle", "job_title", kit::nullable},
                                        {"avatarStorageKey", "avatar_storage_key", kit::nullable},
                                        {"avatarUrl", "avatar_url", kit::nullable},
                                        {"discipline", "discipline", kit::nullable},
                                        {"permissionTemplateId", "template_id", kit::nullable},
                                        {"permissionTemplateName", "template_name", kit::nullable},
                                        {"invitationPending", "invitation_pending", kit::boolean},
                                        {"dateCreated", "created_at"}};
// A row of a person who could be added to the project; list_candidates adds uniqueId to each row.
const kit::RowShape kCandidateShape{{"organisationUserId", "organisation_user_id"},
                                    {"userId", "user_id"},
                                    {"firstName", "first_name", kit::nullable},
                                    {"lastName", "last_name", kit::nullable},
                                    {"email", "email"},
                                    {"jobTitle", "job_title", kit::nullable},
                                    {"organisationId", "organisation_id"},
                                    {"organisationName", "organisation_name"},
                                    {"inProject", "in_project", kit::boolean},
                                    {"dateCreated", "created_at"}};
// The project's member organisations. dateCreated is read from date_joined, and list_organisations
// adds accountingLink and isHost.
const kit::RowShape kMemberOrganisationShape{{"id", "id"},
                                             {"name", "name"},
                                             {"description", "description"},
                                             {"logoUrl", "logo_url", kit::nullable},
                                             {"discipline", "discipline", kit::nullable},
                                             {"memberCount", "member_count", kit::integer},
                                             {"dateCreated", "date_joined", kit::nullable}};

// Returns an empty object when the row has no organisation, and list_people turns that into a JSON
// null instead of an empty object.
json::object organisation_of(const db::Row& r) {
  if (r.is_null("organisation_id")) return {};
  return {{"id", r.text("organisation_id")},
          {"name", r.text("organisation_name")},
          {"logoUrl", context::nullable(r.optional_text("organisation_logo"))}};
}

// The project's permission templates, looked up with both the project and its host organisation;
// list_people and list_candidates both send them.
json::array templates(db::Connection& db, const permissions::ProjectAccess& a) {
  json::array out;
  for (const auto& t : db.query(sql::kProjectTemplates, {a.project_id, a.host_organisation_id}))
    out.push_back(kit::to_json(t, kTemplateShape));
  return out;
}

// The project template named by the body; a fault under `key` when it is missing or not the project's.
std::string project_template(db::Connection& db, kit::Form& form, const permissions::ProjectAccess& a, const char* key,
                             const std::string& required) {
  // form.id may already have faulted the key for a malformed value. The required message is added
  // only when no fault exists, so a key carries at most one message from here.
  auto id = form.id(key, {.label = "Permission template"});
  if (!id) {
    if (!form.faulted(key)) form.fault(key, required);
    return "";
  }
  // A template that is not the project's faults the form but its id is still returned. Callers
  // depend on form.done() afterwards to stop the request.
  if (!db.query_one(sql::kProjectTemplate, {*id, a.project_id, a.host_organisation_id}))
    form.fault(key, "Choose a permission template of this project");
  return *id;
}

// Makes the organisation a partner of the project unless it hosts it or already takes part.
void take_part(db::Connection& tx, const permissions::ProjectAccess& a, const std::string& organisation_id) {
  // The host never gets a partner row. Calling this twice for the same organisation inserts only
  // one partner row, so callers may run it on every placement.
  if (organisation_id == a.host_organisation_id || tx.query_one(sql::kPartner, {a.project_id, organisation_id})) return;
  tx.exec(sql::kInsertPartner, {core::new_id(), a.project_id, organisation_id, core::now_text()});
}

std::string plural(std::size_t n) { return n == 1 ? "" : "s"; }

// ---- reading

http::Response list_people(App& app, http::Request& req) {
  // Every request starts from the project access that kit::project builds; its project_id,
  // host_organisation_id and permissions feed the queries and flags below.
  auto a = kit::project(app, req);
  auto db = app.db->acquire();
  json::array people;
  for (const auto& r : db->query(sql::kProjectPeople, {a.project_id})) {
    auto p = kit::to_json(r, kProjectPersonShape);
    auto org = organisation_of(r);
    // People with no organisation get organisation: null rather than an empty object.
    p["organisation"] = org.empty() ? json::value(nullptr) : json::value(std::move(org));
    // inductionStatus is always null here, and inductionWorkers below is always an empty array.
    p["inductionStatus"] = nullptr;
    people.push_back(std::move(p));
  }
  return http::ok({{"directory", json::object{{"people", std::move(people)}, {"inductionWorkers", json::array{}}}},
                   {"projectPermissions", permissions::to_json(a.permissions)},
                   {"permissionTemplates", templates(*db, a)},
                   {"canAddPeople", a.may(kAddCode)},
                   {"canRemovePeople", a.may(kRemoveCode)}});
}

http::Response list_candidates(App& app, http::Request& req) {
  auto a = kit::project(app, req);
  auto db = app.db->acquire();
  json::array users;
  // The host organisation's id is passed along with the project to the candidates query.
  for (const auto& r : db->query(sql::kProjectCandidates, {a.project_id, a.host_organisation_id})) {
    auto u = kit::to_json(r, kCandidateShape);
    // uniqueId carries the same value as organisationUserId.
    u["uniqueId"] = r.text("organisation_user_id");
    users.push_back(std::move(u));
  }
  return http::ok({{"users", std::move(users)}, {"permissionTemplates", templates(*db, a)}});
}

http::Response list_organisations(App& app, http::Request& req) {
  auto a = kit::project(app, req);
  json::array organisations;
  // A single query runs on app.db without acquiring a connection, unlike the other listings.
  for (const auto& r : app.db->query(sql::kMemberOrganisations, {a.project_id})) {
    auto o = kit::to_json(r, kMemberOrganisationShape);
    o["accountingLink"] = nullptr;
    // isHost is true only for the row whose id equals the project's host organisation.
    o["isHost"] = r.text("id") == a.host_organisation_id;
    organisations.push_back(std::move(o));
  }
  return http::ok({{"organisations", std::move(organisations)}});
}

// GET /api/directory/lookup-user?email=&organisationId=&projectId=: whether the address has an
// account, and where it belongs. Needs the right to add people where the person would be added.
http::Response lookup_user(App& app, http::Request& req) {
  // The lookup route has no permission gate, so the checks below are its only access control.
  const auto organisation_id = req.query("organisationId").value_or("");
  const auto project_id = req.query("projectId").value_or("");
  std::optional<permissions::ProjectAccess> project;
  // When projectId is given, the project permission is checked. Otherwise the organisation
  // permission is checked, even if organisationId is empty.
  if (!project_id.empty()) {
    project = permissions::require_project_permission(app, req, project_id, kAddCode);
  } else {
    permissions::require_organisation_permission(app, req, organisation_id, kAddCode);
  }
  // The query string is wrapped in a JSON object so that the same Form validation used for request
  // bodies applies to the address.
  const json::object query{{"email", req.query("email").value_or("")}};
  kit::Form form(query);
  auto email = form.text("email", {.label = "Email", .max = 254, .less_than = true});
  form.done();
  // Normalisation happens only after validation, and only when an address was given.
  if (email) email = auth::normalise_email(*email);
  auto db = app.db->acquire();
  // With no usable address no query runs, and the reply is the same as for an address without an
  // account.
  auto u = email ? db->query_one(sql::kUserByEmail, {*email}) : std::nullopt;
  if (!u) return http::ok({{"exists", false}, {"user", nullptr}, {"organisationMemberships", json::array{}}, {"alreadyInProject", false}});
  json::array memberships;
  for (const auto& m : db->query(sql::kUserMemberships, {u->text("id")}))
    memberships.push_back({{"organisationId", m.text("organisation_id")}, {"organisationName", m.text("organisation_name")}});
  // alreadyInProject can only be true when a projectId was given.
  bool in_project = project && db->query_one(sql::kProjectMembership, {project->project_id, u->text("id")});
  return http::ok({{"exists", true},
                   {"user", {{"id", u->text("id")},
                             {"firstName", context::nullable(u->optional_text("first_name"))},
                             {"lastName", context::nullable(u->optional_text("last_name"))},
                             {"jobTitle", context::nullable(u->optional_text("job_title"))}}},
                   {"organisationMemberships", std::move(memberships)},
                   {"alreadyInProject", in_project}});
}

// ---- adding and removing

http::Response add_existing(App& app, http::Request& req) {
  auto a = kit::project(app, req);
  auto body = req.json();
  kit::Form form(body);
  // The body lists organisation-user ids (memberships), not user ids.
  const auto* ids = form.list("userOrgUserIds", {.label = "Users"});
  std::string template_id;
  {
    // The connection is held only inside this block, so it is given back before the transaction
    // below takes one.
    auto db = app.db->acquire();
    template_id = project_template(*db, form, a, "projectPermissionTemplateId", "Permission template is required");
  }
  std::vector<std::string> wanted;
  if (ids)
    for (const auto& v : *ids) {
      // Validation stops at the first entry that is not a string, leaving a single fault.
      if (!v.is_string()) { form.fault("userOrgUserIds", "Send the people as a list of identifiers"); break; }
      wanted.emplace_back(v.as_string());
    }
  // An empty list is faulted only when the list itself raised no fault, so the client sees one
  // message.
  if (wanted.empty() && !form.faulted("userOrgUserIds")) form.fault("userOrgUserIds", "Please select at least one user to add");
  form.done();
  std::size_t added = 0;
  app.db->transaction([&](db::Connection& tx) {
    std::set<std::string> seen;
    for (const auto& id : wanted) {
      // Repeated ids are skipped. For example, ["a","a","b"] with b already in the project adds
      // one person.
      if (!seen.insert(id).second) continue;
      // The membership must belong to an organisation taking part in the project, whether it is
      // the host or a partner.
      auto m = tx.query_one(sql::kCandidateMembership, {a.project_id, a.host_organisation_id, id});
      // The error is thrown inside the transaction, so one unknown id fails the whole request.
      if (!m) throw http::HttpError(404, "A person named is not a member of an organisation taking part in this project.");
      // The membership check is by user, so someone already in the project through another
      // organisation is skipped, not added twice.
      if (tx.query_one(sql::kProjectMembership, {a.project_id, m->text("user_id")})) continue;
      context::add_project_member(tx, a.project_id, m->text("user_id"), id, "member", template_id);
      ++added;
    }
  });
  // When every selected person was already present, the reply is an info message rather than a
  // success.
  if (added == 0) return http::ok({{"type", "info"}, {"message", "The selected people are already in this project"}});
  return http::ok({{"type", "success"},
                   {"added", static_cast<std::int64_t>(added)},
                   {"message", added == 1 ? "User added to project successfully" : "Users added to project successfully"}});
}

// The outcome of placing a person: their user id, the organisation membership id returned by
// join_organisation, and whether their account still needs an invitation.
struct Placed {
  std::string user_id, organisation_user_id;
  bool invited = false;
};

// The person's account (made when needed) in the organisation and the project with the template.
Placed place_in_project(db::Connection& tx, const permissions::ProjectAccess& a, const PersonForm& person,
                        const std::string& organisation_id, const std::string& template_id, const std::string& role) {
  // This runs before the membership check, so an existing account is found or a new one made
  // first.
  auto account = find_or_create_account(tx, person);
  // The 409 status is what create_and_add turns into an info reply.
  if (tx.query_one(sql::kProjectMembership, {a.project_id, account.user_id}))
    throw http::HttpError(409, "This person is already in this project");
  Placed p{account.user_id, join_organisation(tx, organisation_id, account.user_id, std::nullopt, role),
           account.needs_invitation};
  // The organisation becomes a partner before the member row is written.
  take_part(tx, a, organisation_id);
  context::add_project_member(tx, a.project_id, p.user_id, p.organisation_user_id, "member", template_id);
  return p;
}

http::Response create_and_add(App& app, http::Request& req) {
  auto a = kit::project(app, req);
  // The adder is needed for the own-organisation check and as the sender of the invitation.
  const auto& me = req.require_user();
  auto body = req.json();
  kit::Form form(body);
  auto person = read_person(form);
  auto organisation_id = form.id("organisationId", {.label = "Organisation"});
  if (!organisation_id && !form.faulted("organisationId")) form.fault("organisationId", "Organisation is required");
  std::string template_id;
  {
    auto db = app.db->acquire();
    template_id = project_template(*db, form, a, "projectPermissionTemplateId", "Permission template is required");
    // The person joins through an organisation taking part in the project, or one of the adder's own.
    if (organisation_id && !db->query_one(sql::kIsTakingPart, {a.project_id, *organisation_id, a.host_organisation_id}) &&
        !db->query_one(sql::kActiveMembership, {*organisation_id, me.id}))
      form.fault("organisationId", "Choose an organisation taking part in this project or one of your own");
  }
  // After done() succeeds, organisation_id is dereferenced without a check below.
  form.done();
  Placed placed;
  try {
    app.db->transaction(
        [&](db::Connection& tx) { placed = place_in_project(tx, a, person, *organisation_id, template_id, "member"); });
  } catch (const http::HttpError& e) {
    // Only a 409, meaning the person is already in the project, becomes an ok reply with success
    // false. Any other error is rethrown.
    if (e.status == 409) return http::ok({{"success", false}, {"type", "info"}, {"message", "User is already in this project"}});
    throw;
  }
  // The invitation is sent after the transaction, and only for an account that needs one.
  if (placed.invited) send_invitation(app, placed.user_id, person.email, *organisation_id, a.project_id, me.id);
  return http::ok({{"success", true},
                   {"userId", placed.user_id},
                   {"organisationUserId", placed.organisation_user_id},
                   {"invited", placed.invited},
                   {"message", placed.invited ? "Account created and invitation sent to " + person.email
                                              : "User added to project successfully"}});
}

http::Response remove_from_project(App& app, http::Request& req) {
  auto a = kit::project(app, req);
  // The path parameter is the person's organisation membership id.
  const auto membership = req.param("organisationUserId");
  std::string name;
  app.db->transaction([&](db::Connection& tx) {
    // The lookup is limited to this project, so a membership from elsewhere gives 404.
    auto m = tx.query_one(sql::kProjectMemberByMembership, {a.project_id, membership});
    if (!m) throw http::HttpError(404, "This person is not in this project");
    // A caller may not remove their own user, even through a different membership.
    if (m->text("user_id") == req.require_user().id) throw http::HttpError(400, "You cannot remove yourself from the project");
    name = person_name(*m);
    // The person leaves the project's groups first, then loses the project membership, inside one
    // transaction.
    tx.exec(sql::kLeaveProjectGroups, {membership, a.project_id});
    tx.exec(sql::kRemoveProjectMember, {a.project_id, membership});
  });
  return http::ok({{"message", "User " + name + " removed from project"}});
}

// The normalised business number: blanks, hyphens and full stops removed, upper-cased.
std::string normalised_business_number(const std::string& text) {
  // For example, "ab-12 3.4" becomes "AB1234". Tabs are removed too, and characters go through
  // unsigned char before std::toupper.
  std::string out;
  for (unsigned char c : text)
    if (c != ' ' && c != '-' && c != '.' && c != '\t') out += static_cast<char>(std::toupper(c));
  return out;
}

http::Response create_with_director(App& app, http::Request& req) {
  // This route has no permission gate, and the project comes from the body rather than the path,
  // so access is checked here once the project id is read.
  const auto& me = req.require_user();
  auto body = req.json();
  kit::Form form(body);
  auto project_id = form.id("projectId", {.label = "Project"});
  // done() runs early to reject a bad projectId before the permission check. The same form is read
  // again and finished a second time further down.
  form.done();
  if (!project_id) throw http::HttpError(400, "Project is required");
  auto a = permissions::require_project_permission(app, req, *project_id, kAddCode);
  // A project that is archived cannot gain a new organisation.
  permissions::require_not_archived(a);

  auto name = form.text("organisationName", {.label = "Organisation name", .max = kMaxOrganisationName, .less_than = true});
  // A name that is missing but not otherwise faulted gets its own message; after done() the name
  // is dereferenced unchecked.
  if (!name && !form.faulted("organisationName")) form.fault("organisationName", "Organisation name is required");
  auto description = form.text("organisationDescription", {.label = "Description", .max = kMaxDescription, .less_than = true});
  auto number = form.text("businessNumber", {.label = "Business number", .max = kMaxBusinessNumber, .min = kMinBusinessNumber,
                                             .less_than = true});
  auto discipline = form.text("discipline", {.label = "Discipline", .max = kMaxDiscipline, .less_than = true});
  auto country = form.text("countryCode", {.label = "Country", .max = 2});
  // The director is read with the shared person reader, using director-specific keys and messages.
  auto director = read_person(form, "directorEmail", "directorFirstName", "directorLastName", "directorJobTitle",
                              "Director email is required", "Director first name is required");
  std::string template_id;
  {
    auto db = app.db->acquire();
    template_id = project_template(*db, form, a, "projectPermissionTemplateId", "Project permission template is required");
  }
  form.done();
  std::optional<std::string> business_number;
  // Only a number that was given is normalised; otherwise it stays empty.
  if (number) business_number = normalised_business_number(*number);

  // The id is made before the transaction, so it is still available for the invitation and the
  // reply afterwards.
  const auto organisation_id = core::new_id();
  Placed placed;
  app.db->transaction([&](db::Connection& tx) {
    std::string lower_name;
    // The duplicate check compares a lower-cased name together with the normalised number, using
    // "" when no number was given.
    for (unsigned char c : *name) lower_name += static_cast<char>(std::tolower(c));
    if (tx.query_one(sql::kSameOrganisation, {lower_name, business_number.value_or("")}))
      throw http::HttpError(409, "An organisation with this name and business number already exists. Add its people instead.");
    tx.exec(sql::kInsertOrganisation, {organisation_id, *name, description.value_or(""), business_number, country,
                                       discipline, me.id, core::now_text()});
    // The new organisation gets its own owner template, which the director receives as owner.
    auto owner_template = context::create_owner_template(tx, "organisation", organisation_id, std::nullopt);
    auto account = find_or_create_account(tx, director);
    // The director must not already be in the project; the 409 here is not caught and reaches the
    // caller.
    if (tx.query_one(sql::kProjectMembership, {a.project_id, account.user_id}))
      throw http::HttpError(409, "This person is already in this project");
    placed = {account.user_id, join_organisation(tx, organisation_id, account.user_id, owner_template, "owner"),
              account.needs_invitation};
    // A freshly made organisation never matches the host, so this always adds a partner row.
    take_part(tx, a, organisation_id);
    context::add_project_member(tx, a.project_id, placed.user_id, placed.organisation_user_id, "member", template_id);
  });
  // The invitation, when needed, goes out only after the transaction has finished.
  if (placed.invited) send_invitation(app, placed.user_id, director.email, organisation_id, a.project_id, me.id);
  return http::ok({{"success", true},
                   {"organisationId", organisation_id},
                   {"directorUserId", placed.user_id},
                   {"message", "Organisation \"" + *name + "\" created successfully"}});
}

}  // namespace

void register_people_routes(App& app) {
  // Project routes carry both the organisation and the project in the path.
  const std::string project = "/api/project/{organisationId}/{projectId}/directory";
  app.router.get(project + "/people", http::permission(kViewCode), [&app](http::Request& req) { return list_people(app, req); });
  app.router.get(project + "/people/add", http::permission(kAddCode),
                 [&app](http::Request& req) { return list_candidates(app, req); });
  app.router.get(project + "/organisations", http::permission(kViewCode),
                 [&app](http::Request& req) { return list_organisations(app, req); });
  // There is no permission gate here; lookup_user checks the right itself.
  app.router.get("/api/directory/lookup-user", [&app](http::Request& req) { return lookup_user(app, req); });
  app.router.post("/api/directory/{projectId}/users/add", http::permission(kAddCode),
                  [&app](http::Request& req) { return add_existing(app, req); });
  app.router.post("/api/directory/{projectId}/users/create-and-add", http::permission(kAddCode),
                  [&app](http::Request& req) { return create_and_add(app, req); });
  app.router.del("/api/directory/{projectId}/users/{organisationUserId}", http::permission(kRemoveCode),
                 [&app](http::Request& req) { return remove_from_project(app, req); });
  // There is no permission gate here either; create_with_director checks the right on the project
  // named in the body.
  app.router.post("/api/directory/organisations/create-with-director",
                  [&app](http::Request& req) { return create_with_director(app, req); });
}

}  // namespace vanoku::directory

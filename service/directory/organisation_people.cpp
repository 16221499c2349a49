// An organisation's people: reading needs the organisation's directory view right, adding people
// the right to add people, removing them the right to remove people. Someone removed from the
// organisation leaves every project they belonged to through it, at once.
#include <set>

#include "app.hpp"
#include "context/json_fields.hpp"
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

// The same permission codes as the project directory, applied here to an organisation.
constexpr const char* kViewCode = "can_view_directory";
constexpr const char* kAddCode = "can_add_people";
constexpr const char* kRemoveCode = "can_remove_people";

// id and organisationUserId both hold the membership id.
const kit::RowShape kPersonShape{{"id", "organisation_user_id"},
                                 {"organisationUserId", "organisation_user_id"},
                                 {"userId", "user_id"},
                                 {"firstName", "first_name", kit::nullable},
                                 {"lastName", "last_name", kit::nullable},
                                 {"email", "email"},
                                 {"jobTitle", "job_title", kit::nullable},
                                 {"avatarStorageKey", "avatar_storage_key", kit::nullable},
                                 {"avatarUrl", "avatar_url", kit::nullable},
                                 {"role", "role"},
                                 {"permissionTemplateName", "template_name", kit::nullable},
                                 {"invitationPending", "invitation_pending", kit::boolean},
                                 {"dateCreated", "created_at"}};
// Candidates are keyed by user id, not by membership.
const kit::RowShape kCandidateShape{{"id", "user_id"},
                                    {"email", "email"},
                                    {"firstName", "first_name", kit::nullable},
                                    {"lastName", "last_name", kit::nullable},
                                    {"jobTitle", "job_title", kit::nullable},
                                    {"activeOrganisationName", "active_organisation_name", kit::nullable},
                                    {"dateCreated", "created_at"}};
const kit::RowShape kTemplateShape{{"id", "id"}, {"name", "name"}, {"description", "description"}, {"icon", "icon"}};

http::Response list_people(App& app, http::Request& req) {
  // Access comes from the organisation in the path. Unlike the project listing, every person gets
  // an organisation object, never null.
  auto a = kit::organisation(app, req);
  auto db = app.db->acquire();
  json::array people, templates;
  for (const auto& r : db->query(sql::kOrganisationPeople, {a.organisation_id})) {
    auto p = kit::to_json(r, kPersonShape);
    p["organisation"] = {{"id", r.text("organisation_id")},
                         {"name", r.text("organisation_name")},
                         {"logoUrl", context::nullable(r.optional_text("organisation_logo"))}};
    people.push_back(std::move(p));
  }
  // The organisation's templates are sent together with the people who can be given them.
  for (const auto& t : db->query(sql::kOrganisationTemplates, {a.organisation_id})) templates.push_back(kit::to_json(t, kTemplateShape));
  return http::ok({{"people", std::move(people)},
                   {"permissionTemplates", std::move(templates)},
                   {"canAddPeople", a.can(kAddCode)},
                   {"canRemovePeople", a.can(kRemoveCode)}});
}

http::Response list_candidates(App& app, http::Request& req) {
  auto a = kit::organisation(app, req);
  auto db = app.db->acquire();
  json::array users;
  for (const auto& r : db->query(sql::kOrganisationCandidates, {a.organisation_id})) {
    auto u = kit::to_json(r, kCandidateShape);
    json::array memberships;
    // Memberships are queried once per candidate, so the number of queries grows with the
    // candidate list.
    for (const auto& m : db->query(sql::kUserMemberships, {r.text("user_id")}))
      memberships.push_back({{"organisationId", m.text("organisation_id")}, {"organisationName", m.text("organisation_name")}});
    u["organisationMemberships"] = std::move(memberships);
    users.push_back(std::move(u));
  }
  return http::ok({{"users", std::move(users)}});
}

http::Response add_existing(App& app, http::Request& req) {
  auto a = kit::organisation(app, req);
  auto body = req.json();
  kit::Form form(body);
  std::vector<std::string> wanted;
  // A single userId and a userIds list are both accepted and merged. All faults are reported under
  // userIds.
  if (auto one = form.id("userId", {.label = "User"})) wanted.push_back(*one);
  if (const auto* many = form.list("userIds", {.label = "Users"}))
    for (const auto& v : *many) {
      if (!v.is_string()) { form.fault("userIds", "Send the people as a list of identifiers"); break; }
      wanted.emplace_back(v.as_string());
    }
  if (wanted.empty() && !form.faulted("userIds")) form.fault("userIds", "Please select at least one user to add");
  form.done();
  std::size_t added = 0;
  app.db->transaction([&](db::Connection& tx) {
    std::set<std::string> known;
    // The known candidates are loaded once, inside the transaction.
    for (const auto& r : tx.query(sql::kOrganisationCandidates, {a.organisation_id})) known.insert(r.text("user_id"));
    // Building a set removes repeats and handles the ids in sorted order.
    for (const auto& id : std::set<std::string>(wanted.begin(), wanted.end())) {
      // An active member is skipped before the candidate check, so a current member never triggers
      // the 404.
      if (tx.query_one(sql::kActiveMembership, {a.organisation_id, id})) continue;
      // Any unknown id throws inside the transaction and fails the whole batch.
      if (!known.count(id)) throw http::HttpError(404, "A person named is not known to this organisation.");
      // The person joins with no template.
      join_organisation(tx, a.organisation_id, id, std::nullopt);
      ++added;
    }
  });
  if (added == 0) return http::ok({{"type", "info"}, {"message", "The selected people are already in this organisation"}});
  return http::ok({{"type", "success"},
                   {"message", added == 1 ? "User added to organisation successfully" : "Users added to organisation successfully"}});
}

http::Response add_or_create(App& app, http::Request& req) {
  auto a = kit::organisation(app, req);
  const auto& me = req.require_user();
  auto body = req.json();
  kit::Form form(body);
  auto person = read_person(form);
  // A template is optional here: no required fault is raised, and it is only checked when one is
  // given.
  auto template_id = form.id("permissionTemplateId", {.label = "Permission template"});
  // The template check uses app.db directly, outside the transaction below.
  if (template_id && !app.db->query_one(sql::kOrganisationTemplate, {*template_id, a.organisation_id}))
    form.fault("permissionTemplateId", "Choose a permission template of this organisation");
  form.done();
  Account account;
  bool already = false;
  app.db->transaction([&](db::Connection& tx) {
    account = find_or_create_account(tx, person);
    // Returning from the lambda ends the transaction body for an existing member. The reply below
    // then reports success false.
    if (tx.query_one(sql::kActiveMembership, {a.organisation_id, account.user_id})) {
      already = true;
      return;
    }
    join_organisation(tx, a.organisation_id, account.user_id, template_id);
  });
  if (already) return http::ok({{"success", false}, {"type", "info"}, {"message", "User is already in the organisation"}});
  // An invitation goes only to accounts that need one, after the transaction, and names no
  // project.
  if (account.needs_invitation)
    send_invitation(app, account.user_id, person.email, a.organisation_id, std::nullopt, me.id);
  return http::ok({{"success", true},
                   {"userId", account.user_id},
                   {"invited", account.needs_invitation},
                   {"message", account.needs_invitation ? "Account created and invitation sent to " + person.email
                                                        : "User added to organisation successfully"}});
}

http::Response remove_member(App& app, http::Request& req) {
  auto a = kit::organisation(app, req);
  const auto membership = req.param("organisationUserId");
  std::string name;
  app.db->transaction([&](db::Connection& tx) {
    // The membership is looked up by id alone, then compared with the path's organisation, so
    // another organisation's membership gives the same 404.
    auto m = tx.query_one(sql::kMembershipById, {membership});
    if (!m || m->text("organisation_id") != a.organisation_id) throw http::HttpError(404, "This person is not in this organisation");
    if (m->text("user_id") == req.require_user().id)
      throw http::HttpError(400, "You cannot remove yourself from the organisation");
    // Removing an admin-role member fails when the administrators count is 1 or less. For example,
    // with two administrators n is 2 and the removal goes ahead.
    if (permissions::is_admin_role(m->text("role")) && tx.query_one(sql::kAdministrators, {a.organisation_id})->integer("n") <= 1)
      throw http::HttpError(400, "The organisation's only administrator cannot be removed");
    auto u = tx.query_one(sql::kUserName, {m->text("user_id")});
    name = person_name(*u);
    // The person leaves groups, then the projects joined through this membership, then the
    // membership itself. Finally the statement keyed by the user and this organisation runs.
    tx.exec(sql::kLeaveGroupsThrough, {membership});
    tx.exec(sql::kRemoveProjectsThrough, {membership});
    tx.exec(sql::kRemoveMembership, {membership, a.organisation_id});
    tx.exec(sql::kForgetActiveOrganisation, {m->text("user_id"), a.organisation_id});
  });
  return http::ok({{"message", "User " + name + " removed from organisation"}});
}

}  // namespace

void register_organisation_people_routes(App& app) {
  // Organisation listings sit under the organisation path; the add and remove actions use the base
  // path below.
  app.router.get("/api/organisation/{organisationId}/directory", http::permission(kViewCode),
                 [&app](http::Request& req) { return list_people(app, req); });
  app.router.get("/api/organisation/{organisationId}/directory/add", http::permission(kAddCode),
                 [&app](http::Request& req) { return list_candidates(app, req); });
  const std::string base = "/api/directory/organisations/{organisationId}/users";
  app.router.post(base + "/add", http::permission(kAddCode), [&app](http::Request& req) { return add_existing(app, req); });
  app.router.post(base + "/add-or-create", http::permission(kAddCode),
                  [&app](http::Request& req) { return add_or_create(app, req); });
  app.router.del(base + "/{organisationUserId}", http::permission(kRemoveCode),
                 [&app](http::Request& req) { return remove_member(app, req); });
}

}  // namespace vanoku::directory

// Distribution groups: reading a project's groups needs the directory's view right; creating,
// renaming and deleting groups and changing their members needs the right to add people. Members
// are always people of the group's project.
#include "directory/groups.hpp"
#include "directory/accounts.hpp"
#include "directory/members.hpp"
#include "directory/people.hpp"

#include <map>
#include <set>

#include "app.hpp"
#include "context/json_fields.hpp"
#include "core/clock.hpp"
#include "core/random.hpp"
#include "kit/access.hpp"
#include "kit/rows.hpp"
#include "kit/validate.hpp"
#include "permissions/permissions.hpp"

namespace vanoku::directory {

namespace json = boost::json;
using context::nullable;

namespace {

// Viewing a project's groups needs the first code, and every change needs the second.
constexpr const char* kViewCode = "can_view_directory";
constexpr const char* kManageCode = "can_add_people";
// Names are under 100 characters, descriptions under 500.
constexpr std::size_t kMaxName = 99, kMaxDescription = 499;

// ---- SQL
constexpr const char* kGroupById =
    "SELECT id, organisation_id, project_id, name, description, created_at FROM distribution_groups WHERE id = $1";
// Groups sort by lower-cased name, and ties sort by creation time.
constexpr const char* kProjectGroups =
    "SELECT id, organisation_id, project_id, name, description, created_at FROM distribution_groups "
    "WHERE project_id = $1 ORDER BY LOWER(name), created_at";
constexpr const char* kInsertGroup =
    "INSERT INTO distribution_groups (id, organisation_id, project_id, name, description, created_by, created_at) "
    "VALUES ($1, $2, $3, $4, $5, $6, $7)";
constexpr const char* kUpdateGroup = "UPDATE distribution_groups SET name = $1, description = $2 WHERE id = $3";
// Ends with a space and no WHERE, so each caller appends its own filter and, for a whole project,
// a JOIN on the groups table.
constexpr const char* kMemberSelect =
    "SELECT gm.id, gm.group_id, gm.organisation_user_id, u.id AS user_id, u.first_name, u.last_name, "
    "u.avatar_storage_key, u.email FROM distribution_group_members gm "
    "JOIN organisation_members om ON om.id = gm.organisation_user_id JOIN users u ON u.id = om.user_id ";
// Project members without an organisation membership id are left out, so they can never be added
// to a group.
constexpr const char* kProjectPeopleIds =
    "SELECT organisation_user_id FROM project_members WHERE project_id = $1 AND organisation_user_id IS NOT NULL";

const kit::RowShape kMemberShape{{"id", "id"},
                                 {"organisationUserId", "organisation_user_id"},
                                 {"userId", "user_id"},
                                 {"firstName", "first_name", kit::nullable},
                                 {"lastName", "last_name", kit::nullable},
                                 {"avatarStorageKey", "avatar_storage_key", kit::nullable}};
const kit::RowShape kGroupShape{{"id", "id"},
                                {"name", "name"},
                                {"description", "description", kit::nullable},
                                {"projectId", "project_id"},
                                {"organisationId", "organisation_id"},
                                {"dateCreated", "created_at"}};

// The user's e-mail goes in a nested user object beside the shaped fields.
json::object member_json(const db::Row& m) {
  auto o = kit::to_json(m, kMemberShape);
  o["user"] = {{"email", m.text("email")}};
  return o;
}

json::object group_json(const db::Row& g, json::array members) {
  auto o = kit::to_json(g, kGroupShape);
  // memberCount is the size of the array passed in, so a new group shows 0.
  o["memberCount"] = static_cast<std::int64_t>(members.size());
  o["members"] = std::move(members);
  return o;
}

json::array group_members(db::Connection& db, const std::string& group_id) {
  json::array out;
  for (const auto& m : db.query(std::string(kMemberSelect) +
                                    "WHERE gm.group_id = $1 ORDER BY u.first_name, u.last_name, gm.id",
                                {group_id}))
    out.push_back(member_json(m));
  return out;
}

struct GroupFields {
  std::string name;
  std::optional<std::string> description;
};

// The same check serves both create and update; the name is required and the description is
// optional.
GroupFields checked_fields(const json::object& body) {
  kit::Form form(body);
  GroupFields f{form.required_text("name", {.label = "Group name", .max = kMaxName, .less_than = true}),
                form.text("description", {.label = "Description", .max = kMaxDescription, .less_than = true})};
  form.done();
  return f;
}

// The group addressed by {id}, and the user's access to its project holding `code` (404 outside
// the project: there the group does not exist either).
kit::Loaded load_group(App& app, const http::Request& req, std::string_view code) {
  // The flag passed last is true only when the manage code is asked for.
  return kit::load_by_id(app, req, kGroupById, req.param("id"), "Distribution group not found", code, code == kManageCode);
}

// Empty strings are dropped before the emptiness check, so [""] is refused like []. A non-string
// element refuses the whole list, and duplicates are kept.
std::vector<std::string> id_list(const json::object& body, std::string_view key) {
  std::vector<std::string> out;
  auto v = body.if_contains(key);
  if (!v || !v->is_array()) throw http::ValidationError({{std::string(key), {"Please select at least one user"}}});
  for (const auto& e : v->as_array()) {
    if (!e.is_string()) throw http::ValidationError({{std::string(key), {"Send the people as a list of identifiers"}}});
    if (!e.as_string().empty()) out.emplace_back(e.as_string());
  }
  if (out.empty()) throw http::ValidationError({{std::string(key), {"Please select at least one user"}}});
  return out;
}

// Gives "" for 1 and "s" for any other count, 0 included.
std::string plural(std::size_t n) { return n == 1 ? "" : "s"; }

}  // namespace

// Uses two queries instead of one per group: first all members of the project's groups, bucketed
// by group id, then each group takes its bucket. A group without members gets a fresh empty array
// from operator[].
json::array distribution_groups(db::Connection& db, const std::string& project_id) {
  std::map<std::string, json::array> members;
  for (const auto& m : db.query(std::string(kMemberSelect) +
                                    "JOIN distribution_groups g ON g.id = gm.group_id WHERE g.project_id = $1 "
                                    "ORDER BY u.first_name, u.last_name, gm.id",
                                {project_id}))
    members[m.text("group_id")].push_back(member_json(m));
  json::array out;
  for (const auto& g : db.query(kProjectGroups, {project_id}))
    out.push_back(group_json(g, std::move(members[g.text("id")])));
  return out;
}

}  // namespace vanoku::directory

namespace vanoku {

void register_directory_routes(App& app) {
  using namespace directory;
  // Registers the other directory routes in the same call as the group routes.
  register_people_routes(app);
  register_organisation_people_routes(app);
  register_invitation_routes(app);

  app.router.get("/api/project/{organisationId}/{projectId}/directory/distribution-groups", http::permission(kViewCode),
                 [&app](http::Request& req) {
    // permission(kViewCode) guards entry to the route, and can_manage is asked of the same access.
    auto access = kit::project(app, req);
    auto db = app.db->acquire();
    // Those who change the groups also get the people they can add.
    bool can_manage = access.may(kManageCode);
    json::object reply{{"groups", distribution_groups(*db, access.project_id)}, {"canManage", can_manage}};
    // usersByOrg is added only for managers, who choose members from it.
    if (can_manage) reply["usersByOrg"] = people_by_organisation(*db, access.project_id);
    return http::ok(std::move(reply));
  });

  app.router.post("/api/directory/distribution-groups", [&app](http::Request& req) {
    auto body = req.json();
    kit::Form place(body);
    // Missing ids become empty strings and are passed on as they are to the permission check.
    auto organisation_id = place.text("organisationId", {.label = "Organisation"}).value_or("");
    auto project_id = place.text("projectId", {.label = "Project"}).value_or("");
    place.done();
    auto access = permissions::require_project_permission(app, req, organisation_id, project_id, kManageCode);
    permissions::require_not_archived(access);
    // The body is read a second time, by a second Form, for the group's own fields.
    auto f = checked_fields(body);
    auto id = core::new_id();
    // The group is stored under the project's host organisation, not under the creator's.
    app.db->exec(kInsertGroup,
                 {id, access.host_organisation_id, access.project_id, f.name, f.description, req.require_user().id,
                  core::now_text()});
    // Read back after the insert so the reply carries the stored row.
    auto group = app.db->query_one(kGroupById, {id});
    return http::ok({{"group", group_json(*group, json::array{})}, {"message", "Distribution group created"}});
  });

  app.router.put("/api/directory/distribution-groups/{id}", [&app](http::Request& req) {
    auto g = load_group(app, req, kManageCode);
    auto f = checked_fields(req.json());
    // The update and the read-back are separate statements, outside any transaction.
    app.db->exec(kUpdateGroup, {f.name, f.description, g.row.text("id")});
    auto group = app.db->query_one(kGroupById, {g.row.text("id")});
    auto db = app.db->acquire();
    return http::ok({{"group", group_json(*group, group_members(*db, group->text("id")))},
                     {"message", "Distribution group updated"}});
  });

  app.router.del("/api/directory/distribution-groups/{id}", [&app](http::Request& req) {
    auto g = load_group(app, req, kManageCode);
    // The members are deleted before the group, in one transaction.
    app.db->transaction([&](db::Connection& tx) {
      tx.exec("DELETE FROM distribution_group_members WHERE group_id = $1", {g.row.text("id")});
      tx.exec("DELETE FROM distribution_groups WHERE id = $1", {g.row.text("id")});
    });
    return http::ok({{"message", "Distribution group deleted"}});
  });

  app.router.get("/api/directory/distribution-groups/{id}/members", [&app](http::Request& req) {
    auto g = load_group(app, req, kViewCode);
    auto db = app.db->acquire();
    return http::ok({{"members", group_members(*db, g.row.text("id"))}});
  });

  app.router.post("/api/directory/distribution-groups/{id}/members", [&app](http::Request& req) {
    auto g = load_group(app, req, kManageCode);
    auto wanted = id_list(req.json(), "organisationUserIds");
    const auto& group_id = g.row.text("id");
    json::array added;
    app.db->transaction([&](db::Connection& tx) {
      std::set<std::string> people, present;
      // The allowed ids and the present members are both read inside the transaction, before any
      // insert.
      for (const auto& p : tx.query(kProjectPeopleIds, {g.access.project_id}))
        people.insert(p.text("organisation_user_id"));
      for (const auto& m : tx.query("SELECT organisation_user_id FROM distribution_group_members WHERE group_id = $1", {group_id}))
        present.insert(m.text("organisation_user_id"));
      std::vector<std::string> ids;
      for (const auto& w : wanted) {
        // One id outside the project refuses the whole request, even after inserts for earlier
        // ids.
        if (!people.count(w)) throw http::ValidationError({{"organisationUserIds", {"Only people of this project can join its groups."}}});
        // insert().second is false for an id already in the group or repeated in the list, so [a,
        // a] adds a only once.
        if (!present.insert(w).second) continue;
        auto id = core::new_id();
        tx.exec("INSERT INTO distribution_group_members (id, group_id, organisation_user_id, created_at) VALUES ($1, $2, $3, $4)",
                {id, group_id, w, core::now_text()});
        ids.push_back(id);
      }
      // Added members are reloaded after all the inserts, to get the joined user fields.
      for (const auto& id : ids)
        if (auto m = tx.query_one(std::string(kMemberSelect) + "WHERE gm.id = $1", {id})) added.push_back(member_json(*m));
    });
    // n counts only new members: asking for three people when one is already present reports "2
    // members added".
    auto n = added.size();
    return http::ok({{"addedMembers", std::move(added)},
                     {"message", std::to_string(n) + " member" + plural(n) + " added to the group"}});
  });

  app.router.del("/api/directory/distribution-groups/{id}/members", [&app](http::Request& req) {
    auto g = load_group(app, req, kManageCode);
    auto ids = id_list(req.json(), "memberIds");
    std::size_t removed = 0;
    // A list naming anything but members of this group is refused whole.
    app.db->transaction([&](db::Connection& tx) {
      for (const auto& id : ids)
        removed += static_cast<std::size_t>(
            tx.exec("DELETE FROM distribution_group_members WHERE id = $1 AND group_id = $2", {id, g.row.text("id")}));
      // Removals are compared with the number of distinct ids, so a repeated id is not refused:
      // [x, x] deletes x once, and 1 equals 1.
      if (removed != std::set<std::string>(ids.begin(), ids.end()).size())
        throw http::HttpError(404, "A member named is not in this group.");
    });
    // The message reads "1 member" or "2 members", and "0 members" for none.
    return http::ok({{"message", std::to_string(removed) + " member" + plural(removed) + " removed from the group"}});
  });
}

}  // namespace vanoku

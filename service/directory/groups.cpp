// Distribution groups: reading a project's groups needs the directory's view right; creating,
// renaming and deleting groups and changing their members needs the right to add people. Members
// are always people of the group's project.
#include "directory/groups.hpp"
#include "directory/people.hpp"

#include <map>
#include <set>

#include "app.hpp"
#include "context/json_fields.hpp"
#include "core/clock.hpp"
#include "core/random.hpp"
#include "permissions/permissions.hpp"

namespace vanoku::directory {

namespace json = boost::json;
using context::nullable;
using context::opt_string;
using context::str;

namespace {

constexpr const char* kViewCode = "can_view_directory";
constexpr const char* kManageCode = "can_add_people";
constexpr std::size_t kMaxName = 100, kMaxDescription = 500;

constexpr const char* kGroupColumns = "id, organisation_id, project_id, name, description, created_at";

json::object member_json(const db::Row& m) {
  return {{"id", m.text("id")},
          {"organisationUserId", m.text("organisation_user_id")},
          {"userId", m.text("user_id")},
          {"firstName", nullable(m.optional_text("first_name"))},
          {"lastName", nullable(m.optional_text("last_name"))},
          {"avatarStorageKey", nullable(m.optional_text("avatar_storage_key"))},
          {"user", {{"email", m.text("email")}}}};
}

constexpr const char* kMemberSelect =
    "SELECT gm.id, gm.group_id, gm.organisation_user_id, u.id AS user_id, u.first_name, u.last_name, "
    "u.avatar_storage_key, u.email FROM distribution_group_members gm "
    "JOIN organisation_members om ON om.id = gm.organisation_user_id JOIN users u ON u.id = om.user_id ";

json::object group_json(const db::Row& g, json::array members) {
  auto count = static_cast<std::int64_t>(members.size());
  return {{"id", g.text("id")},
          {"name", g.text("name")},
          {"description", nullable(g.optional_text("description"))},
          {"projectId", g.text("project_id")},
          {"organisationId", g.text("organisation_id")},
          {"members", std::move(members)},
          {"memberCount", count},
          {"dateCreated", g.text("created_at")}};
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

GroupFields checked_fields(const json::object& body) {
  GroupFields f{str(body, "name"), opt_string(body, "description")};
  http::ValidationError::Errors errors;
  if (f.name.empty()) errors["name"].push_back("Group name is required");
  else if (f.name.size() >= kMaxName) errors["name"].push_back("Group name must be less than 100 characters");
  if (f.description && f.description->size() >= kMaxDescription)
    errors["description"].push_back("Description must be less than 500 characters");
  if (!errors.empty()) throw http::ValidationError(errors);
  return f;
}

// The group addressed by {id}, and the user's access to its project holding `code`.
struct Loaded {
  permissions::ProjectAccess access;
  db::Row group;
};

Loaded load_group(App& app, const http::Request& req, const std::string& id, std::string_view code) {
  req.require_user();
  auto group = app.db->query_one(std::string("SELECT ") + kGroupColumns + " FROM distribution_groups WHERE id = $1", {id});
  if (!group) throw http::HttpError(404, "Distribution group not found");
  // Outside the project the group does not exist either.
  auto access = permissions::require_project_member(app, req, group->text("project_id"));
  if (!access.can(code)) throw http::HttpError(403, "You don't have permission to do this.");
  if (code == kManageCode) permissions::require_not_archived(access);
  return {std::move(access), std::move(*group)};
}

std::vector<std::string> id_list(const json::object& body, std::string_view key) {
  std::vector<std::string> out;
  auto v = body.if_contains(key);
  if (!v || !v->is_array()) throw http::ValidationError({{std::string(key), {"Please select at least one user"}}});
  for (const auto& e : v->as_array())
    if (e.is_string() && !e.as_string().empty()) out.emplace_back(e.as_string());
  if (out.empty()) throw http::ValidationError({{std::string(key), {"Please select at least one user"}}});
  return out;
}

std::string plural(std::size_t n) { return n == 1 ? "" : "s"; }

}  // namespace

json::array distribution_groups(db::Connection& db, const std::string& project_id) {
  std::map<std::string, json::array> members;
  for (const auto& m : db.query(std::string(kMemberSelect) +
                                    "JOIN distribution_groups g ON g.id = gm.group_id WHERE g.project_id = $1 "
                                    "ORDER BY u.first_name, u.last_name, gm.id",
                                {project_id}))
    members[m.text("group_id")].push_back(member_json(m));
  json::array out;
  for (const auto& g : db.query(std::string("SELECT ") + kGroupColumns +
                                    " FROM distribution_groups WHERE project_id = $1 ORDER BY LOWER(name), created_at",
                                {project_id}))
    out.push_back(group_json(g, std::move(members[g.text("id")])));
  return out;
}

}  // namespace vanoku::directory

namespace vanoku {

void register_directory_routes(App& app) {
  using namespace directory;

  app.router.get("/api/project/{organisationId}/{projectId}/directory/distribution-groups", [&app](http::Request& req) {
    auto access = permissions::require_project_permission(app, req, req.param("organisationId"), req.param("projectId"),
                                                          kViewCode);
    auto db = app.db->acquire();
    // Those who change the groups also get the people they can add.
    bool can_manage = !access.archived && access.can(kManageCode);
    json::object reply{{"groups", distribution_groups(*db, access.project_id)}, {"canManage", can_manage}};
    if (can_manage) reply["usersByOrg"] = people_by_organisation(*db, access.project_id);
    return http::ok(std::move(reply));
  });

  app.router.post("/api/directory/distribution-groups", [&app](http::Request& req) {
    auto body = req.json();
    auto access = permissions::require_project_permission(app, req, str(body, "organisationId"), str(body, "projectId"),
                                                          kManageCode);
    permissions::require_not_archived(access);
    auto f = checked_fields(body);
    auto id = core::new_id();
    app.db->exec("INSERT INTO distribution_groups (id, organisation_id, project_id, name, description, created_by, created_at) "
                 "VALUES ($1, $2, $3, $4, $5, $6, $7)",
                 {id, access.host_organisation_id, access.project_id, f.name, f.description, req.require_user().id,
                  core::now_text()});
    auto group = app.db->query_one(std::string("SELECT ") + kGroupColumns + " FROM distribution_groups WHERE id = $1", {id});
    return http::ok({{"group", group_json(*group, json::array{})}, {"message", "Distribution group created"}});
  });

  app.router.put("/api/directory/distribution-groups/{id}", [&app](http::Request& req) {
    auto g = load_group(app, req, req.param("id"), kManageCode);
    auto f = checked_fields(req.json());
    app.db->exec("UPDATE distribution_groups SET name = $1, description = $2 WHERE id = $3",
                 {f.name, f.description, g.group.text("id")});
    auto group = app.db->query_one(std::string("SELECT ") + kGroupColumns + " FROM distribution_groups WHERE id = $1",
                                   {g.group.text("id")});
    auto db = app.db->acquire();
    return http::ok({{"group", group_json(*group, group_members(*db, group->text("id")))},
                     {"message", "Distribution group updated"}});
  });

  app.router.del("/api/directory/distribution-groups/{id}", [&app](http::Request& req) {
    auto g = load_group(app, req, req.param("id"), kManageCode);
    app.db->transaction([&](db::Connection& tx) {
      tx.exec("DELETE FROM distribution_group_members WHERE group_id = $1", {g.group.text("id")});
      tx.exec("DELETE FROM distribution_groups WHERE id = $1", {g.group.text("id")});
    });
    return http::ok({{"message", "Distribution group deleted"}});
  });

  app.router.get("/api/directory/distribution-groups/{id}/members", [&app](http::Request& req) {
    auto g = load_group(app, req, req.param("id"), kViewCode);
    auto db = app.db->acquire();
    return http::ok({{"members", group_members(*db, g.group.text("id"))}});
  });

  app.router.post("/api/directory/distribution-groups/{id}/members", [&app](http::Request& req) {
    auto g = load_group(app, req, req.param("id"), kManageCode);
    auto wanted = id_list(req.json(), "organisationUserIds");
    const auto& group_id = g.group.text("id");
    json::array added;
    app.db->transaction([&](db::Connection& tx) {
      std::set<std::string> people, present;
      for (const auto& p : tx.query("SELECT organisation_user_id FROM project_members WHERE project_id = $1 "
                                    "AND organisation_user_id IS NOT NULL",
                                    {g.access.project_id}))
        people.insert(p.text("organisation_user_id"));
      for (const auto& m : tx.query("SELECT organisation_user_id FROM distribution_group_members WHERE group_id = $1", {group_id}))
        present.insert(m.text("organisation_user_id"));
      std::vector<std::string> ids;
      for (const auto& w : wanted) {
        if (!people.count(w)) throw http::ValidationError({{"organisationUserIds", {"Only people of this project can join its groups."}}});
        if (!present.insert(w).second) continue;
        auto id = core::new_id();
        tx.exec("INSERT INTO distribution_group_members (id, group_id, organisation_user_id, created_at) VALUES ($1, $2, $3, $4)",
                {id, group_id, w, core::now_text()});
        ids.push_back(id);
      }
      for (const auto& id : ids)
        if (auto m = tx.query_one(std::string(kMemberSelect) + "WHERE gm.id = $1", {id})) added.push_back(member_json(*m));
    });
    auto n = added.size();
    return http::ok({{"addedMembers", std::move(added)},
                     {"message", std::to_string(n) + " member" + plural(n) + " added to the group"}});
  });

  app.router.del("/api/directory/distribution-groups/{id}/members", [&app](http::Request& req) {
    auto g = load_group(app, req, req.param("id"), kManageCode);
    std::size_t removed = 0;
    for (const auto& id : id_list(req.json(), "memberIds"))
      removed += static_cast<std::size_t>(
          app.db->exec("DELETE FROM distribution_group_members WHERE id = $1 AND group_id = $2", {id, g.group.text("id")}));
    return http::ok({{"message", std::to_string(removed) + " member" + plural(removed) + " removed from the group"}});
  });
}

}  // namespace vanoku

// Saved views of the data table through the real server: a user sees their own views and the shared
// views of the organisations and projects they belong to; a shared view is changed by its author or an
// administrator of its organisation or project, and by nobody else.
#include "context/routes.hpp"
#include "core/clock.hpp"
#include "core/random.hpp"
#include "tests/support.hpp"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>

namespace json = boost::json;
using namespace vanoku;
using vanoku::testing::HttpResult;
using vanoku::testing::TestService;

namespace {

// Builds a fresh service for each test over SQLite or PostgreSQL, as the parameter says; the
// PostgreSQL run is skipped when no test cluster is given.
class Presets : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (GetParam() && !vanoku::testing::postgres_url()) GTEST_SKIP() << "no PostgreSQL test cluster";
    svc_ = std::make_unique<TestService>(vanoku::testing::ServiceOptions{.postgres = GetParam()});
  }

  struct Person {
    std::string id, cookie;
  };
  // Inserts the user row directly with a verified e-mail, using the current time as both
  // verification and creation time, then signs the user in; the cookie header is what `send`
  // passes on.
  Person person(const std::string& email) {
    auto id = core::new_id();
    svc_->app().db->exec("INSERT INTO users (id, email, name, email_verified_at, created_at) VALUES ($1, $2, '', $3, $3)",
                         {id, email, core::now_text()});
    return {id, svc_->sign_in(id)};
  }
  // GET and DELETE go out with an empty body and every other method with `body` serialised as
  // JSON, together with the person's cookie and a JSON content type.
  HttpResult send(const std::string& method, const std::string& path, const Person& who, const json::object& body = {}) {
    return svc_->call({.method = method,
                       .path = path,
                       .body = method == "GET" || method == "DELETE" ? "" : json::serialize(body),
                       .headers = {who.cookie, "Content-Type: application/json"}});
  }
  // Checks for 200 and reads the new id from the named member, as in reply["preset"]["id"].
  std::string created(const HttpResult& r, const char* member, const char* id) {
    EXPECT_EQ(r.status, 200) << r.body;
    return std::string(r.json().at(member).as_object().at(id).as_string());
  }
  // The names of the views the person is listed for the test table.
  std::vector<std::string> listed(const Person& who, const std::string& query) {
    // `query` is appended after tableKey=claims, so it must start with "&" or be empty.
    auto r = send("GET", "/api/data-table-presets?tableKey=claims" + query, who);
    EXPECT_EQ(r.status, 200) << r.body;
    std::vector<std::string> names;
    auto reply = r.json();
    for (const auto& v : reply.at("presets").as_array())
      names.push_back(std::string(v.at("name").as_string()) + (v.at("canEdit").as_bool() ? " (editable)" : ""));
    return names;
  }
  // A request body for a view of the claims table with a small grouping config. The organisation
  // and project ids are added only when given, so a test can leave out what a scope needs.
  json::object view(const std::string& name, const std::string& scope, const std::string& org = "",
                    const std::string& project = "") {
    json::object body{{"tableKey", "claims"},
                      {"name", name},
                      {"scope", scope},
                      {"config", json::object{{"grouping", json::array{"status"}}}}};
    if (!org.empty()) body["organisationId"] = org;
    if (!project.empty()) body["projectId"] = project;
    return body;
  }

  std::unique_ptr<TestService> svc_;
};

INSTANTIATE_TEST_SUITE_P(Databases, Presets, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "PostgreSQL" : "SQLite"; });

// The owner creates the organisation and a project; the member is added to the organisation only,
// straight through the database, and the outsider belongs to neither.
TEST_P(Presets, SharedViewsFollowMembershipAndOnlyAuthorsAndAdministratorsChangeThem) {
  auto owner = person("owner@example.com"), member = person("member@example.com"), outsider = person("out@example.com");
  auto org = std::string(send("POST", "/api/organisations", owner, {{"name", "Alpha Builders"}, {"countryCode", "AU"}})
                             .json().at("organisationId").as_string());
  auto project = std::string(send("POST", "/api/add-project", owner, {{"name", "Tower"}, {"organisationId", org}})
                                 .json().at("projectId").as_string());
  svc_->app().db->transaction(
      [&](db::Connection& tx) { context::add_organisation_member(tx, org, member.id, "member", std::nullopt); });
  // Narrows each listing to this organisation and project.
  const std::string place = "&organisationId=" + org + "&projectId=" + project;

  // "Mine" has user scope, so only the member sees it, even though it carries the organisation id.
  auto mine = created(send("POST", "/api/data-table-presets", member, view("Mine", "user", org)), "preset", "id");
  auto members = created(send("POST", "/api/data-table-presets", member, view("By member", "organisation", org)), "preset", "id");
  auto owners = created(send("POST", "/api/data-table-presets", owner, view("By owner", "organisation", org)), "preset", "id");
  auto tower = created(send("POST", "/api/data-table-presets", owner, view("Tower", "project", org, project)), "preset", "id");

  // Views are listed by name; the member is not on the project, so its views stay hidden from them.
  EXPECT_EQ(listed(owner, place), (std::vector<std::string>{"By member (editable)", "By owner (editable)", "Tower (editable)"}));
  // The member sees their personal view and both organisation views but not the project view; of
  // the organisation views only the one they wrote is editable.
  EXPECT_EQ(listed(member, place), (std::vector<std::string>{"By member (editable)", "By owner", "Mine (editable)"}));
  EXPECT_TRUE(listed(outsider, place).empty());

  struct Case {
    const Person* who;
    std::string method, id;
    int status;
    std::string name = "Renamed";
  };
  // 403 where the view is listed for the person but not theirs to change, 404 where it is not
  // listed for them at all: the member sees "By owner" but not "Tower", and the owner never sees
  // "Mine". The cases run in order, so the rename and the delete that succeed come after the
  // refusals that still need those views.
  const std::vector<Case> cases = {
      {&member, "PATCH", owners, 403},  {&member, "DELETE", owners, 403}, {&member, "PATCH", tower, 404},
      {&owner, "PATCH", mine, 404},     {&outsider, "PATCH", members, 404}, {&outsider, "DELETE", tower, 404},
      {&owner, "PATCH", members, 200},  {&member, "PATCH", mine, 200, "Renamed mine"}, {&owner, "DELETE", tower, 200},
  };
  for (const auto& c : cases) {
    auto r = send(c.method, "/api/data-table-presets/" + c.id, *c.who, {{"name", c.name}});
    EXPECT_EQ(r.status, c.status) << c.method << " " << c.id << ": " << r.body;
  }
  // The owner's rename of "By member" leaves it editable by the member, its author, and the list
  // stays ordered by name.
  EXPECT_EQ(listed(member, place), (std::vector<std::string>{"By owner", "Renamed (editable)", "Renamed mine (editable)"}));

  // Saving into a place the user does not belong to, or without what the scope needs, is refused.
  EXPECT_EQ(send("POST", "/api/data-table-presets", outsider, view("Sneaky", "organisation", org)).status, 404);
  EXPECT_EQ(send("POST", "/api/data-table-presets", member, view("No project", "project", org)).status, 400);
  EXPECT_EQ(send("POST", "/api/data-table-presets", member, view("", "user")).status, 400);
  auto no_config = view("No config", "user");
  no_config["config"] = "sorting";
  EXPECT_EQ(send("POST", "/api/data-table-presets", member, no_config).status, 400);
}

// Creates a view with sorting and filters, then patches only its config: the new config replaces
// the old one whole instead of merging, and the name is kept. Listing without tableKey is refused
// with 400.
TEST_P(Presets, AViewKeepsItsConfigurationAndAnUpdateReplacesIt) {
  auto me = person("me@example.com");
  auto body = view("Approved first", "user");
  body["config"] = json::parse(R"({"sorting":[{"id":"amount","desc":true}],"columnFilters":[{"id":"amount","value":[10,50]}]})");
  auto id = created(send("POST", "/api/data-table-presets", me, body), "preset", "id");
  auto changed = send("PATCH", "/api/data-table-presets/" + id, me,
                      {{"config", json::parse(R"({"grouping":["trade"],"columnVisibility":{"notes":false}})")}});
  ASSERT_EQ(changed.status, 200) << changed.body;
  auto list = send("GET", "/api/data-table-presets?tableKey=claims", me).json().at("presets").as_array();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].at("name"), "Approved first");
  EXPECT_EQ(list[0].at("config"), json::parse(R"({"grouping":["trade"],"columnVisibility":{"notes":false}})"));
  EXPECT_EQ(send("GET", "/api/data-table-presets", me).status, 400);
}

// Names clash whatever their letter case, and a personal view clashes with an organisation view
// because both are listed together for the same user.
TEST_P(Presets, TwoViewsListedTogetherCannotShareAName) {
  auto owner = person("owner@example.com");
  auto org = std::string(send("POST", "/api/organisations", owner, {{"name", "Builder"}, {"countryCode", "AU"}})
                             .json().at("organisationId").as_string());
  auto first = send("POST", "/api/data-table-presets", owner, view("Overdue", "user"));
  ASSERT_EQ(first.status, 200) << first.body;
  struct Case {
    json::object body;
    long status;
  };
  std::vector<Case> cases{
      {view("Overdue", "user"), 409},
      {view("overdue", "user"), 409},              // whatever the case
      {view("Overdue", "organisation", org), 409},  // listed beside the personal view
      {view("Overdue soon", "user"), 200},
  };
  for (const auto& c : cases) {
    auto r = send("POST", "/api/data-table-presets", owner, c.body);
    EXPECT_EQ(r.status, c.status) << json::serialize(c.body) << " " << r.body;
    // Every refusal must carry this exact message, quoting the name as it was sent.
    if (c.status == 409) {
      EXPECT_EQ(std::string(r.json().at("error").as_string()),
                "A view named \"" + std::string(c.body.at("name").as_string()) +
                    "\" already exists for this table. Choose another name.");
    }
  }
  // Another person's view of the same name is theirs alone.
  EXPECT_EQ(send("POST", "/api/data-table-presets", person("other@example.com"), view("Overdue", "user")).status, 200);
  // Renaming onto a taken name is refused too, and the view keeps its name.
  auto second = created(send("POST", "/api/data-table-presets", owner, view("Late", "user")), "preset", "id");
  // Renaming onto a taken name is refused, while renaming a view to its own name is allowed, so
  // the clash check leaves the view itself out.
  EXPECT_EQ(send("PATCH", "/api/data-table-presets/" + second, owner, {{"name", "Overdue"}}).status, 409);
  EXPECT_EQ(send("PATCH", "/api/data-table-presets/" + second, owner, {{"name", "Late"}}).status, 200);  // its own name
  // Each name is listed once, so neither the refused creations nor the refused rename left a
  // duplicate behind.
  auto names = listed(owner, "");
  EXPECT_EQ(std::count(names.begin(), names.end(), "Late (editable)"), 1);
  EXPECT_EQ(std::count(names.begin(), names.end(), "Overdue (editable)"), 1);
}

}  // namespace

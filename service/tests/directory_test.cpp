// Distribution groups through the real router on SQLite and PostgreSQL: a project's groups hold
// only its people, are kept by those who may add people and read by those who may view the
// directory, and are offered with their members when a meeting is written.
#include "app.hpp"
#include "tests/support.hpp"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <set>

namespace json = boost::json;
using namespace vanoku;

namespace {

// Fixture that creates an owner, an organisation and a project before each test. owner_ou_ is read
// right after the owner creates the project, so the one project_members row found is the owner's.
class DistributionGroups : public vanoku::testing::RouterTest {
 protected:
  void SetUp() override {
    RouterTest::SetUp();
    // Stops before any database work when the base fixture has marked the run skipped.
    if (IsSkipped()) return;
    owner_ = user("owner@example.com");
    org_ = organisation(owner_, "Builder");
    project_ = project(owner_, org_, "Tower");
    owner_ou_ = app_->db->query_one("SELECT organisation_user_id FROM project_members WHERE project_id = $1", {project_})
                    ->text("organisation_user_id");
  }

  // Ids shared by every test; they are empty when the run was skipped.
  std::string owner_, org_, project_, owner_ou_;
};

// Runs every test twice, once for each bool value, and database_name names each instance.
INSTANTIATE_TEST_SUITE_P(Databases, DistributionGroups, ::testing::Values(false, true), vanoku::testing::database_name);

TEST_P(DistributionGroups, AreKeptWithThePeopleOfTheirProject) {
  std::string site_ou;
  auto site = project_person("site@example.com", org_, project_, nullptr, &site_ou);
  // Whitespace around the name is trimmed, so "  Site team " is stored as "Site team", and an
  // empty description comes back as null.
  auto created = post("/api/directory/distribution-groups", owner_,
                      {{"name", "  Site team "}, {"description", ""}, {"projectId", project_}, {"organisationId", org_}});
  ASSERT_EQ(created.status, 200) << created.raw;
  EXPECT_EQ(created.body.at("group").at("name"), "Site team");
  EXPECT_EQ(created.body.at("group").at("description"), nullptr);
  EXPECT_EQ(created.body.at("group").at("memberCount"), 0);
  std::string id(created.body.at("group").at("id").as_string());
  const std::string group = "/api/directory/distribution-groups/" + id;

  // owner_ou_ is sent twice. Duplicates collapse, so three ids give 2 added members and the
  // message counts 2.
  auto added = post(group + "/members", owner_, {{"organisationUserIds", json::array{owner_ou_, site_ou, owner_ou_}}});
  ASSERT_EQ(added.status, 200) << added.raw;
  EXPECT_EQ(added.body.at("addedMembers").as_array().size(), 2u);
  EXPECT_EQ(added.body.at("message"), "2 members added to the group");
  // Adding again adds nobody; someone outside the project cannot join.
  EXPECT_EQ(post(group + "/members", owner_, {{"organisationUserIds", json::array{site_ou}}}).body.at("addedMembers").as_array().size(), 0u);
  // An id outside the project and an empty list are both refused with 400 rather than ignored.
  EXPECT_EQ(post(group + "/members", owner_, {{"organisationUserIds", json::array{"someone-else"}}}).status, 400);
  EXPECT_EQ(post(group + "/members", owner_, {{"organisationUserIds", json::array{}}}).status, 400);

  auto renamed = put(group, owner_, {{"name", "Site crew"}, {"description", "Foremen and engineers"}});
  ASSERT_EQ(renamed.status, 200) << renamed.raw;
  // Renaming leaves membership alone, so the count stays at 2.
  EXPECT_EQ(renamed.body.at("group").at("memberCount"), 2);
  // Only the error text is checked here. A name of just a space trims to empty and counts as
  // missing.
  EXPECT_EQ(put(group, owner_, {{"name", " "}}).body.at("form").at("errors").at("name").as_array()[0], "Group name is required");

  auto listed = get("/api/project/" + org_ + "/" + project_ + "/directory/distribution-groups", owner_);
  ASSERT_EQ(listed.status, 200) << listed.raw;
  const auto& groups = listed.body.at("groups").as_array();
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].at("name"), "Site crew");
  EXPECT_EQ(groups[0].at("description"), "Foremen and engineers");
  auto members = get(group + "/members", owner_);
  ASSERT_EQ(members.status, 200);
  std::set<std::string> emails;
  std::string site_member;
  for (const auto& m : members.body.at("members").as_array()) {
    emails.insert(std::string(m.at("user").at("email").as_string()));
    // Keeps the membership id, not the organisation user id, because removal at the end takes
    // memberIds.
    if (m.at("organisationUserId") == site_ou.c_str()) site_member = m.at("id").as_string().c_str();
  }
  EXPECT_EQ(emails, (std::set<std::string>{"owner@example.com", "site@example.com"}));

  // The meeting forms offer the group with its members.
  auto form = get("/api/meetings/" + org_ + "/" + project_ + "/create", owner_);
  ASSERT_EQ(form.status, 200) << form.raw;
  ASSERT_EQ(form.body.at("distributionGroups").as_array().size(), 1u);
  EXPECT_EQ(form.body.at("distributionGroups").as_array()[0].at("members").as_array().size(), 2u);

  // A person without directory rights neither reads nor changes groups.
  EXPECT_EQ(get("/api/project/" + org_ + "/" + project_ + "/directory/distribution-groups", site).status, 403);
  EXPECT_EQ(del(group, site).status, 403);
  EXPECT_EQ(post("/api/directory/distribution-groups", site,
                 {{"name", "Mine"}, {"projectId", project_}, {"organisationId", org_}}).status, 403);
  // Someone outside the project learns nothing.
  auto stranger = user("stranger@example.com");
  EXPECT_EQ(get(group + "/members", stranger).status, 404);
  EXPECT_EQ(put(group, stranger, {{"name", "Taken"}}).status, 404);

  // The body goes through del's pointer argument, since this DELETE needs a JSON payload.
  json::object removal{{"memberIds", json::array{site_member}}};
  auto removed = del(group + "/members", owner_, &removal);
  ASSERT_EQ(removed.status, 200) << removed.raw;
  EXPECT_EQ(get(group + "/members", owner_).body.at("members").as_array().size(), 1u);
  EXPECT_EQ(del(group, owner_).status, 200);
  // Once the group is deleted, its members route answers 404 as if the group never existed.
  EXPECT_EQ(get(group + "/members", owner_).status, 404);
  EXPECT_EQ(get("/api/project/" + org_ + "/" + project_ + "/directory/distribution-groups", owner_)
                .body.at("groups").as_array().size(), 0u);
}

// Length limits count characters, not bytes. Each 组 is three UTF-8 bytes, so 99 of them (297
// bytes) pass, while 100 characters, or 500 for the description, are refused despite the "less
// than" wording.
TEST_P(DistributionGroups, NamesAreMeasuredInCharacters) {
  auto han = [](std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += "\xE7\xBB\x84";  // 组, three bytes
    return s;
  };
  json::object body{{"projectId", project_}, {"organisationId", org_}};
  body["name"] = han(99);
  body["description"] = han(499);
  auto fits = post("/api/directory/distribution-groups", owner_, body);
  ASSERT_EQ(fits.status, 200) << fits.raw;
  // The name is echoed back unchanged, so no multibyte character was cut or re-encoded.
  EXPECT_EQ(fits.body.at("group").at("name"), han(99).c_str());
  body["name"] = han(100);
  body["description"] = han(500);
  auto refused = post("/api/directory/distribution-groups", owner_, body);
  ASSERT_EQ(refused.status, 400) << refused.raw;
  const auto& errors = refused.body.at("form").at("errors");
  EXPECT_EQ(errors.at("name").as_array()[0], "Group name must be less than 100 characters");
  EXPECT_EQ(errors.at("description").as_array()[0], "Description must be less than 500 characters");
  // A non-string name fails with its own message rather than the length or required check.
  body["name"] = json::array{};
  auto wrong = post("/api/directory/distribution-groups", owner_, body);
  ASSERT_EQ(wrong.status, 400);
  EXPECT_EQ(wrong.body.at("form").at("errors").at("name").as_array()[0], "Group name must be text");
}

}  // namespace

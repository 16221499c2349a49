// The demo account: a random password printed once, an organisation and a project it can open.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "auth/passwords.hpp"
#include "context/records.hpp"
#include "core/seed_demo.hpp"
#include "tests/support.hpp"

namespace vanoku::testing {
namespace {

std::string printed_password(const std::string& out) {
  std::smatch m;
  EXPECT_TRUE(std::regex_search(out, m, std::regex("password: +(\\S+)")));
  return m.size() > 1 ? m[1].str() : "";
}

TEST(SeedDemo, CreatesASignInThatReachesItsProjectAndRenewsThePassword) {
  TestService svc;
  auto& db = *svc.app().db;
  std::ostringstream first, second;
  core::seed_demo(db, first);
  core::seed_demo(db, second);

  std::string p1 = printed_password(first.str()), p2 = printed_password(second.str());
  EXPECT_GE(p1.size(), 16u);
  EXPECT_NE(p1, p2);  // random each time, never built in
  auto user = db.query_one("SELECT id, password_hash FROM users WHERE email = $1", {"demo@vanoku.local"});
  ASSERT_TRUE(user);
  EXPECT_TRUE(auth::verify_password(user->text("password_hash"), p2));
  EXPECT_FALSE(auth::verify_password(user->text("password_hash"), p1));

  auto projects = context::visible_projects(*db.acquire(), user->text("id"));
  ASSERT_EQ(projects.size(), 1u);  // the second run added nothing
  EXPECT_EQ(projects[0].text("project_name"), "Harbourside Apartments");
  EXPECT_EQ(projects[0].text("organisation_name"), "Demo Constructions Pty Ltd");
}

}  // namespace
}  // namespace vanoku::testing

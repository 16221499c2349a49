// The preferences page's service side through the real router on SQLite and PostgreSQL: the
// defaults of a user who never chose, languages outside the offered ones refused, the e-mail
// subscriptions stored and read back, and one user's choices leaving another's alone.
#include "tests/support.hpp"

#include <boost/json.hpp>
#include <gtest/gtest.h>

namespace json = boost::json;
using namespace vanoku;

namespace {

// Each test gets the router over the database picked by the bool parameter; the three paths are
// the page that is read and the two forms posted to.
class Preferences : public vanoku::testing::RouterTest {
 protected:
  const std::string page_ = "/api/settings/account/preferences";
  const std::string language_ = "/api/settings/preferences/language";
  const std::string communication_ = "/api/settings/preferences/communication";

  // A non-200 reply is flagged with the raw response, yet the body is still returned, so a later
  // `at` on it fails instead of the test stopping here.
  json::object page(const std::string& cookie) {
    auto r = get(page_, cookie);
    EXPECT_EQ(r.status, 200) << r.raw;
    return r.body;
  }
};

// Runs every test twice, once per database, named by database_name.
INSTANTIATE_TEST_SUITE_P(Databases, Preferences, ::testing::Values(false, true), vanoku::testing::database_name);

// Only transactional and security e-mails are on for a user who never chose.
const json::object kDefaultSubscriptions = {{"transactionalEmails", true}, {"securityEmails", true}, {"marketingEmails", false},
                                            {"newsletterEmails", false}, {"productUpdates", false}};

// A user who never saved gets English, Sydney time and these subscriptions; a request without a
// cookie is refused with 401.
TEST_P(Preferences, ANewUserReadsTheDefaults) {
  auto me = user("new@example.com");
  auto body = page(me);
  EXPECT_EQ(body.at("languageForm").at("language"), "en");
  EXPECT_EQ(body.at("timezoneForm").at("timezone"), "Australia/Sydney");
  EXPECT_EQ(body.at("communicationForm").as_object(), kDefaultSubscriptions);
  EXPECT_EQ(get(page_, "").status, 401);
}

TEST_P(Preferences, LanguagesOutsideTheOfferedOnesAreRefused) {
  auto me = user("lang@example.com");
  // An unoffered code, an offered one in the wrong case, an empty string, a number and null: each
  // must give 400, success false and a non-empty error.
  for (const json::value& bad : {json::value("xx"), json::value("EN"), json::value(""), json::value(7), json::value(nullptr)}) {
    auto r = post(language_, me, {{"language", bad}});
    EXPECT_EQ(r.status, 400) << r.raw;
    EXPECT_EQ(r.body.at("success"), false);
    EXPECT_FALSE(r.body.at("error").as_string().empty());
  }
  // After the refusals the language is still the default, so a refused post stores nothing.
  EXPECT_EQ(page(me).at("languageForm").at("language"), "en");
  auto ok = post(language_, me, {{"language", "ja"}});
  EXPECT_EQ(ok.status, 200) << ok.raw;
  EXPECT_EQ(ok.body.at("success"), true);
  EXPECT_EQ(page(me).at("languageForm").at("language"), "ja");
}

TEST_P(Preferences, SubscriptionsAreStoredAndReadBack) {
  auto me = user("mail@example.com");
  json::object chosen = {{"transactionalEmails", false}, {"securityEmails", true}, {"marketingEmails", true},
                         {"newsletterEmails", true}, {"productUpdates", false}};
  // The five stored values must read back exactly as posted.
  auto r = post(communication_, me, chosen);
  EXPECT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(page(me).at("communicationForm").as_object(), chosen);
  // A stored language survives a later change of the subscriptions, and the other way round.
  EXPECT_EQ(post(language_, me, {{"language", "de"}}).status, 200);
  chosen["newsletterEmails"] = false;
  EXPECT_EQ(post(communication_, me, chosen).status, 200);
  auto body = page(me);
  EXPECT_EQ(body.at("communicationForm").as_object(), chosen);
  EXPECT_EQ(body.at("languageForm").at("language"), "de");
  // All five are needed, each a true or false.
  auto partial = chosen;
  partial.erase("productUpdates");
  EXPECT_EQ(post(communication_, me, partial).status, 400);
  partial["productUpdates"] = "yes";
  EXPECT_EQ(post(communication_, me, partial).status, 400);
  EXPECT_EQ(page(me).at("communicationForm").as_object(), chosen);
}

// The second user chooses first; the first then changes all three kinds of setting, the time zone
// through its own route, and the second's values must still be theirs or the defaults.
TEST_P(Preferences, AnotherUsersChoicesAreUntouched) {
  auto first = user("first@example.com");
  auto second = user("second@example.com");
  EXPECT_EQ(post(language_, second, {{"language", "fr"}}).status, 200);
  EXPECT_EQ(post(communication_, first, {{"transactionalEmails", false}, {"securityEmails", false}, {"marketingEmails", true},
                                         {"newsletterEmails", true}, {"productUpdates", true}}).status, 200);
  EXPECT_EQ(post(language_, first, {{"language", "zh"}}).status, 200);
  EXPECT_EQ(post("/api/settings/timezone", first, {{"timezone", "Europe/Paris"}}).status, 200);
  auto theirs = page(second);
  EXPECT_EQ(theirs.at("languageForm").at("language"), "fr");
  EXPECT_EQ(theirs.at("timezoneForm").at("timezone"), "Australia/Sydney");
  EXPECT_EQ(theirs.at("communicationForm").as_object(), kDefaultSubscriptions);
  auto mine = page(first);
  EXPECT_EQ(mine.at("languageForm").at("language"), "zh");
  EXPECT_EQ(mine.at("timezoneForm").at("timezone"), "Europe/Paris");
}

}  // namespace

// The demo account: a random password printed once, an organisation and a project it can open,
// whose meetings register holds a short history made through the meeting endpoints.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "auth/passwords.hpp"
#include "auth/rules.hpp"
#include "context/records.hpp"
#include "core/seed_demo.hpp"
#include "directory/demo.hpp"
#include "documents/mail/demo.hpp"
#include "documents/meetings/demo.hpp"
#include "documents/register/demo.hpp"
#include "documents/workflows/demo.hpp"
#include "site/inspections/demo.hpp"
#include "tests/support.hpp"

namespace vanoku::testing {
namespace {

// Returns the first run of non-space characters after "password:" and one or more spaces in the
// seed output; if nothing matches, the match holds no groups, so an empty string comes back after
// the failed expectation.
std::string printed_password(const std::string& out) {
  std::smatch m;
  EXPECT_TRUE(std::regex_search(out, m, std::regex("password: +(\\S+)")));
  return m.size() > 1 ? m[1].str() : "";
}

// Seeding the same database twice must rotate the demo password while reusing the same user,
// organisation and project.
TEST(SeedDemo, CreatesASignInThatReachesItsProjectAndRenewsThePassword) {
  TestService svc;
  auto& db = *svc.app().db;
  std::ostringstream first, second;
  core::seed_demo(db, first);
  // The second run finds the existing demo user and replaces its password, so only the second
  // printed value may still sign in.
  core::seed_demo(db, second);

  std::string p1 = printed_password(first.str()), p2 = printed_password(second.str());
  EXPECT_GE(p1.size(), 16u);
  EXPECT_NE(p1, p2);  // random each time, never built in
  auto user = db.query_one("SELECT id, password_hash FROM users WHERE email = $1", {"demo@vanoku.local"});
  ASSERT_TRUE(user);
  // The stored hash accepts the second password and rejects the first, which shows the second run
  // overwrote the hash rather than adding another user.
  EXPECT_TRUE(auth::verify_password(user->text("password_hash"), p2));
  EXPECT_FALSE(auth::verify_password(user->text("password_hash"), p1));

  // Visibility is checked on a pooled connection through the same query the app uses to list a
  // user's projects, not by reading the tables directly.
  auto projects = context::visible_projects(*db.acquire(), user->text("id"));
  ASSERT_EQ(projects.size(), 1u);  // the second run added nothing
  EXPECT_EQ(projects[0].text("project_name"), "Harbourside Apartments");
  EXPECT_EQ(projects[0].text("organisation_name"), "Demo Constructions Pty Ltd");
}

// Most 16-character draws of the URL-safe alphabet hold no '-' or '_'; the forms would refuse those.
TEST(SeedDemo, ThePasswordMeetsEveryRuleOfTheSignInFormsAndStaysRandom) {
  // Two hundred direct draws must each be exactly 16 characters long and pass the same check the
  // sign-in forms apply.
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    std::string p = core::demo_password();
    EXPECT_EQ(p.size(), 16u);
    EXPECT_EQ(auth::password_problem(p), std::nullopt) << p;
    seen.insert(p);
  }
  // A set of 200 entries means no draw repeated.
  EXPECT_EQ(seen.size(), 200u);
  TestService svc;
  std::ostringstream out;
  core::seed_demo(*svc.app().db, out);
  // The password printed by a real seed run must pass the form check too, not just the values
  // drawn directly.
  EXPECT_EQ(auth::password_problem(printed_password(out.str())), std::nullopt) << out.str();
}

// The meetings seeder returns how many meetings it created: 3 on the first pass and 0 on the
// second, so running it again adds nothing.
TEST(SeedDemo, FillsTheMeetingsRegisterOnceWithAnIssuedMeetingItsFollowUpAndAnUpcomingOne) {
  TestService svc;
  std::ostringstream out;
  core::DemoAccount demo;
  for (int run = 0; run < 2; ++run) {
    // The ids from the second seed run are the ones used below, so seed_demo must return the same
    // organisation and project each time.
    demo = core::seed_demo(*svc.app().db, out);
    EXPECT_EQ(meetings::seed_demo_meetings(svc.app(), demo.user_id, demo.organisation_id, demo.project_id),
              run == 0 ? 3 : 0);
  }
  auto cookie = svc.sign_in(demo.user_id);
  const std::string base = "/api/meetings/" + demo.organisation_id + "/" + demo.project_id;
  auto list = svc.call({.path = base, .headers = {cookie}});
  ASSERT_EQ(list.status, 200) << list.body;
  auto listed = list.json();
  std::map<std::string, boost::json::object> by_number;
  // Each meeting is keyed by prefix and number, e.g. typePrefix "SCM" with meetingNumber 2 gives
  // "SCM-2".
  for (const auto& m : listed.at("meetings").as_array())
    by_number[std::string(m.at("typePrefix").as_string()) + "-" + std::to_string(m.at("meetingNumber").as_int64())] =
        m.as_object();
  // Checking the map and the raw array against the same count catches two meetings that share a
  // key and collapse into one entry.
  ASSERT_EQ(by_number.size(), 3u);
  ASSERT_EQ(listed.at("meetings").as_array().size(), 3u);
  const auto &first = by_number["SCM-1"], &follow_up = by_number["SCM-2"], &client = by_number["CPM-1"];
  EXPECT_EQ(first.at("status"), "minutes");
  EXPECT_EQ(first.at("location"), "Site office, Level 1");
  EXPECT_EQ(follow_up.at("status"), "awaiting_minutes");
  // The follow-up points back to the first site meeting through previousMeetingId.
  EXPECT_EQ(follow_up.at("previousMeetingId"), first.at("id"));
  EXPECT_EQ(client.at("isRecurring"), true);
  EXPECT_EQ(client.at("recurrenceFrequency"), "weekly");
  // In date order: three weeks ago, a week ago, next week.
  EXPECT_LT(first.at("meetingDate").as_string(), follow_up.at("meetingDate").as_string());
  EXPECT_LT(follow_up.at("meetingDate").as_string(), client.at("meetingDate").as_string());

  // The follow-up's page data holds its agenda, where carried items can be told apart from new
  // ones.
  auto page = svc.call({.path = base + "/" + std::string(follow_up.at("id").as_string()) + "/page-data", .headers = {cookie}});
  ASSERT_EQ(page.status, 200) << page.body;
  int carried = 0, added = 0;
  auto agenda = page.json();
  for (const auto& i : agenda.at("items").as_array()) {
    // An item with no originMeetingNumber was raised at this meeting; any other item came from
    // meeting 1 and must keep a link to the item it was copied from.
    if (i.at("originMeetingNumber").is_null()) {
      ++added;
    } else {
      ++carried;
      EXPECT_EQ(i.at("originMeetingNumber"), 1) << i;
      EXPECT_FALSE(i.at("sourceItemId").is_null());
    }
  }
  EXPECT_EQ(carried, 6);  // the first meeting's eight items but the two it closed
  EXPECT_EQ(added, 2);
}

// The directory seeder returns 4 new people on the first run and 0 on the second.
TEST(SeedDemo, GivesTheDemoProjectASubcontractorWithItsPeopleOnce) {
  TestService svc;
  std::ostringstream out;
  core::DemoAccount demo;
  for (int run = 0; run < 2; ++run) {
    demo = core::seed_demo(*svc.app().db, out);
    EXPECT_EQ(directory::seed_demo_directory(svc.app(), demo.user_id, demo.organisation_id, demo.project_id), run == 0 ? 4 : 0);
  }
  auto cookie = svc.sign_in(demo.user_id);
  const std::string base = "/api/project/" + demo.organisation_id + "/" + demo.project_id + "/directory";
  auto orgs = svc.call({.path = base + "/organisations", .headers = {cookie}});
  ASSERT_EQ(orgs.status, 200) << orgs.body;
  std::map<std::string, std::int64_t> counts;
  const auto orgs_json = orgs.json();
  for (const auto& o : orgs_json.at("organisations").as_array())
    counts[std::string(o.at("name").as_string())] = o.at("memberCount").as_int64();
  // The subcontractor has three members and the demo organisation two; the exact map also rules
  // out any other organisation on the project.
  EXPECT_EQ(counts, (std::map<std::string, std::int64_t>{{"Coastal Electrical Pty Ltd", 3}, {"Demo Constructions Pty Ltd", 2}}));
  auto people = svc.call({.path = base + "/people", .headers = {cookie}});
  ASSERT_EQ(people.status, 200) << people.body;
  int invited = 0;
  const auto people_json = people.json();
  // Adding the bool counts people whose invitation is still pending, one for each person the
  // seeder added.
  for (const auto& p : people_json.at("directory").at("people").as_array()) invited += p.at("invitationPending").as_bool();
  EXPECT_EQ(invited, 4);
  // Each new person was mailed a link.
  EXPECT_EQ(svc.app().db->query_one("SELECT COUNT(*) AS n FROM outbox WHERE text_body LIKE $1", {"%/auth/invitation?token=%"})->integer("n"), 4);
}


// Documents and the directory are seeded first, because the query below joins workflows to
// document register rows; only the workflow seeder runs twice and returns 2, then 0.
TEST(SeedDemo, SendsTwoSheetsForReviewOnceThroughTheWorkflowEndpoints) {
  TestService svc;
  std::ostringstream out;
  auto demo = core::seed_demo(*svc.app().db, out);
  documents::seed_demo_documents(svc.app(), demo.user_id, demo.organisation_id, demo.project_id);
  directory::seed_demo_directory(svc.app(), demo.user_id, demo.organisation_id, demo.project_id);
  for (int run = 0; run < 2; ++run)
    EXPECT_EQ(workflows::seed_demo_workflows(svc.app(), demo.user_id, demo.organisation_id, demo.project_id), run == 0 ? 2 : 0);
  auto& db = *svc.app().db;
  // The two runs still leave exactly two workflow templates.
  EXPECT_EQ(db.query_one("SELECT COUNT(*) AS n FROM workflow_templates", {})->integer("n"), 2);
  // For a given document number, fetches the workflow status, the register status and the name of
  // the step in progress; the subquery gives null when no step is running.
  auto state = [&](const char* number) {
    return db.query_one("SELECT w.status, r.status AS document_status, "
                        "(SELECT s.name FROM workflow_step_instances s WHERE s.workflow_id = w.id AND s.status = 'in_progress') "
                        "AS current_step FROM workflows w JOIN document_register r ON r.document_id = w.record_id "
                        "WHERE r.document_number = $1", {number});
  };
  // A-103 is still under review and waiting at the design panel step.
  auto waiting = state("A-103");
  ASSERT_TRUE(waiting);
  EXPECT_EQ(waiting->text("status"), "in_progress");
  EXPECT_EQ(waiting->optional_text("current_step"), "Design Panel Review");
  // S-301 went through its whole workflow and came back marked for revision.
  auto returned = state("S-301");
  ASSERT_TRUE(returned);
  EXPECT_EQ(returned->text("status"), "completed");
  EXPECT_EQ(returned->text("document_status"), "Revise & Resubmit");
}

// The inspections seeder returns 3 inspections on the first run and 0 on the second.
TEST(SeedDemo, FillsTheInspectionsOnceWithATreeThreeTemplatesPlansAndInspectionsInEveryState) {
  TestService svc;
  std::ostringstream out;
  core::DemoAccount demo;
  for (int run = 0; run < 2; ++run) {
    demo = core::seed_demo(*svc.app().db, out);
    EXPECT_EQ(inspections::seed_demo_inspections(svc.app(), demo.user_id, demo.organisation_id, demo.project_id), run == 0 ? 3 : 0);
  }
  auto cookie = svc.sign_in(demo.user_id);
  const std::string base = "/api/inspections/" + demo.organisation_id + "/" + demo.project_id;
  auto list = svc.call({.path = base + "/inspections", .headers = {cookie}});
  ASSERT_EQ(list.status, 200) << list.body;
  // A multiset keeps repeats, so two inspections with the same status would make the comparison
  // fail.
  std::multiset<std::string> states;
  auto listed = list.json();
  for (const auto& i : listed.at("data").as_array()) states.insert(std::string(i.at("status").as_string()));
  EXPECT_EQ(states, (std::multiset<std::string>{"in_progress", "completed", "closed"}));
  auto templates = svc.call({.path = base + "/templates", .headers = {cookie}}).json();
  std::set<std::string> names;
  for (const auto& t : templates.at("inspectionTemplates").as_array()) names.insert(std::string(t.at("name").as_string()));
  EXPECT_EQ(names, (std::set<std::string>{"Pre-pour", "Handover", "Weekly site safety walk"}));
  // A recurring walk and zone-by-zone handover, each with work overdue, and a one-off check without a date.
  auto plans = svc.call({.path = base + "/plans", .headers = {cookie}}).json().at("data").as_array();
  std::map<std::string, std::string> kinds;
  for (const auto& p : plans)
    kinds[std::string(p.at("name").as_string())] = std::string(p.at("planType").as_string()) + (p.at("isOverdue").as_bool() ? " overdue" : "");
  EXPECT_EQ(kinds, (std::map<std::string, std::string>{{"Weekly safety walk", "frequency overdue"},
                                                       {"Handover by zone", "location_based overdue"},
                                                       {"Basement slab pre-pour", "one_off"}}));
  // The failed item of the running inspection raised an observation, which holds it open.
  for (const auto& i : listed.at("data").as_array())
    EXPECT_EQ(i.at("openObservationCount").as_int64(), i.at("status") == "in_progress" ? 1 : 0) << i.at("status");
  // The project's location tree is read through the project locations endpoint, with one
  // breadcrumb for each location.
  auto locations = svc.call({.path = "/api/project/" + demo.organisation_id + "/" + demo.project_id + "/locations", .headers = {cookie}});
  std::set<std::string> crumbs;
  auto tree = locations.json();
  for (const auto& l : tree.at("data").as_array()) crumbs.insert(std::string(l.at("breadcrumb").as_string()));
  EXPECT_TRUE(crumbs.count("Tower A / Level 2 / Zone South"));
  // Ten distinct breadcrumbs; the set would merge any duplicate path.
  EXPECT_EQ(crumbs.size(), 10u);
}

}  // namespace
}  // namespace vanoku::testing

namespace vanoku::testing {
namespace {

// The directory and documents are seeded only on the first run, since mail refers to their people
// and drawings; mail seeding runs twice and returns 4, then 0.
TEST(SeedDemo, FillsProjectMailOnceWithAnAnsweredRfiAnInstructionAndATransmittalOfDrawings) {
  TestService svc;
  std::ostringstream out;
  core::DemoAccount demo;
  for (int run = 0; run < 2; ++run) {
    demo = core::seed_demo(*svc.app().db, out);
    if (run == 0) {
      directory::seed_demo_directory(svc.app(), demo.user_id, demo.organisation_id, demo.project_id);
      documents::seed_demo_documents(svc.app(), demo.user_id, demo.organisation_id, demo.project_id);
    }
    EXPECT_EQ(mail::seed_demo_mail(svc.app(), demo.user_id, demo.organisation_id, demo.project_id), run == 0 ? 4 : 0);
  }
  auto cookie = svc.sign_in(demo.user_id);
  auto inbox = svc.call({.path = "/api/project/" + demo.organisation_id + "/" + demo.project_id + "/mail/inbox", .headers = {cookie}});
  ASSERT_EQ(inbox.status, 200) << inbox.body;
  std::map<std::string, boost::json::object> by_subject;
  auto listed = inbox.json();
  // Inbox items are keyed by subject, so the four expected subjects must all differ.
  for (const auto& m : listed.at("inboxData").at("items").as_array()) by_subject[std::string(m.at("subject").as_string())] = m.as_object();
  ASSERT_EQ(by_subject.size(), 4u);
  const auto& answer = by_subject.at("RE: Stormwater pit levels at grid C4");
  EXPECT_EQ(answer.at("inboundFromEmail"), "hydraulics@consultants.example");
  // The inbound reply is threaded under the RFI through parentId.
  EXPECT_EQ(answer.at("parentId"), by_subject.at("Stormwater pit levels at grid C4").at("id"));
  EXPECT_EQ(answer.at("type"), "inbound");
  const auto& transmittal = by_subject.at("Drawings for construction");
  EXPECT_EQ(transmittal.at("mailType").at("name"), "Transmittal");
  // The transmittal carries at least one attachment, and each one refers to a register document
  // rather than holding an uploaded file.
  EXPECT_FALSE(transmittal.at("attachments").as_array().empty());
  for (const auto& a : transmittal.at("attachments").as_array()) EXPECT_EQ(a.at("attachmentType"), "document-reference");
  EXPECT_EQ(by_subject.at("Extend hoarding to gate 2").at("mailType").at("name"), "Instruction");
  // The instruction's response is overdue; the demo person has a default signature and a template.
  auto overdue = svc.call({.path = "/api/project/" + demo.organisation_id + "/" + demo.project_id + "/mail/overdue-count", .headers = {cookie}});
  // Only the instruction's response is overdue.
  EXPECT_EQ(overdue.json().at("count"), 1) << overdue.body;
  auto settings = svc.call({.path = "/api/settings/tools/mail", .headers = {cookie}});
  auto own = settings.json();
  ASSERT_EQ(own.at("signatures").as_array().size(), 1u) << settings.body;
  // The default flag comes back as the integer 1, not as a JSON boolean.
  EXPECT_EQ(own.at("signatures").as_array()[0].at("isDefaultNew"), 1);
  EXPECT_EQ(own.at("textTemplates").as_array().size(), 1u);
  // Instructions record their cost impact; the organisation keeps a template offered with RFIs.
  const auto& instruction = by_subject.at("Extend hoarding to gate 2");
  auto item = svc.call({.path = "/api/project/" + demo.organisation_id + "/" + demo.project_id + "/mail/" +
                                std::string(instruction.at("id").as_string()),
                        .headers = {cookie}});
  // The instruction has a single custom field value.
  auto values = item.json().at("mailItem").at("customFieldValues").as_array();
  ASSERT_EQ(values.size(), 1u) << item.body;
  EXPECT_EQ(values[0].at("name"), "Cost impact");
  // The cost is compared as the string "4850.00", so the API keeps its two decimal places.
  EXPECT_EQ(values[0].at("value"), "4850.00");
  auto organisation = svc.call({.path = "/api/organisation/" + demo.organisation_id + "/tools/mail", .headers = {cookie}});
  auto templates = organisation.json().at("mailTextTemplates").as_array();
  ASSERT_EQ(templates.size(), 1u) << organisation.body;
  EXPECT_EQ(templates[0].at("name"), "RFI follow-up");
}

}  // namespace
}  // namespace vanoku::testing

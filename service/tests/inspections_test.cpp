// Inspections through the real router on SQLite and PostgreSQL: templates of every item type are
// copied into inspections, which later template changes leave alone; people answering one
// inspection at once lose no item and the last change per item wins; completing needs every
// required item and a signature, closing needs the right to manage and a signature, and a closed
// inspection refuses every change; plans fall due by the project's calendar.
#include "app.hpp"
#include "site/inspections/schedule.hpp"
#include "tests/support.hpp"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <latch>
#include <map>
#include <set>
#include <thread>

namespace json = boost::json;
using namespace vanoku;

namespace {

// A fixed signature image that signed_as puts into every signed status change; the close test
// reads it back from the saved signatures and expects the same string, so it must stay
// byte-for-byte as sent.
const char* kSignature = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==";

// Fixture over the router test base. Each test gets its own owner, organisation and project, plus
// helpers for the calls the tests repeat. base_ is the project's inspections API root, and most
// paths are built on it.
class Inspections : public vanoku::testing::RouterTest {
 protected:
  void SetUp() override {
    RouterTest::SetUp();
    // When the base setup has skipped the test, return before creating any users or data, so a
    // skipped instance makes no calls.
    if (IsSkipped()) return;
    // owner_ keeps the session cookie that user returns, and the owner's id is written into
    // owner_id_ through the pointer. The close test compares completedById and closedById against
    // these.
    owner_ = user("owner@example.com", &owner_id_);
    org_ = organisation(owner_, "Builder");
    project_ = project(owner_, org_, "Tower");
    // Only project routes use base_; organisation-wide routes such as categories and templates are
    // built from "/api/inspections/" + org_ directly.
    base_ = "/api/inspections/" + org_ + "/" + project_;
  }

  // Reads data.<member> from a reply. A non-200 reply records a failed expectation that shows the
  // raw body, but the helper still returns an empty string rather than aborting, so the test goes
  // on and later calls use that empty id.
  std::string id_of(const Reply& r, const char* member = "id") {
    EXPECT_EQ(r.status, 200) << r.raw;
    return r.status == 200 ? std::string(r.body.at("data").at(member).as_string()) : "";
  }

  // An organisation category and a template using it with one item of every type.
  std::string organisation_template(const std::string& name, bool activate = true) {
    // The category must exist before the template, because the template is posted with its id.
    auto category = id_of(post("/api/inspections/" + org_ + "/categories", owner_, {{"name", name + " category"}, {"colour", "#22c55e"}}));
    // One item per type. Remarks is the only item marked not required, which leaves four required
    // items; the completion test expects exactly that count in its refusal.
    json::array items{
        json::object{{"label", "Formwork clean"}, {"type", "pass_fail"}},
        json::object{{"label", "Slump (mm)"}, {"type", "number"}},
        json::object{{"label", "Pour date"}, {"type", "date"}},
        json::object{{"label", "Concrete grade"}, {"type", "select"}, {"options", json::array{"N32", "N40"}}},
        json::object{{"label", "Remarks"}, {"type", "text"}, {"isRequired", false}},
    };
    // All five items sit in a single section named "Before pour". The versioning test later checks
    // that this name survives a template edit.
    auto t = post("/api/inspections/" + org_ + "/templates", owner_,
                  {{"name", name}, {"categoryId", category},
                   {"sections", json::array{json::object{{"name", "Before pour"}, {"items", items}}}}});
    auto id = id_of(t);
    // Activation switches the organisation category on for this project. Without it the project
    // cannot start the template: the test that passes activate=false gets a 404 when it tries.
    if (activate)
      EXPECT_EQ(post(base_ + "/categories/activate", owner_, {{"categoryId", category}, {"isActive", true}}).status, 200);
    return id;
  }

  std::string start(const std::string& template_id) {
    // The location is sent as an explicit null. The new inspection's id comes back under
    // data.inspectionId, not data.id.
    return id_of(post(base_ + "/inspections", owner_, {{"templateId", template_id}, {"locationId", nullptr}}), "inspectionId");
  }

  // An empty cookie reads the page as the owner. The body is returned even when the status is not
  // 200, so callers then fail on the missing member.
  json::object page(const std::string& inspection, const std::string& cookie = "") {
    auto r = get(base_ + "/inspections/" + inspection, cookie.empty() ? owner_ : cookie);
    EXPECT_EQ(r.status, 200) << r.raw;
    return r.body;
  }

  // label -> item id
  std::map<std::string, std::string> items(const std::string& inspection) {
    // Items are keyed by label, so the templates here use distinct labels. Tests look ids up with
    // operator[], which gives an empty id for a label that is not present instead of failing.
    std::map<std::string, std::string> out;
    auto body = page(inspection);
    for (const auto& i : body.at("items").as_array())
      out[std::string(i.at("label").as_string())] = std::string(i.at("id").as_string());
    return out;
  }

  std::string item_path(const std::string& inspection, const std::string& item) {
    // Path of one item inside one inspection. The answer, activity, photo and attachment routes
    // all build on it.
    return base_ + "/inspections/" + inspection + "/items/" + item;
  }

  // A person of the project holding exactly these project codes.
  std::string person_with(const std::string& email, std::vector<std::string> codes, std::string* user_id = nullptr) {
    // Each code becomes a permission entry with a "p_" prefix and value true. Codes that are not
    // listed are not sent at all.
    json::array permissions;
    for (const auto& c : codes) permissions.push_back(json::object{{"id", "p_" + c}, {"value", true}});
    // The project permission template is named after the email, so each person in a test gets a
    // template of their own.
    auto t = post("/api/permissions/template/project", owner_,
                  {{"organisationId", org_}, {"projectId", project_}, {"name", email}, {"permissions", permissions}});
    EXPECT_EQ(t.status, 200) << t.raw;
    std::string id;
    // project_person makes the user a member of the project and returns the session cookie; the
    // user id comes back through the pointer.
    auto cookie = project_person(email, org_, project_, &id);
    // Direct SQL points the new member at the template just made. It must run after
    // project_person, because before that there is no membership row to update.
    app_->db->exec("UPDATE project_members SET project_permission_template_id = $1 WHERE user_id = $2",
                   {std::string(t.body.at("templateId").as_string()), id});
    if (user_id) *user_id = id;
    return cookie;
  }

  // As the owner, gives each required item a value its type accepts and leaves the optional
  // Remarks blank. That is enough to pass the required-items check when completing.
  void answer_all(const std::string& inspection) {
    auto ids = items(inspection);
    EXPECT_EQ(patch(item_path(inspection, ids["Formwork clean"]), owner_, {{"result", "pass"}}).status, 200);
    EXPECT_EQ(patch(item_path(inspection, ids["Slump (mm)"]), owner_, {{"value", "80"}}).status, 200);
    EXPECT_EQ(patch(item_path(inspection, ids["Pour date"]), owner_, {{"value", "2026-03-16"}}).status, 200);
    EXPECT_EQ(patch(item_path(inspection, ids["Concrete grade"]), owner_, {{"value", "N32"}}).status, 200);
  }

  // Body for a status change that carries a signature. The signer name is stored with the change,
  // and the image is always kSignature.
  json::object signed_as(const std::string& status, const std::string& name) {
    return {{"status", status}, {"signature", {{"signerName", name}, {"image", kSignature}}}};
  }

  std::string owner_, owner_id_, org_, project_, base_;
};

// Each TEST_P runs once for false and once for true; database_name turns each value into the
// instance name.
INSTANTIATE_TEST_SUITE_P(Databases, Inspections, ::testing::Values(false, true), vanoku::testing::database_name);

TEST_P(Inspections, AnInspectionKeepsTheItemsItStartedWithWhenTheTemplateChanges) {
  auto tmpl = organisation_template("Pre-pour");
  auto inspection = start(tmpl);
  auto before = page(inspection);
  // A fresh copy holds all five template items, and the set of their types shows that each item
  // type was copied.
  ASSERT_EQ(before.at("items").as_array().size(), 5u);
  std::set<std::string> types;
  for (const auto& i : before.at("items").as_array()) types.insert(std::string(i.at("type").as_string()));
  EXPECT_EQ(types, (std::set<std::string>{"pass_fail", "number", "date", "select", "text"}));
  // A template that has never been edited is at version 1.
  EXPECT_EQ(before.at("inspection").at("templateVersion").as_int64(), 1);

  // The template loses an item and renames another; the running inspection does not notice.
  auto category = std::string(get("/api/inspections/" + org_ + "/templates/" + tmpl, owner_).body.at("data").at("categoryId").as_string());
  auto changed = patch("/api/inspections/" + org_ + "/templates/" + tmpl, owner_,
                       {{"name", "Pre-pour"}, {"categoryId", category},
                        {"sections", json::array{json::object{{"name", "Renamed"}, {"items", json::array{json::object{{"label", "Only item"}, {"type", "text"}}}}}}}});
  ASSERT_EQ(changed.status, 200) << changed.raw;
  // Saving the edit raises the version by one, to 2.
  EXPECT_EQ(changed.body.at("data").at("version").as_int64(), 2);
  auto after = page(inspection);
  // The whole items array is compared in serialised form, so any change to labels, types or order
  // in the running inspection would show up here.
  EXPECT_EQ(json::serialize(after.at("items")), json::serialize(before.at("items")));
  EXPECT_EQ(after.at("sections").as_array()[0].at("name").as_string(), "Before pour");
  // A new inspection takes the new version.
  auto fresh = page(start(tmpl));
  // The edited template has a single item, and an inspection started from it records version 2.
  EXPECT_EQ(fresh.at("items").as_array().size(), 1u);
  EXPECT_EQ(fresh.at("inspection").at("templateVersion").as_int64(), 2);
}

TEST_P(Inspections, OrganisationTemplatesRunOnlyInProjectsThatSwitchedTheirCategoryOn) {
  auto tmpl = organisation_template("Handover", /*activate=*/false);
  auto refused = post(base_ + "/inspections", owner_, {{"templateId", tmpl}});
  // With the category off, the project treats the template as not found (404) rather than
  // forbidden.
  EXPECT_EQ(refused.status, 404) << refused.raw;
  EXPECT_TRUE(get(base_ + "/templates", owner_).body.at("inspectionTemplates").as_array().empty());
  // Switching on the organisation's inspection templates for the project makes the template show
  // in the project's list; start then succeeds, because id_of expects a 200.
  ASSERT_EQ(post("/api/projects/" + project_ + "/activate-templates/inspections", owner_, {}).status, 200);
  EXPECT_EQ(get(base_ + "/templates", owner_).body.at("inspectionTemplates").as_array().size(), 1u);
  start(tmpl);
  // A copy into the project brings the sections along and remembers its source.
  auto category = std::string(get(base_ + "/templates", owner_).body.at("orgInspectionCategories").as_array()[0].at("id").as_string());
  // A project copy built from sourceTemplateId comes back with the source's five items in its
  // first section and keeps the source id.
  auto copy = post(base_ + "/templates", owner_, {{"name", "Handover (Tower)"}, {"categoryId", category}, {"sourceTemplateId", tmpl}});
  ASSERT_EQ(copy.status, 200) << copy.raw;
  EXPECT_EQ(copy.body.at("data").at("sourceTemplateId").as_string(), tmpl);
  EXPECT_EQ(copy.body.at("data").at("sections").as_array()[0].at("items").as_array().size(), 5u);
}

TEST_P(Inspections, TemplateFaultsAreNamedAsTheEditorShowsThem) {
  auto category = id_of(post("/api/inspections/" + org_ + "/categories", owner_, {{"name", "Quality"}}));
  // Builds a section from a name and its items; the name is a json::value so a blank name can be
  // passed.
  auto section = [](json::value name, json::array items) { return json::object{{"name", name}, {"items", items}}; };
  struct Case {
    json::object body;
    std::string field, message;
  };
  // Each case gives a body, the form.errors field the fault is filed under, and the first message
  // expected there. A name made only of whitespace counts as missing: the "  " section and the " "
  // option are both refused.
  std::vector<Case> cases = {
      {{{"categoryId", category}}, "name", "Template name is required"},
      {{{"name", "T"}}, "categoryId", "Category is required"},
      {{{"name", "T"}, {"categoryId", category}, {"sections", json::array{section("  ", {})}}}, "sections", "All sections must have a name"},
      {{{"name", "T"}, {"categoryId", category}, {"sections", json::array{section("Walls", {json::object{{"label", ""}}})}}},
       "sections", "All items in \"Walls\" must have a label"},
      {{{"name", "T"}, {"categoryId", category},
        {"sections", json::array{section("Walls", {json::object{{"label", "Grade"}, {"type", "select"}, {"options", json::array{}}}})}}},
       "sections", "Select item \"Grade\" requires at least one option"},
      {{{"name", "T"}, {"categoryId", category},
        {"sections", json::array{section("Walls", {json::object{{"label", "Grade"}, {"type", "select"}, {"options", json::array{"A", " "}}}})}}},
       "sections", "Select item \"Grade\" has empty options"},
      {{{"name", "T"}, {"categoryId", category},
        {"sections", json::array{section("Walls", {json::object{{"label", "Grade"}, {"type", "radio"}}})}}},
       "sections", "Item \"Grade\" has an unknown type"},
  };
  // ASSERT_EQ stops at the first case that is not refused with 400; the body is printed to show
  // which case it was.
  for (const auto& c : cases) {
    auto r = post("/api/inspections/" + org_ + "/templates", owner_, c.body);
    ASSERT_EQ(r.status, 400) << json::serialize(c.body) << r.raw;
    EXPECT_EQ(r.body.at("form").at("errors").at(c.field).as_array()[0].as_string(), c.message) << json::serialize(c.body);
  }
  // A category that templates use is kept.
  organisation_template("Kept");
  // Every category whose templateCount is above zero must refuse deletion with 409. At least the
  // "Kept" template's category is in use.
  auto used = get("/api/organisation/" + org_ + "/tools/inspections", owner_).body.at("orgInspectionCategories").as_array();
  for (const auto& c : used)
    if (c.at("templateCount").as_int64() > 0)
      EXPECT_EQ(del("/api/inspections/" + org_ + "/categories/" + std::string(c.at("id").as_string()), owner_).status, 409);
}

TEST_P(Inspections, AnswersAreCheckedAgainstTheItemsType) {
  auto inspection = start(organisation_template("Pre-pour"));
  auto ids = items(inspection);
  struct Case {
    std::string item;
    json::object body;
    int status;
  };
  // Cases run in order on the same inspection, so later accepted answers replace earlier ones:
  // Slump ends at "80.5", because "eighty" is refused. Pass/fail items take only result and other
  // types take only value; a wrong key is a 400.
  std::vector<Case> cases = {
      {"Formwork clean", {{"result", "pass"}}, 200},
      {"Formwork clean", {{"result", "maybe"}}, 400},
      {"Formwork clean", {{"value", "yes"}}, 400},
      {"Slump (mm)", {{"value", "80.5"}}, 200},
      {"Slump (mm)", {{"value", "eighty"}}, 400},
      {"Slump (mm)", {{"result", "pass"}}, 400},
      {"Pour date", {{"value", "2026-02-30"}}, 400},
      {"Pour date", {{"value", "2026-02-28"}}, 200},
      {"Concrete grade", {{"value", "N50"}}, 400},
      {"Concrete grade", {{"value", "N40"}}, 200},
      {"Remarks", {{"value", "Any text at all"}}, 200},
      {"Remarks", {{"notes", "  A note  "}}, 200},
  };
  // On failure the message names the item and the body that was sent.
  for (const auto& c : cases)
    EXPECT_EQ(patch(item_path(inspection, ids[c.item]), owner_, c.body).status, c.status) << c.item << " " << json::serialize(c.body);
  // The accepted answers are what the page shows, and each change is in the item's activity.
  std::map<std::string, json::object> shown;
  auto answered = page(inspection);
  for (const auto& i : answered.at("items").as_array()) shown[std::string(i.at("label").as_string())] = i.as_object();
  ASSERT_EQ(shown.size(), 5u);
  EXPECT_EQ(shown["Slump (mm)"].at("value").as_string(), "80.5");
  EXPECT_EQ(shown["Concrete grade"].at("value").as_string(), "N40");
  // Notes are stored trimmed: "  A note  " is saved as "A note".
  EXPECT_EQ(shown["Remarks"].at("notes").as_string(), "A note");
  auto read = get(item_path(inspection, ids["Pour date"]) + "/activity", owner_);
  ASSERT_EQ(read.status, 200) << read.raw;
  auto activity = read.body.at("data").as_array();
  // The impossible calendar day was refused, so Pour date has one accepted change and one activity
  // entry.
  ASSERT_EQ(activity.size(), 1u);
  EXPECT_EQ(activity[0].at("action").as_string(), "value_changed");
  EXPECT_EQ(activity[0].at("newValue").as_string(), "2026-02-28");
  // Clearing an answer sends null; the earlier answer stays in the activity.
  EXPECT_EQ(patch(item_path(inspection, ids["Pour date"]), owner_, {{"value", nullptr}}).status, 200);
  // After the clear there are two entries. The second records the earlier value as previousValue
  // and a null newValue.
  activity = get(item_path(inspection, ids["Pour date"]) + "/activity", owner_).body.at("data").as_array();
  ASSERT_EQ(activity.size(), 2u);
  EXPECT_EQ(activity[1].at("previousValue").as_string(), "2026-02-28");
  EXPECT_TRUE(activity[1].at("newValue").is_null());
}

TEST_P(Inspections, PeopleAnsweringAtOnceLoseNoItemAndTheLastChangePerItemWins) {
  // A template of many pass/fail items; several people answer disjoint items and all of them
  // also answer one shared item, all at once.
  auto category = id_of(post("/api/inspections/" + org_ + "/categories", owner_, {{"name", "Walk"}}));
  // 4 people × 8 items = 32 pass/fail items, plus one shared text item, gives 33 items in the
  // template.
  constexpr int kPeople = 4, kEach = 8;
  json::array template_items;
  template_items.push_back(json::object{{"label", "shared"}, {"type", "text"}});
  for (int i = 0; i < kPeople * kEach; ++i)
    template_items.push_back(json::object{{"label", "item " + std::to_string(i)}, {"type", "pass_fail"}});
  auto tmpl = id_of(post("/api/inspections/" + org_ + "/templates", owner_,
                         {{"name", "Walk"}, {"categoryId", category}, {"sections", json::array{json::object{{"name", "All"}, {"items", template_items}}}}}));
  ASSERT_EQ(post(base_ + "/categories/activate", owner_, {{"categoryId", category}, {"isActive", true}}).status, 200);
  auto inspection = start(tmpl);
  auto ids = items(inspection);
  std::vector<std::string> cookies;
  // Each person may view and execute but not manage, and each has a separate session cookie.
  for (int p = 0; p < kPeople; ++p) cookies.push_back(person_with("p" + std::to_string(p) + "@example.com", {"can_view_inspections", "can_execute_inspections"}));
  // The latch holds every thread until all four have arrived, so their requests overlap instead of
  // running one after another.
  std::latch go(kPeople);
  std::vector<std::thread> threads;
  // Each thread counts refusals only in its own slot, so no counter is shared between threads.
  std::vector<int> failures(kPeople, 0);
  for (int p = 0; p < kPeople; ++p)
    threads.emplace_back([&, p] {
      go.arrive_and_wait();
      for (int i = 0; i < kEach; ++i) {
        // n = p × kEach + i gives each person a block of its own; person 1, for example, answers
        // items 8 to 15.
        int n = p * kEach + i;
        // n % 3 == 0 gives fail, so items 0, 3, 6 … fail and the others pass. The check after the
        // join uses the same rule.
        auto r = patch(item_path(inspection, ids["item " + std::to_string(n)]), cookies[p], {{"result", n % 3 == 0 ? "fail" : "pass"}});
        if (r.status != 200) ++failures[p];
        // Every person writes the shared item once for each of its own items, which makes 8 writes
        // each and 32 in all.
        if (patch(item_path(inspection, ids["shared"]), cookies[p], {{"value", "from " + std::to_string(p)}}).status != 200) ++failures[p];
      }
    });
  for (auto& t : threads) t.join();
  for (int p = 0; p < kPeople; ++p) EXPECT_EQ(failures[p], 0) << "person " << p;

  auto body = page(inspection);
  // All 32 pass/fail items plus the shared item count as completed: 33.
  EXPECT_EQ(body.at("inspection").at("itemsCompleted").as_int64(), kPeople * kEach + 1);
  std::string shared_value;
  for (const auto& i : body.at("items").as_array()) {
    std::string label(i.at("label").as_string());
    if (label == "shared") { shared_value = std::string(i.at("value").as_string()); continue; }
    // A label is "item " followed by the number, so substr(5) gives the number back.
    int n = std::stoi(label.substr(5));
    EXPECT_EQ(i.at("result").as_string(), n % 3 == 0 ? "fail" : "pass") << label;
  }
  // The shared item holds the value of its last recorded change, and every change is recorded.
  auto activity = get(item_path(inspection, ids["shared"]) + "/activity", owner_).body.at("data").as_array();
  // One activity entry per write to the shared item: 32, so no concurrent write went unrecorded.
  ASSERT_EQ(activity.size(), std::size_t(kPeople * kEach));
  EXPECT_EQ(activity.back().at("newValue").as_string(), shared_value);
}

TEST_P(Inspections, CompletingAndClosingAreSignedAndAClosedInspectionRefusesEveryChange) {
  auto inspection = start(organisation_template("Pre-pour"));
  auto ids = items(inspection);
  std::string worker_id;
  // The worker can view and execute but cannot manage. Its id is kept to check completedById
  // later.
  auto worker = person_with("worker@example.com", {"can_view_inspections", "can_execute_inspections"}, &worker_id);
  const auto path = base_ + "/inspections/" + inspection;

  // Required items unanswered: completing is refused with how many are left.
  auto early = patch(path, worker, signed_as("completed", "Wes Worker"));
  // Nothing is answered yet and the one optional item is not counted, so four required items are
  // reported.
  EXPECT_EQ(early.status, 409);
  EXPECT_EQ(early.body.at("error").as_string(), "4 required items still incomplete") << early.raw;
  answer_all(inspection);
  // Without a signature, completing is a fault of the form.
  auto unsigned_ = patch(path, worker, {{"status", "completed"}});
  ASSERT_EQ(unsigned_.status, 400) << unsigned_.raw;
  EXPECT_TRUE(unsigned_.body.at("form").at("errors").as_object().contains("signature"));
  ASSERT_EQ(patch(path, worker, signed_as("completed", "Wes Worker")).status, 200);

  // The worker may not close; the manager may, with a signature.
  auto refused = patch(path, worker, signed_as("closed", "Wes Worker"));
  // Closing needs the right to manage, which the worker lacks, so the same signed request gives
  // 403.
  EXPECT_EQ(refused.status, 403) << refused.raw;
  ASSERT_EQ(patch(path, owner_, signed_as("closed", "Olive Owner")).status, 200);

  auto body = page(inspection);
  EXPECT_EQ(body.at("inspection").at("status").as_string(), "closed");
  // The person who completed and the person who closed are stored apart, so the close does not
  // overwrite the completer.
  EXPECT_EQ(body.at("inspection").at("completedById").as_string(), worker_id);
  EXPECT_EQ(body.at("inspection").at("closedById").as_string(), owner_id_);
  // Each status change keeps its signer and signature. Two changes within one millisecond (as here)
  // share their time, so they are found by the status they made, not by their place in the list.
  auto signatures = body.at("signatures").as_array();
  // Two signed changes were accepted, completing and closing; the refused attempts left no
  // signature.
  ASSERT_EQ(signatures.size(), 2u);
  std::map<std::string, std::pair<std::string, std::string>> by_status;  // to status -> signer, signature
  for (const auto& sig : signatures)
    by_status[std::string(sig.at("toStatus").as_string())] = {std::string(sig.at("signerName").as_string()),
                                                             std::string(sig.at("signature").as_string())};
  EXPECT_EQ(by_status["completed"].first, "Wes Worker");
  EXPECT_EQ(by_status["closed"].first, "Olive Owner");
  EXPECT_EQ(by_status["closed"].second, kSignature);

  // Closed: no answer, note, photo, attachment, reassignment or second close changes it.
  auto answers_before = json::serialize(body.at("items"));
  std::vector<std::pair<json::object, std::string>> changes = {
      {{{"result", "fail"}}, ids["Formwork clean"]},
      {{{"value", "90"}}, ids["Slump (mm)"]},
      {{{"notes", "late note"}}, ids["Remarks"]},
  };
  // Each change to an item of a closed inspection is a 409 conflict, whatever its type.
  for (const auto& [b, item] : changes) EXPECT_EQ(patch(item_path(inspection, item), owner_, b).status, 409) << json::serialize(b);
  EXPECT_EQ(post(item_path(inspection, ids["Remarks"]) + "/attachments", owner_, {{"referenceType", "document"}, {"referenceId", "doc-1"}}).status, 409);
  // Reassigning the inspector and signing a second close are refused with 409 as well.
  EXPECT_EQ(patch(path, owner_, {{"inspectorId", owner_id_}}).status, 409);
  EXPECT_EQ(patch(path, owner_, signed_as("closed", "Olive Owner")).status, 409);
  // The items read after all those attempts serialise exactly as before them.
  EXPECT_EQ(json::serialize(page(inspection).at("items")), answers_before);

  // Reopening is for managers; the lifecycle stays in the log.
  EXPECT_EQ(patch(path, worker, {{"status", "in_progress"}}).status, 403);
  // The owner reopens with no signature; the worker got 403 for the same request.
  ASSERT_EQ(patch(path, owner_, {{"status", "in_progress"}}).status, 200);
  // After the reopen, the worker's answer is accepted again.
  EXPECT_EQ(patch(item_path(inspection, ids["Slump (mm)"]), worker, {{"value", "90"}}).status, 200);
  // Three entries, one for each accepted status change: completed, closed, reopened. The refused
  // attempts and the item answers add none.
  EXPECT_EQ(page(inspection).at("inspection").at("activityLog").as_array().size(), 3u);
}

TEST_P(Inspections, PhotosAndFilesComeFromTheProjectsStoredFiles) {
  auto inspection = start(organisation_template("Pre-pour"));
  auto item = items(inspection)["Formwork clean"];
  auto stored = [&](const std::string& id, const std::string& name, const std::string& type, const std::string& project) {
    // Stored files are inserted straight into document_files with storage key "k/" + id and a
    // fixed length, so no upload is needed.
    app_->db->exec("INSERT INTO document_files (id, organisation_id, project_id, file_name, storage_key, content_type, "
                   "content_length, date_created) VALUES ($1, $2, $3, $4, $5, $6, 10, '2026-01-01T00:00:00.000Z')",
                   {id, org_, project, name, "k/" + id, type});
  };
  // A second project in the same organisation, used to hold a file that this project must not
  // reach.
  auto other = project(owner_, org_, "Other");
  stored("img1", "slab.jpg", "image/jpeg", project_);
  stored("pdf1", "mix.pdf", "application/pdf", project_);
  stored("img2", "elsewhere.jpg", "image/jpeg", other);
  EXPECT_EQ(post(item_path(inspection, item) + "/photos", owner_, {{"documentId", "img1"}}).status, 200);
  // The PDF is refused as a photo with 400 because of its content type. The image from the other
  // project gives 404, as if it did not exist.
  EXPECT_EQ(post(item_path(inspection, item) + "/photos", owner_, {{"documentId", "pdf1"}}).status, 400);
  EXPECT_EQ(post(item_path(inspection, item) + "/photos", owner_, {{"documentId", "img2"}}).status, 404);
  // The client's fileName is sent on purpose; the check below shows it is ignored.
  auto attached = post(item_path(inspection, item) + "/attachments", owner_,
                       {{"referenceType", "file"}, {"referenceId", "pdf1"}, {"fileName", "renamed.exe"}});
  ASSERT_EQ(attached.status, 200) << attached.raw;
  const auto& shown = attached.body.at("data");
  // The attachment reply carries the whole item, so the photo added earlier is listed too, with
  // the storage key taken from the file record.
  ASSERT_EQ(shown.at("photos").as_array().size(), 1u);
  EXPECT_EQ(shown.at("photos").as_array()[0].at("fileKey").as_string(), "k/img1");
  // The file's own record names it, not the client.
  EXPECT_EQ(shown.at("attachments").as_array()[0].at("fileName").as_string(), "mix.pdf");
  auto photo = std::string(shown.at("photos").as_array()[0].at("id").as_string());
  json::object gone{{"photoId", photo}};
  // The photo to delete is named in the request body. A second delete of the same photo finds
  // nothing and gives 404.
  EXPECT_EQ(del(item_path(inspection, item) + "/photos", owner_, &gone).status, 200);
  EXPECT_EQ(del(item_path(inspection, item) + "/photos", owner_, &gone).status, 404);
}

TEST_P(Inspections, PlansFallDueByTheProjectsCalendar) {
  auto tmpl = organisation_template("Site walk");
  // A top-level location; its breadcrumb is its own name, as the overdue group shows below.
  auto location = id_of(post("/api/project/" + org_ + "/" + project_ + "/locations", owner_, {{"name", "Level 1"}}));
  // A daily plan that started long ago: its first period is owed (overdue), and running it moves
  // the plan on to the next period it still owes.
  auto plan = post(base_ + "/plans", owner_,
                   {{"name", "Daily walk"}, {"templateId", tmpl}, {"planType", "frequency"}, {"frequency", "daily"},
                    {"startDate", "2020-01-01"}, {"locationId", location}});
  ASSERT_EQ(plan.status, 200) << plan.raw;
  EXPECT_TRUE(plan.body.at("data").at("isOverdue").as_bool());
  // No period has been run yet, so the next due date is still the start date, and it lies before
  // the project's today.
  EXPECT_EQ(plan.body.at("data").at("nextDueDate").as_string(), "2020-01-01");
  auto plan_id = std::string(plan.body.at("data").at("id").as_string());
  // The team scope lists work owed by anyone in the project, grouped by state; the plan's owed
  // period lands in "overdue".
  auto mine = get(base_ + "/my-inspections?scope=team", owner_).body.at("groups");
  ASSERT_EQ(mine.at("overdue").as_array().size(), 1u);
  EXPECT_EQ(mine.at("overdue").as_array()[0].at("locationBreadcrumb").as_string(), "Level 1");
  auto started = post(base_ + "/inspections", owner_, {{"planId", plan_id}, {"locationId", location}});
  ASSERT_EQ(started.status, 200) << started.raw;
  EXPECT_EQ(started.body.at("data").at("attachedToPlan").at("name").as_string(), "Daily walk");
  auto inspection = page(std::string(started.body.at("data").at("inspectionId").as_string()));
  // The inspection takes the plan's owed period as its due date, so it is overdue from the moment
  // it starts.
  EXPECT_EQ(inspection.at("inspection").at("dueDate").as_string(), "2020-01-01");
  EXPECT_TRUE(inspection.at("inspection").at("isOverdue").as_bool());
  // Running the plan moves nextDueDate on by one day, to the next daily period it still owes.
  EXPECT_EQ(get(base_ + "/plans/" + plan_id, owner_).body.at("data").at("nextDueDate").as_string(), "2020-01-02");

  // A one-off plan needs its location; a frequency plan its start.
  EXPECT_EQ(post(base_ + "/plans", owner_, {{"name", "Once"}, {"templateId", tmpl}, {"planType", "one_off"}}).body.at("form")
                .at("errors").at("locationId").as_array()[0].as_string(), "Please select a location for one-off plans");
  EXPECT_EQ(post(base_ + "/plans", owner_, {{"name", "Weekly"}, {"templateId", tmpl}, {"planType", "frequency"}, {"frequency", "weekly"}})
                .body.at("form").at("errors").at("startDate").as_array()[0].as_string(), "Start date is required for frequency plans");
}

TEST(InspectionSchedule, DatesFollowTheZoneAndThePlansFrequency) {
  using namespace vanoku::inspections;
  // 2026-03-15T12:30:00Z: already the 16th east of the date line, still the 15th in the Americas.
  const long long instant = 1773577800;
  struct ZoneCase {
    const char* zone;
    const char* date;
  };
  // An empty zone and an unknown zone both give the UTC date, the same as "UTC" itself.
  for (const auto& c : std::vector<ZoneCase>{{"", "2026-03-15"}, {"UTC", "2026-03-15"}, {"Pacific/Kiritimati", "2026-03-16"},
                                             {"Australia/Sydney", "2026-03-15"}, {"America/Los_Angeles", "2026-03-15"},
                                             {"Not/AZone", "2026-03-15"}})
    EXPECT_EQ(local_date(instant, c.zone), c.date) << c.zone;
  // Sydney passes midnight at 13:00 UTC (daylight time, +11).
  EXPECT_EQ(local_date(instant + 3600, "Australia/Sydney"), "2026-03-16");
  // Work due on the project's today is not overdue; the day before it is.
  EXPECT_FALSE(is_overdue(std::string("2026-03-16"), local_date(instant, "Pacific/Kiritimati")));
  EXPECT_TRUE(is_overdue(std::string("2026-03-15"), local_date(instant, "Pacific/Kiritimati")));
  // The same due date is overdue in one zone and not in another, because their todays differ.
  EXPECT_FALSE(is_overdue(std::string("2026-03-15"), local_date(instant, "America/Los_Angeles")));
  // Work with no due date is not overdue.
  EXPECT_FALSE(is_overdue(std::nullopt, "2026-03-15"));

  struct PlanCase {
    Recurrence r;
    std::string until;
    std::vector<std::string> due;
  };
  // A Recurrence is frequency, a weekday number (or none), a start date and an optional end date.
  // until is included: the daily case from the 27th to the 2nd lists four days across the month
  // end.
  std::vector<PlanCase> cases = {
      {{"daily", std::nullopt, "2026-02-27", std::nullopt}, "2026-03-02", {"2026-02-27", "2026-02-28", "2026-03-01", "2026-03-02"}},
      // Weekly on Fridays (5) from a Monday.
      {{"weekly", 5, "2026-03-02", std::nullopt}, "2026-03-20", {"2026-03-06", "2026-03-13", "2026-03-20"}},
      {{"fortnightly", 1, "2026-03-02", std::nullopt}, "2026-03-31", {"2026-03-02", "2026-03-16", "2026-03-30"}},
      // Monthly from the 31st keeps to each month's last day when it is shorter.
      {{"monthly", std::nullopt, "2026-01-31", std::nullopt}, "2026-05-31", {"2026-01-31", "2026-02-28", "2026-03-31", "2026-04-30", "2026-05-31"}},
      {{"quarterly", std::nullopt, "2025-11-30", std::nullopt}, "2026-09-01", {"2025-11-30", "2026-02-28", "2026-05-30", "2026-08-30"}},
      {{"annually", std::nullopt, "2024-02-29", std::nullopt}, "2027-03-01", {"2024-02-29", "2025-02-28", "2026-02-28", "2027-02-28"}},
      // The end date stops the plan.
      {{"daily", std::nullopt, "2026-03-01", std::string("2026-03-02")}, "2026-03-10", {"2026-03-01", "2026-03-02"}},
  };
  for (const auto& c : cases) EXPECT_EQ(due_dates(c.r, c.until), c.due) << c.r.frequency << " from " << c.r.start_date;
  // next_due_date gives the first due date after the one passed: the Friday seven days later.
  EXPECT_EQ(next_due_date({"weekly", 5, "2026-03-02", std::nullopt}, "2026-03-06"), std::optional<std::string>("2026-03-13"));
  // With the end date already reached, no next due date is left.
  EXPECT_EQ(next_due_date({"daily", std::nullopt, "2026-03-01", std::string("2026-03-02")}, "2026-03-02"), std::nullopt);
  // days_between counts calendar days across a month end: 3 here.
  EXPECT_EQ(days_between("2026-02-27", "2026-03-02"), 3);
}

}  // namespace

namespace {

TEST_P(Inspections, ALocationTreeIsImportedWholeOrNotAtAll) {
  const std::string locations = "/api/project/" + org_ + "/" + project_ + "/locations";
  // Each entry has a client id. parentId names an earlier entry's client id, a stored location id
  // (in append mode), or null for a top-level location.
  auto entry = [](const char* client, const char* name, json::value parent) {
    return json::object{{"clientId", client}, {"name", name}, {"parentId", parent}, {"sortOrder", 0}};
  };
  // Reads the whole tree back as the set of breadcrumbs, with levels joined by " / ".
  auto breadcrumbs = [&] {
    std::set<std::string> out;
    auto tree = get(locations, owner_);
    for (const auto& l : tree.body.at("data").as_array()) out.insert(std::string(l.at("breadcrumb").as_string()));
    return out;
  };
  // In replace mode each parent comes before its children, so all four entries are written.
  auto imported = post(locations + "/import", owner_,
                       {{"mode", "replace"}, {"locations", json::array{entry("a", "Tower A", nullptr), entry("b", "Level 1", "a"),
                                                                        entry("c", "Unit 101", "b"), entry("d", "Level 2", "a")}}});
  ASSERT_EQ(imported.status, 200) << imported.raw;
  EXPECT_EQ(imported.body.at("data").at("imported").as_int64(), 4);
  EXPECT_EQ(breadcrumbs(), (std::set<std::string>{"Tower A", "Tower A / Level 1", "Tower A / Level 1 / Unit 101", "Tower A / Level 2"}));

  // Faults are listed and nothing is written: a parent that comes later, a blank name, a name with markup.
  auto refused = post(locations + "/import", owner_,
                      {{"mode", "replace"}, {"locations", json::array{entry("x", "Level 3", "y"), entry("y", "Tower B", nullptr),
                                                                       entry("z", " ", nullptr), entry("w", "<b>", nullptr)}}});
  ASSERT_EQ(refused.status, 400) << refused.raw;
  const auto& errors = refused.body.at("errors").as_array();
  ASSERT_EQ(errors.size(), 2u) << refused.raw;
  EXPECT_EQ(errors[0].as_string(), "Location 3: a name is required");
  EXPECT_EQ(errors[1].as_string(), "Location 4: \"<b>\" contains invalid characters (< or >)");
  // With only the parent-order fault present, it is named against location 1.
  auto late = post(locations + "/import", owner_, {{"mode", "replace"}, {"locations", json::array{entry("x", "Level 3", "y"), entry("y", "Tower B", nullptr)}}});
  ASSERT_EQ(late.status, 400) << late.raw;
  EXPECT_EQ(late.body.at("errors").as_array()[0].as_string(), "Location 1: \"Level 3\" names a parent that comes later or does not exist");
  // Still the four locations from the first import: the refused requests wrote nothing.
  EXPECT_EQ(breadcrumbs().size(), 4u);

  // Appending hangs new entries under a location already there; replacing a tree in use is refused.
  std::string level2;
  // Level 2's stored id is found by name, so the append can hang new entries under a location that
  // already exists.
  auto tree = get(locations, owner_);
  for (const auto& l : tree.body.at("data").as_array())
    if (l.at("name") == "Level 2") level2 = std::string(l.at("id").as_string());
  ASSERT_EQ(post(locations + "/import", owner_, {{"mode", "append"}, {"locations", json::array{entry("n", "Unit 201", json::value(level2))}}}).status, 200);
  EXPECT_TRUE(breadcrumbs().count("Tower A / Level 2 / Unit 201"));
  auto tmpl = organisation_template("Handover");
  // An inspection at Level 2 puts the location in use, which makes a replace refuse to drop it.
  ASSERT_EQ(post(base_ + "/inspections", owner_, {{"templateId", tmpl}, {"locationId", level2}}).status, 200);
  auto in_use = post(locations + "/import", owner_, {{"mode", "replace"}, {"locations", json::array{entry("a", "Tower B", nullptr)}}});
  ASSERT_EQ(in_use.status, 400) << in_use.raw;
  EXPECT_EQ(in_use.body.at("errors").as_array()[0].as_string(), "\"Level 2\" is used by inspections or plans; append instead of replacing");
  // The refused replace left the tree as it was: the four first locations plus the appended unit.
  EXPECT_EQ(breadcrumbs().size(), 5u);

  // Importing changes the tree: only those who manage inspections may.
  auto viewer = person_with("viewer@example.com", {"can_view_inspections", "can_execute_inspections"});
  // A person without the right to manage inspections may not import, even in append mode.
  EXPECT_EQ(post(locations + "/import", viewer, {{"mode", "append"}, {"locations", json::array{entry("a", "Shed", nullptr)}}}).status, 403);
}

TEST_P(Inspections, TheDashboardCountsInspectionsAndPlacesPlannedWorkByTheProjectsCalendar) {
  const std::string locations = "/api/project/" + org_ + "/" + project_ + "/locations";
  // Tower A with two levels, and a separate top-level Carpark that gets no inspections.
  auto tower = id_of(post(locations, owner_, {{"name", "Tower A"}}));
  auto level1 = id_of(post(locations, owner_, {{"name", "Level 1"}, {"parentId", tower}}));
  auto level2 = id_of(post(locations, owner_, {{"name", "Level 2"}, {"parentId", tower}}));
  id_of(post(locations, owner_, {{"name", "Carpark"}}));
  auto tmpl = organisation_template("Pre-pour");
  // Two inspections in the tower, one completed.
  auto done = id_of(post(base_ + "/inspections", owner_, {{"templateId", tmpl}, {"locationId", level1}}), "inspectionId");
  answer_all(done);
  ASSERT_EQ(patch(base_ + "/inspections/" + done, owner_, signed_as("completed", "Owner")).status, 200);
  id_of(post(base_ + "/inspections", owner_, {{"templateId", tmpl}, {"locationId", level2}}), "inspectionId");
  // A daily plan that started three days before the project's today: one period run, three owed.
  auto today = get(base_ + "/plans", owner_).body.at("today").as_string();
  auto start = inspections::add_days(std::string(today), -3);
  auto plan = id_of(post(base_ + "/plans", owner_, {{"name", "Daily walk"}, {"templateId", tmpl}, {"planType", "frequency"},
                                                   {"frequency", "daily"}, {"startDate", start}, {"locationId", level1}}));
  // Running the plan uses its first period, so one of the four is kept.
  auto run = post(base_ + "/inspections", owner_, {{"planId", plan}, {"locationId", level1}});
  ASSERT_EQ(run.status, 200) << run.raw;

  auto d = get(base_ + "/dashboard", owner_);
  ASSERT_EQ(d.status, 200) << d.raw;
  const auto& stats = d.body.at("stats");
  // Two inspections are in progress: the one at Level 2 and the run at Level 1. Completed is 1.
  EXPECT_EQ(stats.at("inProgress").as_int64(), 2);
  EXPECT_EQ(stats.at("completed").as_int64(), 1);
  EXPECT_EQ(stats.at("closed").as_int64(), 0);
  EXPECT_EQ(stats.at("activePlans").as_int64(), 1);
  std::map<std::string, std::string> progress;
  for (const auto& b : d.body.at("buildingProgress").as_array())
    progress[std::string(b.at("name").as_string())] = std::to_string(b.at("percentage").as_int64()) + "% (" +
                                                       std::to_string(b.at("completed").as_int64()) + "/" + std::to_string(b.at("total").as_int64()) + ")";
  // Only top-level locations are listed. Tower A holds three inspections, one of them completed,
  // so 1/3 gives a whole-number 33%; Carpark has none and shows 0% (0/0).
  EXPECT_EQ(progress, (std::map<std::string, std::string>{{"Tower A", "33% (1/3)"}, {"Carpark", "0% (0/0)"}}));
  // The run inspection holds the first period; the next owed one is on the calendar without an inspection.
  std::map<std::string, std::string> calendar;
  for (const auto& c : d.body.at("calendarItems").as_array())
    calendar[std::string(c.at("dueDate").as_string())] = c.at("inspectionStatus").is_null() ? "due" : std::string(c.at("inspectionStatus").as_string());
  // The first period shows its inspection's status. Of the owed periods only the next one appears,
  // marked due, with no inspection yet.
  EXPECT_EQ(calendar, (std::map<std::string, std::string>{{start, "in_progress"}, {inspections::add_days(start, 1), "due"}}));
  const auto& streaks = d.body.at("recurringStreaks").as_array();
  ASSERT_EQ(streaks.size(), 1u);
  std::string cells;
  // Four periods from the start day to today; only the first was run, which gives one tick and
  // three crosses.
  for (const auto& p : streaks[0].at("periods").as_array()) cells += p.at("kept").as_bool() ? "✓" : "✗";
  EXPECT_EQ(cells, "✓✗✗✗");
  // One kept period out of four: 25%.
  EXPECT_EQ(streaks[0].at("compliancePercent").as_int64(), 25);
}

TEST_P(Inspections, MyItemsListWhatTheUsersOrganisationAnswersByTheInspectionsState) {
  // The category and template are made at project level through base_, so no activation step is
  // needed before starting.
  auto category = id_of(post(base_ + "/categories", owner_, {{"name", "Trades"}, {"colour", "#22c55e"}}));
  // Only the first item names a responsible organisation, the user's own, so only it shows in "my
  // items".
  json::array checks{json::object{{"label", "Sprinklers tested"}, {"type", "pass_fail"}, {"responsibleOrgId", org_}},
                     json::object{{"label", "Site tidy"}, {"type", "pass_fail"}}};
  auto tmpl = id_of(post(base_ + "/templates", owner_, {{"name", "Services"}, {"categoryId", category},
                                                        {"sections", json::array{json::object{{"name", "All"}, {"items", checks}}}}}));
  auto inspection = start(tmpl);
  auto labels = [&](const char* group) {
    std::vector<std::string> out;
    auto mine = get(base_ + "/my-items", owner_);
    for (const auto& i : mine.body.at("items").at(group).as_array()) out.emplace_back(i.at("label").as_string());
    return out;
  };
  // Before any answer, the item is pending.
  EXPECT_EQ(labels("pending"), std::vector<std::string>{"Sprinklers tested"});
  auto ids = items(inspection);
  ASSERT_EQ(patch(item_path(inspection, ids["Sprinklers tested"]), owner_, {{"result", "pass"}}).status, 200);
  EXPECT_TRUE(labels("pending").empty());
  // An answer moves the item from pending to submitted.
  EXPECT_EQ(labels("submitted"), std::vector<std::string>{"Sprinklers tested"});
  // Answering the other required item "na" lets the inspection complete.
  ASSERT_EQ(patch(item_path(inspection, ids["Site tidy"]), owner_, {{"result", "na"}}).status, 200);
  ASSERT_EQ(patch(base_ + "/inspections/" + inspection, owner_, signed_as("completed", "Owner")).status, 200);
  EXPECT_TRUE(labels("submitted").empty());
  // Completing the inspection moves the item from submitted to reviewed.
  EXPECT_EQ(labels("reviewed"), std::vector<std::string>{"Sprinklers tested"});
}

}  // namespace

namespace {

TEST_P(Inspections, AnObservationRaisedFromAFailedItemHoldsTheInspectionOpenUntilItCloses) {
  auto inspection = start(organisation_template("Pre-pour"));
  auto ids = items(inspection);
  answer_all(inspection);
  // The item first gets a pass from answer_all and is then changed to fail; observations are
  // raised against it.
  ASSERT_EQ(patch(item_path(inspection, ids["Formwork clean"]), owner_, {{"result", "fail"}}).status, 200);
  const std::string observations = "/api/observations/" + org_ + "/" + project_;
  // Every raise sends the same base body; keys in extra replace the base values, so one case can
  // blank the description or name an unknown source.
  auto raise = [&](const std::string& cookie, const json::object& extra = {}) {
    json::object body{{"status", "open"}, {"sourceType", "inspection_item"}, {"sourceId", ids["Formwork clean"]},
                      {"description", "Oil missing on the east edge"}, {"priority", "high"}};
    for (const auto& [k, v] : extra) body[k] = v;
    return post(observations, cookie, body);
  };
  EXPECT_EQ(raise(owner_, {{"description", " "}}).body.at("form").at("errors").at("description").as_array()[0].as_string(),
            "Description is required");
  // An unknown source item gives 404, not a form fault.
  EXPECT_EQ(raise(owner_, {{"sourceId", "no-such-item"}}).status, 404);
  auto first = raise(owner_);
  ASSERT_EQ(first.status, 200) << first.raw;
  // Observation numbers count within the project: the first raise gets 1 and the next 2.
  EXPECT_EQ(first.body.at("data").at("observationNumber").as_int64(), 1);
  EXPECT_EQ(raise(owner_).body.at("data").at("observationNumber").as_int64(), 2);
  auto obs = std::string(first.body.at("data").at("id").as_string());

  // The item lists it, the inspection counts both as open, and closing the inspection waits for them.
  auto body = page(inspection);
  for (const auto& i : body.at("items").as_array())
    if (i.at("label") == "Formwork clean") {
      // Both observations are linked to the failed item. The first one listed is open and keeps
      // its description.
      ASSERT_EQ(i.at("linkedObservations").as_array().size(), 2u);
      EXPECT_EQ(i.at("linkedObservations").as_array()[0].at("status").as_string(), "open");
      EXPECT_EQ(i.at("linkedObservations").as_array()[0].at("description").as_string(), "Oil missing on the east edge");
    }
  EXPECT_EQ(body.at("inspection").at("openObservationCount").as_int64(), 2);
  // Completing is allowed while observations are open; only closing waits for them.
  ASSERT_EQ(patch(base_ + "/inspections/" + inspection, owner_, signed_as("completed", "Owner")).status, 200);
  auto refused = patch(base_ + "/inspections/" + inspection, owner_, signed_as("closed", "Owner"));
  EXPECT_EQ(refused.status, 409);
  // The refusal gives the number of open observations, 2.
  EXPECT_EQ(refused.body.at("error").as_string(), "2 open observation(s) from this inspection must close before it can close.");

  // A viewer may not close an observation; the owner closes both, then the inspection.
  auto viewer = person_with("viewer@example.com", {"can_view_inspections", "can_view_observations"});
  EXPECT_EQ(patch(observations + "/" + obs, viewer, {{"action", "close"}}).status, 403);
  ASSERT_EQ(patch(observations + "/" + obs, owner_, {{"action", "close"}}).status, 200);
  // Closing an observation that is already closed is a conflict: 409.
  EXPECT_EQ(patch(observations + "/" + obs, owner_, {{"action", "close"}}).status, 409);
  EXPECT_EQ(page(inspection).at("inspection").at("openObservationCount").as_int64(), 1);
  auto opened = get(base_ + "/inspections/" + inspection, owner_);
  // The remaining observations are found through openObservations and each one is closed.
  for (const auto& o : opened.body.at("inspection").at("openObservations").as_array())
    ASSERT_EQ(patch(observations + "/" + std::string(o.at("id").as_string()), owner_, {{"action", "close"}}).status, 200);
  EXPECT_EQ(patch(base_ + "/inspections/" + inspection, owner_, signed_as("closed", "Owner")).status, 200);
  // Nothing more is raised from a closed inspection.
  EXPECT_EQ(raise(owner_).status, 409);
}

}  // namespace

namespace {

TEST_P(Inspections, ObservationsRaisedAtTheSameMomentGetDistinctGapFreeNumbers) {
  auto inspection = start(organisation_template("Pre-pour"));
  auto item = items(inspection)["Formwork clean"];
  ASSERT_EQ(patch(item_path(inspection, item), owner_, {{"result", "fail"}}).status, 200);
  const std::string observations = "/api/observations/" + org_ + "/" + project_;
  // The threads also race to start the project's counter with its first observation.
  constexpr int kThreads = 6, kEach = 3;
  std::latch ready(kThreads);
  std::vector<std::thread> threads;
  // Each thread appends only to its own vector of replies, so no vector is shared between threads.
  std::vector<std::vector<Reply>> replies(kThreads);
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      // The latch holds every thread until all are ready, so they also race for the project's
      // first number.
      ready.arrive_and_wait();
      for (int i = 0; i < kEach; ++i)
        replies[t].push_back(post(observations, owner_,
                                  {{"status", "open"}, {"sourceType", "inspection_item"}, {"sourceId", item},
                                   {"description", "Crack " + std::to_string(t) + "." + std::to_string(i)}}));
    });
  for (auto& t : threads) t.join();
  std::vector<std::int64_t> numbers;
  for (const auto& list : replies)
    for (const auto& r : list) {
      ASSERT_EQ(r.status, 200) << r.raw;
      numbers.push_back(r.body.at("data").at("observationNumber").as_int64());
    }
  std::sort(numbers.begin(), numbers.end());
  ASSERT_EQ(numbers.size(), std::size_t(kThreads * kEach));
  // After sorting, the numbers must be exactly 1 to 18, so any repeat or gap fails here.
  for (std::size_t i = 0; i < numbers.size(); ++i) EXPECT_EQ(numbers[i], std::int64_t(i + 1));
  // All 18 are open and linked to this inspection.
  EXPECT_EQ(page(inspection).at("inspection").at("openObservationCount").as_int64(), kThreads * kEach);
}

}  // namespace

namespace {

TEST_P(Inspections, TheLocationsScreenCountsEachLocationWithEverythingUnderItAndNamesItsState) {
  const std::string locations = "/api/project/" + org_ + "/" + project_ + "/locations";
  // With no parent given, parentId is left out of the body and the location is top-level.
  auto add = [&](const char* name, const std::string& parent = "") {
    json::object body{{"name", name}};
    if (!parent.empty()) body["parentId"] = parent;
    return id_of(post(locations, owner_, body));
  };
  // Depths are Tower 0, the levels 1, and the units 2.
  auto tower = add("Tower"), level1 = add("Level 1", tower), level2 = add("Level 2", tower);
  auto unit101 = add("Unit 101", level1), unit102 = add("Unit 102", level1), unit201 = add("Unit 201", level2);
  add("Unit 202", level2);
  auto pre_pour = organisation_template("Pre-pour"), handover = organisation_template("Handover");
  // Starts an inspection of a template at a location and returns its id.
  auto run = [&](const std::string& tmpl, const std::string& location) {
    return id_of(post(base_ + "/inspections", owner_, {{"templateId", tmpl}, {"locationId", location}}), "inspectionId");
  };
  // Unit 101: passed. Unit 102: one passed, one still running. Unit 201: done with a failed item.
  auto passed = run(pre_pour, unit101);
  answer_all(passed);
  ASSERT_EQ(patch(base_ + "/inspections/" + passed, owner_, signed_as("completed", "Owner")).status, 200);
  auto also_passed = run(handover, unit102);
  answer_all(also_passed);
  ASSERT_EQ(patch(base_ + "/inspections/" + also_passed, owner_, signed_as("completed", "Owner")).status, 200);
  run(pre_pour, unit102);
  auto failed = run(pre_pour, unit201);
  answer_all(failed);
  ASSERT_EQ(patch(item_path(failed, items(failed)["Formwork clean"]), owner_, {{"result", "fail"}}).status, 200);
  ASSERT_EQ(patch(base_ + "/inspections/" + failed, owner_, signed_as("completed", "Owner")).status, 200);
  // Planned work not started yet at Unit 202.
  ASSERT_EQ(post(base_ + "/plans", owner_, {{"name", "Handover walk"}, {"templateId", handover}, {"planType", "location_based"},
                                            {"matchingLocationIds", json::array{json::value(unit102), json::value(unit201)}}}).status, 200);

  // name -> [total, completed, inProgress, failedItems, cellStatus]
  auto states = [&](const std::string& query) {
    std::map<std::string, std::string> out;
    auto r = get(base_ + "/locations" + query, owner_);
    EXPECT_EQ(r.status, 200) << r.raw;
    if (r.status != 200) return out;
    for (const auto& l : r.body.at("locations").as_array())
      out[std::string(l.at("name").as_string())] =
          std::to_string(l.at("depth").as_int64()) + " " + std::to_string(l.at("total").as_int64()) + "/" +
          std::to_string(l.at("completed").as_int64()) + "/" + std::to_string(l.at("inProgress").as_int64()) + "/" +
          std::to_string(l.at("failedItems").as_int64()) + " " + std::string(l.at("cellStatus").as_string());
    return out;
  };
  // Counts include everything under a location: Tower holds 4 inspections, 3 completed, 1 running
  // and 1 failed item. With both a running inspection and a failed item its state is has_issues,
  // so a failed item outranks work in progress.
  EXPECT_EQ(states(""), (std::map<std::string, std::string>{
                            {"Tower", "0 4/3/1/1 has_issues"},
                            {"Level 1", "1 3/2/1/0 in_progress"},
                            {"Level 2", "1 1/1/0/1 has_issues"},
                            {"Unit 101", "2 1/1/0/0 passed"},
                            {"Unit 102", "2 2/1/1/0 in_progress"},
                            {"Unit 201", "2 1/1/0/1 has_issues"},
                            {"Unit 202", "2 0/0/0/0 none"},
                        }));
  // One template narrows every count.
  auto by_handover = states("?template=" + handover);
  // Only the Handover inspection at Unit 102 is under Level 1, and it passed. Unit 201's only
  // inspection used the other template, so nothing is counted there.
  EXPECT_EQ(by_handover["Level 1"], "1 1/1/0/0 passed");
  EXPECT_EQ(by_handover["Unit 201"], "2 0/0/0/0 none");

  // A chosen level lists the inspections under it and the planned work still due there.
  auto level = get(base_ + "/locations?loc=" + level1, owner_);
  ASSERT_EQ(level.status, 200) << level.raw;
  std::multiset<std::string> listed;
  for (const auto& i : level.body.at("inspections").as_array())
    listed.insert(std::string(i.at("locationBreadcrumb").as_string()) + " " + std::string(i.at("status").as_string()));
  // A chosen level lists the inspections of every unit under it, each with its breadcrumb.
  EXPECT_EQ(listed, (std::multiset<std::string>{"Tower / Level 1 / Unit 101 completed", "Tower / Level 1 / Unit 102 completed",
                                                "Tower / Level 1 / Unit 102 in_progress"}));
  const auto& due = level.body.at("dueWork").as_array();
  // The plan matches two units, but only Unit 102 lies under Level 1, so one piece of due work is
  // listed.
  ASSERT_EQ(due.size(), 1u) << level.raw;
  EXPECT_EQ(due[0].at("locationId").as_string(), unit102);
  EXPECT_EQ(due[0].at("planName").as_string(), "Handover walk");

  // An unknown location or template gives 404, and so does a user who is not in the project.
  EXPECT_EQ(get(base_ + "/locations?loc=nowhere", owner_).status, 404);
  EXPECT_EQ(get(base_ + "/locations?template=nothing", owner_).status, 404);
  auto stranger = user("stranger@example.com");
  EXPECT_EQ(get(base_ + "/locations", stranger).status, 404);
}

TEST_P(Inspections, TierNamesAreKeptTrimmedOneForEachDepth) {
  const std::string tiers = "/api/project/" + org_ + "/" + project_ + "/settings/tier-names";
  const std::string locations = "/api/project/" + org_ + "/" + project_ + "/locations";
  // Names are stored trimmed. The empty name is kept in place, so each name stays at the index of
  // its depth.
  auto saved = patch(tiers, owner_, {{"tierNames", json::array{" Building ", "", "Unit"}}});
  ASSERT_EQ(saved.status, 200) << saved.raw;
  auto listed = get(locations, owner_);
  // The locations list and the locations screen return the same tier names.
  EXPECT_EQ(listed.body.at("locationTierNames"), (json::array{"Building", "", "Unit"}));
  EXPECT_EQ(get(base_ + "/locations", owner_).body.at("locationTierNames"), (json::array{"Building", "", "Unit"}));

  struct Case {
    json::value names;
    int status;
  };
  // Refused with 400: an array of numbers, a single string instead of an array, and a name of 101
  // characters.
  for (const auto& c : std::vector<Case>{{json::array{1, 2}, 400}, {"Building", 400}, {json::array{std::string(101, 'x')}, 400}}) {
    auto r = patch(tiers, owner_, {{"tierNames", c.names}});
    EXPECT_EQ(r.status, c.status) << json::serialize(c.names) << " " << r.raw;
  }
  auto viewer = person_with("viewer@example.com", {"can_view_inspections", "can_execute_inspections"});
  // Only those who manage inspections may change tier names; the refused save leaves the stored
  // names as they were.
  EXPECT_EQ(patch(tiers, viewer, {{"tierNames", json::array{"Block"}}}).status, 403);
  EXPECT_EQ(get(locations, owner_).body.at("locationTierNames"), (json::array{"Building", "", "Unit"}));
}

}  // namespace

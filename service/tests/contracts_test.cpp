// Contracts through the real router on SQLite and PostgreSQL: numbers per type stay distinct and
// gap-free under concurrent creation; only switched-on catalogue entries can be used; a schedule
// of values is stored whole with each line's total and the contract's total exact to the cent;
// a faulty schedule names its row and column and changes nothing.
#include "app.hpp"
#include "commercial/contracts/demo.hpp"
#include "core/clock.hpp"
#include "core/random.hpp"
#include "core/seed_demo.hpp"
#include "directory/demo.hpp"
#include "tests/support.hpp"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <latch>
#include <map>
#include <set>
#include <sstream>
#include <thread>

namespace json = boost::json;
using namespace vanoku;

namespace {

// Fixture for the contract tests. SetUp creates an owner, organisation and project, loads the
// default catalogues, and keeps the ids the tests need. The helpers wrap the create, schedule-save
// and details routes.
class Contracts : public vanoku::testing::RouterTest {
 protected:
  void SetUp() override {
    RouterTest::SetUp();
    // Returns early when the base SetUp has skipped the test, so no requests are sent.
    if (IsSkipped()) return;
    owner_ = user("owner@example.com");
    org_ = organisation(owner_, "Builder");
    project_ = project(owner_, org_, "Tower");
    // Loads the defaults of the four project catalogues. The type, status, tax-rate and compliance
    // ids read from the create page below come from these.
    for (auto kind : {"contract-types", "contract-statuses", "tax-rates", "compliance-types"})
      EXPECT_EQ(post("/api/projects/" + project_ + "/contracts/templates/" + kind + "/defaults", owner_, {}).status, 200);
    auto page = get(data() + "create", owner_);
    ASSERT_EQ(page.status, 200) << page.raw;
    // types_ maps each type prefix, such as SC or PO, to its id.
    for (const auto& t : page.body.at("contractTypes").as_array())
      types_[std::string(t.at("contractTypePrefix").as_string())] = std::string(t.at("id").as_string());
    // The first listed status becomes the status of every contract made through create.
    status_ = std::string(page.body.at("contractStatuses").as_array().at(0).at("id").as_string());
    // gst_ keeps the id of the rate marked default. If several are marked, the last one wins; if
    // none is, gst_ stays empty.
    for (const auto& r : page.body.at("taxRates").as_array())
      if (r.at("isDefault").as_bool()) gst_ = std::string(r.at("id").as_string());
    for (const auto& t : page.body.at("complianceTypes").as_array())
      compliance_[std::string(t.at("name").as_string())] = std::string(t.at("id").as_string());
    // The organisation's first offered person becomes the only contact of contracts made through
    // create. .at(0) throws if nobody is offered.
    owner_contact_ = people(org_).at(0);
  }

  // The people of a project organisation who may become a contract's contacts.
  std::vector<std::string> people(const std::string& organisation) {
    auto r = get(data() + "organisation-users?organisationId=" + organisation, owner_);
    EXPECT_EQ(r.status, 200) << r.raw;
    std::vector<std::string> ids;
    // On a failed reply this returns an empty list, after the EXPECT above has recorded the
    // failure.
    if (r.status == 200)
      for (const auto& u : r.body.at("users").as_array()) ids.push_back(std::string(u.at("id").as_string()));
    return ids;
  }

  // Base path for project-scoped contract reads through the host organisation's own address.
  std::string data() const { return "/api/project/" + org_ + "/" + project_ + "/contracts/"; }

  // Posts a complete contract form: the fixture's status, org_ as the contracted organisation and
  // the owner's contact. The schedule is empty unless one is given.
  Reply create(const std::string& title, const std::string& type, json::array schedule = {}) {
    return post("/api/projects/" + project_ + "/contracts", owner_,
                {{"title", title}, {"contractTypeId", type}, {"contractStatusId", status_},
                 {"contractedOrganisationId", org_}, {"contactIds", json::array{owner_contact_}},
                 {"scheduleItems", std::move(schedule)}});
  }

  // Returns the new contract's id, or an empty string after recording the failure.
  std::string created(const std::string& title, const std::string& type) {
    auto r = create(title, type);
    EXPECT_EQ(r.status, 200) << r.raw;
    return r.status == 200 ? std::string(r.body.at("data").at("id").as_string()) : "";
  }

  // An empty cookie stands for the owner, so callers pass a cookie only to test refusals.
  Reply save(const std::string& contract, const json::array& items, const std::string& cookie = "") {
    return post("/api/contracts/" + org_ + "/" + project_ + "/" + contract + "/contractdetails",
                cookie.empty() ? owner_ : cookie, {{"action", "update-schedule"}, {"items", items}});
  }

  json::object details(const std::string& contract) {
    auto r = get(data() + contract + "/contractdetails", owner_);
    EXPECT_EQ(r.status, 200) << r.raw;
    return r.body;
  }

  std::string owner_, org_, project_, status_, gst_, owner_contact_;
  std::map<std::string, std::string> types_, compliance_;
};

INSTANTIATE_TEST_SUITE_P(Databases, Contracts, ::testing::Values(false, true), vanoku::testing::database_name);

// Builds a section row whose id also serves as its item number. parent is a JSON value, so null
// makes a top-level section.
json::object section(const std::string& id, json::value parent, double order) {
  return {{"id", id}, {"type", "section"}, {"itemNumber", id}, {"parentId", parent}, {"description", "Section " + id},
          {"order", order}};
}

// Builds a priced line. quantity and rate are JSON values, so a test can send a number, decimal
// text or null.
json::object item(const std::string& id, json::value parent, json::value quantity, json::value rate, double order) {
  return {{"id", id}, {"type", "item"}, {"itemNumber", id}, {"parentId", parent}, {"description", "Line " + id},
          {"quantity", quantity}, {"rate", rate}, {"unitOfMeasure", "m2"}, {"order", order}};
}

// Six threads start together and each creates three contracts, odd threads SC and even threads PO.
// Each prefix must then hold exactly 001 to 009, with no repeats and no gaps.
TEST_P(Contracts, ConcurrentCreationGivesDistinctGapFreeNumbersPerType) {
  constexpr int kThreads = 6, kEach = 3;
  ASSERT_TRUE(types_.count("SC") && types_.count("PO"));
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      // Blocks until all six threads arrive, so the creations overlap instead of running one after
      // another.
      start.arrive_and_wait();
      // The ASSERT above guarantees both keys exist. So operator[] only looks up here and inserts
      // nothing while the threads share the map.
      for (int i = 0; i < kEach; ++i) created("Package " + std::to_string(t) + "." + std::to_string(i), types_[t % 2 ? "SC" : "PO"]);
    });
  for (auto& t : threads) t.join();
  auto list = get(data() + "register", owner_);
  ASSERT_EQ(list.status, 200) << list.raw;
  std::map<std::string, std::vector<std::string>> numbers;
  for (const auto& c : list.body.at("contracts").at("data").as_array())
    numbers[std::string(c.at("contractType").at("prefix").as_string())].push_back(std::string(c.at("contractNumber").as_string()));
  // Exactly two prefixes appear in the register, so it holds no contracts other than these.
  ASSERT_EQ(numbers.size(), 2u);
  for (auto& [prefix, got] : numbers) {
    std::sort(got.begin(), got.end());
    // 6 × 3 / 2 = 9 contracts per prefix.
    ASSERT_EQ(got.size(), std::size_t(kThreads * kEach / 2));
    for (std::size_t i = 0; i < got.size(); ++i) {
      auto digits = std::to_string(i + 1);
      // Pads to three digits: i = 0 gives "1", which becomes "SC-001", and i = 8 gives "SC-009".
      // Plain string sorting above is enough because every number has the same width.
      EXPECT_EQ(got[i], prefix + "-" + std::string(3 - digits.size(), '0') + digits);
    }
  }
}

// A type added to the organisation catalogue cannot be used in the project until the project
// switches it on.
TEST_P(Contracts, OnlySwitchedOnCatalogueEntriesAreOffered) {
  auto base = "/api/organisation/" + org_ + "/tools/contracts/contract-types";
  auto type = post(base, owner_, {{"name", "Design and Construct"}, {"contractTypePrefix", "dc"}});
  ASSERT_EQ(type.status, 200) << type.raw;
  EXPECT_EQ(type.body.at("data").at("contractTypePrefix"), "DC");  // typed in lower case, kept in upper case
  std::string id(type.body.at("data").at("id").as_string());
  auto off = create("Early works", id);
  ASSERT_EQ(off.status, 400) << off.raw;
  // An inactive type gets the same message as a missing one.
  EXPECT_EQ(off.body.at("form").at("errors").at("contractTypeId").as_array()[0], "Please select a contract type");

  // Activation is per project and names the catalogue entry by entryId.
  auto on = post("/api/projects/" + project_ + "/contracts/settings/contract-types/activate", owner_,
                 {{"entryId", id}, {"isActive", true}});
  ASSERT_EQ(on.status, 200) << on.raw;
  auto made = create("Early works", id);
  ASSERT_EQ(made.status, 200) << made.raw;
  // The first contract of a new type is numbered 001 after its upper-cased prefix.
  EXPECT_EQ(made.body.at("data").at("contractNumber"), "DC-001");
  // A type in use cannot be deleted.
  EXPECT_EQ(del(base + "/" + id, owner_).status, 409);

  // Each invalid type names the field at fault: a nine-letter prefix, a prefix with a dash, and an
  // empty name.
  struct Case { json::object body; const char* field; };
  for (const auto& c : std::vector<Case>{
           {{{"name", "Long"}, {"contractTypePrefix", "ABCDEFGHI"}}, "contractTypePrefix"},
           {{{"name", "Dash"}, {"contractTypePrefix", "A-B"}}, "contractTypePrefix"},
           {{{"name", ""}, {"contractTypePrefix", "OK"}}, "name"},
       }) {
    auto r = post(base, owner_, c.body);
    ASSERT_EQ(r.status, 400) << c.field << r.raw;
    EXPECT_TRUE(r.body.at("form").at("errors").as_object().contains(c.field)) << r.raw;
  }
}

// An incomplete form gets one message per faulty field and stores nothing. Then a reader of the
// project and an outsider each fail to change a real contract.
TEST_P(Contracts, CreationChecksTheFormAndRefusesOthers) {
  auto r = post("/api/projects/" + project_ + "/contracts", owner_,
                {{"title", "X"}, {"contractTypeId", ""}, {"warrantyPeriodMonths", 0}, {"retentionInitialRate", "101"}});
  ASSERT_EQ(r.status, 400) << r.raw;
  const auto& errors = r.body.at("form").at("errors").as_object();
  EXPECT_EQ(errors.at("title").as_array()[0], "Title must be at least 2 characters.");
  EXPECT_EQ(errors.at("contractStatusId").as_array()[0], "Please select a contract status");
  EXPECT_EQ(errors.at("contractedOrganisationId").as_array()[0], "Please select a contracted organisation");
  EXPECT_EQ(errors.at("warrantyPeriodMonths").as_array()[0], "Warranty period must be a positive whole number");
  EXPECT_EQ(errors.at("retentionInitialRate").as_array()[0], "Initial retention rate must be between 0 and 100");
  // The register is still empty, so the refused form created nothing.
  EXPECT_EQ(get(data() + "register", owner_).body.at("contracts").at("data").as_array().size(), 0u);

  auto id = created("Structure", types_["SC"]);
  auto reader = project_person("reader@example.com", org_, project_);
  // A person of the owner's own organisation and project, with no further rights, cannot save a
  // schedule and gets 403.
  EXPECT_EQ(save(id, {item("a", nullptr, 1, 1, 0)}, reader).status, 403);
  auto stranger = user("stranger@example.com");
  organisation(stranger, "Elsewhere");
  // The outsider gets 404 for both the read and the write, the same answer a contract that does
  // not exist would give.
  EXPECT_EQ(get(data() + id + "/contractdetails", stranger).status, 404);
  EXPECT_EQ(save(id, {item("a", nullptr, 1, 1, 0)}, stranger).status, 404);
}

TEST_P(Contracts, ScheduleTotalsAreExactToTheCentAndSurviveReading) {
  auto id = created("Facade", types_["SC"]);
  // Quantities and rates as numbers and as decimal text; each line's total is rounded half away
  // from zero once, and the contract's total is the sum of the rounded lines.
  struct Line { json::value quantity, rate; const char* total; };
  // Worked totals: 0.1 × 0.2 = 0.02; 3 × 33.3333 = 99.9999, which rounds to 100.00; 0.005 × 1 =
  // 0.005, which rounds away from zero to 0.01; 12.5 × 1234.5678 = 15432.0975, which becomes
  // 15432.10; a null rate gives no total; -1 × 250 = -250.00; 1000000 × 99999.9999 =
  // 99999999900.00.
  const std::vector<Line> lines{
      {0.1, 0.2, "0.02"}, {"3", "33.3333", "100.00"}, {"0.005", "1", "0.01"}, {12.5, "1234.5678", "15432.10"},
      {"2", nullptr, nullptr}, {"-1", "250", "-250.00"}, {"1000000", "99999.9999", "99999999900.00"},
  };
  // S2 sits under S1, so S1 is level 0 and S2 level 1. Lines under S1, the even indexes, are level
  // 1, and lines under S2, the odd ones, are level 2.
  json::array items{section("S1", nullptr, 0), section("S2", "S1", 0)};
  for (std::size_t i = 0; i < lines.size(); ++i)
    items.push_back(item("L" + std::to_string(i), i % 2 ? "S2" : "S1", lines[i].quantity, lines[i].rate, double(i) + 0.5));
  auto r = save(id, items);
  ASSERT_EQ(r.status, 200) << r.raw;
  // 99999999900.00 + 15432.10 + 100.00 + 0.02 + 0.01 - 250.00 = 100000015182.13.
  EXPECT_EQ(r.body.at("totalContractValue"), "100000015182.13");

  auto page = details(id);
  EXPECT_EQ(page.at("contract").at("totalContractValue"), "100000015182.13");
  std::map<std::string, json::object> stored;
  // Rows are keyed by id, so the checks do not depend on the order in which the page lists them.
  for (const auto& row : page.at("scheduleItems").as_array()) stored[std::string(row.at("id").as_string())] = row.as_object();
  ASSERT_EQ(stored.size(), items.size());
  EXPECT_EQ(stored["S2"].at("level"), 1);
  // Sections carry no total.
  EXPECT_EQ(stored["S2"].at("totalValue"), nullptr);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto& row = stored["L" + std::to_string(i)];
    EXPECT_EQ(row.at("totalValue"), lines[i].total ? json::value(lines[i].total) : json::value(nullptr)) << i;
    EXPECT_EQ(row.at("level"), i % 2 ? 2 : 1) << i;
    EXPECT_DOUBLE_EQ(row.at("order").to_number<double>(), double(i) + 0.5);
  }
  // The JSON number 12.5 comes back as the text "12.5", and the rate text comes back unchanged.
  EXPECT_EQ(stored["L3"].at("quantity"), "12.5");
  EXPECT_EQ(stored["L3"].at("rate"), "1234.5678");

  auto timeline = page.at("timeline").as_array();
  ASSERT_FALSE(timeline.empty());
  EXPECT_EQ(timeline[0].at("eventType"), "contract.schedule.updated");
  // itemCount is 7, the priced lines only; the two sections of the nine saved rows are not
  // counted.
  EXPECT_EQ(timeline[0].at("payload").at("itemCount"), 7);
}

TEST_P(Contracts, ALargeScheduleAddsUpWithoutFloatingPointDrift) {
  // 5,000 lines of 0.1 × 0.7 (each 0.07) and 0.3 × 3.3333 (each 1.00): binary floating point
  // would drift; the stored total must be exactly 2500 × 0.07 + 2500 × 1.00.
  auto id = created("Services", types_["SC"]);
  json::array items{section("S", nullptr, 0)};
  for (int i = 0; i < 5000; ++i)
    items.push_back(item("I" + std::to_string(i), "S", i % 2 ? 0.3 : 0.1, i % 2 ? 3.3333 : 0.7, i));
  auto r = save(id, items);
  ASSERT_EQ(r.status, 200) << r.raw;
  // 2500 × 0.07 = 175.00, plus 2500 × 1.00 = 2500.00, gives 2675.00.
  EXPECT_EQ(r.body.at("totalContractValue"), "2675.00");
  // This contract is the only one in the project, so it is the register's first row, and its
  // schedule total must agree with the saved total.
  auto row = get(data() + "register", owner_).body.at("contracts").at("data").as_array().at(0);
  EXPECT_EQ(row.at("totalScheduleOfValues"), "2675.00");
}

TEST_P(Contracts, AFaultyScheduleNamesItsRowAndColumnAndChangesNothing) {
  auto id = created("Roofing", types_["SC"]);
  // A valid two-row schedule worth 2 × 10 = 20.00 is saved first. Every faulty save after it must
  // leave this schedule as it is.
  json::array good{section("S", nullptr, 0), item("A", "S", "2", "10", 0)};
  ASSERT_EQ(save(id, good).status, 200);

  // Copies the good schedule and appends one faulty row. That row is always at index 2, keyed as
  // items.2, and named "Row 3" in the message.
  auto with = [&](json::object bad) {
    json::array items = good;
    items.push_back(std::move(bad));
    return items;
  };
  auto no_description = item("B", "S", 1, 1, 1);
  no_description["description"] = "";
  // X and Y each name the other as parent, which forms a loop with no top-level section.
  auto loop_a = section("X", "Y", 0), loop_b = section("Y", "X", 0);
  struct Case { json::array items; const char* field; const char* message; };
  // Keys count rows from 0 and messages count them from 1. Parent A is an item, not a section. The
  // negative case gives 20 - 100 = -80 and is keyed on the whole items list.
  const std::vector<Case> cases{
      {with(item("B", "S", "abc", 1, 1)), "items.2.quantity", "Row 3: Quantity must be a number with at most 4 decimal places."},
      {with(item("B", "S", 1, "1.23456", 1)), "items.2.rate", "Row 3: Rate must be a number with at most 4 decimal places."},
      {with(item("B", "A", 1, 1, 1)), "items.2.parentId", "Row 3: the parent must be a section of this schedule."},
      {with(item("B", "missing", 1, 1, 1)), "items.2.parentId", "Row 3: the parent must be a section of this schedule."},
      {with(no_description), "items.2.description", "Row 3: Description is required"},
      {with(item("A", "S", 1, 1, 1)), "items.2.id", "Row 3: another row has the same id."},
      {with(item("B", "S", 1, "-100", 1)), "items", "The schedule's total cannot be negative."},
      {json::array{loop_a, loop_b}, "items.0.parentId", "Row 1: the sections form a loop."},
  };
  for (const auto& c : cases) {
    auto r = save(id, c.items);
    ASSERT_EQ(r.status, 400) << c.field << " " << r.raw;
    const auto& errors = r.body.at("form").at("errors").as_object();
    ASSERT_TRUE(errors.contains(c.field)) << c.field << " " << r.raw;
    EXPECT_EQ(errors.at(c.field).as_array()[0], c.message);
  }
  // Row ids are made by the client: one of another contract's schedule is refused, naming the row.
  auto other = created("Glazing", types_["SC"]);
  // Row A already belongs to the Roofing schedule, so reusing its id in another contract gives
  // 409, naming row 2. Glazing keeps an empty schedule.
  auto clash = save(other, {item("Z", nullptr, 1, 1, 0), item("A", nullptr, 1, 1, 1)});
  EXPECT_EQ(clash.status, 409) << clash.raw;
  EXPECT_EQ(clash.body.at("error"), "Row 2: its id is used by another schedule.");
  EXPECT_EQ(details(other).at("scheduleItems").as_array().size(), 0u);

  // After all the refused saves, Roofing still holds its two rows and a total of 20.00.
  auto page = details(id);
  EXPECT_EQ(page.at("scheduleItems").as_array().size(), 2u);
  EXPECT_EQ(page.at("contract").at("totalContractValue"), "20.00");
}

}  // namespace

namespace {

// Seeding the demo twice: the first run makes four contracts and the second makes none.
TEST_P(Contracts, TheDemoProjectGetsAHeadContractAndThreeSubcontractsOnce) {
  std::ostringstream out;
  // out receives whatever seed_demo writes, and the test never reads it.
  auto demo = core::seed_demo(*app_->db, out);
  directory::seed_demo_directory(*app_, demo.user_id, demo.organisation_id, demo.project_id);
  EXPECT_EQ(contracts::seed_demo_contracts(*app_, demo.user_id, demo.organisation_id, demo.project_id), 4);
  EXPECT_EQ(contracts::seed_demo_contracts(*app_, demo.user_id, demo.organisation_id, demo.project_id), 0);

  // For each contract, counts its item rows and sums the cents of all its rows. Sorting by number
  // puts HC-001 before the SC contracts.
  auto rows = app_->db->query(
      "SELECT c.contract_number, c.contract_classification, c.contracted_organisation_id, c.total_contract_value_cents, "
      "(SELECT COUNT(*) FROM contract_schedule_items i WHERE i.contract_id = c.id AND i.type = 'item') AS lines, "
      "(SELECT SUM(i.total_cents) FROM contract_schedule_items i WHERE i.contract_id = c.id) AS summed "
      "FROM contracts c WHERE c.project_id = $1 ORDER BY c.contract_number",
      {demo.project_id});
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].text("contract_number"), "HC-001");
  EXPECT_EQ(rows[0].text("contract_classification"), "revenue");
  std::int64_t most_lines = 0;
  for (const auto& r : rows) {
    // A contract's stored total must equal the sum of its rows' cents.
    EXPECT_EQ(r.integer("total_contract_value_cents"), r.integer("summed")) << r.text("contract_number");
    EXPECT_GT(r.integer("total_contract_value_cents"), 0);
    most_lines = std::max(most_lines, r.integer("lines"));
  }
  // At least one demo contract has 200 or more item lines.
  EXPECT_GE(most_lines, 200);
  EXPECT_EQ(rows[1].text("contract_number"), "SC-001");
  EXPECT_NE(rows[1].text("contracted_organisation_id"), demo.organisation_id);  // a subcontractor of the project
  // Each contract goes to its own company, each with a contact of that company.
  std::set<std::string> companies;
  // Four distinct contracted organisations for four contracts, so no company holds two.
  for (const auto& r : rows) companies.insert(r.text("contracted_organisation_id"));
  EXPECT_EQ(companies.size(), 4u);
  // Four distinct contract ids among the contacts means each contract has at least one contact.
  EXPECT_EQ(app_->db->query_one("SELECT COUNT(DISTINCT c.contract_id) AS n FROM contract_contacts c JOIN contracts k ON k.id = c.contract_id "
                                "WHERE k.project_id = $1", {demo.project_id})->integer("n"), 4);
  // The electrical subcontractor's certificates: one expires within the month.
  auto certificates = app_->db->query(
      "SELECT d.expiry_date FROM contract_compliance_documents d JOIN contracts k ON k.id = d.contract_id WHERE k.project_id = $1 "
      "ORDER BY d.expiry_date", {demo.project_id});
  // Two certificates, ordered by expiry date.
  ASSERT_EQ(certificates.size(), 2u);
  // Takes the first ten characters of now_text as today. They are compared as text with stored
  // dates, which orders correctly because both use the same year-month-day layout.
  auto today = core::now_text().substr(0, 10);
  EXPECT_GT(certificates[0].text("expiry_date"), today);
  EXPECT_LT(certificates[0].text("expiry_date"), certificates[1].text("expiry_date"));
  // The executed contracts have their first revision published.
  EXPECT_EQ(app_->db->query_one("SELECT COUNT(*) AS n FROM contract_schedule_revisions r JOIN contracts k ON k.id = r.contract_id "
                                "WHERE k.project_id = $1 AND r.status = 'published'", {demo.project_id})->integer("n"), 2);
  // The concrete subcontract awaits its execution approval; every partner has its access policy.
  EXPECT_EQ(app_->db->query_one("SELECT COUNT(*) AS n FROM workflows w JOIN contracts k ON k.id = w.record_id WHERE k.project_id = $1 "
                                "AND w.record_type = 'contract' AND w.status = 'in_progress'", {demo.project_id})->integer("n"), 1);
  // One access policy per contract, four in all.
  EXPECT_EQ(app_->db->query_one("SELECT COUNT(*) AS n FROM contract_access_policies p JOIN contracts k ON k.id = p.contract_id "
                                "WHERE k.project_id = $1", {demo.project_id})->integer("n"), 4);
}

}  // namespace

namespace {

// A partner organisation taking part in the project with one person who may view contracts.
struct Partner {
  // cookie signs in the partner's user. organisation is the partner's own organisation id.
  // membership is that user's organisation_members row, used both as a contract contact and as
  // organisation_user_id.
  std::string cookie, organisation, membership;
};

// Adds helpers that bring partner organisations into the fixture's project and reach a contract
// through either the host's address or a partner's address.
class ContractParties : public Contracts {
 protected:
  // Signs up a user with an organisation of its own, and joins that organisation to the project by
  // direct inserts. The member gets a host template that grants only p_can_view_contracts.
  Partner partner(const std::string& email, const std::string& name) {
    Partner p;
    std::string user_id;
    p.cookie = user(email, &user_id);
    p.organisation = organisation(p.cookie, name);
    // The user has just made one organisation, so the single membership row found here belongs to
    // it.
    p.membership = app_->db->query_one("SELECT id FROM organisation_members WHERE user_id = $1", {user_id})->text("id");
    app_->db->exec("INSERT INTO project_organisations (id, project_id, organisation_id, date_joined) VALUES ($1, $2, $3, $4)",
                   {core::new_id(), project_, p.organisation, core::now_text()});
    // Each partner gets its own template, named after it. The templateId is written into the
    // project_members row below.
    auto tmpl = post("/api/permissions/template/project", owner_,
                     {{"name", "Subcontractor " + name}, {"projectId", project_}, {"organisationId", org_},
                      {"permissions", json::array{json::object{{"id", "p_can_view_contracts"}, {"value", true}}}}});
    EXPECT_EQ(tmpl.status, 200) << tmpl.raw;
    app_->db->exec("INSERT INTO project_members (id, project_id, user_id, organisation_user_id, role, "
                   "project_permission_template_id, created_at) VALUES ($1, $2, $3, $4, 'member', $5, $6)",
                   {core::new_id(), project_, user_id, p.membership, std::string(tmpl.body.at("templateId").as_string()),
                    core::now_text()});
    return p;
  }

  // A stored file of the project under the contracts folder.
  std::string stored_file(const std::string& project, const std::string& name) {
    // Only a database row is written, with a storage key under
    // projects/<project>/contracts/<id>.pdf.
    auto id = core::new_id();
    app_->db->exec("INSERT INTO document_files (id, organisation_id, project_id, file_name, storage_key, content_type,"
                   " content_length, date_created) VALUES ($1, $2, $3, $4, $5, 'application/pdf', 2048, $6)",
                   {id, org_, project, name, "projects/" + project + "/contracts/" + id + ".pdf", core::now_text()});
    return id;
  }

  // This overload posts through the host's address with any cookie. The Partner overload below
  // posts through the partner's own address with the partner's cookie.
  Reply settings(const std::string& contract, const std::string& cookie, json::object body) {
    return post("/api/contracts/" + org_ + "/" + project_ + "/" + contract + "/settings", cookie, body);
  }
  std::string base(const std::string& contract) const { return "/api/contracts/" + org_ + "/" + project_ + "/" + contract; }
  // A partner reaches the project through its own organisation's addresses.
  std::string pdata(const Partner& p) const { return "/api/project/" + p.organisation + "/" + project_ + "/contracts/"; }
  // Same shape as base, but with the partner's organisation in place of org_.
  std::string pbase(const Partner& p, const std::string& contract) const {
    return "/api/contracts/" + p.organisation + "/" + project_ + "/" + contract;
  }
  Reply settings(const std::string& contract, const Partner& p, json::object body) {
    return post(pbase(p, contract) + "/settings", p.cookie, body);
  }
};

INSTANTIATE_TEST_SUITE_P(Databases, ContractParties, ::testing::Values(false, true), vanoku::testing::database_name);

// Contacts must belong to the contracted organisation. No contact, one of the host's people, or
// another partner's person is refused, and nothing is created.
TEST_P(ContractParties, ContactsArePeopleOfTheContractedOrganisationChosenByTheHost) {
  auto electrical = partner("dana@electrical.example", "Coastal Electrical");
  auto concrete = partner("lee@concrete.example", "Harbour Concrete");
  const std::string create = "/api/projects/" + project_ + "/contracts";
  json::object body{{"title", "Electrical services"}, {"contractTypeId", types_["SC"]}, {"contractStatusId", status_},
                    {"contractedOrganisationId", electrical.organisation}};
  // No contact, or a contact of another organisation, is refused and nothing is made.
  struct Case { json::array contacts; std::string message; };
  // The second case uses the host's own person and the third uses the concrete partner's
  // membership. Both get the same message.
  for (const auto& c : {Case{{}, "Please select at least one contact"},
                        Case{{owner_contact_}, "Each contact must be a person of the contracted organisation"},
                        Case{{concrete.membership}, "Each contact must be a person of the contracted organisation"}}) {
    auto b = body;
    b["contactIds"] = c.contacts;
    auto r = post(create, owner_, b);
    ASSERT_EQ(r.status, 400) << r.raw;
    EXPECT_EQ(r.body.at("form").at("errors").at("contactIds").as_array()[0].as_string(), c.message);
  }
  EXPECT_EQ(get(data() + "register", owner_).body.at("contracts").at("data").as_array().size(), 0u);

  body["contactIds"] = json::array{electrical.membership};
  auto r = post(create, owner_, body);
  ASSERT_EQ(r.status, 200) << r.raw;
  auto id = std::string(r.body.at("data").at("id").as_string());

  auto page = get(data() + id + "/contacts", owner_);
  ASSERT_EQ(page.status, 200) << page.raw;
  ASSERT_EQ(page.body.at("contractContacts").as_array().size(), 1u);
  const auto& contact = page.body.at("contractContacts").as_array()[0].as_object();
  EXPECT_EQ(contact.at("organisationUserId").as_string(), electrical.membership);
  EXPECT_EQ(contact.at("email"), "dana@electrical.example");
  // candidates holds exactly one entry, the electrical partner's only person.
  EXPECT_EQ(page.body.at("candidates").as_array().size(), 1u);
  EXPECT_EQ(page.body.at("canEdit"), true);

  // The host cannot add someone of another organisation; the partner changes nothing.
  EXPECT_EQ(settings(id, owner_, {{"action", "add-contact"}, {"organisationUserId", concrete.membership}}).status, 404);
  // Above, adding another organisation's person gives the host 404. The partner, posting through
  // its own address, is refused with 403.
  auto refused = settings(id, electrical, {{"action", "remove-contact"}, {"contactId", contact.at("id")}});
  EXPECT_EQ(refused.status, 403) << refused.raw;
  auto partner_view = get(pdata(electrical) + id + "/contacts", electrical.cookie);
  ASSERT_EQ(partner_view.status, 200) << partner_view.raw;
  EXPECT_EQ(partner_view.body.at("canEdit"), false);
  // The partner sees its contract but can edit nothing and is offered no candidates. The concrete
  // partner, not the contracted party, gets 404 below.
  EXPECT_EQ(partner_view.body.at("candidates").as_array().size(), 0u);
  // Another partner does not see the contract at all.
  EXPECT_EQ(get(pdata(concrete) + id + "/contacts", concrete.cookie).status, 404);

  auto removed = settings(id, owner_, {{"action", "remove-contact"}, {"contactId", contact.at("id")}});
  ASSERT_EQ(removed.status, 200) << removed.raw;
  EXPECT_EQ(removed.body.at("message"), "Contact removed");
  EXPECT_EQ(get(data() + id + "/contacts", owner_).body.at("contractContacts").as_array().size(), 0u);
  auto added = settings(id, owner_, {{"action", "add-contact"}, {"organisationUserId", electrical.membership}});
  ASSERT_EQ(added.status, 200) << added.raw;
  EXPECT_EQ(added.body.at("contact").at("organisationUserId").as_string(), electrical.membership);
}

TEST_P(ContractParties, TheContractedPartySuppliesComplianceDocumentsWithExpiryAndTheHostVerifiesThem) {
  auto electrical = partner("dana@electrical.example", "Coastal Electrical");
  // Compliance type ids by name, taken from the defaults loaded in SetUp.
  const auto insurance = compliance_["Public Liability Insurance"], statement = compliance_["Subcontractor Statement"];
  ASSERT_FALSE(insurance.empty());
  auto r = post("/api/projects/" + project_ + "/contracts", owner_,
                {{"title", "Electrical services"}, {"contractTypeId", types_["SC"]}, {"contractStatusId", status_},
                 {"contractedOrganisationId", electrical.organisation}, {"contactIds", json::array{electrical.membership}},
                 {"complianceRequirements", json::array{insurance}}});
  ASSERT_EQ(r.status, 200) << r.raw;
  auto id = std::string(r.body.at("data").at("id").as_string());

  // The host adds a second requirement; the same type twice is refused.
  auto added = settings(id, owner_, {{"action", "add-compliance"}, {"complianceTypeId", statement}});
  // The host adds the statement requirement. Adding it a second time gives 409, and the partner
  // may not add one at all.
  ASSERT_EQ(added.status, 200) << added.raw;
  // A requirement added without a frequency gets per_claim.
  EXPECT_EQ(added.body.at("requirement").at("frequency"), "per_claim");
  EXPECT_EQ(settings(id, owner_, {{"action", "add-compliance"}, {"complianceTypeId", statement}}).status, 409);
  EXPECT_EQ(settings(id, electrical, {{"action", "add-compliance"}, {"complianceTypeId", statement}}).status, 403);

  auto page = get(pdata(electrical) + id + "/compliance", electrical.cookie);
  ASSERT_EQ(page.status, 200) << page.raw;
  // The contracted party may supply documents but not edit the requirements.
  EXPECT_EQ(page.body.at("canSupply"), true);
  EXPECT_EQ(page.body.at("canEdit"), false);
  const auto& requirements = page.body.at("complianceRequirements").as_array();
  ASSERT_EQ(requirements.size(), 2u);
  std::string requirement;
  // Finds the insurance requirement's id. requirement stays empty if none matches.
  for (const auto& q : requirements)
    if (q.at("complianceDocumentTypeId").as_string() == insurance) requirement = std::string(q.at("id").as_string());

  // The partner supplies its certificate; a bad date or a file of another project is refused.
  auto file = stored_file(project_, "public-liability.pdf");
  // The partner supplies documents through its own address.
  auto supply = [&](const std::string& cookie, json::object body) {
    return post(pbase(electrical, id) + "/compliance-documents", cookie, body);
  };
  // 2027-02-30 does not exist, so the error is keyed on expiryDate.
  auto bad = supply(electrical.cookie, {{"requirementId", requirement}, {"documentId", file}, {"expiryDate", "2027-02-30"}});
  ASSERT_EQ(bad.status, 400) << bad.raw;
  EXPECT_TRUE(bad.body.at("form").at("errors").as_object().contains("expiryDate"));
  auto elsewhere = stored_file(project(owner_, org_, "Other site"), "other.pdf");
  // A file from another project of the same host gives 404.
  EXPECT_EQ(supply(electrical.cookie, {{"requirementId", requirement}, {"documentId", elsewhere}}).status, 404);
  auto ok = supply(electrical.cookie, {{"requirementId", requirement}, {"documentId", file}, {"expiryDate", "2027-01-31"},
                                       {"reference", "POL-88213"}});
  ASSERT_EQ(ok.status, 200) << ok.raw;
  // Supplying the same file again for the same requirement is a conflict.
  EXPECT_EQ(supply(electrical.cookie, {{"requirementId", requirement}, {"documentId", file}}).status, 409);

  auto listed = get(data() + id + "/compliance", owner_).body.at("complianceRequirements").as_array();
  json::object document;
  for (const auto& q : listed)
    if (q.at("id").as_string() == requirement) document = q.at("documents").as_array().at(0).as_object();
  EXPECT_EQ(document.at("fileName"), "public-liability.pdf");
  EXPECT_EQ(document.at("expiryDate"), "2027-01-31");
  EXPECT_EQ(document.at("reference"), "POL-88213");
  EXPECT_EQ(document.at("uploadedBy").at("email"), "dana@electrical.example");
  EXPECT_TRUE(document.at("verifiedAt").is_null());

  // Verified by the host, it stays until the host unverifies it.
  const std::string doc_id(document.at("id").as_string());
  // The partner cannot verify its own document.
  EXPECT_EQ(post(pbase(electrical, id) + "/compliance-documents/verify", electrical.cookie,
                 {{"complianceDocumentId", doc_id}, {"verified", true}}).status, 403);
  ASSERT_EQ(post(base(id) + "/compliance-documents/verify", owner_, {{"complianceDocumentId", doc_id}, {"verified", true}}).status, 200);
  // Once verified, the partner's delete is refused with 409. The host's delete then succeeds and
  // also removes the document_files row.
  EXPECT_EQ(del(pbase(electrical, id) + "/compliance-documents?documentId=" + doc_id, electrical.cookie).status, 409);
  auto timeline = get(data() + id + "/contractdetails", owner_).body.at("timeline").as_array();
  ASSERT_FALSE(timeline.empty());
  // The timeline lists the newest event first.
  EXPECT_EQ(timeline[0].at("eventType"), "contract.progressclaim.compliance.verified");
  ASSERT_EQ(del(base(id) + "/compliance-documents?documentId=" + doc_id, owner_).status, 200);
  EXPECT_FALSE(app_->db->query_one("SELECT id FROM document_files WHERE id = $1", {file}).has_value());

  // A required document type cannot be deleted from the organisation's catalogue.
  auto gone = del("/api/organisation/" + org_ + "/tools/contracts/compliance-types/" + insurance, owner_);
  // The type is still a requirement of the contract even though its only document is gone, so the
  // catalogue refuses to delete it.
  EXPECT_EQ(gone.status, 409) << gone.raw;
}

}  // namespace

namespace {

// Retention defaults resolve in order: the project's override, else the organisation's defaults,
// else null.
TEST_P(ContractParties, RetentionStartsFromTheProjectOverrideElseTheOrganisationAndIsChangedOnTheContract) {
  const std::string org_defaults = "/api/organisation/" + org_ + "/tools/contracts/retention-defaults";
  const std::string project_defaults = "/api/projects/" + project_ + "/contracts/settings/retention-defaults";
  EXPECT_TRUE(get(data() + "create", owner_).body.at("retentionDefaults").is_null());
  // Without organisation defaults there is nothing to fall back to.
  EXPECT_EQ(del(project_defaults, owner_).status, 409);

  // The two faulty values each get their own message.
  auto bad = post(org_defaults, owner_, {{"retentionBasis", "percentage"}, {"retentionInitialRate", "100.01"}, {"retentionMaxValue", "-5"}});
  ASSERT_EQ(bad.status, 400) << bad.raw;
  EXPECT_EQ(bad.body.at("form").at("errors").at("retentionInitialRate").as_array()[0], "Initial retention rate must be between 0 and 100");
  EXPECT_EQ(bad.body.at("form").at("errors").at("retentionMaxValue").as_array()[0], "Max retention value must be positive");

  ASSERT_EQ(post(org_defaults, owner_, {{"retentionBasis", "max_value"}, {"retentionMaxValue", "25000"}, {"retentionInitialRate", "5"},
                                       {"retentionReleaseTriggerMinApproval", "100"}, {"retentionReleaseTriggerInitialReleaseAmount", "50"}})
                .status, 200);
  auto page = get(data() + "create", owner_).body;
  EXPECT_EQ(page.at("retentionDefaults").at("retentionBasis"), "max_value");
  // Amounts come back as text with two decimals, so "25000" reads "25000.00".
  EXPECT_EQ(page.at("retentionDefaults").at("retentionMaxValue"), "25000.00");

  // The project's override wins; a contract made without terms takes it.
  ASSERT_EQ(post(project_defaults, owner_, {{"retentionBasis", "percentage"}, {"retentionMaxValue", "5"}, {"retentionInitialRate", "10"},
                                           {"retentionVariationBasis", "bank_guarantee"}, {"retentionVariationInitialRate", "7"},
                                           {"retentionReleaseTriggerMinApproval", "90"}, {"retentionReleaseTriggerInitialReleaseAmount", "50"}})
                .status, 200);
  // The tools page shows that the override exists, while the organisation's defaults still read
  // max_value.
  auto tools = get("/api/project/" + org_ + "/" + project_ + "/tools/contract-templates", owner_).body;
  EXPECT_EQ(tools.at("hasProjectRetentionOverride"), true);
  EXPECT_EQ(tools.at("orgRetentionDefaults").at("retentionBasis"), "max_value");
  auto id = created("Facade", types_["SC"]);
  auto contract = details(id).at("contract").as_object();
  EXPECT_EQ(contract.at("retentionBasis"), "percentage");
  EXPECT_EQ(contract.at("retentionInitialRate"), "10.00");
  EXPECT_EQ(contract.at("retentionVariationBasis"), "bank_guarantee");
  EXPECT_TRUE(contract.at("retentionVariationInitialRate").is_null());  // a bank guarantee withholds nothing

  // Reset, the project falls back to the organisation's.
  ASSERT_EQ(del(project_defaults, owner_).status, 200);
  // No retention fields are sent, so with the override deleted the contract takes the
  // organisation's defaults.
  auto again = post("/api/projects/" + project_ + "/contracts", owner_,
                    {{"title", "Roofing"}, {"contractTypeId", types_["SC"]}, {"contractStatusId", status_},
                     {"contractedOrganisationId", org_}, {"contactIds", json::array{owner_contact_}}});
  ASSERT_EQ(again.status, 200) << again.raw;
  auto roofing = details(std::string(again.body.at("data").at("id").as_string())).at("contract").as_object();
  EXPECT_EQ(roofing.at("retentionBasis"), "max_value");
  EXPECT_EQ(roofing.at("retentionMaxValue"), "25000.00");
  // "100" comes back as "100.00".
  EXPECT_EQ(roofing.at("retentionReleaseTriggerMinApproval"), "100.00");

  // The contract's own terms change in its settings; a reader and a bad rate change nothing.
  auto reader = project_person("reader@example.com", org_, project_);
  // A reader cannot change the contract's retention terms.
  EXPECT_EQ(settings(id, reader, {{"action", "update-retention"}, {"retentionBasis", "bank_guarantee"}}).status, 403);
  auto refused = settings(id, owner_, {{"action", "update-retention"}, {"retentionBasis", "percentage"}, {"retentionInitialRate", "abc"}});
  EXPECT_EQ(refused.status, 400) << refused.raw;
  // The rate "abc" is refused, and the rate stays at the 10.00 taken from the override.
  EXPECT_EQ(details(id).at("contract").at("retentionInitialRate"), "10.00");
  // Switching to bank_guarantee clears the rate and max value even though both were sent. The
  // release trigger of 95 is kept.
  auto changed = settings(id, owner_, {{"action", "update-retention"}, {"retentionBasis", "bank_guarantee"}, {"retentionMaxValue", "5"},
                                       {"retentionInitialRate", "10"}, {"retentionReleaseTriggerMinApproval", "95"}});
  ASSERT_EQ(changed.status, 200) << changed.raw;
  EXPECT_EQ(changed.body.at("message"), "Retention configuration updated");
  contract = details(id).at("contract").as_object();
  EXPECT_EQ(contract.at("retentionBasis"), "bank_guarantee");
  EXPECT_TRUE(contract.at("retentionInitialRate").is_null());
  EXPECT_TRUE(contract.at("retentionMaxValue").is_null());
  EXPECT_EQ(contract.at("retentionReleaseTriggerMinApproval"), "95.00");
}

}  // namespace

namespace {

TEST_P(ContractParties, TheHostChangesDetailsDatesAndFlagsInSettingsAndDeletesTheContract) {
  auto electrical = partner("dana@electrical.example", "Coastal Electrical");
  auto r = post("/api/projects/" + project_ + "/contracts", owner_,
                {{"title", "Electrical services"}, {"contractTypeId", types_["SC"]}, {"contractStatusId", status_},
                 {"contractedOrganisationId", electrical.organisation}, {"contactIds", json::array{electrical.membership}}});
  ASSERT_EQ(r.status, 200) << r.raw;
  auto id = std::string(r.body.at("data").at("id").as_string());
  // The second SC contract, SC-002. The details update below first tries to take its number.
  auto other = created("Concrete", types_["SC"]);  // SC-002

  auto page = get(data() + id + "/settings", owner_);
  ASSERT_EQ(page.status, 200) << page.raw;
  // No retention defaults are set in this test, yet the settings page shows a release trigger of
  // 90.00.
  EXPECT_EQ(page.body.at("retention").at("retentionReleaseTriggerMinApproval"), "90.00");
  // The partner can open the contacts of this contract, as checked further down, but not its
  // settings.
  EXPECT_EQ(get(pdata(electrical) + id + "/settings", electrical.cookie).status, 403);
  std::string executed;
  for (const auto& s : page.body.at("contractStatuses").as_array())
    if (s.at("name") == "Executed") executed = std::string(s.at("id").as_string());

  // One details body is reused across the cases. paymentTermsDays null clears that field.
  json::object details_body{{"action", "update-details"}, {"title", "Electrical and lighting"}, {"contractNumber", "SC-002"},
                            {"contractTypeId", types_["SC"]}, {"contractStatusId", executed},
                            {"contractedOrganisationId", electrical.organisation}, {"warrantyPeriodMonths", 24},
                            {"paymentTermsDays", nullptr}, {"contractClassification", "cost"}, {"progressClaimFrequency", "weekly"}};
  // Another contract's number is refused; so is a partner.
  auto taken = settings(id, owner_, details_body);
  ASSERT_EQ(taken.status, 400) << taken.raw;
  EXPECT_EQ(taken.body.at("form").at("errors").at("contractNumber").as_array()[0], "This contract number is already used in this project.");
  details_body["contractNumber"] = "SC-EL-01";
  // With a free number, the partner is still refused with 403.
  EXPECT_EQ(settings(id, electrical, details_body).status, 403);
  auto bad = details_body;
  bad["warrantyPeriodMonths"] = 0;
  bad["title"] = "E";
  // A one-letter title and a warranty of 0 are reported together in one reply.
  auto refused = settings(id, owner_, bad);
  ASSERT_EQ(refused.status, 400) << refused.raw;
  EXPECT_EQ(refused.body.at("form").at("errors").at("title").as_array()[0], "Title must be at least 2 characters.");
  EXPECT_EQ(refused.body.at("form").at("errors").at("warrantyPeriodMonths").as_array()[0], "Warranty period must be a positive whole number");
  auto changed = settings(id, owner_, details_body);
  ASSERT_EQ(changed.status, 200) << changed.raw;
  auto contract = details(id).at("contract").as_object();
  EXPECT_EQ(contract.at("contractNumber"), "SC-EL-01");
  EXPECT_EQ(contract.at("title"), "Electrical and lighting");
  EXPECT_EQ(contract.at("contractStatus").at("name"), "Executed");
  EXPECT_EQ(contract.at("warrantyPeriodMonths"), 24);
  EXPECT_EQ(contract.at("progressClaimFrequency"), "weekly");
  // Changing the status through details writes exactly one status-change row, from the creation
  // status to Executed.
  auto changes = app_->db->query("SELECT old_status_id, new_status_id FROM contract_status_changes WHERE contract_id = $1", {id});
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].text("old_status_id"), status_);
  EXPECT_EQ(changes[0].text("new_status_id"), executed);

  // Dates: a date that does not exist is refused; cleared dates are null.
  EXPECT_EQ(settings(id, owner_, {{"action", "update-dates"}, {"startDate", "2027-02-29"}}).status, 400);
  // 2027 is not a leap year, so 29 February was refused above. Sending null for
  // contractExecutionDate clears that date.
  ASSERT_EQ(settings(id, owner_, {{"action", "update-dates"}, {"startDate", "2027-02-01"}, {"estimatedCompletionDate", "2027-11-30"},
                                  {"contractExecutionDate", nullptr}})
                .status, 200);
  contract = details(id).at("contract").as_object();
  EXPECT_EQ(contract.at("startDate"), "2027-02-01");
  EXPECT_EQ(contract.at("estimatedCompletionDate"), "2027-11-30");
  EXPECT_TRUE(contract.at("contractExecutionDate").is_null());
  // The newest timeline event records the date change.
  EXPECT_EQ(details(id).at("timeline").as_array().at(0).at("eventType"), "contract.dates.updated");

  // A private contract is seen by its host only.
  EXPECT_EQ(get(pdata(electrical) + id + "/contacts", electrical.cookie).status, 200);
  // The flag name is accepted only in camelCase: is_private gives 400 and isPrivate succeeds.
  EXPECT_EQ(settings(id, owner_, {{"action", "update-flags"}, {"flag", "is_private"}, {"value", true}}).status, 400);
  ASSERT_EQ(settings(id, owner_, {{"action", "update-flags"}, {"flag", "isPrivate"}, {"value", true}}).status, 200);
  // Once the contract is private, even the contracted partner gets 404.
  EXPECT_EQ(get(pdata(electrical) + id + "/contacts", electrical.cookie).status, 404);
  EXPECT_EQ(details(id).at("contract").at("isPrivate"), true);

  // Workflow templates must be switched on for the project and of the right type; none means none.
  EXPECT_EQ(settings(id, owner_, {{"action", "update-claim-workflow-template"}, {"claimWorkflowTemplateId", "nope"}}).status, 404);
  // An unknown workflow template is 404, and null removes the claim template.
  EXPECT_EQ(settings(id, owner_, {{"action", "update-claim-workflow-template"}, {"claimWorkflowTemplateId", nullptr}}).status, 200);

  // Deleting asks for the right to delete.
  auto editor_template = post("/api/permissions/template/project", owner_,
                              {{"name", "Editor"}, {"projectId", project_}, {"organisationId", org_},
                               {"permissions", json::array{json::object{{"id", "p_can_view_contracts"}, {"value", true}},
                                                           json::object{{"id", "p_can_edit_contracts"}, {"value", true}}}}});
  // The editor template grants viewing and editing of contracts. The editor's membership row is
  // then switched to it directly in the database.
  ASSERT_EQ(editor_template.status, 200) << editor_template.raw;
  std::string editor_id, editor_membership;
  auto editor = project_person("editor@example.com", org_, project_, &editor_id, &editor_membership);
  app_->db->exec("UPDATE project_members SET project_permission_template_id = $1 WHERE user_id = $2 AND project_id = $3",
                 {std::string(editor_template.body.at("templateId").as_string()), editor_id, project_});
  // Edit rights do not cover deletion: the editor is refused and the contract stays.
  EXPECT_EQ(settings(id, editor, {{"action", "delete-contract"}}).status, 403);
  EXPECT_EQ(get(data() + id + "/contractdetails", owner_).status, 200);
  auto deleted = settings(id, owner_, {{"action", "delete-contract"}});
  ASSERT_EQ(deleted.status, 200) << deleted.raw;
  EXPECT_EQ(get(data() + id + "/contractdetails", owner_).status, 404);
  // Deleting one contract leaves the other in place.
  EXPECT_EQ(get(data() + other + "/contractdetails", owner_).status, 200);
}

}  // namespace

namespace {

// Publishing freezes the schedule. A new draft copies the published rows, and its changes do not
// reach the contract total until published. Deleting the draft brings the published rows back.
TEST_P(Contracts, APublishedRevisionNeverChangesAndTheNextDraftStartsFromIt) {
  auto id = created("Facade", types_["SC"]);
  // Posts a bare action to the details route. An empty cookie means the owner.
  auto act = [&](const std::string& action, const std::string& cookie = "") {
    return post("/api/contracts/" + org_ + "/" + project_ + "/" + id + "/contractdetails", cookie.empty() ? owner_ : cookie,
                {{"action", action}});
  };
  auto revision = [&] { return details(id).at("revision").as_object(); };
  // Maps each row id to its rate text, with "" for the section, whose rate is null.
  auto rows_of = [&](const json::object& page) {
    std::map<std::string, std::string> rates;
    for (const auto& r : page.at("scheduleItems").as_array())
      rates[std::string(r.at("id").as_string())] = r.at("rate").is_null() ? "" : std::string(r.at("rate").as_string());
    return rates;
  };
  ASSERT_EQ(save(id, {section("S", nullptr, 0), item("A", "S", "2", "100", 0), item("B", "S", "1", "50.5", 1)}).status, 200);
  // Before any publication, the schedule itself counts as the draft.
  EXPECT_EQ(revision().at("isDraft"), true);
  EXPECT_EQ(revision().at("hasPublishedRevision"), false);
  // Before the first publication there is no draft to make or delete.
  EXPECT_EQ(act("create-draft").status, 409);
  // Creating or deleting a draft before the first publication both give 409, and a reader may not
  // publish.
  EXPECT_EQ(act("delete-draft").status, 409);
  auto reader = project_person("reader@example.com", org_, project_);
  EXPECT_EQ(act("publish-revision", reader).status, 403);

  auto published = act("publish-revision");
  ASSERT_EQ(published.status, 200) << published.raw;
  EXPECT_EQ(published.body.at("message"), "Revision 1 published");
  EXPECT_EQ(published.body.at("revision").at("isDraft"), false);
  // Published, the schedule refuses changes and keeps its rows.
  auto refused = save(id, {item("A", nullptr, "2", "999", 0)});
  // A published schedule refuses a save with 409.
  EXPECT_EQ(refused.status, 409) << refused.raw;
  // The total stays at 2 × 100 + 1 × 50.5 = 250.50.
  EXPECT_EQ(details(id).at("contract").at("totalContractValue"), "250.50");
  // Publishing again without a new draft is a conflict.
  EXPECT_EQ(act("publish-revision").status, 409);

  // The next draft starts from revision 1; its changes leave the contract as published.
  auto draft = act("create-draft");
  ASSERT_EQ(draft.status, 200) << draft.raw;
  EXPECT_EQ(draft.body.at("revision").at("revisionNumber"), 2);
  // Three rows, the section and both lines, copied from revision 1. A second draft while one is
  // open gives 409.
  EXPECT_EQ(draft.body.at("scheduleItems").as_array().size(), 3u);
  EXPECT_EQ(act("create-draft").status, 409);
  auto changed = save(id, {section("S", nullptr, 0), item("A", "S", "2", "120", 0), item("B", "S", "1", "50.5", 1)});
  ASSERT_EQ(changed.status, 200) << changed.raw;
  // The draft would total 2 × 120 + 50.5 = 290.50, yet the contract still reports the published
  // 250.50.
  EXPECT_EQ(changed.body.at("totalContractValue"), "250.50");
  auto page = details(id);
  // The details page shows the draft's rows, so A reads 120 while the total stays as published.
  EXPECT_EQ(rows_of(page)["A"], "120");
  EXPECT_EQ(page.at("contract").at("totalContractValue"), "250.50");

  // Thrown away, the published rows come back; a new draft then published becomes the schedule.
  ASSERT_EQ(act("delete-draft").status, 200);
  // After the draft is deleted, A's published rate of 100 is back.
  EXPECT_EQ(rows_of(details(id))["A"], "100");
  ASSERT_EQ(act("create-draft").status, 200);
  ASSERT_EQ(save(id, {section("S", nullptr, 0), item("A", "S", "2", "130", 0)}).status, 200);
  auto second = act("publish-revision");
  ASSERT_EQ(second.status, 200) << second.raw;
  EXPECT_EQ(second.body.at("message"), "Revision 2 published");
  page = details(id);
  // Only line A is left: 2 × 130 = 260.00.
  EXPECT_EQ(page.at("contract").at("totalContractValue"), "260.00");
  EXPECT_EQ(rows_of(page).size(), 2u);
  // Revision history is listed newest first.
  const auto& history = page.at("revision").at("revisions").as_array();
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(history[0].at("revisionNumber"), 2);
  EXPECT_EQ(history[0].at("total"), "260.00");
  EXPECT_EQ(history[1].at("total"), "250.50");  // revision 1 as it was published
  auto first = app_->db->query_one("SELECT items FROM contract_schedule_revisions WHERE contract_id = $1 AND revision_number = 1", {id});
  ASSERT_TRUE(first.has_value());
  // Revision 1's stored JSON still holds A's original rate as the text "100", along with its three
  // rows.
  EXPECT_NE(first->text("items").find("\"rate\":\"100\""), std::string::npos);
  EXPECT_EQ(json::parse(first->text("items")).as_array().size(), 3u);
}

}  // namespace

namespace {

// A contract submitted for execution approval: the workflow starts with the contract, only the
// approver of the step in progress answers (from the contract or the queue), a rejection sends the
// work back to the step chosen or calls the execution off, and the last approval executes it.
class ContractApprovals : public Contracts {
 protected:
  // A host person with a direct view-contracts override, who can be named as a workflow reviewer.
  struct Approver {
    std::string cookie, user_id, membership;
  };
  Approver approver(const std::string& email) {
    Approver a;
    a.cookie = project_person(email, org_, project_, &a.user_id, &a.membership);
    // Grants view rights through an override row on the project, with value 1, instead of through
    // a template.
    app_->db->exec("INSERT INTO user_permission_overrides (id, user_id, permission_id, scope, project_id, value, date_created)"
                   " VALUES ($1, $2, 'p_can_view_contracts', 'project', $3, 1, $4)",
                   {core::new_id(), a.user_id, project_, core::now_text()});
    return a;
  }
  // Builds one step per approver, in the order given, each with a single required reviewer. type
  // can be changed to make a template of the wrong kind.
  std::string execution_template(const std::vector<std::string>& approvers, const std::string& type = "contract_execution") {
    json::array steps;
    int n = 0;
    for (const auto& m : approvers)
      steps.push_back({{"name", "Review " + std::to_string(++n)},
                       {"reviewers", json::array{json::object{{"type", "user"}, {"userId", m}, {"isRequired", true}}}}});
    auto r = post("/api/workflows/templates", owner_,
                  {{"name", "Execution sign-off"}, {"templateType", type}, {"steps", steps}, {"organisationId", org_},
                   {"projectId", project_}});
    EXPECT_EQ(r.status, 200) << r.raw;
    return r.status == 200 ? std::string(r.body.at("data").at("id").as_string()) : "";
  }
  // template_id is a JSON value, so a test can send null or an unknown id. submitWithWorkflow
  // starts the workflow when the contract is created.
  Reply submit(const std::string& title, const json::value& template_id) {
    return post("/api/projects/" + project_ + "/contracts", owner_,
                {{"title", title}, {"contractTypeId", types_["SC"]}, {"contractStatusId", status_},
                 {"contractedOrganisationId", org_}, {"contactIds", json::array{owner_contact_}},
                 {"executionWorkflowTemplateId", template_id}, {"submitWithWorkflow", true}});
  }
  json::object workflow(const std::string& contract, const std::string& cookie) {
    auto r = get(data() + contract + "/contractdetails", cookie);
    EXPECT_EQ(r.status, 200) << r.raw;
    // Returns an empty object when the reply fails or carries no workflow, so callers check
    // empty() before reading fields.
    return r.status == 200 && r.body.at("workflowStatus").is_object() ? r.body.at("workflowStatus").as_object() : json::object{};
  }
  // Reads a step id by position, as the owner.
  std::string step(const std::string& contract, std::size_t index) {
    return std::string(workflow(contract, owner_).at("steps").as_array().at(index).at("id").as_string());
  }
  Reply decide(const std::string& contract, const std::string& cookie, const std::string& step_id, const std::string& action,
               const std::string& revert = "") {
    json::object body{{"action", action}, {"stepId", step_id}};
    // revertToStep is sent only when given, so an approval carries one only when a test adds it.
    if (!revert.empty()) body["revertToStep"] = revert;
    return post("/api/contracts/" + org_ + "/" + project_ + "/" + contract + "/workflow", cookie, body);
  }
  // The contracts in the viewer's queue: {ready now, upcoming}.
  using Queue = std::vector<std::vector<std::string>>;
  Queue queue(const std::string& cookie) {
    auto r = get(data() + "workflows", cookie);
    EXPECT_EQ(r.status, 200) << r.raw;
    // Index 0 holds the contracts ready now and index 1 the upcoming ones.
    Queue out(2);
    if (r.status != 200) return out;
    for (const auto& c : r.body.at("contracts").at("ready").as_array()) out[0].push_back(std::string(c.at("id").as_string()));
    for (const auto& c : r.body.at("contracts").at("upcoming").as_array()) out[1].push_back(std::string(c.at("id").as_string()));
    return out;
  }
  // Builds the expected queue in the same two-list form, so it can be compared directly.
  static Queue queued(std::vector<std::string> ready, std::vector<std::string> upcoming) { return {std::move(ready), std::move(upcoming)}; }
  // Counts contracts across the whole table, so a refused submission can be shown to add none.
  std::int64_t contract_count() { return app_->db->query_one("SELECT COUNT(*) AS n FROM contracts", {})->integer("n"); }
};

INSTANTIATE_TEST_SUITE_P(Databases, ContractApprovals, ::testing::Values(false, true), vanoku::testing::database_name);

TEST_P(ContractApprovals, OnlyTheCurrentApproverAnswersAndTheLastApprovalExecutesTheContract) {
  auto ann = approver("ann@builder.example"), ben = approver("ben@builder.example");
  auto tmpl = execution_template({ann.membership, ben.membership});
  auto created = submit("Facade package", json::value(tmpl));
  ASSERT_EQ(created.status, 200) << created.raw;
  auto id = std::string(created.body.at("data").at("id").as_string());
  auto w = workflow(id, owner_);
  ASSERT_FALSE(w.empty());
  EXPECT_EQ(w.at("executionStatus").as_string(), "pending_approval");
  // The owner submitted the contract but is not a reviewer, so it cannot act.
  EXPECT_FALSE(w.at("userCanAct").as_bool());
  EXPECT_TRUE(workflow(id, ann.cookie).at("userCanAct").as_bool());
  EXPECT_EQ(queue(ann.cookie), queued({id}, {}));
  // Ben's step comes second, so for him the contract is upcoming.
  EXPECT_EQ(queue(ben.cookie), queued({}, {id}));
  EXPECT_EQ(queue(owner_), queued({}, {}));

  auto first = step(id, 0), second = step(id, 1);
  // Nobody but the approver of the step in progress answers it, and a step cannot be skipped.
  EXPECT_EQ(decide(id, owner_, first, "approved").status, 403);
  // Ben answering the first step gets 403. Answering his own later step while the first is open
  // gives 409, not a permission error.
  EXPECT_EQ(decide(id, ben.cookie, first, "approved").status, 403);
  EXPECT_EQ(decide(id, ben.cookie, second, "approved").status, 409);
  EXPECT_EQ(decide(id, ann.cookie, first, "maybe").status, 400);
  EXPECT_EQ(decide(id, ann.cookie, first, "approved", first).status, 400);  // only a rejection goes back

  auto approved = decide(id, ann.cookie, first, "approved");
  ASSERT_EQ(approved.status, 200) << approved.raw;
  EXPECT_EQ(approved.body.at("message").as_string(), "Step approved successfully");
  // Once Ann approves, the contract moves to Ben's ready list.
  EXPECT_EQ(queue(ben.cookie)[0], std::vector<std::string>{id});
  // A step cannot send the work back to itself or to a later one.
  EXPECT_EQ(decide(id, ben.cookie, second, "rejected", second).status, 400);

  // Rejected back to the first step: its approver answers again.
  auto back = decide(id, ben.cookie, second, "rejected", first);
  // Rejecting back to the first step reopens it and resets the second step to pending.
  ASSERT_EQ(back.status, 200) << back.raw;
  EXPECT_EQ(back.body.at("message").as_string(), "Workflow decision recorded");
  w = workflow(id, owner_);
  EXPECT_EQ(w.at("executionStatus").as_string(), "pending_approval");
  EXPECT_EQ(w.at("steps").as_array().at(0).at("status").as_string(), "in_progress");
  EXPECT_EQ(w.at("steps").as_array().at(1).at("status").as_string(), "pending");
  EXPECT_EQ(queue(ann.cookie)[0], std::vector<std::string>{id});

  ASSERT_EQ(decide(id, ann.cookie, first, "approved").status, 200);
  ASSERT_EQ(decide(id, ben.cookie, second, "approved").status, 200);
  w = workflow(id, owner_);
  // The last approval executes the contract and empties Ben's queue.
  EXPECT_EQ(w.at("executionStatus").as_string(), "executed");
  EXPECT_EQ(queue(ben.cookie), queued({}, {}));
  auto contract = details(id).at("contract").as_object();
  // The execution date is set to today's date.
  EXPECT_EQ(contract.at("contractExecutionDate").as_string(), core::now_text().substr(0, 10));
  EXPECT_EQ(contract.at("executionWorkflowTemplateId").as_string(), tmpl);

  // Without a step to go back to, a rejection calls the execution off.
  auto other = submit("Roofing package", json::value(tmpl));
  ASSERT_EQ(other.status, 200) << other.raw;
  auto other_id = std::string(other.body.at("data").at("id").as_string());
  // A rejection on the first step without revertToStep cancels both the execution and the
  // workflow.
  ASSERT_EQ(decide(other_id, ann.cookie, step(other_id, 0), "rejected").status, 200);
  EXPECT_EQ(workflow(other_id, owner_).at("executionStatus").as_string(), "cancelled");
  EXPECT_EQ(workflow(other_id, owner_).at("workflowStatus").as_string(), "cancelled");
}

TEST_P(ContractApprovals, ASubmissionWithoutAUsableExecutionTemplateIsRefusedAndStoresNothing) {
  auto ann = approver("ann@builder.example");
  auto claims = execution_template({ann.membership}, "progress_claim");
  auto before = contract_count();
  // A null template, a progress_claim template and an unknown id are each refused.
  for (const json::value& t : {json::value(nullptr), json::value(claims), json::value("no-such-template")}) {
    auto r = submit("Facade package", t);
    EXPECT_EQ(r.status, 400) << json::serialize(t) << r.raw;
  }
  EXPECT_EQ(contract_count(), before);
  // A contract saved without submitting has no workflow.
  auto saved = create("Plain package", types_["SC"]);
  // Saved without submitWithWorkflow, the contract has a null workflowStatus.
  ASSERT_EQ(saved.status, 200) << saved.raw;
  EXPECT_TRUE(details(std::string(saved.body.at("data").at("id").as_string())).at("workflowStatus").is_null());
}

}  // namespace

namespace {

TEST_P(ContractParties, TheHostGrantsThePartnersPolicyAndOnlyTheHostChangesIt) {
  auto electrical = partner("dana@electrical.example", "Coastal Electrical");
  auto plumbing = partner("lee@plumbing.example", "Harbour Plumbing");
  auto r = post("/api/projects/" + project_ + "/contracts", owner_,
                {{"title", "Electrical services"}, {"contractTypeId", types_["SC"]}, {"contractStatusId", status_},
                 {"contractedOrganisationId", electrical.organisation}, {"contactIds", json::array{electrical.membership}}});
  ASSERT_EQ(r.status, 200) << r.raw;
  auto id = std::string(r.body.at("data").at("id").as_string());
  // The host's own contract has no partner to hold a policy.
  auto own = created("Site works", types_["SC"]);
  // This contract's contracted organisation is org_ itself.
  EXPECT_TRUE(get(data() + own + "/settings", owner_).body.at("policies").as_array().empty());

  auto policies = [&] { return get(data() + id + "/settings", owner_).body.at("policies").as_array(); };
  auto list = policies();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].at("organisationName"), "Coastal Electrical");
  // A new partner policy starts with all four flags off.
  for (const char* f : {"canSubmitClaims", "canSubmitVariations", "canViewFinancials", "canManageAttachments"}) EXPECT_FALSE(list[0].at(f).as_bool()) << f;
  auto policy = std::string(list[0].at("id").as_string());
  auto attachments = [&] {
    return get(pdata(electrical) + id + "/contractdetails", electrical.cookie).body.at("permissions").at("canManageAttachments").as_bool();
  };
  EXPECT_FALSE(attachments());

  json::object grant{{"action", "update-policy"}, {"policyId", policy}, {"field", "canManageAttachments"}, {"value", true}};
  // The partner cannot grant itself anything.
  EXPECT_EQ(settings(id, electrical, grant).status, 403);
  // Each bad variant changes one key: an unknown field name, a non-boolean value, or a null policy
  // id. Each gets 400.
  for (auto [field, value] : std::vector<std::pair<const char*, json::value>>{{"field", "canDeleteContract"}, {"value", "yes"}, {"policyId", nullptr}}) {
    auto bad = grant;
    bad[field] = value;
    EXPECT_EQ(settings(id, owner_, bad).status, 400) << field;
  }
  auto other_policy = grant;
  other_policy["policyId"] = "no-such-policy";
  // An unknown policy id gives 404 and grants nothing.
  EXPECT_EQ(settings(id, owner_, other_policy).status, 404);
  EXPECT_FALSE(attachments());

  auto granted = settings(id, owner_, grant);
  ASSERT_EQ(granted.status, 200) << granted.raw;
  EXPECT_EQ(granted.body.at("message"), "Access policy updated");
  EXPECT_TRUE(policies()[0].at("canManageAttachments").as_bool());
  // Only the named field changes, so canSubmitClaims stays false.
  EXPECT_FALSE(policies()[0].at("canSubmitClaims").as_bool());
  EXPECT_TRUE(attachments());
  EXPECT_EQ(details(id).at("timeline").as_array().at(0).at("eventType"), "contract.policy.updated");

  // Contracting another organisation gives it a policy of its own.
  auto page = get(data() + id + "/settings", owner_).body;
  // SC-001 is this contract's own number, so only the contracted organisation changes. The
  // electrical policy stays and plumbing gets one of its own.
  json::object move{{"action", "update-details"}, {"title", "Plumbing services"}, {"contractNumber", "SC-001"},
                    {"contractTypeId", types_["SC"]}, {"contractStatusId", status_}, {"contractedOrganisationId", plumbing.organisation},
                    {"contractClassification", "cost"}, {"progressClaimFrequency", "monthly"}};
  auto moved = settings(id, owner_, move);
  ASSERT_EQ(moved.status, 200) << moved.raw;
  std::set<std::string> names;
  for (const auto& p : policies()) names.insert(std::string(p.at("organisationName").as_string()));
  EXPECT_EQ(names, (std::set<std::string>{"Coastal Electrical", "Harbour Plumbing"}));
}

}  // namespace

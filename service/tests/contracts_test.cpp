// Contracts through the real router on SQLite and PostgreSQL: numbers per type stay distinct and
// gap-free under concurrent creation; only switched-on catalogue entries can be used; a schedule
// of values is stored whole with each line's total and the contract's total exact to the cent;
// a faulty schedule names its row and column and changes nothing.
#include "app.hpp"
#include "commercial/contracts/demo.hpp"
#include "core/seed_demo.hpp"
#include "directory/demo.hpp"
#include "tests/support.hpp"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <latch>
#include <map>
#include <sstream>
#include <thread>

namespace json = boost::json;
using namespace vanoku;

namespace {

class Contracts : public vanoku::testing::RouterTest {
 protected:
  void SetUp() override {
    RouterTest::SetUp();
    if (IsSkipped()) return;
    owner_ = user("owner@example.com");
    org_ = organisation(owner_, "Builder");
    project_ = project(owner_, org_, "Tower");
    for (auto kind : {"contract-types", "contract-statuses", "tax-rates"})
      EXPECT_EQ(post("/api/projects/" + project_ + "/contracts/templates/" + kind + "/defaults", owner_, {}).status, 200);
    auto page = get(data() + "create", owner_);
    ASSERT_EQ(page.status, 200) << page.raw;
    for (const auto& t : page.body.at("contractTypes").as_array())
      types_[std::string(t.at("contractTypePrefix").as_string())] = std::string(t.at("id").as_string());
    status_ = std::string(page.body.at("contractStatuses").as_array().at(0).at("id").as_string());
    for (const auto& r : page.body.at("taxRates").as_array())
      if (r.at("isDefault").as_bool()) gst_ = std::string(r.at("id").as_string());
  }

  std::string data() const { return "/api/project/" + org_ + "/" + project_ + "/contracts/"; }

  Reply create(const std::string& title, const std::string& type, json::array schedule = {}) {
    return post("/api/projects/" + project_ + "/contracts", owner_,
                {{"title", title}, {"contractTypeId", type}, {"contractStatusId", status_},
                 {"contractedOrganisationId", org_}, {"scheduleItems", std::move(schedule)}});
  }

  std::string created(const std::string& title, const std::string& type) {
    auto r = create(title, type);
    EXPECT_EQ(r.status, 200) << r.raw;
    return r.status == 200 ? std::string(r.body.at("data").at("id").as_string()) : "";
  }

  Reply save(const std::string& contract, const json::array& items, const std::string& cookie = "") {
    return post("/api/contracts/" + org_ + "/" + project_ + "/" + contract + "/contractdetails",
                cookie.empty() ? owner_ : cookie, {{"action", "update-schedule"}, {"items", items}});
  }

  json::object details(const std::string& contract) {
    auto r = get(data() + contract + "/contractdetails", owner_);
    EXPECT_EQ(r.status, 200) << r.raw;
    return r.body;
  }

  std::string owner_, org_, project_, status_, gst_;
  std::map<std::string, std::string> types_;
};

INSTANTIATE_TEST_SUITE_P(Databases, Contracts, ::testing::Values(false, true), vanoku::testing::database_name);

json::object section(const std::string& id, json::value parent, double order) {
  return {{"id", id}, {"type", "section"}, {"itemNumber", id}, {"parentId", parent}, {"description", "Section " + id},
          {"order", order}};
}

json::object item(const std::string& id, json::value parent, json::value quantity, json::value rate, double order) {
  return {{"id", id}, {"type", "item"}, {"itemNumber", id}, {"parentId", parent}, {"description", "Line " + id},
          {"quantity", quantity}, {"rate", rate}, {"unitOfMeasure", "m2"}, {"order", order}};
}

TEST_P(Contracts, ConcurrentCreationGivesDistinctGapFreeNumbersPerType) {
  constexpr int kThreads = 6, kEach = 3;
  ASSERT_TRUE(types_.count("SC") && types_.count("PO"));
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      for (int i = 0; i < kEach; ++i) created("Package " + std::to_string(t) + "." + std::to_string(i), types_[t % 2 ? "SC" : "PO"]);
    });
  for (auto& t : threads) t.join();
  auto list = get(data() + "register", owner_);
  ASSERT_EQ(list.status, 200) << list.raw;
  std::map<std::string, std::vector<std::string>> numbers;
  for (const auto& c : list.body.at("contracts").at("data").as_array())
    numbers[std::string(c.at("contractType").at("prefix").as_string())].push_back(std::string(c.at("contractNumber").as_string()));
  ASSERT_EQ(numbers.size(), 2u);
  for (auto& [prefix, got] : numbers) {
    std::sort(got.begin(), got.end());
    ASSERT_EQ(got.size(), std::size_t(kThreads * kEach / 2));
    for (std::size_t i = 0; i < got.size(); ++i) {
      auto digits = std::to_string(i + 1);
      EXPECT_EQ(got[i], prefix + "-" + std::string(3 - digits.size(), '0') + digits);
    }
  }
}

TEST_P(Contracts, OnlySwitchedOnCatalogueEntriesAreOffered) {
  auto base = "/api/organisation/" + org_ + "/tools/contracts/contract-types";
  auto type = post(base, owner_, {{"name", "Design and Construct"}, {"contractTypePrefix", "dc"}});
  ASSERT_EQ(type.status, 200) << type.raw;
  EXPECT_EQ(type.body.at("data").at("contractTypePrefix"), "DC");  // typed in lower case, kept in upper case
  std::string id(type.body.at("data").at("id").as_string());
  auto off = create("Early works", id);
  ASSERT_EQ(off.status, 400) << off.raw;
  EXPECT_EQ(off.body.at("form").at("errors").at("contractTypeId").as_array()[0], "Please select a contract type");

  auto on = post("/api/projects/" + project_ + "/contracts/settings/contract-types/activate", owner_,
                 {{"entryId", id}, {"isActive", true}});
  ASSERT_EQ(on.status, 200) << on.raw;
  auto made = create("Early works", id);
  ASSERT_EQ(made.status, 200) << made.raw;
  EXPECT_EQ(made.body.at("data").at("contractNumber"), "DC-001");
  // A type in use cannot be deleted.
  EXPECT_EQ(del(base + "/" + id, owner_).status, 409);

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
  EXPECT_EQ(get(data() + "register", owner_).body.at("contracts").at("data").as_array().size(), 0u);

  auto id = created("Structure", types_["SC"]);
  auto reader = project_person("reader@example.com", org_, project_);
  EXPECT_EQ(save(id, {item("a", nullptr, 1, 1, 0)}, reader).status, 403);
  auto stranger = user("stranger@example.com");
  organisation(stranger, "Elsewhere");
  EXPECT_EQ(get(data() + id + "/contractdetails", stranger).status, 404);
  EXPECT_EQ(save(id, {item("a", nullptr, 1, 1, 0)}, stranger).status, 404);
}

TEST_P(Contracts, ScheduleTotalsAreExactToTheCentAndSurviveReading) {
  auto id = created("Facade", types_["SC"]);
  // Quantities and rates as numbers and as decimal text; each line's total is rounded half away
  // from zero once, and the contract's total is the sum of the rounded lines.
  struct Line { json::value quantity, rate; const char* total; };
  const std::vector<Line> lines{
      {0.1, 0.2, "0.02"}, {"3", "33.3333", "100.00"}, {"0.005", "1", "0.01"}, {12.5, "1234.5678", "15432.10"},
      {"2", nullptr, nullptr}, {"-1", "250", "-250.00"}, {"1000000", "99999.9999", "99999999900.00"},
  };
  json::array items{section("S1", nullptr, 0), section("S2", "S1", 0)};
  for (std::size_t i = 0; i < lines.size(); ++i)
    items.push_back(item("L" + std::to_string(i), i % 2 ? "S2" : "S1", lines[i].quantity, lines[i].rate, double(i) + 0.5));
  auto r = save(id, items);
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body.at("totalContractValue"), "100000015182.13");

  auto page = details(id);
  EXPECT_EQ(page.at("contract").at("totalContractValue"), "100000015182.13");
  std::map<std::string, json::object> stored;
  for (const auto& row : page.at("scheduleItems").as_array()) stored[std::string(row.at("id").as_string())] = row.as_object();
  ASSERT_EQ(stored.size(), items.size());
  EXPECT_EQ(stored["S2"].at("level"), 1);
  EXPECT_EQ(stored["S2"].at("totalValue"), nullptr);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto& row = stored["L" + std::to_string(i)];
    EXPECT_EQ(row.at("totalValue"), lines[i].total ? json::value(lines[i].total) : json::value(nullptr)) << i;
    EXPECT_EQ(row.at("level"), i % 2 ? 2 : 1) << i;
    EXPECT_DOUBLE_EQ(row.at("order").to_number<double>(), double(i) + 0.5);
  }
  EXPECT_EQ(stored["L3"].at("quantity"), "12.5");
  EXPECT_EQ(stored["L3"].at("rate"), "1234.5678");

  auto timeline = page.at("timeline").as_array();
  ASSERT_FALSE(timeline.empty());
  EXPECT_EQ(timeline[0].at("eventType"), "contract.schedule.updated");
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
  EXPECT_EQ(r.body.at("totalContractValue"), "2675.00");
  auto row = get(data() + "register", owner_).body.at("contracts").at("data").as_array().at(0);
  EXPECT_EQ(row.at("totalScheduleOfValues"), "2675.00");
}

TEST_P(Contracts, AFaultyScheduleNamesItsRowAndColumnAndChangesNothing) {
  auto id = created("Roofing", types_["SC"]);
  json::array good{section("S", nullptr, 0), item("A", "S", "2", "10", 0)};
  ASSERT_EQ(save(id, good).status, 200);

  auto with = [&](json::object bad) {
    json::array items = good;
    items.push_back(std::move(bad));
    return items;
  };
  auto no_description = item("B", "S", 1, 1, 1);
  no_description["description"] = "";
  auto loop_a = section("X", "Y", 0), loop_b = section("Y", "X", 0);
  struct Case { json::array items; const char* field; const char* message; };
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
  auto clash = save(other, {item("Z", nullptr, 1, 1, 0), item("A", nullptr, 1, 1, 1)});
  EXPECT_EQ(clash.status, 409) << clash.raw;
  EXPECT_EQ(clash.body.at("error"), "Row 2: its id is used by another schedule.");
  EXPECT_EQ(details(other).at("scheduleItems").as_array().size(), 0u);

  auto page = details(id);
  EXPECT_EQ(page.at("scheduleItems").as_array().size(), 2u);
  EXPECT_EQ(page.at("contract").at("totalContractValue"), "20.00");
}

}  // namespace

namespace {

TEST_P(Contracts, TheDemoProjectGetsAHeadContractAndThreeSubcontractsOnce) {
  std::ostringstream out;
  auto demo = core::seed_demo(*app_->db, out);
  directory::seed_demo_directory(*app_, demo.user_id, demo.organisation_id, demo.project_id);
  EXPECT_EQ(contracts::seed_demo_contracts(*app_, demo.user_id, demo.organisation_id, demo.project_id), 4);
  EXPECT_EQ(contracts::seed_demo_contracts(*app_, demo.user_id, demo.organisation_id, demo.project_id), 0);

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
    EXPECT_EQ(r.integer("total_contract_value_cents"), r.integer("summed")) << r.text("contract_number");
    EXPECT_GT(r.integer("total_contract_value_cents"), 0);
    most_lines = std::max(most_lines, r.integer("lines"));
  }
  EXPECT_GE(most_lines, 200);
  EXPECT_EQ(rows[1].text("contract_number"), "SC-001");
  EXPECT_NE(rows[1].text("contracted_organisation_id"), demo.organisation_id);  // a subcontractor of the project
}

}  // namespace

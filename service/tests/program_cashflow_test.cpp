// The cashflow: the spreading rule over a task's dates (exact cents for every method), the
// assignments of contract schedule lines and budget forecasts to tasks, the cashflow per project
// and per organisation over the demo project, and the demo program itself.
#include "commercial/budget/demo.hpp"
#include "commercial/contracts/demo.hpp"
#include "commercial/program/demo.hpp"
#include "commercial/program/spread.hpp"
#include "core/seed_demo.hpp"
#include "kit/in_process.hpp"
#include "kit/validate.hpp"
#include "tests/support.hpp"
#include "tests/json_id_compare.hpp"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <map>
#include <sstream>

namespace json = boost::json;
using namespace vanoku;

namespace {

using Months = std::map<std::string, std::int64_t>;

TEST(ProgramSpread, MonthsAddUpExactlyAndFollowTheMethod) {
  struct Case {
    std::int64_t cents;
    const char *start, *finish, *method;
    Months expected;
  };
  const std::vector<Case> cases{
      // Two days in each month: an even split.
      {10000, "2027-01-30", "2027-02-02", "linear", {{"2027-01-01", 5000}, {"2027-02-01", 5000}}},
      // One day of three in January: a third, the odd cent to the larger remainder.
      {100, "2027-01-31", "2027-02-02", "linear", {{"2027-01-01", 33}, {"2027-02-01", 67}}},
      // Back-loaded: the second day weighs twice the first.
      {300, "2027-01-31", "2027-02-01", "back_loaded", {{"2027-01-01", 100}, {"2027-02-01", 200}}},
      // S-curve over four days (1, 2, 2, 1): symmetric.
      {600, "2027-01-30", "2027-02-02", "s_curve", {{"2027-01-01", 300}, {"2027-02-01", 300}}},
      // S-curve over 90 days: the middle month carries most, the outer months the same.
      {9000000, "2027-01-01", "2027-03-31", "s_curve", {{"2027-01-01", 2156522}, {"2027-02-01", 4686956}, {"2027-03-01", 2156522}}},
      // A single day; a finish before the start counts as the start.
      {12345, "2027-05-10", "2027-05-10", "linear", {{"2027-05-01", 12345}}},
      {12345, "2027-05-10", "2027-05-01", "s_curve", {{"2027-05-01", 12345}}},
      // One cent over three months goes to one of them, never lost.
      {1, "2027-01-01", "2027-03-31", "linear", {{"2027-01-01", 1}, {"2027-02-01", 0}, {"2027-03-01", 0}}},
      // Over a year end.
      {200, "2027-12-31", "2028-01-01", "linear", {{"2027-12-01", 100}, {"2028-01-01", 100}}},
  };
  for (const auto& c : cases) {
    auto got = program::spread(c.cents, c.start, c.finish, c.method);
    EXPECT_EQ(got, c.expected) << c.start << ".." << c.finish << " " << c.method;
  }
  // Any amount and length: the months add up to the amount, and back-loading puts more later.
  for (std::int64_t cents : {1LL, 99LL, 100001LL, 987654321987LL})
    for (const char* method : {"linear", "back_loaded", "s_curve"}) {
      std::int64_t sum = 0;
      auto got = program::spread(cents, "2027-02-11", "2027-09-03", method);
      for (const auto& [m, v] : got) sum += v;
      EXPECT_EQ(sum, cents) << cents << " " << method;
    }
  auto back = program::spread(1000000, "2027-01-01", "2027-06-30", "back_loaded");
  EXPECT_LT(back["2027-01-01"], back["2027-06-01"]);
}

class Cashflow : public vanoku::testing::RouterTest {
 protected:
  void SetUp() override {
    RouterTest::SetUp();
    if (IsSkipped()) return;
    std::ostringstream quiet;
    demo_ = core::seed_demo(*app_->db, quiet);
    owner_ = kit::session_cookie(*app_, demo_.user_id);
    contracts::seed_demo_contracts(*app_, demo_.user_id, demo_.organisation_id, demo_.project_id);
    budget::seed_demo_budget(*app_, demo_.user_id, demo_.organisation_id, demo_.project_id);
    made_ = program::seed_demo_program(*app_, demo_.user_id, demo_.organisation_id, demo_.project_id);
  }
  std::string base() const { return "/api/program/" + demo_.organisation_id + "/" + demo_.project_id; }
  std::string programs() const { return "/api/project/" + demo_.organisation_id + "/" + demo_.project_id + "/program"; }
  static std::int64_t cents(const json::value& v) { return *kit::parse_cents(std::string(v.as_string())); }
  json::object main_program() {
    auto folder = get(programs(), owner_).body.at("folders").at(0).at("id");
    auto list = get(programs() + "?folder=" + std::string(folder.as_string()), owner_);
    auto id = std::string(list.body.at("programs").at(0).at("id").as_string());
    return get(programs() + "/" + id, owner_).body;
  }
  core::DemoAccount demo_;
  std::string owner_;
  int made_ = 0;
};

TEST_P(Cashflow, TheDemoProgramIsABuildingScheduleWithABaselineProgressAndItemsOnItsTasks) {
  EXPECT_GE(made_, 140);
  EXPECT_LE(made_, 160);
  EXPECT_EQ(program::seed_demo_program(*app_, demo_.user_id, demo_.organisation_id, demo_.project_id), 0);  // once only
  auto data = main_program();
  const auto& tasks = data.at("tasks").as_array();
  ASSERT_EQ(tasks.size(), static_cast<std::size_t>(made_));
  EXPECT_GT(data.at("dependencies").as_array().size(), 100u);
  ASSERT_EQ(data.at("baselines").as_array().size(), 1u);
  EXPECT_EQ(data.at("baselineTasks").as_array().size(), tasks.size());
  int done = 0, started = 0, dated = 0;
  for (const auto& t : tasks) {
    auto p = t.at("completionPercent").as_int64();
    done += p == 100;
    started += p > 0 && p < 100;
    dated += t.at("startDate").is_string() && t.at("finishDate").is_string() && t.at("startDate").as_string() <= t.at("finishDate").as_string();
  }
  EXPECT_GT(done, 10);
  EXPECT_GT(started, 0);
  EXPECT_EQ(dated, made_);
  EXPECT_FALSE(data.at("taskSovSummary").as_array().empty());
  EXPECT_EQ(data.at("program").at("statusDate").is_string(), true);
}

TEST_P(Cashflow, ProjectCashflowSpreadsEveryAssignedItemAndListsTheRestUnscheduled) {
  auto r = get(base() + "/cashflow", owner_);
  ASSERT_EQ(r.status, 200) << r.raw.substr(0, 300);
  EXPECT_EQ(r.body.at("claimsRecorded"), false);
  const auto& items = r.body.at("items").as_array();
  ASSERT_FALSE(items.empty());
  std::set<std::string> months;
  for (const auto& m : r.body.at("allMonths").as_array()) months.emplace(m.as_string());
  std::map<std::string, std::int64_t> revenue_by_line;
  int scheduled = 0;
  for (const auto& i : items) {
    std::int64_t sum = 0;
    for (const auto& m : i.at("months").as_array()) {
      EXPECT_TRUE(months.count(std::string(m.at("month").as_string())));
      EXPECT_EQ(m.at("actual"), "0.00");
      sum += cents(m.at("projected"));
    }
    if (i.at("isScheduled").as_bool()) {
      ++scheduled;
      EXPECT_EQ(sum, cents(i.at("totalValue"))) << json::serialize(i);
    } else {
      EXPECT_TRUE(i.at("months").as_array().empty());
    }
    if (i.at("contractClassification") == "revenue" && i.at("source") == "sov")
      revenue_by_line[std::string(i.at("scheduleItemId").as_string())] += cents(i.at("totalValue"));
  }
  EXPECT_GT(scheduled, 100);
  // A line shared by several tasks is split between them without losing a cent.
  auto lines = get(base() + "/sov-items", owner_);
  ASSERT_EQ(lines.status, 200);
  for (const auto& c : lines.body.at("contracts").as_array())
    if (c.at("contractClassification") == "revenue")
      for (const auto& s : c.at("scheduleItems").as_array())
        EXPECT_EQ(revenue_by_line[std::string(s.at("id").as_string())], cents(s.at("totalValue"))) << s.at("description");

  // Across the organisation: the same items, each with its project.
  auto org = get("/api/cashflow/" + demo_.organisation_id, owner_);
  ASSERT_EQ(org.status, 200) << org.raw.substr(0, 300);
  EXPECT_EQ(org.body.at("items").as_array().size(), items.size());
  EXPECT_EQ(org.body.at("items").at(0).at("projectId"), demo_.project_id);
  EXPECT_EQ(org.body.at("projects").as_array().size(), 1u);
}

TEST_P(Cashflow, AssignmentsOfScheduleLinesAndForecastsChangeTheCashflow) {
  auto data = main_program();
  std::string task;
  for (const auto& t : data.at("tasks").as_array())
    if (t.at("name") == "Roofing") task = std::string(t.at("id").as_string());
  ASSERT_FALSE(task.empty());
  const auto sov = base() + "/tasks/" + task + "/sov-assignments";
  const auto ftc = base() + "/tasks/" + task + "/ftc-assignments";
  EXPECT_TRUE(get(sov, owner_).body.at("assignments").as_array().empty());

  auto contracts = get(base() + "/sov-items", owner_).body.at("contracts").as_array();
  std::string line;
  for (const auto& c : contracts)
    if (c.at("title") == "Waterproofing") line = std::string(c.at("scheduleItems").at(0).at("id").as_string());
  ASSERT_FALSE(line.empty());
  auto added = post(sov, owner_, {{"scheduleItemId", line}, {"distributionMethod", "linear"}});
  ASSERT_EQ(added.status, 200) << added.raw;
  EXPECT_EQ(added.body.at("assignment").at("contractClassification"), "cost");
  EXPECT_EQ(post(sov, owner_, {{"scheduleItemId", line}}).status, 409);
  EXPECT_EQ(post(sov, owner_, {{"scheduleItemId", "elsewhere"}}).status, 404);
  EXPECT_EQ(post(sov, owner_, {{"scheduleItemId", line}, {"distributionMethod", "weekly"}}).status, 400);
  auto id = std::string(added.body.at("assignment").at("id").as_string());
  auto changed = patch(sov, owner_, {{"assignmentId", id}, {"distributionMethod", "back_loaded"}});
  ASSERT_EQ(changed.status, 200) << changed.raw;
  EXPECT_EQ(changed.body.at("assignments").at(0).at("distributionMethod"), "back_loaded");

  // The line's row in the cashflow now carries the task's name and months.
  auto find = [&](const std::string& key) -> json::object {
    auto reply = get(base() + "/cashflow", owner_);
    for (const auto& i : reply.body.at("items").as_array())
      if (i.at("id").as_string() == key) return i.as_object();
    return {};
  };
  // The line's row in the cashflow now carries the task's name and months, and the line is shared
  // with the tasks the demo gave it without losing a cent.
  auto rows_of = [&](const std::string& item) {
    std::vector<json::object> out;
    auto reply = get(base() + "/cashflow", owner_);
    for (const auto& i : reply.body.at("items").as_array())
      if (i.at("scheduleItemId").is_string() && i.at("scheduleItemId").as_string() == item) out.push_back(i.as_object());
    return out;
  };
  auto line_total = cents(added.body.at("assignment").at("totalValue"));
  auto shared = rows_of(line);
  std::int64_t sum = 0;
  bool on_roofing = false;
  for (const auto& r : shared) {
    sum += cents(r.at("totalValue"));
    if (r.at("taskId") == task) {
      on_roofing = true;
      EXPECT_EQ(r.at("taskName"), "Roofing");
      EXPECT_FALSE(r.at("months").as_array().empty());
    }
  }
  EXPECT_TRUE(on_roofing);
  EXPECT_EQ(sum, line_total);
  ASSERT_EQ(del(sov + "?assignmentId=" + id, owner_).status, 200);
  EXPECT_TRUE(find(line + ":" + task).empty());
  auto left = rows_of(line);
  EXPECT_EQ(left.size(), shared.size() - 1);
  sum = 0;
  for (const auto& r : left) sum += cents(r.at("totalValue"));
  EXPECT_EQ(sum, line_total);

  // A budget code's automatic forecast on the task.
  auto codes = get(base() + "/ftc-items", owner_);
  ASSERT_EQ(codes.status, 200) << codes.raw.substr(0, 300);
  std::string budget, code;
  std::int64_t forecast = 0;
  for (const auto& b : codes.body.at("budgetCodes").as_array())
    for (const auto& f : b.at("forecastItems").as_array())
      if (f.at("kind") == "auto" && budget.empty()) {
        budget = std::string(b.at("budgetId").as_string());
        code = std::string(b.at("budgetCode").as_string());
        forecast = cents(f.at("totalValue"));
      }
  ASSERT_FALSE(budget.empty());
  EXPECT_EQ(post(ftc, owner_, {{"budgetId", budget}, {"budgetLineItemId", "x"}}).status, 400);
  auto f = post(ftc, owner_, {{"budgetId", budget}, {"distributionMethod", "s_curve"}});
  ASSERT_EQ(f.status, 200) << f.raw;
  EXPECT_EQ(f.body.at("assignment").at("budgetCode"), code);
  auto ftc_row = find("ftc:" + budget + ":" + task);
  ASSERT_FALSE(ftc_row.empty());
  EXPECT_EQ(ftc_row.at("source"), "ftc");
  EXPECT_EQ(cents(ftc_row.at("totalValue")), forecast);
}

INSTANTIATE_TEST_SUITE_P(Databases, Cashflow, ::testing::Values(false, true), vanoku::testing::database_name);

}  // namespace

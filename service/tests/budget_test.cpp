// The project budget through the real router on SQLite and PostgreSQL: the roll-up reads each of
// its sources (original lines, transfers, contracts' schedule items carrying the code, forecast
// items); a transfer moves money without making or losing any and is refused whole when any part
// of it is wrong; a locked budget refuses every change with its reason; snapshots keep what the
// budget was; a bulk upload names every faulty row and writes nothing unless the whole file is sound.
#include "app.hpp"
#include "commercial/budget/demo.hpp"
#include "commercial/budget/import.hpp"
#include "commercial/contracts/demo.hpp"
#include "core/seed_demo.hpp"
#include "directory/demo.hpp"
#include "kit/in_process.hpp"
#include "tests/support.hpp"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <tuple>

namespace json = boost::json;
using namespace vanoku;

namespace {

// Builds on RouterTest, which supplies the users, organisations, projects, request helpers and a
// Reply that also keeps the raw body. SetUp returns early when the base setup skipped the case.
// Otherwise it installs the default cost types and cost codes for the organisation and activates
// the budget template on the project. Budget codes in these tests must combine those defaults, as
// the code-validity test shows.
class Budget : public vanoku::testing::RouterTest {
 protected:
  void SetUp() override {
    RouterTest::SetUp();
    if (IsSkipped()) return;
    owner_ = user("owner@example.com");
    org_ = organisation(owner_, "Builder");
    project_ = project(owner_, org_, "Tower");
    for (auto kind : {"cost-types", "cost-codes"})
      ASSERT_EQ(post(tools() + "/" + kind + "/defaults", owner_, {}).status, 200);
    ASSERT_EQ(post("/api/projects/" + project_ + "/activate-templates/budget", owner_, {}).status, 200);
  }

  // The organisation's code tools, the single endpoint for budget changes, and the read-only
  // budget page, in that order.
  std::string tools() const { return "/api/organisation/" + org_ + "/tools/budget-codes"; }
  std::string changes() const { return "/api/contracts/" + org_ + "/" + project_ + "/budget"; }
  std::string data() const { return "/api/project/" + org_ + "/" + project_ + "/contracts/budget"; }

  // Every budget change goes to one endpoint, and the "action" member of the body chooses what it
  // does.
  Reply act(json::object body) { return post(changes(), owner_, body); }

  // A new row with its original lines; returns its id.
  std::string row(const std::string& code, json::array items = {}) {
    // A null budgetId asks for a new row. The row's persistedId is returned, or an empty string on
    // failure so that the test can go on after the EXPECT has been recorded.
    auto r = act({{"action", "save-original-line-items"}, {"budgetId", nullptr}, {"budgetCode", code},
                  {"description", "Row " + code}, {"currency", "AUD"}, {"items", std::move(items)}});
    EXPECT_EQ(r.status, 200) << r.raw;
    return r.status == 200 ? std::string(r.body.at("row").at("persistedId").as_string()) : "";
  }

  // The query string can select a past state, such as "?snapshotId=...".
  json::object page(const std::string& query = "") {
    auto r = get(data() + query, owner_);
    EXPECT_EQ(r.status, 200) << r.raw;
    return r.status == 200 ? r.body.at("budgetData").as_object() : json::object{};
  }

  // Searches the rows by code. A missing code is recorded as a non-fatal failure and an empty
  // object is returned.
  static json::object find(const json::object& budget, const std::string& code) {
    for (const auto& r : budget.at("budgetRows").as_array())
      if (r.at("budgetCode").as_string() == code) return r.as_object();
    ADD_FAILURE() << "no row " << code;
    return {};
  }

  // Amounts come back as strings with two decimals and are compared as text, so no floating-point
  // rounding enters the checks.
  static std::string money(const json::object& row, const char* member) { return std::string(row.at(member).as_string()); }

  // Builds a multipart/form-data body by hand with one file part named "file". The in-process
  // client only supplies the owner's session cookie and the request, which then goes straight to
  // the router. The body is parsed with an error code, so a non-JSON reply gives an empty body
  // while raw keeps the text for messages.
  Reply import(const std::string& csv, const std::string& file_name = "budget.csv") {
    kit::InProcessClient client(*app_);
    client.use_cookie(owner_);
    auto req = client.request(http::Method::post, changes() + "/import");
    const std::string boundary = "----budget-boundary";
    req.body = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + file_name +
               "\"\r\nContent-Type: text/csv\r\n\r\n" + csv + "\r\n--" + boundary + "--\r\n";
    req.body_size = req.body.size();
    req.headers.set("Content-Type", "multipart/form-data; boundary=" + boundary);
    auto res = app_->router.handle(req);
    boost::system::error_code ec;
    auto v = json::parse(res.body, ec);
    return {res.status, !ec && v.is_object() ? v.as_object() : json::object{}, res.body};
  }

  std::string owner_, org_, project_;
};

INSTANTIATE_TEST_SUITE_P(Databases, Budget, ::testing::Values(false, true), vanoku::testing::database_name);

// The unit is always m3 and the row is not linked to any contract. Quantity and rate take strings
// or numbers, and the tests use both forms.
json::object line(const char* description, json::value quantity, json::value rate) {
  return {{"description", description}, {"quantity", quantity}, {"unit", "m3"}, {"rate", rate}, {"contractId", nullptr}};
}

TEST_P(Budget, RowsRollUpTheirSourcesExactlyAndTransfersMoveMoneyWithoutMakingAny) {
  auto concrete = row("03.30-MAT", {line("40 MPa pour", "1385", "318.75"), line("Pumping", 22, 2650.1)});
  auto formwork = row("03.10-LAB", {line("Slab formwork", "1450.5", "86.55")});
  // 1385 × 318.75 + 22 × 2650.10 = 441 468.75 + 58 302.20; 1450.5 × 86.55 = 125 540.775, rounded half away.
  auto before = page();
  EXPECT_EQ(money(find(before, "03.30-MAT"), "originalBudgetAmount"), "499770.95");
  EXPECT_EQ(money(find(before, "03.10-LAB"), "originalBudgetAmount"), "125540.78");
  EXPECT_EQ(money(find(before, "03.30-MAT"), "forecastToComplete"), "499770.95");

  // Moves 1234.56 from concrete to formwork. The concrete forecast then becomes 499770.95 −
  // 1234.56 = 498536.39.
  auto moved = act({{"action", "record-transfer"}, {"sourceBudgetId", concrete}, {"destinationBudgetId", formwork},
                    {"amount", 1234.56}, {"reference", "MOD-001"}, {"note", "Formwork redesign"}});
  ASSERT_EQ(moved.status, 200) << moved.raw;
  EXPECT_EQ(moved.body.at("rows").as_array().size(), 2u);
  EXPECT_EQ(moved.body.at("message").as_string(), "Budget modification recorded");
  auto after = page();
  auto c = find(after, "03.30-MAT"), f = find(after, "03.10-LAB");
  EXPECT_EQ(money(c, "budgetModifications"), "-1234.56");
  EXPECT_EQ(money(f, "budgetModifications"), "1234.56");
  EXPECT_EQ(money(c, "originalBudgetAmount"), "499770.95");
  // The automatic forecast follows the revised budget.
  EXPECT_EQ(money(c, "forecastToComplete"), "498536.39");
  const auto& history = f.at("modificationHistory").as_array();
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].at("fromBudgetCode").as_string(), "03.30-MAT");
  EXPECT_EQ(history[0].at("toBudgetCode").as_string(), "03.10-LAB");
  EXPECT_EQ(history[0].at("note").as_string(), "Formwork redesign");

  // The stored totals follow, and the transfers of the project sum to nothing.
  auto stored = app_->db->query_one("SELECT original_cents, modifications_cents, forecast_cents FROM budgets WHERE id = $1", {concrete});
  // The stored columns are in cents: 499770.95 is 49977095, and the forecast 498536.39 is
  // 49853639.
  EXPECT_EQ(stored->integer("original_cents"), 49977095);
  EXPECT_EQ(stored->integer("modifications_cents"), -123456);
  EXPECT_EQ(stored->integer("forecast_cents"), 49853639);
  // Credits count as positive and debits as negative across all entries. The sum is 0 only if each
  // transfer wrote a matching pair.
  auto net = app_->db->query_one(
      "SELECT CAST(SUM(CASE WHEN direction = 'credit' THEN amount_cents ELSE -amount_cents END) AS BIGINT) AS net "
      "FROM budget_modification_entries", {});
  EXPECT_EQ(net->integer("net"), 0);

  // A cost contract's items carrying the code commit to it; the head contract (revenue) does not.
  for (auto kind : {"contract-types", "contract-statuses"})
    ASSERT_EQ(post("/api/projects/" + project_ + "/contracts/templates/" + kind + "/defaults", owner_, {}).status, 200);
  auto create = get("/api/project/" + org_ + "/" + project_ + "/contracts/create", owner_);
  // Takes the first contract type and the first contract status offered on the create page.
  auto type = create.body.at("contractTypes").as_array().at(0).at("id");
  // A contract names at least one person of the contracted organisation as its contact.
  auto people = get("/api/project/" + org_ + "/" + project_ + "/contracts/organisation-users?organisationId=" + org_, owner_);
  ASSERT_EQ(people.status, 200) << people.raw;
  auto contact = people.body.at("users").as_array().at(0).at("id");
  auto status = create.body.at("contractStatuses").as_array().at(0).at("id");
  // Makes two contracts, each with one section and one item under it, and both items carry
  // 03.30-MAT. Only the cost contract (300000.10) should count against the row; the revenue one
  // (900000) should not.
  for (auto [title, classification, rate] : {std::tuple{"Concrete supply", "cost", "300000.10"},
                                             std::tuple{"Head contract", "revenue", "900000"}}) {
    json::array items{json::object{{"id", std::string("s-") + classification}, {"type", "section"}, {"description", "Works"}},
                      json::object{{"id", std::string("i-") + classification}, {"type", "item"},
                                   {"parentId", std::string("s-") + classification}, {"description", "Pour"},
                                   {"quantity", "1"}, {"rate", rate}, {"budgetCode", "03.30-MAT"}}};
    auto made = post("/api/projects/" + project_ + "/contracts", owner_,
                     {{"title", title}, {"contractTypeId", type}, {"contractStatusId", status},
                      {"contractedOrganisationId", org_}, {"contactIds", json::array{contact}},
                      {"contractClassification", classification}, {"scheduleItems", items}});
    ASSERT_EQ(made.status, 200) << made.raw;
  }
  auto committed = find(page(), "03.30-MAT");
  EXPECT_EQ(money(committed, "committedCosts"), "300000.10");
  // The forecast is the revised budget less the committed amount: 498536.39 − 300000.10 =
  // 198536.29.
  EXPECT_EQ(money(committed, "forecastToComplete"), "198536.29");
  ASSERT_EQ(committed.at("committedCostBreakdown").as_array().size(), 1u);
  EXPECT_EQ(committed.at("committedCostBreakdown").as_array()[0].at("contractTitle").as_string(), "Concrete supply");
  // Sources not recorded yet read as nothing.
  EXPECT_EQ(money(committed, "actualCostsToDate"), "0.00");
  EXPECT_EQ(money(committed, "approvedHcvs"), "0.00");
}

TEST_P(Budget, AFaultyTransferIsRefusedWholeWithItsReason) {
  auto a = row("01.10-LAB", {line("Hoarding", 1, 1000)});
  auto b = row("01.20-LAB", {line("Manager", 1, 1000)});
  struct Case {
    json::object body;
    int status;
    std::string message;
  };
  // An amount below one cent, such as 0.001, is refused with the same message as zero.
  const std::vector<Case> cases{
      {{{"sourceBudgetId", a}, {"destinationBudgetId", b}, {"amount", 0}}, 400, "Transfer amount must be greater than zero."},
      {{{"sourceBudgetId", a}, {"destinationBudgetId", b}, {"amount", -5}}, 400, "Transfer amount must be greater than zero."},
      {{{"sourceBudgetId", a}, {"destinationBudgetId", b}, {"amount", "ten"}}, 400, "Transfer amount must be greater than zero."},
      {{{"sourceBudgetId", a}, {"destinationBudgetId", b}, {"amount", 0.001}}, 400, "Transfer amount must be greater than zero."},
      {{{"sourceBudgetId", a}, {"destinationBudgetId", a}, {"amount", 10}}, 400, "Source and destination budget codes must be different."},
      {{{"sourceBudgetId", a}, {"amount", 10}}, 400, "Please select both source and destination budget codes."},
      // The destination is not a row of this project: nothing of the transfer is written.
      {{{"sourceBudgetId", a}, {"destinationBudgetId", "elsewhere"}, {"amount", 10}}, 404, "Budget item not found"},
  };
  // The binding copies each body, so "action" can be added without touching the shared case list.
  for (auto [body, status, message] : cases) {
    body["action"] = "record-transfer";
    auto r = act(body);
    EXPECT_EQ(r.status, status) << json::serialize(body) << " " << r.raw;
    EXPECT_EQ(r.body.at("error").as_string(), message) << json::serialize(body);
  }
  // After every refusal, including the 404 whose source row was valid, no entries or modifications
  // exist and the row still reads 0.00. Nothing of a refused transfer is written.
  EXPECT_TRUE(app_->db->query("SELECT modification_id FROM budget_modification_entries", {}).empty());
  EXPECT_TRUE(app_->db->query("SELECT id FROM budget_modifications", {}).empty());
  EXPECT_EQ(money(find(page(), "01.10-LAB"), "budgetModifications"), "0.00");
}

TEST_P(Budget, ALockedBudgetRefusesEveryChangeWithItsReason) {
  auto a = row("02.10-PLT", {line("Excavator", 10, 1500)});
  auto b = row("02.20-SUB", {line("Piles", 40, 2200)});
  auto lock = act({{"action", "toggle-lock"}, {"locked", true}});
  ASSERT_EQ(lock.status, 200) << lock.raw;
  EXPECT_EQ(lock.body.at("message").as_string(), "Budget locked");
  EXPECT_TRUE(page().at("budgetLocked").as_bool());
  // The rows are serialised before the refused changes and compared as text afterwards, so any
  // change to any row would show.
  auto before = json::serialize(page().at("budgetRows"));
  struct Case {
    json::object body;
    std::string message;
  };
  const std::vector<Case> cases{
      {{{"action", "save-original-line-items"}, {"budgetId", a}, {"budgetCode", "02.10-PLT"}, {"description", "x"},
        {"items", json::array{line("More", 1, 1)}}},
       "Unlock the budget to edit original amounts."},
      {{{"action", "save-original-line-items"}, {"budgetId", nullptr}, {"budgetCode", "02.30-MAT"}, {"description", "New"},
        {"items", json::array{}}},
       "Budget is locked. Unlock to add new budget line items."},
      {{{"action", "save-budget-meta"}, {"budgetId", a}, {"budgetCode", "02.10-PLT"}, {"description", "Renamed"}},
       "Unlock the budget to edit line items."},
      {{{"action", "save-forecast"}, {"budgetId", a}, {"auto", false}, {"items", json::array{line("Allowance", 1, 5)}}},
       "Budget is locked. Unlock the budget to update forecasts."},
      {{{"action", "record-transfer"}, {"sourceBudgetId", a}, {"destinationBudgetId", b}, {"amount", 100}},
       "Budget is locked. Unlock the budget to record transfers."},
      {{{"action", "delete-budget"}, {"budgetId", a}}, "Budget is locked. Unlock the budget to delete line items."},
  };
  for (const auto& [body, message] : cases) {
    auto r = act(body);
    EXPECT_EQ(r.status, 409) << json::serialize(body) << " " << r.raw;
    EXPECT_EQ(r.body.at("error").as_string(), message);
  }
  auto upload = import("Budget Code,Description,Quantity,Unit,Rate\n02.10-PLT,Excavator,1,item,5\n");
  EXPECT_EQ(upload.status, 409) << upload.raw;
  // The import route gives its reason under "message", not "error" as the actions do.
  EXPECT_EQ(upload.body.at("message").as_string(), "Budget is locked. Unlock the budget to import.");
  EXPECT_EQ(json::serialize(page().at("budgetRows")), before);

  // Unlocking brings changes back: the same transfer that was refused now succeeds.
  ASSERT_EQ(act({{"action", "toggle-lock"}, {"locked", false}}).status, 200);
  EXPECT_EQ(act({{"action", "record-transfer"}, {"sourceBudgetId", a}, {"destinationBudgetId", b}, {"amount", 100}}).status, 200);
}

TEST_P(Budget, ASnapshotKeepsTheBudgetAsItWas) {
  auto a = row("05.20-SUB", {line("Electrical", 1, "1893400")});
  auto b = row("05.30-SUB", {line("Mechanical", 1, "2145000")});
  EXPECT_EQ(act({{"action", "create-snapshot"}, {"label", ""}}).body.at("error").as_string(), "Please provide a label for the snapshot.");
  // The snapshot captures both rows, and the later transfer of 50000 must not reach it.
  auto snap = act({{"action", "create-snapshot"}, {"label", "Tender"}, {"description", "As tendered"}});
  ASSERT_EQ(snap.status, 200) << snap.raw;
  auto id = std::string(snap.body.at("snapshot").at("id").as_string());
  EXPECT_EQ(snap.body.at("snapshot").at("entryCount").as_int64(), 2);
  ASSERT_EQ(act({{"action", "record-transfer"}, {"sourceBudgetId", a}, {"destinationBudgetId", b}, {"amount", "50000"}}).status, 200);

  // Read with the snapshot id, the page shows the rows as they were, with no modification and the
  // original forecast. Read without it, the page shows the transfer and a null currentSnapshot.
  auto then = page("?snapshotId=" + id);
  EXPECT_EQ(then.at("currentSnapshot").at("label").as_string(), "Tender");
  EXPECT_EQ(money(find(then, "05.20-SUB"), "budgetModifications"), "0.00");
  EXPECT_EQ(money(find(then, "05.20-SUB"), "forecastToComplete"), "1893400.00");
  auto now = page();
  EXPECT_TRUE(now.at("currentSnapshot").is_null());
  EXPECT_EQ(money(find(now, "05.20-SUB"), "budgetModifications"), "-50000.00");
  EXPECT_EQ(now.at("snapshots").as_array().size(), 1u);

  auto list = get(data() + "/snapshot", owner_);
  ASSERT_EQ(list.status, 200);
  EXPECT_EQ(list.body.at("snapshots").as_array()[0].at("label").as_string(), "Tender");
  auto history = get(data() + "/history", owner_);
  ASSERT_EQ(history.status, 200);
  std::vector<std::string> types;
  for (const auto& e : history.body.at("history").as_array()) types.emplace_back(e.at("eventType").as_string());
  // Newest first: the transfer's two entries, made together.
  ASSERT_GE(types.size(), 2u);
  // History comes newest first. The transfer's debit and credit are written together, so their
  // order is not fixed and the first two are compared as a set.
  EXPECT_EQ(std::set<std::string>(types.begin(), types.begin() + 2),
            (std::set<std::string>{"budget.transfer.debit", "budget.transfer.credit"}));
  EXPECT_NE(std::find(types.begin(), types.end(), "budget.snapshot.created"), types.end());

  ASSERT_EQ(act({{"action", "delete-snapshot"}, {"snapshotId", id}}).status, 200);
  // After deletion, reading the snapshot gives 404.
  EXPECT_EQ(get(data() + "?snapshotId=" + id, owner_).status, 404);
}

// A row is kept while anything depends on it. That can be a manual forecast of 0.01, an automatic
// forecast equal to a non-zero original, or a transfer received. Row b's forecast is forced to an
// empty manual one first, so its refusal comes from the transfer alone. Only the row with none of
// these is deleted.
TEST_P(Budget, RowsWithCostsForecastsOrTransfersAreKept) {
  auto forecast = row("06.10-LAB");
  ASSERT_EQ(act({{"action", "save-forecast"}, {"budgetId", forecast}, {"auto", false},
                 {"items", json::array{line("Allowance", 1, "0.01")}}}).status, 200);
  auto r = act({{"action", "delete-budget"}, {"budgetId", forecast}});
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(r.body.at("error").as_string(), "Cannot delete while costs or forecasts exist for this budget code.");
  // An automatic forecast above zero (the original amount) keeps the row too.
  auto original = row("06.20-LAB", {line("Ceilings", 1, 10)});
  EXPECT_EQ(act({{"action", "delete-budget"}, {"budgetId", original}}).status, 409);
  auto a = row("06.30-MAT"), b = row("06.40-MAT");
  ASSERT_EQ(act({{"action", "save-forecast"}, {"budgetId", b}, {"auto", false}, {"items", json::array{}}}).status, 200);
  ASSERT_EQ(act({{"action", "record-transfer"}, {"sourceBudgetId", a}, {"destinationBudgetId", b}, {"amount", 1}}).status, 200);
  EXPECT_EQ(act({{"action", "delete-budget"}, {"budgetId", b}}).status, 409);
  auto clean = row("07.10-MAT");
  auto gone = act({{"action", "delete-budget"}, {"budgetId", clean}});
  EXPECT_EQ(gone.status, 200) << gone.raw;
  auto left = page();
  for (const auto& r : left.at("budgetRows").as_array()) EXPECT_NE(r.at("budgetCode").as_string(), "07.10-MAT");
}

TEST_P(Budget, ABudgetCodeMustJoinSwitchedOnCodesAndBeUnique) {
  row("04.10-MAT");
  // A repeat of an existing code gets 409. An unknown cost code, an unknown cost type, a code
  // without its parts, and an empty code each get 400. Only the first row remains.
  const std::vector<std::pair<std::string, int>> cases{{"04.10-MAT", 409}, {"99.99-MAT", 400}, {"04.10-XYZ", 400},
                                                       {"0410MAT", 400}, {"", 400}};
  for (const auto& [code, status] : cases) {
    auto r = act({{"action", "save-original-line-items"}, {"budgetId", nullptr}, {"budgetCode", code},
                  {"description", "Facade"}, {"items", json::array{}}});
    EXPECT_EQ(r.status, status) << code << " " << r.raw;
  }
  EXPECT_EQ(page().at("budgetRows").as_array().size(), 1u);
}

TEST_P(Budget, AnUploadNamesEveryFaultyRowAndWritesNothingUntilTheWholeFileIsSound) {
  row("01.10-LAB", {line("Old", 1, 5)});
  // The header counts as row 1, so the first data line is row 2. Every faulty row is named in file
  // order, not just the first. The earlier row keeps 5.00, and no new row is made.
  auto faulty = import(
      "Budget Code,Description,Quantity,Unit,Rate\n"
      "01.10-LAB,Site establishment labour,10,days,850\n"
      "99.99-LAB,Nowhere,1,item,1\n"
      "01.20-LAB,Site manager,ten,wk,9850\n"
      "01.10-LAB,Again,1,item,1\n"
      "01.30-MAT,Temporary power,1,item,\n");
  ASSERT_EQ(faulty.status, 400) << faulty.raw;
  std::vector<std::string> errors;
  for (const auto& e : faulty.body.at("errors").as_array()) errors.emplace_back(e.as_string());
  EXPECT_EQ(errors, (std::vector<std::string>{"Row 3: unknown budget code \"99.99-LAB\".",
                                              "Row 4: Quantity must be a number, not \"ten\".",
                                              "Row 5: budget code \"01.10-LAB\" repeats row 2.", "Row 6: Rate is required."}));
  EXPECT_EQ(money(find(page(), "01.10-LAB"), "originalBudgetAmount"), "5.00");
  EXPECT_EQ(page().at("budgetRows").as_array().size(), 1u);

  auto missing = import("Budget Code,Description,Quantity,Rate\n01.10-LAB,x,1,1\n");
  EXPECT_EQ(missing.status, 400);
  // A missing column is reported before any row is read.
  EXPECT_EQ(missing.body.at("errors").as_array().at(0).as_string(), "Missing column: Unit");

  // The file starts with extra bytes before the header and uses CRLF line ends. It also has quoted
  // cells, one with a comma inside, a rate written with a currency sign and a thousands separator,
  // and a row of empty cells that is skipped. 01.10-LAB is updated and the rest are inserted.
  auto sound = import(
      "\xEF\xBB\xBF" "Budget Code,Description,Quantity,Unit,Rate\r\n"
      "01.10-LAB,Site establishment labour,10,days,850\r\n"
      "\"01.20-LAB\",\"Site manager, full time\",64,wk,\"$9,850.00\"\r\n"
      ",,,,\r\n"
      "01.30-MAT,,1,item,1234.5678\r\n");
  ASSERT_EQ(sound.status, 200) << sound.raw;
  EXPECT_EQ(sound.body.at("inserted").as_int64(), 2);
  EXPECT_EQ(sound.body.at("updated").as_int64(), 1);
  EXPECT_EQ(sound.body.at("message").as_string(), "Imported 2 new and updated 1 budget items");
  auto budget = page();
  // The update replaces the row's lines rather than adding to them: one line of 10 × 850 =
  // 8500.00, not the old 5.00 plus 8500.
  EXPECT_EQ(money(find(budget, "01.10-LAB"), "originalBudgetAmount"), "8500.00");
  EXPECT_EQ(find(budget, "01.10-LAB").at("originalLineItems").as_array().size(), 1u);
  // 64 × 9850 = 630400.00.
  EXPECT_EQ(money(find(budget, "01.20-LAB"), "originalBudgetAmount"), "630400.00");
  EXPECT_EQ(find(budget, "01.20-LAB").at("description").as_string(), "Site manager, full time");
  // A blank description takes the cost code's and cost type's names.
  EXPECT_EQ(find(budget, "01.30-MAT").at("description").as_string(), "Temporary services - Material");
  // The rate 1234.5678 × 1 is rounded to cents: 1234.57.
  EXPECT_EQ(money(find(budget, "01.30-MAT"), "originalBudgetAmount"), "1234.57");
}

// Finds the MAT cost type on the project's tools page, then uses it in a row. Switching it off for
// the project and deleting it at the organisation are both then refused with 409.
TEST_P(Budget, ProjectSwitchesKeepCodesInUseOn) {
  auto tools_page = get("/api/project/" + org_ + "/" + project_ + "/tools/budget-codes", owner_);
  ASSERT_EQ(tools_page.status, 200);
  std::string mat;
  for (const auto& t : tools_page.body.at("costTypes").as_array())
    if (t.at("code").as_string() == "MAT") mat = std::string(t.at("id").as_string());
  row("04.20-MAT");
  auto off = post("/api/project/" + org_ + "/" + project_ + "/tools/budget-codes/activate", owner_,
                  {{"kind", "cost-type"}, {"itemId", mat}, {"isActive", false}});
  EXPECT_EQ(off.status, 409);
  EXPECT_EQ(off.body.at("error").as_string(), "Cannot deactivate — project data references this cost type.");
  auto removed = del(tools() + "/cost-types/" + mat, owner_);
  EXPECT_EQ(removed.status, 409);
  // A cost code with a child: deleting it takes the child too.
  auto parent = post(tools() + "/cost-codes", owner_, {{"code", "90"}, {"name", "Contingency"}});
  ASSERT_EQ(parent.status, 200) << parent.raw;
  auto parent_id = std::string(parent.body.at("data").at("id").as_string());
  EXPECT_EQ(parent.body.at("data").at("level").as_int64(), 1);
  auto child = post(tools() + "/cost-codes", owner_, {{"code", "90.10"}, {"name", "Design"}, {"parentCostCodeId", parent_id}});
  ASSERT_EQ(child.status, 200) << child.raw;
  EXPECT_EQ(child.body.at("data").at("level").as_int64(), 2);
  // A parent cost code gets level 1 and its child level 2. Deleting the parent also removes the
  // child's row.
  ASSERT_EQ(del(tools() + "/cost-codes/" + parent_id, owner_).status, 200);
  EXPECT_FALSE(app_->db->query_one("SELECT id FROM cost_codes WHERE code = '90.10'", {}));
}

// Seeds the demo user, organisation and project, then the directory, four contracts and the
// budget. A second budget seed returns 0, so seeding does not duplicate rows.
TEST_P(Budget, TheDemoBudgetMatchesTheHeadContract) {
  std::ostringstream out;
  auto demo = core::seed_demo(*app_->db, out);
  directory::seed_demo_directory(*app_, demo.user_id, demo.organisation_id, demo.project_id);
  ASSERT_EQ(contracts::seed_demo_contracts(*app_, demo.user_id, demo.organisation_id, demo.project_id), 4);
  ASSERT_GT(budget::seed_demo_budget(*app_, demo.user_id, demo.organisation_id, demo.project_id), 30);
  EXPECT_EQ(budget::seed_demo_budget(*app_, demo.user_id, demo.organisation_id, demo.project_id), 0);
  auto head = app_->db->query_one("SELECT total_contract_value_cents FROM contracts WHERE project_id = $1 AND "
                                  "contract_classification = 'revenue'", {demo.project_id});
  auto original = app_->db->query_one("SELECT CAST(SUM(original_cents) AS BIGINT) AS total, "
                                      "CAST(SUM(modifications_cents) AS BIGINT) AS moved, COUNT(*) AS n FROM budgets "
                                      "WHERE project_id = $1", {demo.project_id});
  // The original budget totals exactly the head contract's value. Modifications still sum to 0
  // although modification records exist, because each transfer nets out within the project.
  EXPECT_EQ(original->integer("total"), head->integer("total_contract_value_cents"));
  EXPECT_EQ(original->integer("moved"), 0);
  EXPECT_FALSE(app_->db->query("SELECT id FROM budget_modifications WHERE project_id = $1", {demo.project_id}).empty());
  EXPECT_FALSE(app_->db->query("SELECT id FROM budget_snapshots WHERE project_id = $1", {demo.project_id}).empty());
  // Every line of the subcontracts is let against a row of the budget: all of it shows as committed,
  // and no row has more committed than its budget.
  auto let = app_->db->query_one("SELECT CAST(SUM(i.total_cents) AS BIGINT) AS total FROM contract_schedule_items i "
                                 "JOIN contracts c ON c.id = i.contract_id WHERE c.project_id = $1 "
                                 "AND c.contract_classification = 'cost' AND i.type = 'item'", {demo.project_id});
  auto committed = app_->db->query_one("SELECT CAST(SUM(committed_cents) AS BIGINT) AS total, "
                                       "CAST(SUM(CASE WHEN committed_cents > 0 THEN 1 ELSE 0 END) AS BIGINT) AS n "
                                       "FROM budgets WHERE project_id = $1", {demo.project_id});
  EXPECT_GT(let->integer("total"), 0);
  // The total committed equals the sum of all cost-contract items. Five rows carry a commitment,
  // and no row has more committed than its revised budget.
  EXPECT_EQ(committed->integer("total"), let->integer("total"));
  EXPECT_EQ(committed->integer("n"), 5);
  EXPECT_TRUE(app_->db->query("SELECT budget_code FROM budgets WHERE project_id = $1 AND "
                              "committed_cents > original_cents + modifications_cents", {demo.project_id}).empty());
}

TEST(BudgetCsv, QuotedCellsAndLineEndsAreRead) {
  // A doubled quote inside a quoted cell reads as one quote. CRLF and LF both end a row, and
  // trailing commas give empty cells. The empty line still counts as a row, so there are four
  // rows.
  auto rows = budget::parse_csv("a,\"b, c\",\"say \"\"hi\"\"\"\r\nd,,\n\ne");
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"a", "b, c", "say \"hi\""}));
  EXPECT_EQ(rows[1], (std::vector<std::string>{"d", "", ""}));
  EXPECT_EQ(rows[3], (std::vector<std::string>{"e"}));
}

}  // namespace

// Progress claims, variations and payments through the real router on SQLite and PostgreSQL: the
// contracted party claims, the host assesses and approves, retention is fixed at approval, payments
// never exceed what is due, numbers stay distinct under concurrent creation, and nobody outside
// the contract sees any of it.
#include "app.hpp"
#include "commercial/claims/demo.hpp"
#include "commercial/contracts/demo.hpp"
#include "core/seed_demo.hpp"
#include "directory/demo.hpp"
#include "core/clock.hpp"
#include "core/random.hpp"
#include "tests/support.hpp"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <latch>
#include <set>
#include <sstream>
#include <thread>

namespace json = boost::json;
using namespace vanoku;

namespace {

// A partner as seen by the tests: its login cookie, its organisation id, and the membership id
// that is used as the contract contact.
struct Partner {
  std::string cookie, organisation, membership;
};

class Claims : public vanoku::testing::RouterTest {
 protected:
  // Builds a host organisation and project, installs the default contract templates, and then
  // creates one partner and one contract that every test starts from.
  void SetUp() override {
    RouterTest::SetUp();
    // When the base fixture has skipped the test, for example for a database that is not
    // available, nothing more is set up.
    if (IsSkipped()) return;
    owner_ = user("owner@example.com");
    org_ = organisation(owner_, "Builder");
    project_ = project(owner_, org_, "Tower");
    for (auto kind : {"contract-types", "contract-statuses", "tax-rates", "compliance-types"})
      EXPECT_EQ(post("/api/projects/" + project_ + "/contracts/templates/" + kind + "/defaults", owner_, {}).status, 200);
    auto page = get("/api/project/" + org_ + "/" + project_ + "/contracts/create", owner_);
    ASSERT_EQ(page.status, 200) << page.raw;
    // The subcontract type is found by its "SC" prefix; if none matches, type_ stays empty and
    // contract creation fails its status check.
    for (const auto& t : page.body.at("contractTypes").as_array())
      if (t.at("contractTypePrefix") == "SC") type_ = std::string(t.at("id").as_string());
    status_ = std::string(page.body.at("contractStatuses").as_array().at(0).at("id").as_string());
    electrical_ = partner("dana@electrical.example", "Coastal Electrical");
    contract_ = contract("Electrical services", electrical_);
  }

  // A partner organisation taking part in the project with one person who may view contracts.
  Partner partner(const std::string& email, const std::string& name) {
    Partner p;
    std::string user_id;
    p.cookie = user(email, &user_id);
    p.organisation = organisation(p.cookie, name);
    // The membership made by organisation() just above becomes the partner's contact on the
    // contract.
    p.membership = app_->db->query_one("SELECT id FROM organisation_members WHERE user_id = $1", {user_id})->text("id");
    app_->db->exec("INSERT INTO project_organisations (id, project_id, organisation_id, date_joined) VALUES ($1, $2, $3, $4)",
                   {core::new_id(), project_, p.organisation, core::now_text()});
    // The host's template grants only p_can_view_contracts, so any claiming or financial access
    // has to come from the contract's policy switches set by grant().
    auto tmpl = post("/api/permissions/template/project", owner_,
                     {{"name", "Subcontractor " + name}, {"projectId", project_}, {"organisationId", org_},
                      {"permissions", json::array{json::object{{"id", "p_can_view_contracts"}, {"value", true}}}}});
    EXPECT_EQ(tmpl.status, 200) << tmpl.raw;
    // Inserting the project member directly ties the user, their organisation membership and the
    // template together without going through an invitation.
    app_->db->exec("INSERT INTO project_members (id, project_id, user_id, organisation_user_id, role, "
                   "project_permission_template_id, created_at) VALUES ($1, $2, $3, $4, 'member', $5, $6)",
                   {core::new_id(), project_, user_id, p.membership, std::string(tmpl.body.at("templateId").as_string()),
                    core::now_text()});
    return p;
  }

  // A contract with the partner: two items (10 000.00 and 2 × 2 500.00), retention 10 % capped at
  // 5 % of the contract (750.00).
  std::string contract(const std::string& title, const Partner& p) {
    // Item ids carry the contract's title, so two contracts in one project get distinct ids; the
    // claimed-item check later relies on these exact ids.
    json::array schedule{
        json::object{{"id", "a-" + title}, {"type", "item"}, {"itemNumber", "1"}, {"parentId", nullptr}, {"description", "Cabling"},
                     {"quantity", "1"}, {"rate", "10000"}, {"unitOfMeasure", "item"}, {"order", 1}},
        json::object{{"id", "b-" + title}, {"type", "item"}, {"itemNumber", "2"}, {"parentId", nullptr}, {"description", "Switchboards"},
                     {"quantity", "2"}, {"rate", "2500"}, {"unitOfMeasure", "ea"}, {"order", 2}}};
    // Retention is 10 % capped at 5 % of the 15 000.00 contract, which is 750.00; release needs 90
    // % approval and then releases 50 %.
    auto r = post("/api/projects/" + project_ + "/contracts", owner_,
                  {{"title", title}, {"contractTypeId", type_}, {"contractStatusId", status_},
                   {"contractedOrganisationId", p.organisation}, {"contactIds", json::array{p.membership}},
                   {"retentionBasis", "percentage"}, {"retentionInitialRate", "10"}, {"retentionMaxValue", "5"},
                   {"retentionReleaseTriggerMinApproval", "90"}, {"retentionReleaseTriggerInitialReleaseAmount", "50"},
                   {"scheduleItems", schedule}});
    EXPECT_EQ(r.status, 200) << r.raw;
    // Gives an empty id on failure so that later requests fail their status checks instead of
    // throwing on a missing member.
    return r.status == 200 ? std::string(r.body.at("data").at("id").as_string()) : "";
  }

  // Switches one boolean on the first policy listed in the contract's settings and requires the
  // update to succeed.
  void grant(const std::string& contract, const char* field) {
    auto policies = get(data(org_) + contract + "/settings", owner_);
    ASSERT_EQ(policies.status, 200) << policies.raw;
    auto id = std::string(policies.body.at("policies").as_array().at(0).at("id").as_string());
    auto r = post(base(org_, contract) + "/settings", owner_,
                  {{"action", "update-policy"}, {"policyId", id}, {"field", field}, {"value", true}});
    ASSERT_EQ(r.status, 200) << r.raw;
  }

  // data() builds page-data GET paths under /api/project, while base() builds action paths under
  // /api/contracts; both take the organisation through which the caller reaches the contract.
  std::string data(const std::string& org) const { return "/api/project/" + org + "/" + project_ + "/contracts/"; }
  std::string base(const std::string& org, const std::string& contract) const {
    return "/api/contracts/" + org + "/" + project_ + "/" + contract;
  }
  // Partners reach the claims through their own organisation, and the host reaches them through
  // org_.
  std::string claims(const Partner& p) const { return base(p.organisation, contract_) + "/progressclaims"; }
  std::string host_claims() const { return base(org_, contract_) + "/progressclaims"; }

  Reply create_claim(const Partner& p, const std::string& start, const std::string& end) {
    return post(claims(p), p.cookie, {{"action", "create"}, {"periodStart", start}, {"periodEnd", end}, {"notes", nullptr}});
  }
  json::object claim_page(const std::string& claim) {
    auto r = get(data(org_) + contract_ + "/progressclaims/" + claim, owner_);
    EXPECT_EQ(r.status, 200) << r.raw;
    return r.body;
  }
  // The claim's lines by description.
  std::map<std::string, json::object> lines(const std::string& claim) {
    std::map<std::string, json::object> out;
    const auto page = claim_page(claim);
    for (const auto& l : page.at("claim").at("lines").as_array())
      out[std::string(l.at("description").as_string())] = l.as_object();
    return out;
  }

  std::string owner_, org_, project_, type_, status_, contract_;
  Partner electrical_;
};

// Every test runs once per database backend chosen by the boolean, and database_name gives each
// run its name.
INSTANTIATE_TEST_SUITE_P(Databases, Claims, ::testing::Values(false, true), vanoku::testing::database_name);

std::string id_of(const json::object& body, const char* member) { return std::string(body.at(member).at("id").as_string()); }

TEST_P(Claims, TheClaimantClaimsTheHostAssessesAndApprovesAndRetentionIsFixedAtApproval) {
  // Without the policy's switch the partner cannot claim.
  EXPECT_EQ(create_claim(electrical_, "2026-01-01", "2026-01-31").status, 403);
  // canSubmitClaims alone allows claiming; canViewFinancials is needed for the retention and
  // payment figures checked below.
  grant(contract_, "canSubmitClaims");
  grant(contract_, "canViewFinancials");
  // A period that ends before it starts is refused before any claim number is used, so the valid
  // claim that follows is still #1.
  auto bad_period = create_claim(electrical_, "2026-02-01", "2026-01-31");
  ASSERT_EQ(bad_period.status, 400) << bad_period.raw;
  auto made = create_claim(electrical_, "2026-01-01", "2026-01-31");
  ASSERT_EQ(made.status, 200) << made.raw;
  EXPECT_EQ(made.body.at("message"), "Claim #1 created");
  const auto claim = id_of(made.body, "claim");
  auto l = lines(claim);
  ASSERT_EQ(l.size(), 2u);
  // Switchboards is 2 × 2 500.00, so its value when complete is 5 000.00.
  EXPECT_EQ(l["Switchboards"].at("whenComplete"), "5000.00");

  const auto line_a = std::string(l["Cabling"].at("lineId").as_string()), line_b = std::string(l["Switchboards"].at("lineId").as_string());
  // Always posts through the partner's path, whichever cookie is given.
  auto save = [&](json::array updates, const std::string& cookie) {
    return post(claims(electrical_) + "/" + claim + "/lines", cookie, {{"updates", std::move(updates)}});
  };
  // Beyond 100 % of a line, or below nothing, is refused and nothing is saved.
  struct Bad {
    json::object update;
    const char* why;
  };
  // Each bad update is sent together with a valid one for Switchboards; the check that follows
  // shows that one bad entry rejects the whole batch.
  for (const auto& bad : std::vector<Bad>{{{{"lineId", line_a}, {"claimedToDate", "10000.01"}}, "beyond the line's value"},
                                          {{{"lineId", line_a}, {"claimedToDate", "-1"}}, "negative"},
                                          {{{"lineId", line_a}, {"claimedToDate", "1.005"}}, "three decimals"},
                                          {{{"lineId", "nope"}, {"claimedToDate", "1"}}, "another line"}}) {
    auto r = save(json::array{json::object{{"lineId", line_b}, {"currentClaim", "100"}}, bad.update}, electrical_.cookie);
    EXPECT_EQ(r.status, 400) << bad.why << " " << r.raw;
  }
  EXPECT_EQ(lines(claim)["Switchboards"].at("currentClaim"), "0.00");
  // Lines can be set by claimed-to-date or by this claim's amount: 6 000 on Cabling plus 2 500 on
  // Switchboards is 8 500 this claim.
  auto saved = save(json::array{json::object{{"lineId", line_a}, {"claimedToDate", "6000"}},
                                json::object{{"lineId", line_b}, {"currentClaim", "2500.00"}}},
                    electrical_.cookie);
  ASSERT_EQ(saved.status, 200) << saved.raw;
  EXPECT_EQ(saved.body.at("claim").at("totalThisClaim"), "8500.00");
  // 10 % of 8 500 is 850, above the cap of 5 % of 15 000: the preview holds 750.
  EXPECT_EQ(saved.body.at("claim").at("retentionHeld"), "750.00");

  auto submitted = post(claims(electrical_), electrical_.cookie, {{"action", "submit"}, {"claimId", claim}});
  ASSERT_EQ(submitted.status, 200) << submitted.raw;
  EXPECT_EQ(submitted.body.at("message"), "Claim #1 submitted for review");
  // Submission locks the claim for the claimant.
  EXPECT_EQ(save(json::array{json::object{{"lineId", line_a}, {"claimedToDate", "1"}}}, electrical_.cookie).status, 409);

  auto assess = [&](json::object a, const std::string& cookie, const std::string& org) {
    return post(base(org, contract_) + "/progressclaims/" + claim + "/assess", cookie,
                {{"generalExplanation", "Assessment completed"}, {"lineAssessments", json::array{std::move(a)}}});
  };
  // The claimant cannot assess its own claim, even through its own organisation's path.
  EXPECT_EQ(assess({{"lineId", line_a}, {"assessedAmountThisClaim", "5000"}, {"assessmentExplanation", "Less"}}, electrical_.cookie,
                   electrical_.organisation).status, 403);
  // Assessing a line below what was claimed needs an explanation, and the error names the line.
  auto unjustified = assess({{"lineId", line_a}, {"assessedAmountThisClaim", "5000"}}, owner_, org_);
  ASSERT_EQ(unjustified.status, 400) << unjustified.raw;
  EXPECT_NE(unjustified.raw.find("Cabling requires justification"), std::string::npos) << unjustified.raw;
  auto over = assess({{"lineId", line_a}, {"assessedAmountThisClaim", "10000.01"}, {"assessmentExplanation", "x"}}, owner_, org_);
  EXPECT_EQ(over.status, 400) << over.raw;
  auto assessed = assess({{"lineId", line_a}, {"assessedAmountThisClaim", "5000.00"}, {"assessmentExplanation", "Level 3 not terminated"}},
                         owner_, org_);
  ASSERT_EQ(assessed.status, 200) << assessed.raw;
  l = lines(claim);
  EXPECT_EQ(l["Cabling"].at("assessedAmountThisClaim"), "5000.00");
  EXPECT_EQ(l["Cabling"].at("justificationCount"), 1);
  EXPECT_EQ(l["Cabling"].at("justifications").at(0).at("justificationText"), "Level 3 not terminated");

  // Approval uses the assessed 5 000 for Cabling and the claimed 2 500 for Switchboards, which is
  // 7 500; 10 % of that is exactly the 750.00 cap.
  auto approved = post(host_claims(), owner_, {{"action", "approve"}, {"claimId", claim}});
  ASSERT_EQ(approved.status, 200) << approved.raw;
  EXPECT_EQ(approved.body.at("claim").at("status"), "approved");
  EXPECT_EQ(approved.body.at("claim").at("totalClaimed"), "8500.00");
  EXPECT_EQ(approved.body.at("claim").at("totalThisClaim"), "7500.00");
  EXPECT_EQ(approved.body.at("claim").at("retentionHeld"), "750.00");
  l = lines(claim);
  // Retention is split over the lines at 10 % of each: 500.00 on 5 000 and 250.00 on 2 500.
  EXPECT_EQ(l["Cabling"].at("retentionHeld"), "500.00");
  EXPECT_EQ(l["Switchboards"].at("retentionHeld"), "250.00");

  // An approved claim is never changed.
  EXPECT_EQ(post(host_claims(), owner_, {{"action", "reopen"}, {"claimId", claim}}).status, 409);
  EXPECT_EQ(del(host_claims() + "/" + claim, owner_).status, 409);
  EXPECT_EQ(post(host_claims(), owner_, {{"action", "update-notes"}, {"claimId", claim}, {"notes", "x"}}).status, 409);

  // The next claim starts from what was approved; the cap leaves no room for more retention.
  auto next = create_claim(electrical_, "2026-02-01", "2026-02-28");
  ASSERT_EQ(next.status, 200) << next.raw;
  EXPECT_EQ(next.body.at("message"), "Claim #2 created");
  const auto second = id_of(next.body, "claim");
  l = lines(second);
  // Claim 2 starts from the assessed 5 000, not the 6 000 claimed, so Cabling is 50.00 % complete.
  EXPECT_EQ(l["Cabling"].at("previouslyApproved"), "5000.00");
  EXPECT_EQ(l["Cabling"].at("percentageComplete"), "50.00");
  auto more = post(claims(electrical_) + "/" + second + "/lines", electrical_.cookie,
                   {{"updates", json::array{json::object{{"lineId", l["Cabling"].at("lineId")}, {"claimedToDate", "10000"}}}}});
  ASSERT_EQ(more.status, 200) << more.raw;
  // Claiming Cabling to its full 10 000 adds 5 000 this claim, but the 750 already held reaches
  // the cap, so nothing more is held.
  EXPECT_EQ(more.body.at("claim").at("totalThisClaim"), "5000.00");
  EXPECT_EQ(more.body.at("claim").at("retentionHeld"), "0.00");

  // Payments: claim 1 is due 7 500 less 750 retention.
  const auto payments = base(org_, contract_) + "/payments";
  // What is due on claim 1 is 7 500 approved less 750 retention, 6 750.00, so one cent more is
  // refused and the message gives the balance.
  auto too_much = post(payments, owner_, {{"claimId", claim}, {"amount", "6750.01"}, {"paymentDate", "2026-02-14"}});
  ASSERT_EQ(too_much.status, 400) << too_much.raw;
  EXPECT_NE(too_much.raw.find("Amount exceeds remaining balance of 6750.00."), std::string::npos) << too_much.raw;
  EXPECT_EQ(post(payments, owner_, {{"claimId", second}, {"amount", "1"}, {"paymentDate", "2026-02-14"}}).status, 400)
      << "a claim not approved is not paid";
  // On the host's path the partner is not found, and on its own path it is found but refused.
  EXPECT_EQ(post(payments, electrical_.cookie, {{"claimId", claim}, {"amount", "1"}, {"paymentDate", "2026-02-14"}}).status, 404)
      << "the partner reaches the contract through its own address";
  EXPECT_EQ(post(base(electrical_.organisation, contract_) + "/payments", electrical_.cookie,
                 {{"claimId", claim}, {"amount", "1"}, {"paymentDate", "2026-02-14"}}).status, 403);
  auto paid = post(payments, owner_, {{"claimId", claim}, {"amount", "6000.00"}, {"paymentDate", "2026-02-14"}, {"paymentMethod", "eft"}});
  ASSERT_EQ(paid.status, 200) << paid.raw;
  // After 6 000 is paid, 750.00 remains, so 750.01 is again over the balance.
  auto rest = post(payments, owner_, {{"claimId", claim}, {"amount", "750.01"}, {"paymentDate", "2026-02-15"}});
  EXPECT_NE(rest.raw.find("Amount exceeds remaining balance of 750.00."), std::string::npos) << rest.raw;
  // With canViewFinancials the partner sees payment totals but cannot manage them.
  auto page = get(data(electrical_.organisation) + contract_ + "/payments", electrical_.cookie);
  ASSERT_EQ(page.status, 200) << page.raw;
  EXPECT_EQ(page.body.at("paymentsData").at("total"), "6000.00");
  EXPECT_FALSE(page.body.at("paymentsData").at("canManage").as_bool());
  auto list = get(data(electrical_.organisation) + contract_ + "/progressclaims", electrical_.cookie);
  ASSERT_EQ(list.status, 200) << list.raw;
  EXPECT_EQ(list.body.at("claimsData").at("contractStatusSummary").at("retentionHeld"), "750.00");
  EXPECT_EQ(list.body.at("claimsData").at("claims").as_array().size(), 2u);

  // Claimed schedule items are locked in the contract's editor, and the contract is kept.
  auto details = get(data(org_) + contract_ + "/contractdetails", owner_);
  ASSERT_EQ(details.status, 200) << details.raw;
  std::set<std::string> claimed;
  for (const auto& id : details.body.at("claimedItemIds").as_array()) claimed.insert(std::string(id.as_string()));
  EXPECT_EQ(claimed, (std::set<std::string>{"a-Electrical services", "b-Electrical services"}));
  auto removed = del(base(org_, contract_), owner_);
  EXPECT_EQ(removed.status, 409) << removed.raw;
  EXPECT_EQ(get(data(org_) + contract_ + "/progressclaims", owner_).status, 200);
}

// The electrical partner here has canSubmitClaims but not canViewFinancials, which the last checks
// depend on.
TEST_P(Claims, StrangersAndOtherContractsPartnersSeeNothing) {
  grant(contract_, "canSubmitClaims");
  auto made = create_claim(electrical_, "2026-01-01", "2026-01-31");
  ASSERT_EQ(made.status, 200) << made.raw;
  const auto claim = id_of(made.body, "claim");
  auto plumbing = partner("lee@plumbing.example", "Harbour Plumbing");
  auto other = contract("Plumbing services", plumbing);
  grant(other, "canSubmitClaims");
  auto stranger = user("eve@elsewhere.example");
  auto stranger_org = organisation(stranger, "Elsewhere");
  struct Viewer {
    std::string cookie, organisation;
    const char* who;
  };
  // The third viewer uses the host's own organisation in the path without belonging to it.
  for (const auto& v : std::vector<Viewer>{{plumbing.cookie, plumbing.organisation, "another contract's partner"},
                                           {stranger, stranger_org, "a stranger"},
                                           {stranger, org_, "a stranger through the host's address"}}) {
    for (const auto& path : {data(v.organisation) + contract_ + "/progressclaims", data(v.organisation) + contract_ + "/progressclaims/" + claim,
                             data(v.organisation) + contract_ + "/variations", data(v.organisation) + contract_ + "/payments"}) {
      auto r = get(path, v.cookie);
      // Either refusal is accepted, but no line description may appear in any reply.
      EXPECT_TRUE(r.status == 404 || r.status == 403) << v.who << " " << path << " " << r.raw;
      EXPECT_EQ(r.raw.find("Cabling"), std::string::npos) << v.who;
    }
    auto submit = post(base(v.organisation, contract_) + "/progressclaims", v.cookie, {{"action", "submit"}, {"claimId", claim}});
    EXPECT_TRUE(submit.status == 404 || submit.status == 403) << v.who << " " << submit.raw;
  }
  // The partner of the other contract cannot reach this claim through its own contract either.
  auto across = get(data(plumbing.organisation) + other + "/progressclaims/" + claim, plumbing.cookie);
  EXPECT_EQ(across.status, 404) << across.raw;
  // Without the financials switch, the partner sees no payments and no retention.
  auto payments = get(data(electrical_.organisation) + contract_ + "/payments", electrical_.cookie);
  EXPECT_EQ(payments.status, 404) << payments.raw;
  auto page = get(data(electrical_.organisation) + contract_ + "/progressclaims/" + claim, electrical_.cookie);
  ASSERT_EQ(page.status, 200) << page.raw;
  EXPECT_FALSE(page.body.contains("retentionReleaseInfo"));
}

TEST_P(Claims, ConcurrentCreationGivesEachClaimOfAContractItsOwnNumber) {
  grant(contract_, "canSubmitClaims");
  // Six threads each create three claims; the latch releases them together so that the creations
  // overlap.
  constexpr int kThreads = 6, kEach = 3;
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      start.arrive_and_wait();
      for (int i = 0; i < kEach; ++i) EXPECT_EQ(create_claim(electrical_, "2026-01-01", "2026-01-31").status, 200);
    });
  for (auto& t : threads) t.join();
  auto list = get(data(org_) + contract_ + "/progressclaims", owner_);
  ASSERT_EQ(list.status, 200) << list.raw;
  std::set<std::int64_t> numbers;
  for (const auto& c : list.body.at("claimsData").at("claims").as_array()) numbers.insert(c.at("claimNumber").as_int64());
  // Eighteen distinct numbers whose smallest is 1 and largest is 18 can only be 1 through 18, so
  // no number is repeated or skipped.
  ASSERT_EQ(numbers.size(), std::size_t(kThreads * kEach));
  EXPECT_EQ(*numbers.begin(), 1);
  EXPECT_EQ(*numbers.rbegin(), kThreads * kEach);
}

TEST_P(Claims, ApprovedVariationsBecomeClaimableLinesWithTheirOwnValue) {
  grant(contract_, "canSubmitClaims");
  grant(contract_, "canSubmitVariations");
  const auto vbase = base(electrical_.organisation, contract_) + "/variations";
  // An empty title is refused.
  EXPECT_EQ(post(vbase, electrical_.cookie, {{"action", "create"}, {"title", ""}}).status, 400);
  auto made = post(vbase, electrical_.cookie, {{"action", "create"}, {"title", "Extra lighting"}, {"description", nullptr}});
  ASSERT_EQ(made.status, 200) << made.raw;
  EXPECT_EQ(made.body.at("message"), "Variation 1 created");
  const auto variation = id_of(made.body, "variation");
  // 3 × 333.335 is 1 000.005, which the test expects as 1 000.01.
  auto lines = post(vbase + "/" + variation + "/lines", electrical_.cookie,
                    {{"action", "update-lines"},
                     {"items", json::array{json::object{{"id", "v-1"}, {"type", "item"}, {"itemNumber", "1"}, {"parentId", nullptr},
                                                        {"description", "Downlights"}, {"quantity", "3"}, {"rate", "333.335"},
                                                        {"unitOfMeasure", "ea"}, {"order", 1}}}}});
  ASSERT_EQ(lines.status, 200) << lines.raw;
  EXPECT_EQ(lines.body.at("variation").at("variationValue"), "1000.01");
  // Not yet claimable: a claim made now has only the schedule's lines.
  auto before = create_claim(electrical_, "2026-01-01", "2026-01-31");
  ASSERT_EQ(before.status, 200) << before.raw;
  // A variation that is only drafted adds no line to a claim.
  EXPECT_EQ(before.body.at("claim").at("lineCount"), 2);
  EXPECT_EQ(post(vbase, electrical_.cookie, {{"action", "submit"}, {"variationId", variation}}).status, 200);
  // The partner may submit its variation but not approve it; only the host can.
  EXPECT_EQ(post(vbase, electrical_.cookie, {{"action", "approve"}, {"variationId", variation}}).status, 403);
  auto approved = post(base(org_, contract_) + "/variations", owner_, {{"action", "approve"}, {"variationId", variation}});
  ASSERT_EQ(approved.status, 200) << approved.raw;
  EXPECT_EQ(approved.body.at("message"), "Variation 1 approved");
  // Approved lines cannot be changed.
  EXPECT_EQ(post(base(org_, contract_) + "/variations/" + variation + "/lines", owner_, {{"action", "update-lines"}, {"items", json::array()}}).status, 409);
  auto after = create_claim(electrical_, "2026-02-01", "2026-02-28");
  ASSERT_EQ(after.status, 200) << after.raw;
  auto page = claim_page(id_of(after.body, "claim"));
  const auto& claim_lines = page.at("claim").at("lines").as_array();
  // The approved variation's line comes after the two schedule lines, carrying its own value and
  // its variation number.
  ASSERT_EQ(claim_lines.size(), 3u);
  EXPECT_EQ(claim_lines[2].at("description"), "Downlights");
  EXPECT_EQ(claim_lines[2].at("whenComplete"), "1000.01");
  EXPECT_EQ(claim_lines[2].at("variationNumber"), "1");
  EXPECT_EQ(page.at("approvedVariationsValue"), "1000.01");
  // Claimed on, the variation can no longer be reopened or deleted.
  EXPECT_EQ(post(base(org_, contract_) + "/variations", owner_, {{"action", "reopen"}, {"variationId", variation}}).status, 409);
  EXPECT_EQ(del(base(org_, contract_) + "/variations/" + variation, owner_).status, 409);
}

TEST_P(Claims, TheDemoSubcontractsGetClaimsInEveryStateAVariationOfEachKindAndARelease) {
  std::ostringstream out;
  auto demo = core::seed_demo(*app_->db, out);
  directory::seed_demo_directory(*app_, demo.user_id, demo.organisation_id, demo.project_id);
  // The demo contracts come before the claims because the claims are seeded onto them.
  ASSERT_EQ(contracts::seed_demo_contracts(*app_, demo.user_id, demo.organisation_id, demo.project_id), 4);
  EXPECT_EQ(claims::seed_demo_claims(*app_, demo.user_id, demo.organisation_id, demo.project_id), 6);
  // A second run seeds nothing, so seeding claims does not duplicate what already exists.
  EXPECT_EQ(claims::seed_demo_claims(*app_, demo.user_id, demo.organisation_id, demo.project_id), 0);
  auto statuses = [&](const std::string& title) {
    std::vector<std::string> out;
    for (const auto& r : app_->db->query("SELECT p.status FROM contract_progress_claim p JOIN contracts c ON c.id = p.contract_id "
                                         "WHERE c.title = $1 ORDER BY p.claim_number", {title}))
      out.push_back(r.text("status"));
    return out;
  };
  // Statuses are listed in claim-number order for each contract.
  EXPECT_EQ(statuses("Electrical services"), (std::vector<std::string>{"approved", "submitted", "draft"}));
  EXPECT_EQ(statuses("Structural concrete"), (std::vector<std::string>{"approved", "approved", "draft"}));
  std::multiset<std::string> variations;
  for (const auto& r : app_->db->query("SELECT status FROM contract_variation", {})) variations.insert(r.text("status"));
  EXPECT_EQ(variations, (std::multiset<std::string>{"approved", "submitted"}));
  // The concrete subcontract held 10 % of its works up to the cap of 5 % and released half of it.
  auto concrete = app_->db->query_one("SELECT id, total_contract_value_cents FROM contracts WHERE title = 'Structural concrete'", {});
  auto held = app_->db->query_one("SELECT SUM(l.retention_held) AS held FROM contract_progress_claim_line l "
                                  "JOIN contract_progress_claim p ON p.id = l.claim_id WHERE p.contract_id = $1", {concrete->text("id")});
  auto release = app_->db->query_one("SELECT status, requested_amount FROM contract_retention_release_request WHERE contract_id = $1",
                                     {concrete->text("id")});
  ASSERT_TRUE(release.has_value());
  const auto works = concrete->integer("total_contract_value_cents");
  // Rounds half up on works × 5 %: doubling the numerator and adding half the divisor before
  // dividing gives, for 1 500 000 cents of works, (1 500 000 000 + 10 000) / 20 000 = 75 000.
  const auto cap = (works * 500 * 2 + 10000) / 20000;  // 5 % of the works, halves up
  EXPECT_EQ(held->integer("held"), cap);
  EXPECT_EQ(release->text("status"), "approved");
  // The approved request is half the cap, at 5000 hundredths of a percent, rounded half up in the
  // same way.
  EXPECT_EQ(release->integer("requested_amount"), (cap * 5000 * 2 + 10000) / 20000);
}

}  // namespace

/*
 * Seeds a demo project's claims by sending requests to the claims and variations endpoints through
 * an in-process client signed in as the given user, so each record passes the same checks and
 * workflow as a real request. It finds the two demo subcontracts by name in the project's contract
 * register. For each one it builds a Demo that holds the contract's page-data path, used for
 * reads, and its change path, used for writes. The steps run in workflow order: lines are filled,
 * then the claim is submitted, assessed and approved. The payment comes after approval, and the
 * retention release is attached before the second concrete claim's lines are set. Any answer other
 * than 200 throws from call and stops the seeding.
 */
#include "commercial/claims/demo.hpp"

#include <stdexcept>

#include <boost/json.hpp>

#include "app.hpp"
#include "commercial/claims/money.hpp"
#include "commercial/contracts/records.hpp"
#include "core/random.hpp"
#include "kit/in_process.hpp"
#include "kit/rows.hpp"

namespace vanoku::claims {

namespace json = boost::json;

namespace {

// Sends one request and accepts only status 200. For any other status it throws, and the message
// names the method, the target, the status and the reply body. A successful reply must be a JSON
// object, because as_object throws on any other kind of value.
json::object call(kit::InProcessClient& client, http::Method method, const std::string& target, const json::object* body) {
  auto res = client.call(method, target, body);
  if (res.status != 200)
    throw std::runtime_error("demo claims: " + std::string(http::method_name(method)) + " " + target + " answered " +
                             std::to_string(res.status) + ": " + res.body);
  return json::parse(res.body).as_object();
}

// Reads a money value scaled to kMoneyPlaces decimals, as integer cents. A missing or unreadable
// value counts as 0 instead of failing.
std::int64_t cents(const json::value& v) { return contracts::scaled_from_json(v, contracts::kMoneyPlaces).value_or(0); }

// Holds the shared client by reference, so the client must outlive the Demo. In seed_demo_claims
// both live in the same scope.
struct Demo {
  kit::InProcessClient& client;
  std::string data, base;  // the contract's page data and change addresses

  std::string claim(const std::string& start, const std::string& end) {
    json::object body{{"action", "create"}, {"periodStart", start}, {"periodEnd", end}, {"notes", nullptr}};
    // The new claim's id is read from the reply's claim object and is needed by every later step
    // on that claim.
    return std::string(call(client, http::Method::post, base + "/progressclaims", &body).at("claim").at("id").as_string());
  }
  json::array lines(const std::string& claim) {
    // The claim's page lists its lines with lineId, whenComplete and currentClaim, which claim_to
    // and assess_first_lower read.
    auto page = call(client, http::Method::get, data + "/progressclaims/" + claim, nullptr);
    return page.at("claim").at("lines").as_array();
  }
  // Claims every line to `percent` (hundredths) of its value.
  void claim_to(const std::string& claim, std::int64_t percent) {
    json::array updates;
    // For a line worth 1000.00 (100000 cents) at percent 2500, percent_of gives 25000 cents, which
    // is sent as "250.00".
    for (const auto& l : lines(claim))
      updates.push_back({{"lineId", l.at("lineId")}, {"claimedToDate", kit::money_text(percent_of(cents(l.at("whenComplete")), percent))}});
    json::object body{{"updates", std::move(updates)}};
    call(client, http::Method::post, base + "/progressclaims/" + claim + "/lines", &body);
  }
  // Submit and approve are sent to the same endpoint that creates claims, with the action and the
  // claim id in the body.
  void act(const char* action, const std::string& claim) {
    json::object body{{"action", action}, {"claimId", claim}};
    call(client, http::Method::post, base + "/progressclaims", &body);
  }
  // The first line assessed 10 % lower than claimed, with the reason.
  void assess_first_lower(const std::string& claim) {
    auto all = lines(claim);
    // json::array::at throws out_of_range when the claim has no lines.
    const auto& first = all.at(0);
    const auto claimed = cents(first.at("currentClaim"));
    json::object body{{"generalExplanation", "Assessment completed"},
                      {"lineAssessments", json::array{json::object{{"lineId", first.at("lineId")},
                                                                   {"assessedAmountThisClaim", kit::money_text(claimed - percent_of(claimed, 1000))},
                                                                   {"assessmentExplanation", "Work on level 3 not complete at the site walk"}}}}};
    call(client, http::Method::post, base + "/progressclaims/" + claim + "/assess", &body);
  }
};

}  // namespace

int seed_demo_claims(App& app, const std::string& user_id, const std::string& organisation_id, const std::string& project_id) {
  kit::InProcessClient client(app);
  // Signing in makes every request below run as this user, checked against that user's permissions
  // on the contracts.
  client.sign_in(user_id);
  const std::string register_path = "/api/project/" + organisation_id + "/" + project_id + "/contracts/register";
  std::string electrical, concrete;
  auto reg = call(client, http::Method::get, register_path, nullptr);
  for (const auto& c : reg.at("contracts").at("data").as_array()) {
    // If several contracts share a name, the last one in the register wins.
    if (c.at("contractName") == "Electrical services") electrical = std::string(c.at("id").as_string());
    if (c.at("contractName") == "Structural concrete") concrete = std::string(c.at("id").as_string());
  }
  // When either contract is missing, nothing is created and 0 is returned.
  if (electrical.empty() || concrete.empty()) return 0;
  auto demo = [&](const std::string& contract) {
    return Demo{client, "/api/project/" + organisation_id + "/" + project_id + "/contracts/" + contract,
                "/api/contracts/" + organisation_id + "/" + project_id + "/" + contract};
  };
  auto e = demo(electrical), k = demo(concrete);
  // Only the electrical contract is checked. If it already has any claims, seeding stops before
  // any variation or claim is made.
  if (!call(client, http::Method::get, e.data + "/progressclaims", nullptr).at("claimsData").at("claims").as_array().empty()) return 0;

  // Variations of the electrical subcontract: extra lighting approved, a data upgrade pending.
  auto variation = [&](const char* title, const char* description, const char* quantity, const char* rate, bool approve) {
    json::object create{{"action", "create"}, {"title", title}, {"description", nullptr}};
    auto id = std::string(call(client, http::Method::post, e.base + "/variations", &create).at("variation").at("id").as_string());
    // The line's id is generated here. Quantity and rate are sent as decimal text.
    json::object lines{{"action", "update-lines"},
                       {"items", json::array{json::object{{"id", core::new_id()}, {"type", "item"}, {"itemNumber", "1"}, {"parentId", nullptr},
                                                          {"description", description}, {"quantity", quantity}, {"unitOfMeasure", "no"},
                                                          {"rate", rate}, {"order", 1}}}}};
    call(client, http::Method::post, e.base + "/variations/" + id + "/lines", &lines);
    json::object submit{{"action", "submit"}, {"variationId", id}};
    call(client, http::Method::post, e.base + "/variations", &submit);
    // Every variation is submitted. Only the approved one gets the extra step, so the other stays
    // pending.
    if (approve) {
      json::object ok{{"action", "approve"}, {"variationId", id}};
      call(client, http::Method::post, e.base + "/variations", &ok);
    }
  };
  variation("Additional feature lighting to lobby", "Feature pendant luminaires", "14", "685.50", true);
  variation("Data outlet upgrade to Cat 6A", "Cat 6A outlets in place of Cat 6", "30", "42.75", false);

  // Electrical: the first claim approved (assessed lower on one line) and part paid, the second
  // submitted, the third a draft.
  auto e1 = e.claim("2026-09-01", "2026-09-30");
  e.claim_to(e1, 2500);
  e.act("submit", e1);
  // The assessment comes after submission and before approval, so the first line counts at its
  // assessed amount once approved.
  e.assess_first_lower(e1);
  e.act("approve", e1);
  json::object payment{{"claimId", e1}, {"amount", "50000.00"}, {"paymentDate", "2026-10-28"}, {"paymentReference", "EFT-20261028-01"},
                       {"paymentMethod", "eft"}};
  // The payment endpoint refuses any amount above what is left due on the approved claim, and the
  // refusal throws here.
  call(client, http::Method::post, e.base + "/payments", &payment);
  auto e2 = e.claim("2026-10-01", "2026-10-31");
  e.claim_to(e2, 4500);
  e.act("submit", e2);
  auto e3 = e.claim("2026-11-01", "2026-11-30");
  // The third electrical claim is left as a draft.
  e.claim_to(e3, 6000);

  // Concrete: the works nearly complete in the first claim; the second carries the initial
  // retention release (the contract is past its trigger) and is approved with it; the third is a draft.
  auto k1 = k.claim("2026-09-01", "2026-09-30");
  k.claim_to(k1, 9500);
  k.act("submit", k1);
  // This claim is approved without an assessment, so its lines count at their claimed amounts.
  k.act("approve", k1);
  auto k2 = k.claim("2026-10-01", "2026-10-31");
  json::object release{{"releaseType", "initial"}};
  // The release is attached before the claim is submitted and approved, so approval carries it.
  call(client, http::Method::post, k.base + "/progressclaims/" + k2 + "/retention-release", &release);
  k.claim_to(k2, 10000);
  k.act("submit", k2);
  k.act("approve", k2);
  // The third concrete claim is created with no amounts claimed and stays a draft.
  k.claim("2026-11-01", "2026-11-30");
  client.sign_out();
  // Six claims are made in all: three per contract.
  return 6;
}

}  // namespace vanoku::claims

// Retention and claim line arithmetic against the worked cases in tests/fixtures/claims, which the
// UI's tests read too: the service and the page must agree to the cent.
#include <fstream>
#include <sstream>

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include "commercial/claims/arithmetic.hpp"
#include "commercial/claims/money.hpp"
#include "commercial/claims/retention.hpp"
#include "commercial/contracts/records.hpp"

namespace {

namespace json = boost::json;
using namespace vanoku::claims;
using vanoku::contracts::parse_scaled;
using vanoku::contracts::scaled_text;

// Reads the named fixture from the source tree and parses it whole; a missing file leaves the text
// empty, and json::parse throws on that rather than returning an empty value.
json::value fixture(const char* name) {
  std::ifstream in(std::string(VANOKU_SOURCE_DIR) + "/tests/fixtures/claims/" + name);
  std::stringstream text;
  text << in.rdbuf();
  return json::parse(text.str());
}

// Fixture decimals are JSON strings so they stay exact; the result is an integer in units of
// 10^-places, and anything parse_scaled rejects throws with the offending value in the message.
std::int64_t scaled(const json::value& v, int places) {
  auto parsed = parse_scaled(std::string(v.as_string()), places);
  if (!parsed) throw std::runtime_error("not a decimal: " + json::serialize(v));
  return *parsed;
}
// Money is always kept in cents, two places.
std::int64_t money(const json::value& v) { return scaled(v, 2); }
// An absent key and an explicit null both give nullopt, so an optional retention term stays unset
// instead of becoming zero.
std::optional<std::int64_t> hundredths(const json::object& o, const char* key) {
  auto* v = o.if_contains(key);
  if (!v || v->is_null()) return std::nullopt;
  return scaled(*v, 2);
}
std::optional<std::string> text(const json::object& o, const char* key) {
  auto* v = o.if_contains(key);
  if (!v || v->is_null()) return std::nullopt;
  return std::string(v->as_string());
}
// Pads scaled_text to exactly two decimals so it compares as text with the fixture: with no dot
// ".00" is appended, and with one digit after the dot a "0" is appended, so "12.5" becomes
// "12.50".
std::string cents_text(std::int64_t cents) {
  auto t = scaled_text(cents, 2);
  auto dot = t.find('.');
  if (dot == std::string::npos) return t + ".00";
  return t.size() - dot == 2 ? t + "0" : t;
}

// Maps the fixture's camelCase terms onto RetentionTerms; each tier pairs a money threshold with a
// rate in hundredths, and minApproval and initialRelease must be present.
RetentionTerms terms_from(const json::object& o) {
  RetentionTerms t;
  t.basis = text(o, "basis");
  t.variation_basis = text(o, "variationBasis");
  t.rate = hundredths(o, "rate");
  t.cap = hundredths(o, "cap");
  t.variation_rate = hundredths(o, "variationRate");
  t.variation_cap = hundredths(o, "variationCap");
  if (auto* tiers = o.if_contains("tiers"))
    for (auto& tier : tiers->as_array())
      t.tiers.push_back({money(tier.at("threshold")), scaled(tier.at("rate"), 2)});
  t.min_approval = *hundredths(o, "minApproval");
  t.initial_release = *hundredths(o, "initialRelease");
  return t;
}

// Each case gets a fresh ledger, but its claims run in order on that ledger, so held amounts and
// recorded releases carry from one claim to the next.
TEST(ClaimRetention, WorkedCases) {
  const auto cases = fixture("retention-cases.json");
  ASSERT_GE(cases.at("cases").as_array().size(), 10u);
  for (const auto& c : cases.at("cases").as_array()) {
    const auto name = std::string(c.at("name").as_string());
    RetentionLedger ledger(terms_from(c.at("terms").as_object()),
                           {money(c.at("contractWorks")), money(c.at("approvedVariations"))});
    int number = 0;
    for (const auto& claim : c.at("claims").as_array()) {
      SCOPED_TRACE(name + ", claim " + std::to_string(++number));
      std::vector<LineAmount> lines;
      for (const auto& l : claim.at("lines").as_array()) {
        const auto& o = l.as_object();
        // An assessed amount, when given, replaces the claimed amount as what the line
        // contributes.
        auto amount = o.contains("assessed") ? money(o.at("assessed")) : money(o.at("claimed"));
        lines.push_back({std::string(o.at("key").as_string()), o.contains("variation") && o.at("variation").as_bool(), amount});
      }
      const auto& expect = claim.at("expect").as_object();
      // The preview is taken before approval changes the ledger, so equality shows that preview
      // and approval compute the same split.
      const auto preview = ledger.preview(lines);
      const auto held = ledger.approve(lines);
      EXPECT_EQ(preview, held) << "the preview is what approval holds";
      std::vector<std::string> got;
      std::int64_t total = 0;
      for (auto v : held) got.push_back(cents_text(v)), total += v;
      std::vector<std::string> want;
      for (auto& v : expect.at("lines").as_array()) want.emplace_back(v.as_string());
      EXPECT_EQ(got, want);
      EXPECT_EQ(cents_text(total), expect.at("total").as_string());
      // A release is only attempted when the claim names one; "not triggered" expects no amount,
      // and a granted amount is recorded so that later claims see less held.
      if (auto* release = claim.as_object().if_contains("release")) {
        auto kind = release->as_string() == "initial" ? ReleaseKind::initial : ReleaseKind::balance;
        auto amount = ledger.release_amount(kind);
        if (expect.at("release").as_string() == "not triggered") {
          EXPECT_FALSE(amount.has_value());
        } else {
          ASSERT_TRUE(amount.has_value());
          EXPECT_EQ(cents_text(*amount), expect.at("release").as_string());
          ledger.record_release(kind, *amount);
        }
      }
      // Held and approval percentage are checked after every claim, whether or not a release
      // happened.
      const auto info = ledger.release_info();
      EXPECT_EQ(cents_text(info.available), expect.at("held").as_string());
      EXPECT_EQ(cents_text(info.approval_percentage), expect.at("approvalPercentage").as_string());
    }
  }
}

TEST(ClaimRetention, AnInitialReleaseIsMadeOnce) {
  // Rates are in hundredths of a percent: 1000 is 10 %, and 5000 is both the 50 % approval trigger
  // and a 50 % initial release.
  RetentionTerms terms{.basis = "percentage", .rate = 1000, .min_approval = 5000, .initial_release = 5000};
  RetentionLedger ledger(terms, {100000, 0});
  // Approving 600.00 of 1 000.00 reaches 60 %, above the trigger, and holds 10 %, which is 60.00;
  // half of that, 30.00, is the initial release.
  ledger.approve({{"a", false, 60000}});
  ASSERT_EQ(ledger.release_amount(ReleaseKind::initial), 3000);
  ledger.record_release(ReleaseKind::initial, 3000);
  EXPECT_FALSE(ledger.release_amount(ReleaseKind::initial).has_value());
  // After the initial release only the balance, the remaining 30.00, is offered.
  EXPECT_EQ(ledger.release_amount(ReleaseKind::balance), 3000);
  ledger.record_release(ReleaseKind::balance, 3000);
  EXPECT_FALSE(ledger.release_amount(ReleaseKind::balance).has_value()) << "nothing is left to release";
}

TEST(ClaimArithmetic, WorkedCases) {
  const auto cases = fixture("arithmetic-cases.json");
  for (const auto& c : cases.at("cases").as_array()) {
    const auto& o = c.as_object();
    const std::string op(o.at("op").as_string());
    SCOPED_TRACE(json::serialize(c));
    if (op == "percentOf") {
      EXPECT_EQ(cents_text(percent_of(money(o.at("amount")), scaled(o.at("percent"), 2))), o.at("expect").as_string());
      continue;
    }
    if (op == "quantityShown") {
      // Rates for quantities carry four decimal places, unlike percentages, which carry two.
      EXPECT_EQ(cents_text(quantity_shown(money(o.at("amount")), scaled(o.at("rate"), 4))), o.at("expect").as_string());
      continue;
    }
    // Every other op works on a line's value when complete and what was approved before, and each
    // one is checked for the same three results.
    const LineValue line{money(o.at("whenComplete")), money(o.at("previouslyApproved"))};
    LineClaim got;
    if (op == "percentage") got = by_percentage(line, scaled(o.at("value"), 2));
    else if (op == "claimedToDate") got = by_claimed_to_date(line, money(o.at("value")));
    else if (op == "thisClaim") got = by_this_claim(line, money(o.at("value")));
    else if (op == "quantity")
      got = by_quantity(line, scaled(o.at("value"), 4), scaled(o.at("rate"), 4), o.at("view").as_string() == "total");
    else FAIL() << "unknown op " << op;
    const auto& expect = o.at("expect").as_object();
    EXPECT_EQ(cents_text(got.claimed_to_date), expect.at("claimedToDate").as_string());
    EXPECT_EQ(cents_text(got.current_claim), expect.at("currentClaim").as_string());
    EXPECT_EQ(cents_text(got.percentage_complete), expect.at("percentageComplete").as_string());
  }
}

}  // namespace

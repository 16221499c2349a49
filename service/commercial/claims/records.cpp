// Claims as JSON, the viewer's rights on a contract's claims and the retention ledger replayed from
// the approved claims.
#include <map>

#include "commercial/claims/arithmetic.hpp"
#include "commercial/claims/money.hpp"
#include "commercial/claims/routes.hpp"
#include "commercial/claims/sql.hpp"
#include "commercial/contracts/records.hpp"
#include "commercial/contracts/retention.hpp"
#include "commercial/contracts/sql.hpp"
#include "kit/rows.hpp"

namespace vanoku::claims {

namespace json = boost::json;

// Formats integer cents as money text, the form used for every amount in the replies.
std::string money(std::int64_t cents) { return kit::money_text(cents); }

// A host takes its rights from its own permissions and may always view financials. Managing
// payments follows the right to approve claims.
Rights rights_of(db::Connection& db, const kit::Loaded& c) {
  Rights r;
  if (c.access.is_host) {
    r.can_submit_claims = c.access.may("can_submit_progress_claims");
    r.can_approve = c.access.may("can_approve_progress_claims");
    r.can_submit_variations = c.access.may("can_submit_variations");
    r.can_approve_variations = c.access.may("can_approve_variations");
    r.can_view_financials = true;
    r.can_manage_payments = r.can_approve;
    return r;
  }
  // A non-host's rights come from the contract's policy for its organisation. With no policy it
  // keeps the default Rights. A non-host never gets approval or payment rights here.
  auto policy = db.query_one(contracts::sql::kPolicyOfOrganisation, {c.row.text("id"), c.access.organisation_id});
  if (!policy) return r;
  // An archived contract blocks submission but still lets the policy show financials.
  r.can_submit_claims = !c.access.archived && policy->boolean("can_submit_claims");
  r.can_submit_variations = !c.access.archived && policy->boolean("can_submit_variations");
  r.can_view_financials = policy->boolean("can_view_financials");
  return r;
}

RetentionTerms contract_terms(db::Connection& db, const db::Row& contract) {
  std::vector<Tier> tiers;
  // Tiers are kept in the order the query returns them.
  for (const auto& t : db.query(sql::kRetentionTiers, {contract.text("id")})) tiers.push_back({t.integer("threshold"), t.integer("rate")});
  return terms_of(contracts::retention_of(contract), std::move(tiers));
}

ContractValues contract_values(db::Connection& db, const db::Row& contract) {
  ContractValues v;
  // An unset contract value counts as 0 works.
  v.works = contract.optional_integer("total_contract_value_cents").value_or(0);
  v.approved_variations = db.query_one(sql::kApprovedVariationsValue, {contract.text("id")})->integer("total");
  return v;
}

std::string line_key(const db::Row& line) {
  // Schedule items use their own id, and variation lines take a "v:" prefix so the two id sets
  // cannot collide. A line with neither key becomes "v:".
  if (auto item = line.optional_text("schedule_item_id")) return *item;
  return "v:" + line.optional_text("variation_line_id").value_or("");
}

std::int64_t counting_amount(const db::Row& line) {
  // An assessment replaces the claimed amount even when it is 0.
  if (auto assessed = line.optional_integer("assessed_amount_this_claim")) return *assessed;
  return line.integer("amount_this_claim");
}

std::vector<LineAmount> line_amounts(const std::vector<db::Row>& lines) {
  std::vector<LineAmount> out;
  // Kept in row order, so index i matches lines[i]. claim_json depends on this alignment.
  for (const auto& l : lines) out.push_back({line_key(l), !l.is_null("variation_line_id"), counting_amount(l)});
  return out;
}

// Replays the approved claims into a retention ledger. Given `until`, it stops before that claim
// and every claim after it, giving the state just before that claim was approved.
RetentionLedger ledger_before(db::Connection& db, const db::Row& contract, const std::optional<std::string>& until) {
  RetentionLedger ledger(contract_terms(db, contract), contract_values(db, contract));
  const auto contract_id = contract.text("id");
  // The approved claims' lines, grouped by claim in the order of approval.
  struct Approved {
    std::string id;
    std::vector<LineAmount> lines;
    std::vector<std::int64_t> held;
  };
  std::vector<Approved> claims;
  for (const auto& l : db.query(sql::kApprovedLines, {contract_id})) {
    auto claim_id = l.text("claim_id");
    // A new group starts whenever the claim id changes, so each claim's rows must arrive together
    // and in approval order.
    if (claims.empty() || claims.back().id != claim_id) claims.push_back({claim_id, {}, {}});
    claims.back().lines.push_back({line_key(l), !l.is_null("variation_line_id"), counting_amount(l)});
    claims.back().held.push_back(l.integer("retention_held"));
  }
  std::map<std::string, std::vector<db::Row>> releases;
  for (auto& r : db.query(sql::kReleasesOfContract, {contract_id}))
    if (r.text("status") != "requested") releases[r.text("claim_id")].push_back(r);
  for (const auto& claim : claims) {
    if (until && claim.id == *until) break;
    ledger.restore(claim.lines, claim.held);
    // Each claim's releases are applied after its own lines. A release_type of "initial" is
    // recorded as initial, and any other value as balance.
    for (const auto& r : releases[claim.id])
      ledger.record_release(r.text("release_type") == "initial" ? ReleaseKind::initial : ReleaseKind::balance,
                            r.integer("requested_amount"));
  }
  return ledger;
}

namespace {

json::value optional_money(const std::optional<std::int64_t>& v) { return v ? json::value(money(*v)) : json::value(nullptr); }
json::value optional_scaled(const std::optional<std::int64_t>& v, int places) {
  return v ? json::value(contracts::scaled_text(*v, places)) : json::value(nullptr);
}
json::value optional_text(const std::optional<std::string>& v) { return v ? json::value(*v) : json::value(nullptr); }

// Gives null when the timestamp column is empty. The user id may still be null when a timestamp is
// present.
json::value stamp(const db::Row& claim, const char* at, const char* by) {
  auto when = claim.optional_text(at);
  if (!when) return nullptr;
  return json::object{{"timestamp", *when}, {"userId", optional_text(claim.optional_text(by))}};
}

}  // namespace

json::object claim_json(db::Connection& db, const kit::Loaded& c, const db::Row& claim, bool with_lines) {
  const auto claim_id = claim.text("id");
  const bool approved = claim.text("status") == "approved";
  // An approved claim is shown against the ledger before itself, so its own amounts do not appear
  // as previously approved. Other claims are shown against all approved claims.
  auto ledger = ledger_before(db, c.row, approved ? std::optional(claim_id) : std::nullopt);
  auto lines = db.query(sql::kClaimLines, {claim_id});
  const auto amounts = line_amounts(lines);
  // An approved claim keeps the retention stored when it was approved; others show what approval would hold.
  std::vector<std::int64_t> retention;
  // Approved lines show the retention stored at approval. Other lines show what the ledger would
  // hold now, which can change as other claims are approved.
  if (approved)
    for (const auto& l : lines) retention.push_back(l.integer("retention_held"));
  else
    retention = ledger.preview(amounts);

  std::map<std::string, json::array> justifications;
  if (with_lines)
    for (const auto& j : db.query(sql::kJustificationsOfClaim, {claim_id})) {
      // Name parts that are missing become empty, joined by a single space.
      auto name = j.optional_text("first_name").value_or("") + " " + j.optional_text("last_name").value_or("");
      justifications[j.text("claim_line_id")].push_back({{"id", j.text("id")}, {"justificationText", j.text("justification_text")},
                                                         {"dateCreated", j.text("date_created")}, {"createdBy", name}});
    }

  std::int64_t claimed = 0, counting = 0, previous = 0, retention_total = 0, when_complete = 0;
  bool any_assessed = false;
  json::array rows;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto& l = lines[i];
    const auto prev = ledger.previously_approved(amounts[i].key);
    const auto current = l.integer("amount_this_claim");
    const auto assessed = l.optional_integer("assessed_amount_this_claim");
    // totalAssessed stays null unless at least one line has an assessment.
    any_assessed = any_assessed || assessed.has_value();
    claimed += current;
    // For two lines claimed at 100 and 200, with the first assessed at 80, claimed is 300 and
    // counting is 280.
    counting += amounts[i].amount;
    previous += prev;
    retention_total += retention[i];
    when_complete += l.integer("when_complete");
    // Totals are summed for every line, while row objects are built only when lines are wanted.
    if (!with_lines) continue;
    // percentageComplete is a hundredths value formatted like money, so 2500 reads "25.00". It is
    // 0 when the line's when-complete value is not above 0.
    json::object row{{"id", l.text("id")},
                     {"lineId", l.text("id")},
                     {"scheduleItemId", optional_text(l.optional_text("schedule_item_id"))},
                     {"variationId", optional_text(l.optional_text("variation_id"))},
                     {"variationLineId", optional_text(l.optional_text("variation_line_id"))},
                     {"variationNumber", optional_text(l.optional_text("variation_number"))},
                     {"variationTitle", optional_text(l.optional_text("variation_title"))},
                     {"variationStatus", optional_text(l.optional_text("variation_status"))},
                     {"itemNumber", l.text("item_number")},
                     {"budgetCode", optional_text(l.optional_text("budget_code"))},
                     {"description", l.text("description")},
                     {"quantity", optional_scaled(l.optional_integer("quantity"), contracts::kQuantityPlaces)},
                     {"unit", optional_text(l.optional_text("unit"))},
                     {"rate", optional_scaled(l.optional_integer("rate"), contracts::kQuantityPlaces)},
                     {"whenComplete", money(l.integer("when_complete"))},
                     {"previouslyApproved", money(prev)},
                     {"currentClaim", money(current)},
                     {"claimedToDate", money(prev + current)},
                     {"percentageComplete", money(percentage_e2(prev + current, l.integer("when_complete")))},
                     {"assessedAmountThisClaim", optional_money(assessed)},
                     {"assessedQuantity", optional_scaled(l.optional_integer("assessed_quantity"), contracts::kQuantityPlaces)},
                     {"assessedRate", optional_scaled(l.optional_integer("assessed_rate"), contracts::kQuantityPlaces)},
                     {"assessedToDate", optional_money(assessed ? std::optional(prev + *assessed) : std::nullopt)},
                     {"assessmentExplanation", optional_text(l.optional_text("assessment_explanation"))},
                     {"retentionHeld", money(retention[i])},
                     {"justifications", std::move(justifications[l.text("id")])}};
    // The count is taken from the array after it has been moved into the row.
    row["justificationCount"] = static_cast<std::int64_t>(row["justifications"].as_array().size());
    rows.push_back(std::move(row));
  }
  // activityLog is parsed from stored text, and json::parse throws if that text is not valid JSON.
  json::object out{{"id", claim_id},
                   {"contractId", claim.text("contract_id")},
                   {"claimNumber", claim.integer("claim_number")},
                   {"periodStart", claim.text("period_start")},
                   {"periodEnd", claim.text("period_end")},
                   {"dueDate", optional_text(claim.optional_text("due_date"))},
                   {"status", claim.text("status")},
                   {"notes", optional_text(claim.optional_text("notes"))},
                   {"externalReference", optional_text(claim.optional_text("external_reference"))},
                   {"decisionReason", optional_text(claim.optional_text("decision_reason"))},
                   {"createdByOrganisationId", optional_text(claim.optional_text("created_by_organisation_id"))},
                   {"workflowId", optional_text(claim.optional_text("workflow_id"))},
                   {"submitted", stamp(claim, "submitted_at", "submitted_by_user_id")},
                   {"reviewed", stamp(claim, "reviewed_at", "reviewed_by_user_id")},
                   {"locked", stamp(claim, "locked_at", "locked_by_user_id")},
                   {"activityLog", json::parse(claim.text("activity_log"))},
                   {"lineCount", static_cast<std::int64_t>(lines.size())},
                   {"whenComplete", money(when_complete)},
                   {"totalClaimed", money(claimed)},
                   {"totalAssessed", any_assessed ? json::value(money(counting)) : json::value(nullptr)},
                   {"totalThisClaim", money(counting)},
                   {"approvedToDate", money(previous)},
                   {"totalToDate", money(previous + counting)},
                   {"retentionHeld", money(retention_total)},
                   {"dateCreated", claim.text("date_created")},
                   {"dateModified", claim.text("date_modified")}};
  // Lines are attached only when asked for, as on the claim page; lists such as payments_page
  // leave them out.
  if (with_lines) out["lines"] = std::move(rows);
  return out;
}

}  // namespace vanoku::claims

#pragma once
// Variations, progress claims, payments and retention of a contract. register_claims_routes
// (app.hpp) adds every endpoint.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <boost/json.hpp>

#include "commercial/claims/retention.hpp"
#include "kit/access.hpp"

namespace vanoku {
struct App;
}

namespace vanoku::claims {

// What the viewer may do on a contract's claims, variations and payments. The host's people do
// what their project permissions allow; the contracted organisation does what its access policy
// on the contract switches on (and never assesses or approves).
struct Rights {
  bool can_submit_claims = false;      // prepare, edit and submit claims
  bool can_approve = false;            // assess, approve, reopen and delete claims
  bool can_submit_variations = false;  // create, edit and submit variations
  bool can_approve_variations = false;
  bool can_view_financials = false;    // payments and retention
  bool can_manage_payments = false;
};
Rights rights_of(db::Connection& db, const kit::Loaded& contract);

// The retention terms of the contract row (with its tiers) and its values (works, approved variations).
RetentionTerms contract_terms(db::Connection& db, const db::Row& contract);
ContractValues contract_values(db::Connection& db, const db::Row& contract);

// The key a claim line claims against: its schedule item, or "v:" and its variation line.
std::string line_key(const db::Row& line);
// The amount of a line that counts: the assessment when there is one, else the claimed amount.
std::int64_t counting_amount(const db::Row& line);

// The ledger of the contract's approved claims (and their releases) up to, not including, the
// claim `until` (all of them when none or when that claim is not approved).
RetentionLedger ledger_before(db::Connection& db, const db::Row& contract, const std::optional<std::string>& until);

// The claim's lines as the retention ledger reads them.
std::vector<LineAmount> line_amounts(const std::vector<db::Row>& lines);

// A claim with its totals for the register and the claim page (lines only with `with_lines`).
boost::json::object claim_json(db::Connection& db, const kit::Loaded& contract, const db::Row& claim, bool with_lines);

std::string money(std::int64_t cents);

void register_claim_routes(App& app);      // claims.cpp
void register_variation_routes(App& app);  // variations.cpp
void register_payment_routes(App& app);    // payments.cpp

}  // namespace vanoku::claims

#pragma once
// Retention as one pure function of the contract's retention terms and the claim history.
//
// Each claim line holds retention on its cumulative certified value (what was approved before plus
// this claim's amount: the host's assessment when there is one, else the claimed amount), less what
// the line already holds. Lines of the contract works and lines of variations are two pools with
// their own basis, rate and cap (variations use the base terms when the contract sets no variation
// basis); a line takes only as much as its pool's cap leaves room for, in claim order. A line whose
// certified value falls below what was approved before gives back the retention it no longer owes.
// Released retention does not reopen room under the cap.
//
// Release: once the approved value reaches the contract's minimum approval percentage of the
// revised contract value (works plus approved variations), the initial release pays the contract's
// initial release percentage of all retention held; after it, a balance release pays what is left.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "commercial/contracts/retention.hpp"

namespace vanoku::claims {

struct Tier {
  std::int64_t threshold = 0;  // cents
  std::int64_t rate = 0;       // hundredths of a percent
};

struct RetentionTerms {
  std::optional<std::string> basis, variation_basis;
  // Hundredths: rates are percentages; a cap is a percentage for `percentage` and cents for `max_value`.
  std::optional<std::int64_t> rate, cap, variation_rate, variation_cap;
  std::vector<Tier> tiers;
  std::int64_t min_approval = 9000, initial_release = 5000;
};

RetentionTerms terms_of(const contracts::Retention& r, std::vector<Tier> tiers);

// The basis, rate, cap and tiers that apply to base or variation lines.
struct RetentionRule {
  std::string basis;
  std::int64_t rate = 0;
  std::optional<std::int64_t> cap;
  std::vector<Tier> tiers;  // ascending thresholds
};
RetentionRule rule_for(const RetentionTerms& terms, bool variation);

// The retention on a cumulative amount before any cap, in cents (0 for amounts not above 0).
std::int64_t uncapped_retention(const RetentionRule& rule, std::int64_t cumulative);
// The most the pool may hold: a percentage cap is taken of `pool_value` (the contract works value,
// or the approved variations value); none when uncapped.
std::optional<std::int64_t> cap_amount(const RetentionRule& rule, std::int64_t pool_value);

struct ContractValues {
  std::int64_t works = 0;               // the contract works value (the schedule's total)
  std::int64_t approved_variations = 0;  // the approved variations' value
};

// One line of a claim as retention sees it.
struct LineAmount {
  std::string key;  // the schedule item or variation line claimed against
  bool variation = false;
  std::int64_t amount = 0;  // this claim's amount that counts: assessed, else claimed
};

enum class ReleaseKind { initial, balance };

struct ReleaseInfo {
  std::int64_t approval_percentage = 0;  // hundredths
  bool triggered = false;
  std::int64_t held = 0;               // all retention held on the contract
  std::int64_t released = 0;           // paid out by releases
  std::int64_t available = 0;          // held - released
  bool initial_made = false;
  std::int64_t initial_amount = 0;     // what an initial release would pay now
};

// The retention state of a contract after its approved claims, replayed in claim order.
class RetentionLedger {
 public:
  RetentionLedger(RetentionTerms terms, ContractValues values) : terms_(std::move(terms)), values_(values) {}

  // This claim's retention per line (in the order given), without changing the ledger.
  std::vector<std::int64_t> preview(const std::vector<LineAmount>& lines) const;
  // Records an approved claim; returns its retention per line.
  std::vector<std::int64_t> approve(const std::vector<LineAmount>& lines);
  // Records an approved claim with the retention it fixed when it was approved (later changes of
  // the contract's terms or values never change an approved claim).
  void restore(const std::vector<LineAmount>& lines, const std::vector<std::int64_t>& held);
  // Adds a release already made (its amount as recorded).
  void record_release(ReleaseKind kind, std::int64_t amount);
  // The release a claim may carry now; none when not triggered, nothing is available or an
  // initial release was already made and `kind` asks for another.
  std::optional<std::int64_t> release_amount(ReleaseKind kind) const;
  ReleaseInfo release_info() const;

  std::int64_t approved_to_date() const { return certified_total_; }
  std::int64_t previously_approved(const std::string& key) const;

 private:
  struct LineState {
    std::int64_t certified = 0, held = 0;
  };
  std::vector<std::int64_t> run(const std::vector<LineAmount>& lines, bool keep);

  RetentionTerms terms_;
  ContractValues values_;
  std::map<std::string, LineState> lines_;
  std::int64_t held_base_ = 0, held_variation_ = 0, released_ = 0, certified_total_ = 0;
  bool initial_made_ = false;
};

}  // namespace vanoku::claims

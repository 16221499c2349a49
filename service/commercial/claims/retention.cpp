/*
 * Computes per-line retention on progress claims and tracks what a contract holds and has
 * released. terms_of copies the stored contract terms. rule_for picks the base or variation rule
 * from them, and uncapped_retention and cap_amount turn a rule into cent amounts.
 * RetentionLedger::run replays claim lines against per-key line state and two pool totals, and
 * commits only when asked; preview and approve are its non-committing and committing callers.
 * Lines must reach the ledger in claim order, since each line's cumulative value and each pool's
 * remaining cap room depend on earlier lines.
 */
#include "commercial/claims/retention.hpp"

#include <algorithm>

#include "commercial/claims/money.hpp"

namespace vanoku::claims {

RetentionTerms terms_of(const contracts::Retention& r, std::vector<Tier> tiers) {
  RetentionTerms t;
  t.basis = r.basis;
  t.variation_basis = r.variation_basis;
  t.rate = r.initial_rate;
  t.cap = r.max_value;
  t.variation_rate = r.variation_initial_rate;
  t.variation_cap = r.variation_max_value;
  t.tiers = std::move(tiers);
  // Unset minimum approval or initial release keep the struct defaults of 9000 and 5000
  // hundredths, that is 90% and 50%.
  if (r.min_approval) t.min_approval = *r.min_approval;
  if (r.initial_release) t.initial_release = *r.initial_release;
  return t;
}

RetentionRule rule_for(const RetentionTerms& terms, bool variation) {
  RetentionRule rule;
  // Variations follow the base terms unless the contract gives them a basis of their own.
  const bool own = variation && terms.variation_basis.has_value();
  rule.basis = (own ? terms.variation_basis : terms.basis).value_or("");
  rule.rate = (own ? terms.variation_rate : terms.rate).value_or(0);
  auto cap = own ? terms.variation_cap : terms.cap;
  // A cap of zero or less counts as no cap at all.
  if (cap && *cap > 0) rule.cap = cap;
  rule.tiers = terms.tiers;
  // Both pools share one tier list; sorting it here lets uncapped_retention walk thresholds upward
  // and stop at the first one not exceeded.
  std::sort(rule.tiers.begin(), rule.tiers.end(), [](const Tier& a, const Tier& b) { return a.threshold < b.threshold; });
  return rule;
}

std::int64_t uncapped_retention(const RetentionRule& rule, std::int64_t cumulative) {
  if (cumulative <= 0) return 0;
  // Percentage and max_value differ only in how cap_amount reads the cap; both retain the flat
  // rate of the whole cumulative value.
  if (rule.basis == "percentage" || rule.basis == "max_value") return rule.rate > 0 ? percent_of(cumulative, rule.rate) : 0;
  if (rule.basis != "tiered") return 0;  // a bank guarantee, or no basis
  if (rule.tiers.empty()) return rule.rate > 0 ? percent_of(cumulative, rule.rate) : 0;
  // Each tier takes its slice of the amount at its own rate; summed exactly, rounded once.
  Wide sum = 0;
  for (std::size_t i = 0; i < rule.tiers.size(); ++i) {
    const auto& tier = rule.tiers[i];
    // With tiers {0 at 500} and {100000 at 250} and 150000 cents cumulative, the first tier takes
    // 100000 at 5% and the second 50000 at 2.5%, giving 6250 cents. Any amount below the first
    // threshold holds nothing.
    if (cumulative <= tier.threshold) break;
    const bool next = i + 1 < rule.tiers.size() && cumulative > rule.tiers[i + 1].threshold;
    const std::int64_t slice = (next ? rule.tiers[i + 1].threshold : cumulative) - tier.threshold;
    sum += Wide(slice) * tier.rate;
  }
  return std::max<std::int64_t>(0, narrow(round_half_up(sum, kHundredPercent)));
}

std::optional<std::int64_t> cap_amount(const RetentionRule& rule, std::int64_t pool_value) {
  if (!rule.cap) return std::nullopt;
  // A percentage cap is taken of the pool's value, with a negative value counted as 0; tiered and
  // other bases ignore any cap that is set.
  if (rule.basis == "percentage") return percent_of(std::max<std::int64_t>(0, pool_value), *rule.cap);
  if (rule.basis == "max_value") return *rule.cap;
  return std::nullopt;
}

std::vector<std::int64_t> RetentionLedger::run(const std::vector<LineAmount>& lines, bool keep) {
  const RetentionRule base = rule_for(terms_, false), variation = rule_for(terms_, true);
  const auto base_cap = cap_amount(base, values_.works);
  const auto variation_cap = cap_amount(variation, values_.approved_variations);
  // Working copies, so a run that is not kept leaves the ledger unchanged.
  std::int64_t held_base = held_base_, held_variation = held_variation_, certified_total = certified_total_;
  std::map<std::string, LineState> touched;
  std::vector<std::int64_t> out;
  out.reserve(lines.size());
  for (const auto& line : lines) {
    // Seeded from the stored state, so a key that appears twice in one claim builds on its own
    // earlier line.
    auto& state = touched.try_emplace(line.key, lines_.contains(line.key) ? lines_.at(line.key) : LineState{}).first->second;
    const auto& rule = line.variation ? variation : base;
    const auto& cap = line.variation ? variation_cap : base_cap;
    auto& pool = line.variation ? held_variation : held_base;
    const std::int64_t cumulative = state.certified + line.amount;
    // This is negative when the line's cumulative value fell below what it already holds, and the
    // line then gives that retention back.
    std::int64_t want = uncapped_retention(rule, cumulative) - state.held;
    // The cap limits only additions and applies to the whole pool, not the line. A cap of 5000
    // with 4800 held trims a want of 300 to 200, and a pool at or over its cap takes 0.
    if (want > 0 && cap) want = std::min(want, std::max<std::int64_t>(0, *cap - pool));
    state.certified = cumulative;
    state.held += want;
    pool += want;
    certified_total += line.amount;
    out.push_back(want);
  }
  if (keep) {
    // Only lines this claim touched are written back.
    for (auto& [key, state] : touched) lines_[key] = state;
    held_base_ = held_base;
    held_variation_ = held_variation;
    certified_total_ = certified_total;
  }
  return out;
}

std::vector<std::int64_t> RetentionLedger::preview(const std::vector<LineAmount>& lines) const {
  // run is not const, so preview works on a copy.
  RetentionLedger copy = *this;
  return copy.run(lines, false);
}

std::vector<std::int64_t> RetentionLedger::approve(const std::vector<LineAmount>& lines) { return run(lines, true); }

void RetentionLedger::restore(const std::vector<LineAmount>& lines, const std::vector<std::int64_t>& held) {
  // held needs an entry for each line. The amounts are added as stored and are not recomputed from
  // the current terms or caps.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    auto& state = lines_[lines[i].key];
    state.certified += lines[i].amount;
    state.held += held[i];
    (lines[i].variation ? held_variation_ : held_base_) += held[i];
    certified_total_ += lines[i].amount;
  }
}

void RetentionLedger::record_release(ReleaseKind kind, std::int64_t amount) {
  // The held pools are not reduced here, so released retention never reopens room under a cap.
  released_ += amount;
  if (kind == ReleaseKind::initial) initial_made_ = true;
}

ReleaseInfo RetentionLedger::release_info() const {
  ReleaseInfo info;
  // For example, 9,000,000 certified of a 10,000,000 revised value gives 9000 hundredths, which
  // meets the default minimum.
  info.approval_percentage = percentage_e2(certified_total_, values_.works + values_.approved_variations);
  // A revised value of zero or less never triggers a release.
  info.triggered = values_.works + values_.approved_variations > 0 && info.approval_percentage >= terms_.min_approval;
  info.held = held_base_ + held_variation_;
  info.released = released_;
  info.available = std::max<std::int64_t>(0, info.held - released_);
  info.initial_made = initial_made_;
  // With 40000 held and an initial release of 5000, the share is 20000; if 30000 is already
  // released, only 10000 is available, so the amount is 10000.
  info.initial_amount = std::min(info.available, percent_of(info.held, terms_.initial_release));
  return info;
}

std::optional<std::int64_t> RetentionLedger::release_amount(ReleaseKind kind) const {
  const auto info = release_info();
  if (!info.triggered || info.available <= 0) return std::nullopt;
  if (kind == ReleaseKind::initial) {
    if (info.initial_made) return std::nullopt;
    return info.initial_amount;
  }
  // A balance release is not gated on an initial release having been made.
  return info.available;
}

std::int64_t RetentionLedger::previously_approved(const std::string& key) const {
  auto it = lines_.find(key);
  // Returns 0 for a key that no approved claim has touched.
  return it == lines_.end() ? 0 : it->second.certified;
}

}  // namespace vanoku::claims

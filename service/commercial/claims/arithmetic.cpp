/*
 * Turns one entry on a claim line, a percentage, an amount to date, this claim's amount or a
 * quantity at a rate, into the line's claim; every path but by_percentage ends in from_to_date,
 * and two helpers convert quantities to cents and back.
 */
#include "commercial/claims/arithmetic.hpp"

#include <algorithm>

#include "commercial/claims/money.hpp"

namespace vanoku::claims {

namespace {

LineClaim from_to_date(const LineValue& line, std::int64_t to_date) {
  // This claim is the amount to date less earlier approvals: 6000 to date after 4000 approved
  // gives 2000.
  return {to_date, to_date - line.previously_approved, percentage_e2(to_date, line.when_complete)};
}

}  // namespace

LineClaim by_percentage(const LineValue& line, std::int64_t percent) {
  percent = std::clamp<std::int64_t>(percent, 0, kHundredPercent);
  const auto to_date = percent_of(line.when_complete, percent);
  return {to_date, to_date - line.previously_approved, percent};
}

LineClaim by_claimed_to_date(const LineValue& line, std::int64_t cents) {
  cents = std::max<std::int64_t>(0, cents);
  if (line.when_complete > 0) cents = std::min(cents, line.when_complete);
  return from_to_date(line, cents);
}

LineClaim by_this_claim(const LineValue& line, std::int64_t cents) {
  cents = std::max<std::int64_t>(0, cents);
  // With 10000 complete and 7000 approved, 5000 is cut to 3000; approvals already above the value
  // leave 0.
  if (line.when_complete > 0 && line.previously_approved + cents > line.when_complete)
    cents = std::max<std::int64_t>(0, line.when_complete - line.previously_approved);
  return from_to_date(line, line.previously_approved + cents);
}

LineClaim by_quantity(const LineValue& line, std::int64_t quantity, std::int64_t rate, bool as_total) {
  const auto amount = amount_of_quantity(std::max<std::int64_t>(0, quantity), rate);
  return as_total ? by_claimed_to_date(line, amount) : by_this_claim(line, amount);
}

// For example 2.5 at 123.45: 25000 × 1234500 / 10^6 = 30862.5, rounded half up to 30863 cents.
std::int64_t amount_of_quantity(std::int64_t quantity, std::int64_t rate) {
  // ten-thousandths × ten-thousandths = 10^-8 units; cents are 10^-2.
  return narrow(round_half_up(Wide(quantity) * rate, 1000000));
}

std::int64_t quantity_shown(std::int64_t cents, std::int64_t rate) {
  if (rate == 0) return 0;
  // (cents / 100) / (rate / 10^4) in hundredths = cents × 10^4 / rate.
  const Wide n = Wide(cents) * 10000;
  // Negating both sides of a negative rate keeps the divisor positive.
  return narrow(rate > 0 ? round_half_up(n, rate) : round_half_up(-n, -rate));
}

}  // namespace vanoku::claims

#pragma once
// How one claim line is claimed: by percentage complete, by the amount claimed to date, by this
// claim's amount or by quantity. Amounts are cents, percentages hundredths, quantities and rates
// ten-thousandths; every result is exact and rounded half up to the cent. Negative entries count as
// 0, a percentage above 100 as 100, and a line is never claimed beyond its value when complete (a
// line worth 0 takes any amount). A claimed to date below what was approved before gives a negative
// current claim.
#include <cstdint>

namespace vanoku::claims {

struct LineValue {
  std::int64_t when_complete = 0;        // the line's full value
  std::int64_t previously_approved = 0;  // approved in earlier claims
};

struct LineClaim {
  std::int64_t claimed_to_date = 0, current_claim = 0, percentage_complete = 0;
};

LineClaim by_percentage(const LineValue& line, std::int64_t percent);
LineClaim by_claimed_to_date(const LineValue& line, std::int64_t cents);
LineClaim by_this_claim(const LineValue& line, std::int64_t cents);
// quantity × rate, as this claim's amount (`as_total` false) or as the amount claimed to date.
LineClaim by_quantity(const LineValue& line, std::int64_t quantity, std::int64_t rate, bool as_total);

// quantity × rate in cents, rounded half up.
std::int64_t amount_of_quantity(std::int64_t quantity, std::int64_t rate);
// The quantity an amount stands for at a rate, in hundredths (0 without a rate).
std::int64_t quantity_shown(std::int64_t cents, std::int64_t rate);

}  // namespace vanoku::claims

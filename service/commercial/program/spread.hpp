#pragma once
// How an amount assigned to a task is spread over the months of the task's dates. Every day from
// the start to the finish (both included) carries a weight: the same for `linear`, rising day by
// day for `back_loaded` (day i of n weighs i), and rising then falling for `s_curve` (day i weighs
// min(i, n + 1 - i)), whose running total draws an S. A month gets the amount × its days' weight
// ÷ the total weight, in whole cents; the cents left by rounding down go to the months with the
// largest remainders (the earliest first), so the months always add up to the amount exactly.
#include <cstdint>
#include <map>
#include <string>

namespace vanoku::program {

// month key ("YYYY-MM-01") -> cents. Dates are YYYY-MM-DD; a finish before the start is the start.
std::map<std::string, std::int64_t> spread(std::int64_t cents, const std::string& start, const std::string& finish,
                                           const std::string& method);

}  // namespace vanoku::program

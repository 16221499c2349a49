#pragma once
// Exact money arithmetic for claims: amounts are integer cents, percentages hundredths of a percent
// point (5 % is 500), quantities and rates ten-thousandths. Products are taken in 128 bits and
// divided once, rounding the exact quotient half up (towards positive infinity, so -1.005 becomes
// -1.00 and 1.005 becomes 1.01).
#include <cstdint>
#include <stdexcept>

namespace vanoku::claims {

using Wide = __int128;

inline constexpr std::int64_t kHundredPercent = 10000;  // 100 % in hundredths

// floor(n / d) for d > 0.
constexpr Wide floor_div(Wide n, Wide d) {
  Wide q = n / d;
  if ((n % d != 0) && (n < 0)) --q;
  return q;
}

// n / d rounded half up, for d > 0.
constexpr Wide round_half_up(Wide n, Wide d) { return floor_div(2 * n + d, 2 * d); }

// Narrows a result back to 64 bits; amounts that do not fit are refused rather than wrapped.
inline std::int64_t narrow(Wide v) {
  if (v > INT64_MAX || v < INT64_MIN) throw std::overflow_error("amount out of range");
  return static_cast<std::int64_t>(v);
}

// amount × percent / 100, in cents, rounded half up.
inline std::int64_t percent_of(std::int64_t cents, std::int64_t percent_e2) {
  return narrow(round_half_up(Wide(cents) * percent_e2, kHundredPercent));
}

// part / whole × 100 in hundredths of a percent, rounded half up; 0 when whole is not above 0.
inline std::int64_t percentage_e2(std::int64_t part_cents, std::int64_t whole_cents) {
  if (whole_cents <= 0) return 0;
  return narrow(round_half_up(Wide(part_cents) * kHundredPercent, whole_cents));
}

}  // namespace vanoku::claims

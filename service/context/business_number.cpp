/*
 * Checks a business identifier by its country's rules and returns the normalised form, with valid
 * set or a message giving the reason for refusal. Separators are stripped first, then the
 * upper-cased country code picks the test. AU and NZ get a length and digit test followed by a
 * checksum, GB a length and character test, and any other country only a length range.
 */
#include "context/business_number.hpp"

#include <algorithm>
#include <cctype>

namespace vanoku::context {

namespace {

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

bool abn_checksum(std::string_view d) {
  // The first digit is reduced by one before weighting. For 51824753556 it becomes 4, the weighted
  // sum is 534 = 6 × 89, and the number passes.
  static constexpr int weights[11] = {10, 1, 3, 5, 7, 9, 11, 13, 15, 17, 19};
  int sum = 0;
  for (int i = 0; i < 11; ++i) sum += ((d[i] - '0') - (i == 0 ? 1 : 0)) * weights[i];
  return sum % 89 == 0;
}

bool gs1_checksum(std::string_view d) {
  int sum = 0;
  const auto n = d.size();
  // Weights alternate 3 and 1 leftwards, starting with 3 on the digit just before the check digit.
  // For 4006381333931 the sum is 89, so the check digit must be (10 − 9) % 10 = 1, which it is.
  for (std::size_t i = 0; i + 1 < n; ++i) sum += (d[i] - '0') * (((n - 1 - i) % 2 == 1) ? 3 : 1);
  return (10 - sum % 10) % 10 == d[n - 1] - '0';
}

}  // namespace

BusinessNumberCheck check_business_number(std::string_view country_code, std::string_view identifier) {
  BusinessNumberCheck out;
  // Only space, '-', '.' and tab are removed; every other character stays and is judged by the
  // country's rule.
  for (char c : identifier)
    if (c != ' ' && c != '-' && c != '.' && c != '\t') out.normalised += c;
  std::string country(country_code);
  std::transform(country.begin(), country.end(), country.begin(), [](unsigned char c) { return std::toupper(c); });
  if (country == "AU") {
    // Length and digits are tested first, so abn_checksum always receives exactly 11 digits.
    if (!all_digits(out.normalised) || out.normalised.size() != 11) out.message = "An ABN has 11 digits";
    else if (!abn_checksum(out.normalised)) out.message = "This is not a valid ABN";
    else out.valid = true;
  } else if (country == "NZ") {
    if (!all_digits(out.normalised) || out.normalised.size() != 13) out.message = "An NZBN has 13 digits";
    else if (!gs1_checksum(out.normalised)) out.message = "This is not a valid NZBN";
    else out.valid = true;
  } else if (country == "GB") {
    std::transform(out.normalised.begin(), out.normalised.end(), out.normalised.begin(),
                   [](unsigned char c) { return std::toupper(c); });
    bool alnum = std::all_of(out.normalised.begin(), out.normalised.end(), [](unsigned char c) { return std::isalnum(c); });
    if (!alnum || out.normalised.size() != 8) out.message = "A company number has 8 letters or digits";
    else out.valid = true;
  } else {
    // This fallback counts characters after stripping and tests nothing else: 3 to 49 characters
    // pass.
    if (out.normalised.size() < 3) out.message = "Business number must be at least 3 characters";
    else if (out.normalised.size() >= 50) out.message = "Business number must be less than 50 characters";
    else out.valid = true;
  }
  return out;
}

}  // namespace vanoku::context

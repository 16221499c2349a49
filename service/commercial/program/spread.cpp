/*
 * Computes the monthly spread described in spread.hpp: one weight per day, summed per calendar
 * month, then split into whole cents using 128-bit arithmetic so the products cannot overflow.
 */
#include "commercial/program/spread.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace vanoku::program {

namespace {

std::chrono::sys_days parse(const std::string& d) {
  int y = 1970;
  unsigned m = 1, day = 1;
  // Any field sscanf cannot read keeps its default, so text that is not a date drifts towards
  // 1970-01-01 instead of failing.
  std::sscanf(d.c_str(), "%d-%u-%u", &y, &m, &day);
  return std::chrono::sys_days{std::chrono::year{y} / std::chrono::month{m} / std::chrono::day{day}};
}

std::string month_key(std::chrono::sys_days d) {
  std::chrono::year_month_day ymd{d};
  char out[11];
  std::snprintf(out, sizeof out, "%04d-%02u-01", int(ymd.year()), unsigned(ymd.month()));
  return out;
}

}  // namespace

std::map<std::string, std::int64_t> spread(std::int64_t cents, const std::string& start, const std::string& finish,
                                           const std::string& method) {
  auto a = parse(start), b = std::max(parse(start), parse(finish));
  // Days are counted inclusively, so one date gives n = 1, and every weight is at least 1, so the
  // total weight is never zero.
  const std::int64_t n = (b - a).count() + 1;
  std::vector<std::pair<std::string, __int128>> months;  // in date order
  __int128 total = 0;
  for (std::int64_t i = 1; i <= n; ++i) {
    // A method other than back_loaded and s_curve weighs each day 1, as linear does.
    std::int64_t w = method == "back_loaded" ? i : method == "s_curve" ? std::min(i, n + 1 - i) : 1;
    auto key = month_key(a + std::chrono::days{i - 1});
    if (months.empty() || months.back().first != key) months.emplace_back(key, 0);
    months.back().second += w;
    total += w;
  }
  std::map<std::string, std::int64_t> out;
  std::vector<std::pair<__int128, std::size_t>> remainders;
  __int128 given = 0;
  for (std::size_t i = 0; i < months.size(); ++i) {
    __int128 exact = static_cast<__int128>(cents) * months[i].second;
    __int128 share = exact / total, rest = exact % total;
    // For -100 cents with weight 1 of 3, C++ division gives -33 rest -1, which becomes -34 rest 2,
    // so the shares never sum past the amount.
    if (rest < 0) {  // a negative amount rounds down too
      share -= 1;
      rest += total;
    }
    out[months[i].first] = static_cast<std::int64_t>(share);
    given += share;
    remainders.emplace_back(rest, i);
  }
  std::stable_sort(remainders.begin(), remainders.end(), [](const auto& x, const auto& y) { return x.first > y.first; });
  // Example: 100 cents linear from 31 Jan to 2 Feb gives shares 33 (rest 1) and 66 (rest 2), 99 in
  // all, and the last cent goes to February, the larger remainder, making 67.
  for (std::size_t k = 0; given < cents && k < remainders.size(); ++k, ++given) out[months[remainders[k].second].first] += 1;
  return out;
}

}  // namespace vanoku::program

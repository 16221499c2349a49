// Calendar arithmetic on YYYY-MM-DD text through std::chrono's civil calendar.
#include "site/inspections/schedule.hpp"

#include <chrono>
#include <cstdio>

#include "documents/meetings/calendar.hpp"

namespace vanoku::inspections {

namespace chr = std::chrono;

namespace {

// Reads year, month and day as numbers, so "2024-3-5" also parses. Anything after the day, such as
// a time, is ignored.
chr::sys_days parse(const std::string& date) {
  int y = 0;
  unsigned m = 0, d = 0;
  std::sscanf(date.c_str(), "%d-%u-%u", &y, &m, &d);
  return chr::sys_days(chr::year{y} / chr::month{m} / chr::day{d});
}

// Zero-padded fixed width keeps dates ordered as plain text: "2024-09-30" < "2024-10-01" holds as
// strings, which is_overdue and the due-date loops rely on.
std::string format(chr::sys_days day) {
  chr::year_month_day ymd(day);
  char out[16];
  std::snprintf(out, sizeof out, "%04d-%02u-%02u", int(ymd.year()), unsigned(ymd.month()), unsigned(ymd.day()));
  return out;
}

// The start's day of the month, n months on, held to the month's last day.
std::string add_months(const std::string& start, int n) {
  // Example: 2024-01-31 plus 1 month lands in February 2024, whose last day is 29, giving
  // 2024-02-29. year_month arithmetic carries 2024-11 plus 3 into 2025-02.
  chr::year_month_day ymd(parse(start));
  auto month = chr::year_month(ymd.year(), ymd.month()) + chr::months(n);
  auto last = chr::year_month_day_last(month.year(), chr::month_day_last(month.month())).day();
  auto day = ymd.day() > last ? last : ymd.day();
  return format(chr::sys_days(month.year() / month.month() / day));
}

int months_of(const std::string& frequency) {
  if (frequency == "monthly") return 1;
  if (frequency == "quarterly") return 3;
  if (frequency == "six_monthly") return 6;
  if (frequency == "annually") return 12;
  return 0;
}

// The first due date: the start, or for weekly plans with a day the first such weekday on or after it.
std::string first_due(const Recurrence& r) {
  // Example: start 2024-05-01 is a Wednesday (3). day_of_week 1 gives (1 - 3 + 7) % 7 = 5, so
  // 2024-05-06. A matching weekday gives 0, the start itself.
  if ((r.frequency == "weekly" || r.frequency == "fortnightly") && r.day_of_week) {
    auto start = parse(r.start_date);
    unsigned from = chr::weekday(start).c_encoding();
    int ahead = (*r.day_of_week - int(from) + 7) % 7;
    return format(start + chr::days(ahead));
  }
  return r.start_date;
}

// The k-th due date (k = 0 is the first).
std::string nth_due(const Recurrence& r, const std::string& first, int k) {
  // Each date is counted from the first, not the previous one, so clamping never drifts: from
  // 2024-01-31, k = 1 gives 2024-02-29 but k = 2 gives 2024-03-31.
  if (auto months = months_of(r.frequency)) return add_months(first, months * k);
  int step = r.frequency == "daily" ? 1 : r.frequency == "fortnightly" ? 14 : 7;
  return add_days(first, step * k);
}

}  // namespace

// A zone that is empty or cannot be read leaves the offset at 0, which is UTC.
std::string local_date(long long utc_seconds, const std::string& zone) {
  long offset = 0;
  if (!zone.empty())
    if (auto z = meetings::read_zone(zone)) offset = z->offset_at(utc_seconds);
  auto local = chr::sys_seconds(chr::seconds(utc_seconds + offset));
  return format(chr::floor<chr::days>(local));
}

std::string add_days(const std::string& date, int n) { return format(parse(date) + chr::days(n)); }

int days_between(const std::string& from, const std::string& to) { return int((parse(to) - parse(from)).count()); }

bool is_overdue(const std::optional<std::string>& due_date, const std::string& today) {
  return due_date && !due_date->empty() && *due_date < today;
}

// Dates only grow with k, so the first date past either bound ends the list. 100000 caps the
// number of periods.
std::vector<std::string> due_dates(const Recurrence& r, const std::string& until) {
  std::vector<std::string> out;
  auto first = first_due(r);
  for (int k = 0; k < 100000; ++k) {
    auto due = nth_due(r, first, k);
    if (due > until || (r.end_date && due > *r.end_date)) break;
    out.push_back(due);
  }
  return out;
}

std::optional<std::string> next_due_date(const Recurrence& r, const std::string& date) {
  auto first = first_due(r);
  for (int k = 0; k < 100000; ++k) {
    auto due = nth_due(r, first, k);
    if (r.end_date && due > *r.end_date) return std::nullopt;
    if (due > date) return due;
  }
  return std::nullopt;
}

}  // namespace vanoku::inspections

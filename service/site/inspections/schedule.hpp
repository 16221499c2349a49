#pragma once
// Dates of inspection work: today's date in the project's zone, and the due dates a recurring plan
// sets. Dates are YYYY-MM-DD text throughout.
#include <optional>
#include <string>
#include <vector>

namespace vanoku::inspections {

// The calendar date at the UTC instant in the zone (an IANA name; UTC when empty or unknown).
std::string local_date(long long utc_seconds, const std::string& zone);
// The date n days after `date` (before, for negative n).
std::string add_days(const std::string& date, int n);
// Whole days from `from` to `to` (negative when `to` is earlier).
int days_between(const std::string& from, const std::string& to);
// Work due before today (both dates in the project's zone) is overdue; work without a due date never is.
bool is_overdue(const std::optional<std::string>& due_date, const std::string& today);

struct Recurrence {
  std::string frequency;                  // daily, weekly, fortnightly, monthly, quarterly, six_monthly, annually
  std::optional<int> day_of_week;         // 0 Sunday .. 6 Saturday, weekly and fortnightly plans
  std::string start_date;
  std::optional<std::string> end_date;
};
// The due dates of the plan's periods, in order, from its start up to and including `until` (never
// past its end date). A weekly plan with a day falls due on that weekday, the first on or after the
// start; monthly and longer plans keep the start's day of the month, on the month's last day when
// the month is shorter.
std::vector<std::string> due_dates(const Recurrence& r, const std::string& until);
// The first due date after `date`, if the plan has one before its end.
std::optional<std::string> next_due_date(const Recurrence& r, const std::string& date);

}  // namespace vanoku::inspections

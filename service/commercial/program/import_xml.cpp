// The project XML schema as the desktop scheduling programs write it. What differs between the
// layouts of 2003 to 2019: calendar exceptions are WeekDay entries of day type 0 with a time period
// (2003) or Exception entries (2007 on); manual scheduling (Manual) exists from 2010; later layouts
// add members that are ignored here. Durations are ISO-8601 ("PT16H0M0S") counted against the
// file's minutes per day; link lags are tenths of minutes in the unit LagFormat names.
#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include <pugixml.hpp>

#include "commercial/program/import.hpp"
#include "http/message.hpp"
#include "kit/validate.hpp"

namespace vanoku::program {

namespace json = boost::json;

namespace {

// Gives an empty string when the child is missing or has no text.
std::string text_of(const pugi::xml_node& n, const char* child) { return n.child(child).text().as_string(""); }
// Gives no value when the child is missing or its text is empty, so callers can tell "not given"
// apart from a value.
std::optional<std::string> optional_text(const pugi::xml_node& n, const char* child) {
  auto c = n.child(child);
  if (!c) return std::nullopt;
  std::string t = c.text().as_string("");
  if (t.empty()) return std::nullopt;
  return t;
}

// "2027-03-01T08:00:00" -> "2027-03-01"; none when it is no date.
std::optional<std::string> date_part(const std::optional<std::string>& t) {
  // Keeps the first ten characters only when kit::is_date accepts them; a value shorter than ten
  // characters or a bad date gives none.
  if (!t || t->size() < 10) return std::nullopt;
  auto d = t->substr(0, 10);
  if (!kit::is_date(d)) return std::nullopt;
  return d;
}

// Minutes of an ISO-8601 duration ("PT16H30M0S", "P2DT4H0M0S", "-PT8H"); none when unreadable.
std::optional<double> duration_minutes(std::string_view d) {
  // Works through the text one character at a time: digits collect into a number, and each unit
  // letter adds that number converted to minutes. Example: "P2DT4H0M0S" gives 2 × 1440 + 4 × 60 =
  // 3120 minutes.
  if (d.empty()) return std::nullopt;
  double sign = 1;
  if (d.front() == '-') {
    sign = -1;
    d.remove_prefix(1);
  }
  if (d.empty() || d.front() != 'P') return std::nullopt;
  d.remove_prefix(1);
  bool time = false;
  double minutes = 0;
  std::string number;
  for (char c : d) {
    if (c == 'T') {
      time = true;
      continue;
    }
    // Decimal values are accepted: "PT1.5H" gives 90 minutes.
    if (std::isdigit(static_cast<unsigned char>(c)) || c == '.') {
      number += c;
      continue;
    }
    // A unit letter with no number before it, such as "PTH", makes the whole value unreadable.
    if (number.empty()) return std::nullopt;
    double v = std::strtod(number.c_str(), nullptr);
    number.clear();
    switch (c) {
      case 'Y': minutes += v * 365 * 24 * 60; break;
      // M means minutes after the T and a 30-day month before it, so "P1M" is 43200 minutes while
      // "PT1M" is 1.
      case 'M': minutes += time ? v : v * 30 * 24 * 60; break;
      case 'W': minutes += v * 7 * 24 * 60; break;
      case 'D': minutes += v * 24 * 60; break;
      case 'H': minutes += v * 60; break;
      case 'S': minutes += v / 60; break;
      default: return std::nullopt;
    }
  }
  // Trailing digits with no unit ("PT8") are refused. "P" or "PT" alone reads as zero minutes.
  if (!number.empty()) return std::nullopt;
  return sign * minutes;
}

// Expects "HH:MM" at the start of both times; shorter text counts as zero hours. Example: "08:00"
// to "12:00" is 720 − 480 = 240 minutes, which is 4 hours.
double hours_between(const std::string& from, const std::string& to) {
  auto minutes = [](const std::string& t) { return std::stoi(t.substr(0, 2)) * 60 + std::stoi(t.substr(3, 2)); };
  if (from.size() < 5 || to.size() < 5) return 0;
  int a = minutes(from), b = minutes(to);
  // Because equal times wrap as well, "08:00" to "08:00" counts as 24 hours. "22:00" to "00:00"
  // becomes 1320 to 1440, which is 2 hours.
  if (b <= a) b += 24 * 60;  // a shift over midnight ("00:00" at the end is midnight)
  return (b - a) / 60.0;
}

// One day of the week. periods are "HH:MM" pairs, and hours() adds up their lengths through
// hours_between.
struct Day {
  bool working = false;
  std::vector<std::pair<std::string, std::string>> periods;
  double hours() const {
    double h = 0;
    for (const auto& [f, t] : periods) h += hours_between(f, t);
    return h;
  }
};

// Renders a day's periods as from/to objects for workingPeriods in the calendar pattern.
json::array periods_json(const Day& d) {
  json::array out;
  for (const auto& [f, t] : d.periods) out.push_back({{"from", f}, {"to", t}});
  return out;
}

// Times are cut to "HH:MM", so "08:00:00" becomes "08:00". A pair in which either time is shorter
// than five characters is dropped.
std::vector<std::pair<std::string, std::string>> working_times(const pugi::xml_node& n) {
  std::vector<std::pair<std::string, std::string>> out;
  for (auto w : n.child("WorkingTimes").children("WorkingTime")) {
    auto from = text_of(w, "FromTime"), to = text_of(w, "ToTime");
    if (from.size() >= 5 && to.size() >= 5) out.emplace_back(from.substr(0, 5), to.substr(0, 5));
  }
  return out;
}

// Builds a week keyed 0 to 6, applies the file's week days and exceptions to it, and then reduces
// the week to the pattern JSON stored with the calendar.
ImportedCalendar read_calendar(const pugi::xml_node& c, std::vector<std::string>& warnings) {
  ImportedCalendar cal;
  cal.uid = text_of(c, "UID");
  cal.name = text_of(c, "Name");
  // Example: an unnamed calendar with UID 3 becomes "Calendar 3".
  if (cal.name.empty()) cal.name = "Calendar " + cal.uid;
  std::map<int, Day> week;
  // A calendar without week days of its own works Monday to Friday, eight hours.
  for (int d = 1; d <= 5; ++d) week[d] = Day{true, {{"08:00", "12:00"}, {"13:00", "17:00"}}};
  // Keys 0 and 6 start as non-working days with no periods.
  week[0] = week[6] = Day{};
  for (auto w : c.child("WeekDays").children("WeekDay")) {
    // A missing DayType reads as -1 and matches neither branch, so that entry is ignored.
    int type = w.child("DayType").text().as_int(-1);
    bool working = w.child("DayWorking").text().as_int(0) == 1;
    if (type >= 1 && type <= 7) {
      // DayType 1 to 7 maps to key 0 to 6. A working day with no usable times falls back to the
      // default 8 to 12 and 13 to 17 periods.
      Day d{working, working ? working_times(w) : decltype(Day::periods){}};
      if (working && d.periods.empty()) d.periods = {{"08:00", "12:00"}, {"13:00", "17:00"}};
      week[type - 1] = d;
    } else if (type == 0) {
      // 2003: an exception is a week day of type 0 over a time period.
      auto period = w.child("TimePeriod");
      auto from = date_part(optional_text(period, "FromDate")), to = date_part(optional_text(period, "ToDate"));
      // A 2003 exception with no end date covers only its start date. It has no description, and
      // it is non-working unless DayWorking is 1.
      if (from) cal.exceptions.push_back({*from, to.value_or(*from), "", !working});
    }
  }
  for (auto e : c.child("Exceptions").children("Exception")) {
    auto period = e.child("TimePeriod");
    auto from = date_part(optional_text(period, "FromDate")), to = date_part(optional_text(period, "ToDate"));
    if (!from) {
      warnings.push_back("Calendar \"" + cal.name + "\": an exception without dates was skipped");
      continue;
    }
    bool working = e.child("DayWorking").text().as_int(0) == 1;
    // The dates are YYYY-MM-DD, so string max keeps the end from falling before the start. A
    // reversed range collapses to its start date.
    cal.exceptions.push_back({*from, std::max(*from, to.value_or(*from)), text_of(e, "Name"), !working});
  }
  // The pattern: the working days, the most common hours as the default, other days as overrides.
  json::array days;
  // Counts working days by their hour totals to find the most common length. Example: four 8-hour
  // days and one 6-hour day give {6:1, 8:4}, so the common length is 8.
  std::map<double, int> counts;
  for (const auto& [d, day] : week)
    if (day.working) {
      days.push_back(d);
      ++counts[day.hours()];
    }
  double common = 8;
  int best = 0;
  // The strict > keeps the first of equal counts; the map runs in ascending hours, so a tie picks
  // the shorter day.
  for (const auto& [h, n] : counts)
    if (n > best) best = n, common = h;
  const Day* sample = nullptr;
  for (const auto& [d, day] : week)
    if (day.working && day.hours() == common && !sample) sample = &day;
  json::object pattern{{"workingDays", std::move(days)}, {"hoursPerDay", common}};
  pattern["startHour"] = sample && !sample->periods.empty() ? sample->periods.front().first : "08:00";
  pattern["endHour"] = sample && !sample->periods.empty() ? sample->periods.back().second : "17:00";
  if (sample) pattern["workingPeriods"] = periods_json(*sample);
  json::object overrides;
  for (const auto& [d, day] : week)
    if (day.working && day.hours() != common && !day.periods.empty())
      overrides[std::to_string(d)] = {{"hoursPerDay", day.hours()},
                                      {"startHour", day.periods.front().first},
                                      {"endHour", day.periods.back().second},
                                      {"workingPeriods", periods_json(day)}};
  if (!overrides.empty()) pattern["dayOverrides"] = std::move(overrides);
  cal.pattern = json::serialize(pattern);
  return cal;
}

// Maps ConstraintType 0 to 7 by position in the table. Any other value gives nullptr, which the
// caller turns into a warning.
const char* constraint_of(int type) {
  static const char* kTypes[] = {"asap", "alap", "mso", "mfo", "snet", "snlt", "fnet", "fnlt"};
  return type >= 0 && type <= 7 ? kTypes[type] : nullptr;
}
// Maps link Type 0 to 3 by position. A missing Type reads as 1, which gives "fs".
const char* link_type_of(int type) {
  static const char* kTypes[] = {"ff", "fs", "sf", "ss"};
  return type >= 0 && type <= 3 ? kTypes[type] : nullptr;
}

// Working days of a lag of `tenths` tenths of a minute in `format` (elapsed formats count whole
// calendar days; percentage lags are a share of the predecessor's duration).
std::int64_t lag_days(double tenths, int format, double minutes_per_day, double predecessor_days) {
  // Example for the last branch: 48000 tenths is 4800 minutes, which at 480 minutes per day is 10
  // days. For the first group, 500 tenths on a 10-day predecessor is 10 × 500 / 1000 = 5 days. For
  // the second group, 28800 tenths is 2880 minutes, or two 1440-minute days. A format outside both
  // lists, including the default 7, takes the last branch.
  switch (format) {
    case 19: case 20: case 51: case 52: return std::llround(predecessor_days * tenths / 1000.0);
    case 4: case 6: case 8: case 10: case 12:
    case 36: case 38: case 40: case 42: case 44: return std::llround(tenths / 10.0 / (24 * 60));
    default: return std::llround(tenths / 10.0 / minutes_per_day);
  }
}

// Turns a rejection into an http::HttpError so that the route answers with that status.
void refuse(int status, const std::string& message) { throw http::HttpError(status, message); }

}  // namespace

// The size check and the document-type checks come first. The Project element is then read in
// order: calendars, resources and assignments, then tasks, then a second pass for links.
ImportedProject read_project_xml(std::string_view xml) {
  // The size is checked here as well as in the route, so the limit holds for any caller.
  if (xml.size() > kMaxImportBytes) refuse(413, "File too large. Maximum size is 50MB.");
  // No document type and no entities of the file's own: nothing is expanded or fetched.
  auto head = xml.substr(0, std::min<std::size_t>(xml.size(), 1 << 16));
  std::string lower(head);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  if (lower.find("<!doctype") != std::string::npos || lower.find("<!entity") != std::string::npos)
    refuse(400, "The file declares a document type or entities, which are not accepted.");
  pugi::xml_document doc;
  // parse_doctype keeps a declaration as a node; the loop below then catches one that lies beyond
  // the 64 KiB the text search covered.
  auto parsed = doc.load_buffer(xml.data(), xml.size(), pugi::parse_default | pugi::parse_doctype, pugi::encoding_auto);
  if (!parsed) refuse(400, std::string("The file is not valid XML: ") + parsed.description() + ".");
  for (auto n : doc.children())
    if (n.type() == pugi::node_doctype) refuse(400, "The file declares a document type or entities, which are not accepted.");
  auto project = doc.child("Project");
  if (!project) refuse(400, "The file is not a project saved as XML (no Project element).");

  ImportedProject out;
  out.name = text_of(project, "Name");
  // Title is used when Name is missing or empty.
  if (out.name.empty()) out.name = text_of(project, "Title");
  out.start_date = date_part(optional_text(project, "StartDate"));
  out.status_date = date_part(optional_text(project, "StatusDate"));
  double minutes_per_day = project.child("MinutesPerDay").text().as_double(480);
  // A missing, zero or negative MinutesPerDay falls back to 480, so the divisions by it never meet
  // zero.
  if (minutes_per_day <= 0) minutes_per_day = 480;

  std::set<std::string> calendar_uids;
  for (auto c : project.child("Calendars").children("Calendar")) {
    // Resource calendars (not base calendars) belong to people, not to the schedule.
    if (c.child("IsBaseCalendar") && c.child("IsBaseCalendar").text().as_int(1) == 0) continue;
    out.calendars.push_back(read_calendar(c, out.warnings));
    calendar_uids.insert(out.calendars.back().uid);
  }
  // The project calendar is kept only when it is one of the calendars read above.
  if (auto uid = optional_text(project, "CalendarUID"); uid && calendar_uids.count(*uid)) out.calendar_uid = uid;

  std::map<std::string, std::string> resources;
  for (auto r : project.child("Resources").children("Resource"))
    if (auto name = text_of(r, "Name"); !name.empty()) resources[text_of(r, "UID")] = name;
  std::map<std::string, json::array> assignments;
  for (auto a : project.child("Assignments").children("Assignment")) {
    auto it = resources.find(text_of(a, "ResourceUID"));
    if (it == resources.end()) continue;
    // An assignment to an unknown or nameless resource is dropped. Units default to 1 when
    // missing.
    assignments[text_of(a, "TaskUID")].push_back({{"name", it->second}, {"units", a.child("Units").text().as_double(1)}});
  }

  // Tasks come in outline order: a task's parent is the nearest earlier task one level up.
  std::vector<std::string> stack;  // uid per outline level (1-based in the file)
  // Holds each accepted task's duration in days; the link pass uses it for lags that depend on the
  // predecessor.
  std::map<std::string, double> durations;
  std::set<std::string> uids;
  std::int64_t order = 0;
  for (auto t : project.child("Tasks").children("Task")) {
    auto uid = text_of(t, "UID");
    int level = t.child("OutlineLevel").text().as_int(1);
    // The skip happens before the stack is touched, so a skipped row never becomes a parent.
    if (level <= 0 || uid.empty() || t.child("IsNull").text().as_int(0) == 1) continue;  // the project's summary row
    // Only the first task with a given UID is kept; later ones are skipped before they change the
    // stack.
    if (uids.count(uid)) {
      out.warnings.push_back("A second task with UID " + uid + " was skipped");
      continue;
    }
    ImportedTask task;
    task.uid = uid;
    auto& f = task.fields;
    f.name = text_of(t, "Name");
    // Trace: A at level 1 leaves [A]; B at level 2 gets parent A, giving [A,B]; C at level 2 trims
    // to [A] and gets parent A. A jump from level 1 (E) to level 3 fills the gap with E, so the
    // new task's parent is E.
    if (static_cast<int>(stack.size()) >= level) stack.resize(level - 1);
    while (static_cast<int>(stack.size()) < level - 1) stack.push_back(stack.empty() ? "" : stack.back());
    if (!stack.empty() && !stack.back().empty()) task.parent_uid = stack.back();
    stack.push_back(uid);
    // The file counts levels from 1, while the stored level starts at 0.
    f.outline_level = level - 1;
    double days = 1;
    // Example: "PT16H0M0S" is 960 minutes, which at 480 per day is 2 days and is stored as
    // duration_e2 200. A negative duration becomes 0, and a missing Duration leaves 1 day without
    // a warning.
    if (auto m = duration_minutes(text_of(t, "Duration"))) days = std::max(0.0, *m / minutes_per_day);
    else if (t.child("Duration")) out.warnings.push_back("Task \"" + f.name + "\": unreadable duration, 1 day used");
    if (t.child("Milestone").text().as_int(0) == 1) days = 0;
    // Days are stored in hundredths and capped at 10,000,000, which is 100,000 days.
    f.duration_e2 = std::min<std::int64_t>(std::llround(days * 100), 10'000'000);
    durations[uid] = days;
    f.estimated = t.child("Estimated").text().as_int(0) == 1;
    f.start_date = date_part(optional_text(t, "Start"));
    f.finish_date = date_part(optional_text(t, "Finish"));
    // PercentComplete outside 0 to 100 is clamped into that range.
    f.completion = std::clamp(t.child("PercentComplete").text().as_int(0), 0, 100);
    f.mode = t.child("Manual").text().as_int(0) == 1 ? "manual" : "auto";
    if (auto c = t.child("ConstraintType"); c) {
      if (const char* type = constraint_of(c.text().as_int(0))) f.constraint_type = type;
      else out.warnings.push_back("Task \"" + f.name + "\": unknown constraint type, As Soon As Possible used");
    }
    // A constraint date is read only for constraint types that use one.
    if (f.constraint_type != "asap" && f.constraint_type != "alap") f.constraint_date = date_part(optional_text(t, "ConstraintDate"));
    f.deadline = date_part(optional_text(t, "Deadline"));
    // A missing Priority reads as 500. Values outside 0 to 1000 are clamped.
    f.priority = std::clamp(t.child("Priority").text().as_int(500), 0, 1000);
    f.notes = optional_text(t, "Notes");
    // A CalendarUID of "-1" is treated as no calendar of the task's own.
    if (auto cal = optional_text(t, "CalendarUID"); cal && *cal != "-1") {
      if (calendar_uids.count(*cal)) task.calendar_uid = cal;
      else out.warnings.push_back("Task \"" + f.name + "\": its calendar (UID " + *cal + ") is not in the file");
    }
    if (auto it = assignments.find(uid); it != assignments.end()) f.resources = json::serialize(it->second);
    // sort_order is a running count from 1 over accepted tasks, stored as text, so it keeps the
    // file's order.
    f.sort_order = std::to_string(++order);
    uids.insert(uid);
    out.tasks.push_back(std::move(task));
  }
  // Links are read in a second pass, so a predecessor that appears later in the file has already
  // been accepted.
  for (auto t : project.child("Tasks").children("Task")) {
    auto uid = text_of(t, "UID");
    if (!uids.count(uid)) continue;
    for (auto l : t.children("PredecessorLink")) {
      auto from = text_of(l, "PredecessorUID");
      // Cross-project links are skipped with a warning before the predecessor lookup.
      if (l.child("CrossProject").text().as_int(0) == 1) {
        out.warnings.push_back("Task \"" + text_of(t, "Name") + "\": a link to another project was skipped");
        continue;
      }
      if (!uids.count(from)) {
        out.warnings.push_back("Task \"" + text_of(t, "Name") + "\": its predecessor (UID " + from + ") is not in the file");
        continue;
      }
      const char* type = link_type_of(l.child("Type").text().as_int(1));
      if (!type) {
        out.warnings.push_back("Task \"" + text_of(t, "Name") + "\": unknown link type, Finish-to-Start used");
        type = "fs";
      }
      // durations[from] always has an entry here, because from passed the uids check above.
      auto lag = lag_days(l.child("LinkLag").text().as_double(0), l.child("LagFormat").text().as_int(7), minutes_per_day,
                          durations[from]);
      // The lag is clamped to ±10000 days after conversion.
      out.links.push_back({from, uid, type, std::clamp<std::int64_t>(lag, -10000, 10000)});
    }
  }
  return out;
}

}  // namespace vanoku::program

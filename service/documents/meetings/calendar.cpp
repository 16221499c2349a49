// Calendar files of meetings. Times are written in UTC: the meeting's wall-clock time in the
// project's zone is converted with the zone's rules read from the system time-zone database.
#include "documents/meetings/calendar.hpp"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

namespace vanoku::meetings {

namespace {

bool valid_zone_name(const std::string& zone) {
  if (zone.empty() || zone.size() > 64 || zone.front() == '/' || zone.find("..") != std::string::npos) return false;
  for (char c : zone)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '/' || c == '_' || c == '-' || c == '+')) return false;
  return true;
}

std::int32_t be32(const std::string& s, std::size_t at) {
  auto b = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + i])); };
  return static_cast<std::int32_t>(b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3));
}

long long days_from_civil(int y, unsigned m, unsigned d) {
  using namespace std::chrono;
  return sys_days{year{y} / month{m} / day{d}}.time_since_epoch().count();
}

std::string utc_text(long long seconds) {
  using namespace std::chrono;
  sys_seconds t{std::chrono::seconds{seconds}};
  auto day_point = floor<days>(t);
  year_month_day ymd{day_point};
  auto rest = (t - day_point).count();
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d%02u%02uT%02lld%02lld%02lldZ", int(ymd.year()), unsigned(ymd.month()),
                unsigned(ymd.day()), rest / 3600, rest / 60 % 60, rest % 60);
  return buf;
}

std::string compact_date(const std::string& date) { return date.substr(0, 4) + date.substr(5, 2) + date.substr(8, 2); }

struct Parsed {
  int y = 0;
  unsigned m = 0, d = 0;
};
std::optional<Parsed> parse_date(const std::string& s) {
  Parsed p;
  if (s.size() != 10 || std::sscanf(s.c_str(), "%4d-%2u-%2u", &p.y, &p.m, &p.d) != 3) return std::nullopt;
  return p;
}
std::optional<int> parse_minutes(const std::optional<std::string>& s) {
  unsigned h = 0, m = 0;
  if (!s || std::sscanf(s->c_str(), "%2u:%2u", &h, &m) != 2 || h > 23 || m > 59) return std::nullopt;
  return int(h * 60 + m);
}

// The UTC instant of a wall-clock time in the zone (the offset looked up twice, so that a time
// on the far side of a change of offset lands right).
long long to_utc(const std::string& zone, long long local_seconds) {
  long long guess = local_seconds - utc_offset(zone, local_seconds);
  return local_seconds - utc_offset(zone, guess);
}

std::string rrule(const std::string& frequency) {
  if (frequency == "daily") return "RRULE:FREQ=DAILY";
  if (frequency == "weekly") return "RRULE:FREQ=WEEKLY";
  if (frequency == "fortnightly") return "RRULE:FREQ=WEEKLY;INTERVAL=2";
  if (frequency == "monthly") return "RRULE:FREQ=MONTHLY";
  return {};
}

}  // namespace

long utc_offset(const std::string& time_zone, long long utc_seconds) {
  if (!valid_zone_name(time_zone)) return 0;
  std::ifstream in("/usr/share/zoneinfo/" + time_zone, std::ios::binary);
  if (!in) return 0;
  std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (s.size() < 44 || s.compare(0, 4, "TZif") != 0) return 0;
  // Version 1 block: transitions as 32-bit seconds, their type indices, then the types.
  auto timecnt = std::size_t(be32(s, 32)), typecnt = std::size_t(be32(s, 36));
  std::size_t times = 44, indices = times + timecnt * 4, types = indices + timecnt;
  if (typecnt == 0 || s.size() < types + typecnt * 6) return 0;
  std::size_t type = 0;
  // Before the first transition the first non-daylight type applies.
  for (std::size_t t = 0; t < typecnt; ++t)
    if (s[types + t * 6 + 4] == 0) {
      type = t;
      break;
    }
  for (std::size_t i = 0; i < timecnt && be32(s, times + i * 4) <= utc_seconds; ++i)
    type = static_cast<unsigned char>(s[indices + i]);
  if (type >= typecnt) return 0;
  return be32(s, types + type * 6);
}

std::string escape_text(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\\' || c == ';' || c == ',') {
      out += '\\';
      out += c;
    } else if (c == '\r') {
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += "\\n";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

std::string fold_line(std::string_view line) {
  std::string out;
  std::size_t width = 0, limit = 75;
  for (std::size_t i = 0; i < line.size();) {
    std::size_t len = 1;
    auto c = static_cast<unsigned char>(line[i]);
    if (c >= 0xF0) len = 4;
    else if (c >= 0xE0) len = 3;
    else if (c >= 0xC0) len = 2;
    len = std::min(len, line.size() - i);
    if (width + len > limit) {
      out += "\r\n ";
      width = 1;  // the continuation's leading space counts
    }
    out.append(line.substr(i, len));
    width += len;
    i += len;
  }
  return out + "\r\n";
}

std::string calendar_file(const CalendarEvent& e) {
  std::vector<std::string> lines{"BEGIN:VCALENDAR", "VERSION:2.0", "PRODID:-//Vanoku//Meetings//EN",
                                 "CALSCALE:GREGORIAN", "METHOD:PUBLISH", "BEGIN:VEVENT", "UID:" + e.uid};
  // DTSTAMP from the ISO instant 2026-03-15T09:30:00...
  std::string stamp = e.stamp_utc;
  lines.push_back("DTSTAMP:" + stamp.substr(0, 4) + stamp.substr(5, 2) + stamp.substr(8, 2) + "T" + stamp.substr(11, 2) +
                  stamp.substr(14, 2) + stamp.substr(17, 2) + "Z");
  auto date = parse_date(e.date);
  auto start = parse_minutes(e.start_time);
  if (date && start) {
    long long midnight = days_from_civil(date->y, date->m, date->d) * 86400;
    auto end = parse_minutes(e.end_time);
    int end_minutes = end && *end > *start ? *end : *start + 60;
    lines.push_back("DTSTART:" + utc_text(to_utc(e.time_zone, midnight + *start * 60LL)));
    lines.push_back("DTEND:" + utc_text(to_utc(e.time_zone, midnight + end_minutes * 60LL)));
  } else if (date) {
    // A meeting without a start time is a whole-day event.
    long long next = days_from_civil(date->y, date->m, date->d) + 1;
    lines.push_back("DTSTART;VALUE=DATE:" + compact_date(e.date));
    lines.push_back("DTEND;VALUE=DATE:" + utc_text(next * 86400).substr(0, 8));
  }
  if (e.frequency) {
    auto rule = rrule(*e.frequency);
    if (!rule.empty()) lines.push_back(rule);
  }
  lines.push_back("SUMMARY:" + escape_text(e.summary));
  if (!e.location.empty()) lines.push_back("LOCATION:" + escape_text(e.location));
  if (!e.description.empty()) lines.push_back("DESCRIPTION:" + escape_text(e.description));
  lines.push_back("END:VEVENT");
  lines.push_back("END:VCALENDAR");
  std::string out;
  for (const auto& l : lines) out += fold_line(l);
  return out;
}

}  // namespace vanoku::meetings

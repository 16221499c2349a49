// Calendar files of meetings. Times are the meeting's wall-clock times: with the project's zone they
// carry its TZID and a VTIMEZONE built from the system time-zone database; without one they are
// floating, so a calendar program shows them at the hour typed.
#include "documents/meetings/calendar.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

namespace vanoku::meetings {

namespace {

// Accepts 1 to 64 letters, digits and / _ - +, with no leading slash and no "..". The name
// read_zone appends to the zoneinfo path is therefore relative and has no parent steps.
bool valid_zone_name(const std::string& zone) {
  if (zone.empty() || zone.size() > 64 || zone.front() == '/' || zone.find("..") != std::string::npos) return false;
  for (char c : zone)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '/' || c == '_' || c == '-' || c == '+')) return false;
  return true;
}

// Reads width bytes from position at as a big-endian number. A 4-byte value is sign-extended, so
// FF FF FF FF gives -1, not 4294967295. read_zone checks the string's length before each read.
std::int64_t be(const std::string& s, std::size_t at, std::size_t width) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < width; ++i) v = v << 8 | static_cast<unsigned char>(s[at + i]);
  if (width == 4) return static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
  return static_cast<std::int64_t>(v);
}

// Counts days since 1970-01-01, so 1970-01-02 gives 1. Callers multiply by 86400 to reach
// midnight.
long long days_from_civil(int y, unsigned m, unsigned d) {
  using namespace std::chrono;
  return sys_days{year{y} / month{m} / day{d}}.time_since_epoch().count();
}

// Seconds since the epoch as YYYYMMDDTHHMMSS (a wall-clock or UTC time, as given).
std::string date_time_text(long long seconds) {
  using namespace std::chrono;
  // For example, 90061 floors to day 1970-01-02 and leaves 3661 seconds, which prints as
  // 19700102T010101.
  sys_seconds t{std::chrono::seconds{seconds}};
  auto day_point = floor<days>(t);
  year_month_day ymd{day_point};
  auto rest = static_cast<long long>((t - day_point).count());
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d%02u%02uT%02lld%02lld%02lld", int(ymd.year()), unsigned(ymd.month()),
                unsigned(ymd.day()), rest / 3600, rest / 60 % 60, rest % 60);
  return buf;
}

// Formats seconds east of UTC as ±HHMM. For example, -12600 gives 3 hours and 210 % 60 = 30
// minutes, so "-0330". Leftover seconds are dropped.
std::string offset_text(long offset) {
  char buf[24];
  long a = offset < 0 ? -offset : offset;
  std::snprintf(buf, sizeof buf, "%c%02ld%02ld", offset < 0 ? '-' : '+', a / 3600, a / 60 % 60);
  return buf;
}

std::string compact_date(const std::string& date) { return date.substr(0, 4) + date.substr(5, 2) + date.substr(8, 2); }

struct Parsed {
  int y = 0;
  unsigned m = 0, d = 0;
};
// Needs exactly ten characters, with year, month and day read as numbers between dashes.
std::optional<Parsed> parse_date(const std::string& s) {
  Parsed p;
  if (s.size() != 10 || std::sscanf(s.c_str(), "%4d-%2u-%2u", &p.y, &p.m, &p.d) != 3) return std::nullopt;
  return p;
}
// Returns minutes since midnight, so "09:30" gives 570. Missing or unreadable text, an hour over
// 23 or a minute over 59 gives none.
std::optional<int> parse_minutes(const std::optional<std::string>& s) {
  unsigned h = 0, m = 0;
  if (!s || std::sscanf(s->c_str(), "%2u:%2u", &h, &m) != 2 || h > 23 || m > 59) return std::nullopt;
  return int(h * 60 + m);
}

// Fortnightly becomes weekly with INTERVAL=2. Any other text gives an empty string, which
// calendar_file treats as no repetition.
std::string rrule(const std::string& frequency) {
  if (frequency == "daily") return "RRULE:FREQ=DAILY";
  if (frequency == "weekly") return "RRULE:FREQ=WEEKLY";
  if (frequency == "fortnightly") return "RRULE:FREQ=WEEKLY;INTERVAL=2";
  if (frequency == "monthly") return "RRULE:FREQ=MONTHLY";
  return {};
}

}  // namespace

// Returns none for a rejected name, a missing file, or a file without the TZif mark.
std::optional<Zone> read_zone(const std::string& name) {
  if (!valid_zone_name(name)) return std::nullopt;
  std::ifstream in("/usr/share/zoneinfo/" + name, std::ios::binary);
  if (!in) return std::nullopt;
  std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (s.size() < 44 || s.compare(0, 4, "TZif") != 0) return std::nullopt;
  // A header, then transitions, their type indices, the types (offset, daylight flag, abbreviation
  // index), the abbreviations, leap seconds and two flag arrays. From version 2 on the same data
  // follows again with 64-bit times, which is the block read.
  std::size_t at = 0, width = 4;
  auto counts = [&](std::size_t h) {
    struct {
      std::size_t isut, isstd, leap, time, type, chars;
    } c{std::size_t(be(s, h + 20, 4)), std::size_t(be(s, h + 24, 4)), std::size_t(be(s, h + 28, 4)),
        std::size_t(be(s, h + 32, 4)), std::size_t(be(s, h + 36, 4)), std::size_t(be(s, h + 40, 4))};
    return c;
  };
  auto c = counts(0);
  // The version byte follows the mark. Version 1 stores a zero byte, which compares below '2'.
  if (s[4] >= '2') {
    // Skips the 32-bit block to reach the second header. Each transition takes a 4-byte time and a
    // 1-byte index (5), each type 6, each leap second two 4-byte fields (8), and each flag one
    // byte.
    at = 44 + c.time * 5 + c.type * 6 + c.chars + c.leap * 8 + c.isstd + c.isut;
    width = 8;
    if (s.size() < at + 44 || s.compare(at, 4, "TZif") != 0) return std::nullopt;
    c = counts(at);
  }
  // Each part follows the last: width-byte times, one index byte per time, 6-byte type records,
  // then the abbreviation characters.
  std::size_t times = at + 44, indices = times + c.time * width, types = indices + c.time,
              chars = types + c.type * 6;
  // A zone needs at least one type, because offset_at and vtimezone index types by initial. The
  // size check covers every part read below.
  if (c.type == 0 || s.size() < chars + c.chars) return std::nullopt;
  Zone zone;
  zone.name = name;
  for (std::size_t t = 0; t < c.type; ++t) {
    auto abbreviation = std::size_t(static_cast<unsigned char>(s[types + t * 6 + 5]));
    // The index points into the character block, and the text runs to the next NUL. An index past
    // the block gives an empty abbreviation.
    std::string text = abbreviation < c.chars ? std::string(s.c_str() + chars + abbreviation) : std::string();
    zone.types.push_back({long(be(s, types + t * 6, 4)), s[types + t * 6 + 4] != 0, text});
  }
  for (std::size_t i = 0; i < c.time; ++i) {
    auto type = std::size_t(static_cast<unsigned char>(s[indices + i]));
    // A transition naming a missing type makes the whole zone unreadable.
    if (type >= c.type) return std::nullopt;
    zone.transitions.push_back({be(s, times + i * width, width), type});
  }
  // Before the first transition the first standard-time type applies.
  auto first = std::find_if(zone.types.begin(), zone.types.end(), [](const auto& t) { return !t.daylight; });
  // When every type is daylight, type 0 is used.
  zone.initial = first == zone.types.end() ? 0 : std::size_t(first - zone.types.begin());
  return zone;
}

// Keeps the last transition at or before the instant, stopping at the first later one, so it
// relies on rising times. An instant before all transitions gets the initial type.
long Zone::offset_at(long long utc_seconds) const {
  std::size_t type = initial;
  for (const auto& t : transitions) {
    if (t.at > utc_seconds) break;
    type = t.type;
  }
  return types[type].offset;
}

long long Zone::to_utc(long long local_seconds) const {
  // The offset looked up twice, so that a time on the far side of a change of offset lands right.
  long long guess = local_seconds - offset_at(local_seconds);
  // Example: +3600 changes to +7200 at 01:00 UTC. Local 01:30 first reads +7200 and guesses 23:30
  // UTC the day before. There +3600 holds, giving the right 00:30 UTC.
  return local_seconds - offset_at(guess);
}

// Each observance's DTSTART is the local time just before its change, counted in the offset it
// changes from.
std::vector<std::string> Zone::vtimezone(long long from_utc, long long until_utc) const {
  std::vector<std::string> lines{"BEGIN:VTIMEZONE", "TZID:" + name};
  auto observance = [&](long long local_start, long from, const Type& to) {
    const char* kind = to.daylight ? "DAYLIGHT" : "STANDARD";
    lines.push_back(std::string("BEGIN:") + kind);
    lines.push_back("DTSTART:" + date_time_text(local_start));
    lines.push_back("TZOFFSETFROM:" + offset_text(from));
    lines.push_back("TZOFFSETTO:" + offset_text(to.offset));
    if (!to.abbreviation.empty() && to.abbreviation.front() != '+' && to.abbreviation.front() != '-')
      lines.push_back("TZNAME:" + to.abbreviation);
    lines.push_back(std::string("END:") + kind);
  };
  auto offset_before = [&](std::vector<Transition>::const_iterator t) {
    return t == transitions.begin() ? types[initial].offset : types[std::prev(t)->type].offset;
  };
  // The observance in force at the start, then every change of offset up to the end.
  auto next = std::upper_bound(transitions.begin(), transitions.end(), from_utc,
                               [](long long t, const Transition& tr) { return t < tr.at; });
  // upper_bound found the first transition after from_utc. When none lies before it, the initial
  // type has always held, and it is written from local second 0, 19700101T000000.
  if (next == transitions.begin()) {
    observance(0, types[initial].offset, types[initial]);
  } else {
    auto in_force = std::prev(next);
    // Otherwise the latest transition at or before from_utc is in force, and its own start is
    // written.
    observance(in_force->at + offset_before(in_force), offset_before(in_force), types[in_force->type]);
  }
  for (auto t = next; t != transitions.end() && t->at <= until_utc; ++t) {
    observance(t->at + offset_before(t), offset_before(t), types[t->type]);
  }
  lines.push_back("END:VTIMEZONE");
  return lines;
}

// CRLF, a lone CR and a lone LF each become the two characters \n. So "a\r\nb" gives a\nb, not two
// breaks.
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
    // The lead byte gives the UTF-8 length (F0 and up 4, E0 3, C0 2). Every other byte counts as
    // one, and a sequence cut short by the line's end shrinks to what remains.
    if (c >= 0xF0) len = 4;
    else if (c >= 0xE0) len = 3;
    else if (c >= 0xC0) len = 2;
    len = std::min(len, line.size() - i);
    // Counts octets. A sequence that would pass 75 moves whole to a continuation line: with 74
    // octets written, a 3-octet character starts the next line. Continuation lines hold 74 content
    // octets after their space.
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

// A parameter value: quoted when it holds a separator; double quotes and control characters,
// which a parameter cannot carry, are left out.
static std::string parameter_value(std::string_view text) {
  std::string clean;
  for (char c : text)
    if (c != '"' && static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) clean += c;
  // Quotes only when a comma, semicolon or colon would end the value early, so Sales, North
  // becomes "Sales, North".
  if (clean.find_first_of(",;:") == std::string::npos) return clean;
  return "\"" + clean + "\"";
}

std::string calendar_file(const CalendarEvent& e) {
  std::vector<std::string> lines{"BEGIN:VCALENDAR", "VERSION:2.0", "PRODID:-//Vanoku//Meetings//EN",
                                 "CALSCALE:GREGORIAN", "METHOD:PUBLISH"};
  // DTSTAMP from the ISO instant 2026-03-15T09:30:00...
  std::string stamp = e.stamp_utc;
  // Takes digits from the fixed positions of YYYY-MM-DDTHH:MM:SS and marks them Z. The instant
  // must therefore start in that form and be in UTC.
  std::vector<std::string> event{"BEGIN:VEVENT", "UID:" + e.uid,
                                 "DTSTAMP:" + stamp.substr(0, 4) + stamp.substr(5, 2) + stamp.substr(8, 2) + "T" +
                                     stamp.substr(11, 2) + stamp.substr(14, 2) + stamp.substr(17, 2) + "Z"};
  auto date = parse_date(e.date);
  auto start = parse_minutes(e.start_time);
  auto rule = e.frequency ? rrule(*e.frequency) : std::string();
  // A valid date and start give timed DTSTART and DTEND. A date alone gives a whole-day event.
  // Without a valid date, neither is written.
  if (date && start) {
    // Local seconds count the wall-clock date as if it were UTC, the form to_utc and
    // date_time_text expect.
    long long midnight = days_from_civil(date->y, date->m, date->d) * 86400;
    auto end = parse_minutes(e.end_time);
    // A missing end, or one not after the start, becomes one hour later. Start 23:30 (1410) gives
    // 1470 minutes, so local_end falls at 00:30 on the next day.
    int end_minutes = end && *end > *start ? *end : *start + 60;
    long long local_start = midnight + *start * 60LL, local_end = midnight + end_minutes * 60LL;
    std::string zone_parameter;
    // An empty or unknown name leaves zone_parameter empty, so the times are floating.
    if (auto zone = read_zone(e.time_zone)) {
      // The zone's changes of offset around the meeting, and for a series the next ten years of them.
      long long until = zone->to_utc(local_end) + (rule.empty() ? 0 : 10LL * 366 * 86400);
      auto observances = zone->vtimezone(zone->to_utc(local_start), until);
      lines.insert(lines.end(), observances.begin(), observances.end());
      zone_parameter = ";TZID=" + zone->name;
    }
    event.push_back("DTSTART" + zone_parameter + ":" + date_time_text(local_start));
    event.push_back("DTEND" + zone_parameter + ":" + date_time_text(local_end));
  } else if (date) {
    // A meeting without a start time is a whole-day event.
    long long next = days_from_civil(date->y, date->m, date->d) + 1;
    event.push_back("DTSTART;VALUE=DATE:" + compact_date(e.date));
    event.push_back("DTEND;VALUE=DATE:" + date_time_text(next * 86400).substr(0, 8));
  }
  if (!rule.empty()) event.push_back(rule);
  event.push_back("SUMMARY:" + escape_text(e.summary));
  if (!e.location.empty()) event.push_back("LOCATION:" + escape_text(e.location));
  if (!e.description.empty()) event.push_back("DESCRIPTION:" + escape_text(e.description));
  for (const auto& a : e.attendees) {
    // ATTENDEE needs a mailto address, so attendees without an email are left out.
    if (a.email.empty()) continue;
    event.push_back("ATTENDEE;CN=" + parameter_value(a.name) + ";ROLE=" + (a.required ? "REQ-PARTICIPANT" : "NON-PARTICIPANT") +
                    ":mailto:" + a.email);
  }
  event.push_back("END:VEVENT");
  lines.insert(lines.end(), event.begin(), event.end());
  lines.push_back("END:VCALENDAR");
  std::string out;
  // Folding and the CRLF endings happen only here, so every line above, VTIMEZONE lines included,
  // is built unfolded and without an ending.
  for (const auto& l : lines) out += fold_line(l);
  return out;
}

}  // namespace vanoku::meetings

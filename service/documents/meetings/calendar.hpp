#pragma once
// Calendar files (iCalendar) of meetings.
#include <optional>
#include <string>

namespace vanoku::meetings {

struct CalendarEvent {
  std::string uid;
  std::string stamp_utc;    // ISO 8601 instant of the export
  std::string date;         // YYYY-MM-DD
  std::optional<std::string> start_time, end_time;  // HH:MM, in the project's zone
  std::string time_zone;    // IANA name; UTC when empty or unknown
  std::string summary, location, description;
  std::optional<std::string> frequency;  // daily, weekly, fortnightly, monthly
};

// The whole VCALENDAR text, lines folded at 75 octets and ended with CRLF.
std::string calendar_file(const CalendarEvent& event);

// Text escaped for a property value (backslash, semicolon, comma, new lines).
std::string escape_text(std::string_view text);
// A content line folded into lines of at most 75 octets, never splitting a UTF-8 sequence.
std::string fold_line(std::string_view line);
// Seconds east of UTC in the zone at the given UTC instant (seconds since the epoch); 0 when the
// zone is not known.
long utc_offset(const std::string& time_zone, long long utc_seconds);

}  // namespace vanoku::meetings

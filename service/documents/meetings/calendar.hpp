#pragma once
// Calendar files (iCalendar) of meetings.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace vanoku::meetings {

// An invited person: ATTENDEE;CN=name;ROLE=...:mailto:email.
struct CalendarAttendee {
  std::string name, email;
  bool required = true;  // present or absent: a participant; on the distribution list only: for information
};

struct CalendarEvent {
  std::string uid;
  std::string stamp_utc;    // ISO 8601 instant of the export
  std::string date;         // YYYY-MM-DD
  std::optional<std::string> start_time, end_time;  // HH:MM, in the project's zone
  std::string time_zone;    // IANA name; floating times when empty or unknown
  std::string summary, location, description;
  std::optional<std::string> frequency;  // daily, weekly, fortnightly, monthly
  std::vector<CalendarAttendee> attendees;
};

// The whole VCALENDAR text, lines folded at 75 octets and ended with CRLF.
std::string calendar_file(const CalendarEvent& event);

// Text escaped for a property value (backslash, semicolon, comma, new lines).
std::string escape_text(std::string_view text);
// A content line folded into lines of at most 75 octets, never splitting a UTF-8 sequence.
std::string fold_line(std::string_view line);
// A time zone's rules as the system time-zone database holds them.
struct Zone {
  struct Type {
    long offset;  // seconds east of UTC
    bool daylight;
    std::string abbreviation;
  };
  struct Transition {
    long long at;  // UTC seconds since the epoch
    std::size_t type;
  };
  std::string name;
  std::vector<Type> types;
  std::vector<Transition> transitions;
  std::size_t initial = 0;  // the type before the first transition

  long offset_at(long long utc_seconds) const;
  // The UTC instant of a wall-clock time in the zone (seconds since the epoch, both).
  long long to_utc(long long local_seconds) const;
  // The VTIMEZONE lines: the observance in force at from_utc and each change up to until_utc.
  std::vector<std::string> vtimezone(long long from_utc, long long until_utc) const;
};
// The zone of an IANA name; none for a name that is unknown or not a plain zone name.
std::optional<Zone> read_zone(const std::string& name);

}  // namespace vanoku::meetings

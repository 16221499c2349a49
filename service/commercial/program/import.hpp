#pragma once
// Reading a project schedule saved as XML by desktop scheduling programs (the published project
// XML schema, 2003 to 2019 layouts) into tasks, links and calendars of a program.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commercial/program/records.hpp"

namespace vanoku::program {

// Files larger than this are refused.
inline constexpr std::size_t kMaxImportBytes = 50u << 20;

struct ImportedCalendar {
  std::string uid, name;
  std::string pattern;  // working pattern JSON
  struct Exception {
    std::string start, end, description;
    bool non_working = true;
  };
  std::vector<Exception> exceptions;
};
struct ImportedTask {
  std::string uid;
  std::optional<std::string> parent_uid;
  std::optional<std::string> calendar_uid;
  TaskFields fields;  // parent_id and calendar_id are set when written
};
struct ImportedLink {
  std::string from_uid, to_uid, type;
  std::int64_t lag_days = 0;
};
struct ImportedProject {
  std::string name;
  std::optional<std::string> start_date, status_date, calendar_uid;
  std::vector<ImportedCalendar> calendars;
  std::vector<ImportedTask> tasks;
  std::vector<ImportedLink> links;
  std::vector<std::string> warnings;
};

// Throws http::HttpError (400) for text that is not such a file, declares a document type or
// entities, or is over the size limit (413).
ImportedProject read_project_xml(std::string_view xml);

}  // namespace vanoku::program

#pragma once
// The program module's records as JSON, the rights folder grants give, and a task's fields as a
// save, an import or a copy writes them.
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <boost/json.hpp>

#include "db/database.hpp"
#include "http/message.hpp"
#include "kit/access.hpp"
#include "kit/validate.hpp"

namespace vanoku {
struct App;
}

namespace vanoku::program {

// What a folder grant allows inside the folder: see and open, change, delete, administer.
enum class Level { view, edit, remove, manage };

// The project's folders with their grants, read once per request, and what the user may do in
// each. A folder with grants (or below one) is restricted: there a user who does not manage
// programs holds only the levels granted to their permission template; elsewhere the project's
// codes decide alone.
class FolderRights {
 public:
  struct Folder {
    std::string id;
    std::optional<std::string> parent;
    std::string name, path;
    std::int64_t level = 0;
  };
  FolderRights(db::Connection& db, const permissions::ProjectAccess& access, const std::string& user_id);
  bool may(const std::optional<std::string>& folder_id, Level level) const;
  // Holds the program managers' code (grants do not bind them).
  bool manager() const { return access_.can("can_manage_program"); }
  const Folder* folder(const std::string& id) const;
  // The folder and its ancestors, the root first.
  std::vector<const Folder*> chain(const std::string& id) const;
  const permissions::ProjectAccess& access() const { return access_; }

 private:
  permissions::ProjectAccess access_;
  std::optional<std::string> template_;
  std::map<std::string, Folder> folders_;
  // folder id -> (template id, levels)
  std::map<std::string, std::vector<std::pair<std::string, std::set<std::string>>>> grants_;
};

// The levels of a stored grant, anything but view, edit, delete and manage dropped.
std::vector<std::string> grant_levels(const std::string& json_text);

// A program of the addressed project with the user's rights; 404 when it is not there or the user
// may not see it, 403 when `level` is not held.
struct LoadedProgram {
  permissions::ProjectAccess access;
  db::Row row;
  std::unique_ptr<FolderRights> rights;
  std::optional<std::string> folder_id() const { return row.optional_text("folder_id"); }
};
LoadedProgram load_program(App& app, const http::Request& req, db::Connection& db, Level level);

boost::json::object program_json(const db::Row& r);
boost::json::object task_json(const db::Row& r);
boost::json::object dependency_json(const db::Row& r);
boost::json::object calendar_json(const db::Row& r);
boost::json::object exception_json(const db::Row& r);
// JSON text of a column, parsed (`fallback` when it is null or not JSON).
boost::json::value parsed(const db::Row& r, const char* column, boost::json::value fallback);
// Hundredths of a day as a JSON number (2 or 1.5).
boost::json::value duration_value(std::int64_t e2);

// Every field of a task as stored.
struct TaskFields {
  std::optional<std::string> parent_id;
  std::string name;
  std::int64_t duration_e2 = 100;
  bool estimated = true;
  std::optional<std::string> start_date, finish_date;
  std::int64_t completion = 0;
  std::string mode = "auto";
  std::string constraint_type = "asap";
  std::optional<std::string> constraint_date, deadline, calendar_id;
  std::int64_t priority = 500;
  std::string resources = "[]";
  std::optional<std::string> notes;
  std::string sort_order = "0";
  std::int64_t outline_level = 0;
  std::optional<std::string> bar_style;
  std::optional<std::string> location_id;
  std::int64_t cost_budget_cents = 0, cost_actual_cents = 0;
};
TaskFields task_fields(const db::Row& r);
// The members present in `o` over `base`; faults go to `form` (a form over `o`).
TaskFields read_task(const boost::json::object& o, kit::Form& form, TaskFields base);
// Hundredths of a working day from a JSON number or decimal text; none when it is neither or out of range.
std::optional<std::int64_t> duration_e2(const boost::json::value& v);
// A decimal sort key ("12", "3.5").
bool is_sort_key(const std::string& text);

inline const std::vector<std::string> kConstraintTypes{"asap", "alap", "snet", "snlt", "fnet", "fnlt", "mso", "mfo"};
inline const std::vector<std::string> kDependencyTypes{"fs", "ss", "ff", "sf"};

void insert_task(db::Connection& tx, const std::string& id, const std::string& program_id, const TaskFields& t,
                 const std::string& now);
void update_task(db::Connection& tx, const std::string& id, const std::string& program_id, const TaskFields& t,
                 const std::string& now);

// The program's tasks and dependencies as the screen and the save reply send them.
boost::json::array program_tasks(db::Connection& db, const std::string& program_id);
boost::json::array program_dependencies(db::Connection& db, const std::string& program_id);

// An instant strictly after `previous` (so that a save always changes the program's stamp).
std::string next_stamp(const std::string& previous);

}  // namespace vanoku::program

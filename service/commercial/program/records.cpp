// The program module's records as JSON, folder rights, and task fields.
#include "commercial/program/records.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app.hpp"
#include "commercial/program/routes.hpp"
#include "commercial/program/sql.hpp"
#include "context/json_fields.hpp"
#include "core/clock.hpp"
#include "kit/rows.hpp"

namespace vanoku::program {

namespace json = boost::json;
using context::nullable;

namespace {

// Converts program, task, dependency, calendar and calendar-exception rows to client JSON, reads
// and validates task fields from request bodies, writes tasks, and decides folder-level rights.
// FolderRights is built once per request from the user's membership template, the project's
// folders and the grants on them. Its may() walks a folder's ancestor chain and unions the levels
// granted to the user's template. load_program combines these: it finds the program in the
// request's project, builds the rights and throws 404 or 403. read_task starts from a base
// TaskFields, overwrites only the keys present in the body, and records problems as faults on the
// form. next_stamp hands out text timestamps that always sort after the previous one.
const std::set<std::string> kLevels{"view", "edit", "delete", "manage"};

// A task's name has at most 500 characters, its notes 10 000; a duration at most 100 000 days.
constexpr std::size_t kMaxTaskName = 500, kMaxNotes = 10000, kMaxSortKey = 60;
// Counted in the same hundredths of a day as duration_e2 values: 10 000 000 / 100 gives the day
// limit.
constexpr std::int64_t kMaxDurationE2 = 10'000'000;

// Each entry pairs a JSON key with the column it is read from, plus an optional conversion flag
// applied by kit::to_json. The settings and completionPercent fields are added afterwards by
// program_json.
const kit::RowShape kProgramShape{{"id", "id"},
                                  {"organisationId", "organisation_id"},
                                  {"projectId", "project_id"},
                                  {"folderId", "folder_id", kit::nullable},
                                  {"name", "name"},
                                  {"description", "description", kit::nullable},
                                  {"projectStartDate", "project_start_date", kit::nullable},
                                  {"statusDate", "status_date", kit::nullable},
                                  {"defaultCalendarId", "default_calendar_id", kit::nullable},
                                  {"defaultSchedulingMode", "default_scheduling_mode"},
                                  {"criticalPathThreshold", "critical_path_threshold", kit::integer},
                                  {"createdById", "created_by_id", kit::nullable},
                                  {"createdAt", "created_at"},
                                  {"updatedAt", "updated_at"},
                                  {"taskCount", "task_count", kit::integer}};

// Duration, resources and bar style are left out here because task_json adds them with their own
// conversions.
const kit::RowShape kTaskShape{{"id", "id"},
                               {"programId", "program_id"},
                               {"parentId", "parent_id", kit::nullable},
                               {"name", "name"},
                               {"isEstimated", "is_estimated", kit::boolean},
                               {"startDate", "start_date", kit::nullable},
                               {"finishDate", "finish_date", kit::nullable},
                               {"completionPercent", "completion_percent", kit::integer},
                               {"schedulingMode", "scheduling_mode"},
                               {"constraintType", "constraint_type"},
                               {"constraintDate", "constraint_date", kit::nullable},
                               {"deadline", "deadline", kit::nullable},
                               {"calendarId", "calendar_id", kit::nullable},
                               {"priority", "priority", kit::integer},
                               {"notes", "notes", kit::nullable},
                               {"sortOrder", "sort_order"},
                               {"outlineLevel", "outline_level", kit::integer},
                               {"locationId", "location_id", kit::nullable},
                               {"costBudget", "cost_budget_cents", kit::money},
                               {"costActual", "cost_actual_cents", kit::money},
                               {"createdAt", "created_at"},
                               {"updatedAt", "updated_at"}};

const kit::RowShape kDependencyShape{{"id", "id"},
                                     {"programId", "program_id"},
                                     {"fromTaskId", "from_task_id"},
                                     {"toTaskId", "to_task_id"},
                                     {"type", "type"},
                                     {"lagDays", "lag_days", kit::integer},
                                     {"createdAt", "created_at"}};

// The working pattern is stored as JSON text, so calendar_json parses it and adds it separately.
const kit::RowShape kCalendarShape{{"id", "id"},
                                   {"organisationId", "organisation_id"},
                                   {"projectId", "project_id"},
                                   {"name", "name"},
                                   {"isDefault", "is_default", kit::boolean},
                                   {"createdAt", "created_at"},
                                   {"updatedAt", "updated_at"}};

const kit::RowShape kExceptionShape{{"id", "id"},
                                    {"calendarId", "calendar_id"},
                                    {"startDate", "start_date"},
                                    {"endDate", "end_date"},
                                    {"description", "description", kit::nullable},
                                    {"isNonWorking", "is_non_working", kit::boolean}};

// Any level at all grants view, and manage implies both edit and delete. Level::remove is matched
// by the stored word "delete". For example, {"view"} passes view but fails edit.
bool holds_level(const std::set<std::string>& levels, Level level) {
  switch (level) {
    case Level::view: return !levels.empty();
    case Level::edit: return levels.count("edit") || levels.count("manage");
    case Level::remove: return levels.count("delete") || levels.count("manage");
    case Level::manage: return levels.count("manage") > 0;
  }
  // Reached only for a Level value outside the four cases, which is refused.
  return false;
}

}  // namespace

// Keeps only known level words, in first-seen order and without duplicates. For example,
// ["edit","x","edit","manage"] gives ["edit","manage"]. Malformed text or a non-array gives an
// empty list, which holds_level treats as no level at all.
std::vector<std::string> grant_levels(const std::string& json_text) {
  std::vector<std::string> out;
  boost::system::error_code ec;
  auto v = json::parse(json_text, ec);
  if (ec || !v.is_array()) return out;
  for (const auto& e : v.as_array())
    if (e.is_string() && kLevels.count(std::string(e.as_string())) &&
        std::find(out.begin(), out.end(), std::string(e.as_string())) == out.end())
      out.emplace_back(e.as_string());
  return out;
}

// Loads everything needed for rights checks in three queries up front. If the user has no
// membership row, or its template column is null, template_ stays empty and no grant matches the
// user later.
FolderRights::FolderRights(db::Connection& db, const permissions::ProjectAccess& access, const std::string& user_id)
    : access_(access) {
  if (auto m = db.query_one(sql::kMemberTemplate, {access.project_id, user_id}))
    template_ = m->optional_text("project_permission_template_id");
  // The folders are keyed by id so that chain can follow parent ids.
  for (const auto& r : db.query(std::string(sql::kFolderColumns) + sql::kProjectFolders, {access.project_id}))
    folders_[r.text("id")] = {r.text("id"), r.optional_text("parent_folder_id"), r.text("name"), r.text("path"),
                              r.integer("level")};
  // A folder can hold several grants, each a template id with its set of levels. A template's
  // grants are kept as separate entries rather than merged.
  for (const auto& g : db.query(sql::kProjectGrants, {access.project_id})) {
    auto levels = grant_levels(g.text("permissions"));
    grants_[g.text("folder_id")].emplace_back(g.text("permission_template_id"),
                                              std::set<std::string>(levels.begin(), levels.end()));
  }
}

// The returned pointer refers into folders_ and stays valid only while this FolderRights lives.
const FolderRights::Folder* FolderRights::folder(const std::string& id) const {
  auto it = folders_.find(id);
  return it == folders_.end() ? nullptr : &it->second;
}

// Follows the parent links upward and then reverses, so the root comes first. An unknown id gives
// an empty chain, and a missing parent ends it. The size bound stops a cycle in the parent links
// after folders_.size() + 1 steps.
std::vector<const FolderRights::Folder*> FolderRights::chain(const std::string& id) const {
  std::vector<const Folder*> out;
  for (auto* f = folder(id); f && out.size() <= folders_.size(); f = f->parent ? folder(*f->parent) : nullptr)
    out.push_back(f);
  std::reverse(out.begin(), out.end());
  return out;
}

bool FolderRights::may(const std::optional<std::string>& folder_id, Level level) const {
  // Checking a folder is only ever a further restriction: view first needs the project's view
  // code, and every other level needs its create right.
  const bool base = level == Level::view ? access_.can(kViewCode) : access_.may(kCreateCode);
  if (!base) return false;
  // Program managers, and programs not filed in a folder, pass once the base right holds.
  if (manager() || !folder_id) return true;
  bool restricted = false;
  std::set<std::string> levels;
  // A grant to any template on any folder in the chain marks the program as restricted, but only
  // grants to the user's own template add levels. For example, if folder A grants template T
  // ["view"] and the user has T, edit is refused while view passes.
  for (const auto* f : chain(*folder_id)) {
    auto it = grants_.find(f->id);
    if (it == grants_.end()) continue;
    for (const auto& [tmpl, granted] : it->second) {
      restricted = true;
      if (template_ && *template_ == tmpl) levels.insert(granted.begin(), granted.end());
    }
  }
  // Administering a folder needs a grant of `manage` for those who do not manage programs.
  if (level == Level::manage) return holds_level(levels, level);
  // A chain with no grants at all leaves the program open to everyone who holds the base right.
  return !restricted || holds_level(levels, level);
}

// Checks view before the requested level, so a user who may not see the program gets the same 404
// as for a missing one. Only viewers ever learn of the 403. The rights object is moved into the
// result for later checks such as may.
LoadedProgram load_program(App& app, const http::Request& req, db::Connection& db, Level level) {
  auto access = kit::project(app, req);
  auto row = db.query_one(std::string(sql::kProgramColumns) + sql::kProgramInProject,
                          {req.param("programId"), access.project_id});
  if (!row) throw http::HttpError(404, "Program not found");
  auto rights = std::make_unique<FolderRights>(db, access, req.require_user().id);
  auto folder = row->optional_text("folder_id");
  if (!rights->may(folder, Level::view)) throw http::HttpError(404, "Program not found");
  if (!rights->may(folder, level)) throw http::HttpError(403, "You don't have permission to do this.");
  return {std::move(access), std::move(*row), std::move(rights)};
}

// Returns the fallback for a null column or text that does not parse. Otherwise it returns
// whatever JSON the text holds, with no check of its type.
json::value parsed(const db::Row& r, const char* column, json::value fallback) {
  if (r.is_null(column)) return fallback;
  boost::system::error_code ec;
  auto v = json::parse(r.text(column), ec);
  return ec ? fallback : v;
}

// Whole days come back as integers and anything else as a double: 300 gives 3 and 250 gives 2.5.
// Because % truncates toward zero, -250 also takes the double path.
json::value duration_value(std::int64_t e2) {
  if (e2 % 100 == 0) return e2 / 100;
  return static_cast<double>(e2) / 100.0;
}

json::object program_json(const db::Row& r) {
  auto o = kit::to_json(r, kProgramShape);
  o["settings"] = parsed(r, "settings", json::object{});
  auto total = r.is_null("total_weight") ? 0 : r.integer("total_weight");
  auto done = r.is_null("done_weight") ? 0 : r.integer("done_weight");
  // Null weights count as 0, and a zero total gives 0 rather than dividing. std::llround rounds
  // halves away from zero, so done 4550 over total 100 gives 46.
  o["completionPercent"] = total > 0 ? static_cast<std::int64_t>(std::llround(static_cast<double>(done) / static_cast<double>(total))) : 0;
  return o;
}

json::object task_json(const db::Row& r) {
  auto o = kit::to_json(r, kTaskShape);
  // Resources fall back to an empty array when they are null or unparsable, and the bar style
  // falls back to null.
  o["duration"] = duration_value(r.integer("duration_e2"));
  o["resources"] = parsed(r, "resources", json::array{});
  o["barStyle"] = parsed(r, "bar_style", nullptr);
  return o;
}

json::object dependency_json(const db::Row& r) { return kit::to_json(r, kDependencyShape); }

json::object calendar_json(const db::Row& r) {
  auto o = kit::to_json(r, kCalendarShape);
  o["workingPattern"] = parsed(r, "working_pattern", json::object{});
  return o;
}

json::object exception_json(const db::Row& r) { return kit::to_json(r, kExceptionShape); }

// Accepts an optional leading minus, one or more digits, and an optional '.' followed by at least
// one digit, up to 60 characters. "12" and "-3.05" pass, while "1.", ".5", "+1" and "1e3" fail.
bool is_sort_key(const std::string& text) {
  if (text.empty() || text.size() > kMaxSortKey) return false;
  std::size_t i = text[0] == '-' ? 1 : 0, digits = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) ++digits;
  if (digits == 0) return false;
  if (i == text.size()) return true;
  if (text[i] != '.') return false;
  std::size_t fraction = 0;
  for (++i; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) ++fraction;
  return fraction > 0 && i == text.size();
}

// Returns hundredths of a day. A signed integer is multiplied by 100, an unsigned one only below a
// million, and a finite double below 1e9 is rounded (2.5 gives 250). A string's result from
// kit::parse_cents is taken as hundredths directly. Any other type, or a result outside 0 to
// kMaxDurationE2, gives nullopt.
std::optional<std::int64_t> duration_e2(const json::value& v) {
  std::optional<std::int64_t> e2;
  if (v.is_int64()) e2 = v.as_int64() * 100;
  else if (v.is_uint64() && v.as_uint64() < 1'000'000) e2 = static_cast<std::int64_t>(v.as_uint64()) * 100;
  else if (v.is_double() && std::isfinite(v.as_double()) && std::abs(v.as_double()) < 1e9)
    e2 = static_cast<std::int64_t>(std::llround(v.as_double() * 100.0));
  else if (v.is_string()) {
    if (auto cents = kit::parse_cents(std::string(v.as_string()))) e2 = *cents;
  }
  if (!e2 || *e2 < 0 || *e2 > kMaxDurationE2) return std::nullopt;
  return e2;
}

// Copies a stored task row into TaskFields, which read_task can then take as the base for an
// update. A nonzero is_estimated becomes true.
TaskFields task_fields(const db::Row& r) {
  TaskFields t;
  t.parent_id = r.optional_text("parent_id");
  t.name = r.text("name");
  t.duration_e2 = r.integer("duration_e2");
  t.estimated = r.integer("is_estimated") != 0;
  t.start_date = r.optional_text("start_date");
  t.finish_date = r.optional_text("finish_date");
  t.completion = r.integer("completion_percent");
  t.mode = r.text("scheduling_mode");
  t.constraint_type = r.text("constraint_type");
  t.constraint_date = r.optional_text("constraint_date");
  t.deadline = r.optional_text("deadline");
  t.calendar_id = r.optional_text("calendar_id");
  t.priority = r.integer("priority");
  t.resources = r.text("resources");
  t.notes = r.optional_text("notes");
  t.sort_order = r.text("sort_order");
  t.outline_level = r.integer("outline_level");
  t.bar_style = r.optional_text("bar_style");
  t.location_id = r.optional_text("location_id");
  t.cost_budget_cents = r.integer("cost_budget_cents");
  t.cost_actual_cents = r.integer("cost_actual_cents");
  return t;
}

// Takes t by value as the base, so keys absent from o keep the base value. An invalid value leaves
// its field as it was and records a fault on form instead of throwing.
TaskFields read_task(const json::object& o, kit::Form& form, TaskFields t) {
  auto given = [&](const char* key) { return o.contains(key); };
  // Uses at(), so it is only called after given() has confirmed the key is present.
  auto null = [&](const char* key) { return o.at(key).is_null(); };
  // Fields read through form.id, form.date and form.text are assigned whatever form returns, so a
  // null in the body can clear them.
  if (given("parentId")) t.parent_id = form.id("parentId", {.label = "Parent task"});
  if (given("name")) t.name = form.text("name", {.label = "Task name", .max = kMaxTaskName}).value_or("");
  if (given("duration")) {
    if (auto d = duration_e2(o.at("duration"))) t.duration_e2 = *d;
    else form.fault("duration", "The duration is a number of working days from 0 to 100000 with at most two decimals");
  }
  if (given("isEstimated")) t.estimated = form.boolean("isEstimated", {.label = "Estimated"}).value_or(false);
  // Each date key is used as its own label and writes through a pointer into t.
  for (auto [key, target] : {std::pair{"startDate", &t.start_date}, std::pair{"finishDate", &t.finish_date},
                             std::pair{"constraintDate", &t.constraint_date}, std::pair{"deadline", &t.deadline}})
    if (given(key)) *target = form.date(key, {.label = key});
  if (given("completionPercent")) {
    auto c = form.whole_number("completionPercent", {.label = "% Complete"});
    // A value outside 0 to 100 records a fault and keeps the base completion.
    if (c && (*c < 0 || *c > 100)) form.fault("completionPercent", "% Complete is a whole number from 0 to 100");
    else if (c) t.completion = *c;
  }
  // A null keeps the base mode, and value_or also keeps it when form.choice returns nothing.
  if (given("schedulingMode") && !null("schedulingMode"))
    t.mode = form.choice("schedulingMode", {.label = "Scheduling mode"}, {"auto", "manual"}).value_or(t.mode);
  if (given("constraintType") && !null("constraintType"))
    t.constraint_type = form.choice("constraintType", {.label = "Constraint type"},
                                    {"asap", "alap", "snet", "snlt", "fnet", "fnlt", "mso", "mfo"}).value_or(t.constraint_type);
  if (given("calendarId")) t.calendar_id = form.id("calendarId", {.label = "Calendar"});
  if (given("priority") && !null("priority")) {
    auto p = form.whole_number("priority", {.label = "Priority"});
    if (p && (*p < 0 || *p > 1000)) form.fault("priority", "Priority is a whole number from 0 to 1000");
    else if (p) t.priority = *p;
  }
  // Null resets resources to an empty list. An array is stored as serialized text without its
  // elements being checked.
  if (given("resources")) {
    const auto& v = o.at("resources");
    if (v.is_null()) t.resources = "[]";
    else if (!v.is_array()) form.fault("resources", "Resources are a list of assignments");
    else t.resources = json::serialize(v);
  }
  if (given("notes")) t.notes = form.text("notes", {.label = "Notes", .max = kMaxNotes});
  if (given("sortOrder") && !null("sortOrder")) {
    const auto& v = o.at("sortOrder");
    // A number is serialized to text before the sort-key check. Any other type gives an empty key,
    // which is_sort_key rejects.
    std::string key = v.is_string() ? std::string(v.as_string()) : v.is_number() ? json::serialize(v) : "";
    if (is_sort_key(key)) t.sort_order = key;
    else form.fault("sortOrder", "The sort key is a decimal number");
  }
  if (given("outlineLevel") && !null("outlineLevel")) {
    auto l = form.whole_number("outlineLevel", {.label = "Outline level"});
    if (l && (*l < 0 || *l > 100)) form.fault("outlineLevel", "The outline level is a whole number from 0 to 100");
    else if (l) t.outline_level = *l;
  }
  if (given("barStyle")) {
    const auto& v = o.at("barStyle");
    // Null clears the stored bar style, and an object is stored as its serialized text.
    if (v.is_null()) t.bar_style.reset();
    else if (!v.is_object()) form.fault("barStyle", "The bar style is an object");
    else t.bar_style = json::serialize(v);
  }
  if (given("locationId")) t.location_id = form.id("locationId", {.label = "Location"});
  // A cost that form.cents cannot read becomes 0 cents.
  if (given("costBudget")) t.cost_budget_cents = form.cents("costBudget", {.label = "Cost budget"}).value_or(0);
  if (given("costActual")) t.cost_actual_cents = form.cents("costActual", {.label = "Cost actual"}).value_or(0);
  return t;
}

void insert_task(db::Connection& tx, const std::string& id, const std::string& program_id, const TaskFields& t,
                 const std::string& now) {
  // The values are bound in the order sql::kInsertTask expects. now is passed as the time stamp.
  tx.exec(sql::kInsertTask,
          {id, program_id, t.parent_id, t.name, t.duration_e2, t.estimated, t.start_date, t.finish_date, t.completion,
           t.mode, t.constraint_type, t.constraint_date, t.deadline, t.calendar_id, t.priority, t.resources, t.notes,
           t.sort_order, t.outline_level, t.bar_style, t.location_id, t.cost_budget_cents, t.cost_actual_cents, now});
}

void update_task(db::Connection& tx, const std::string& id, const std::string& program_id, const TaskFields& t,
                 const std::string& now) {
  auto n = tx.exec(sql::kUpdateTask,
                   {id, program_id, t.parent_id, t.name, t.duration_e2, t.estimated, t.start_date, t.finish_date,
                    t.completion, t.mode, t.constraint_type, t.constraint_date, t.deadline, t.calendar_id, t.priority,
                    t.resources, t.notes, t.sort_order, t.outline_level, t.bar_style, t.location_id,
                    t.cost_budget_cents, t.cost_actual_cents, now});
  // With the program id bound as well, a task id from another program changes no rows and ends in
  // 404.
  if (n == 0) throw http::HttpError(404, "Task not found");
}

json::array program_tasks(db::Connection& db, const std::string& program_id) {
  json::array out;
  // Rows are visited one at a time, and the order is whatever sql::kProgramTasks returns.
  db.each(std::string(sql::kTaskColumns) + sql::kProgramTasks, {program_id},
          [&](const db::Row& r) { out.push_back(task_json(r)); });
  return out;
}

json::array program_dependencies(db::Connection& db, const std::string& program_id) {
  json::array out;
  db.each(std::string(sql::kDependencyColumns) + sql::kProgramDependencies, {program_id},
          [&](const db::Row& r) { out.push_back(dependency_json(r)); });
  return out;
}

// Always returns a stamp that compares greater than previous as text, as long as previous has at
// least one digit that is not 9.
std::string next_stamp(const std::string& previous) {
  auto now = core::now_text();
  // The comparison is strict, so a stamp equal to previous falls through to the increment.
  if (now > previous) return now;
  // Same millisecond (or a clock behind the stored stamp): one millisecond after the previous one.
  // Stamps are "YYYY-MM-DDTHH:MM:SS.mmmZ"; counting up the digits keeps them comparable as text.
  std::string next = previous;
  // Walks from the end, skipping non-digits. A 9 becomes 0 and carries into the next digit to the
  // left, so ".129Z" becomes ".130Z".
  for (auto i = next.size(); i-- > 0;) {
    char& c = next[i];
    if (!std::isdigit(static_cast<unsigned char>(c))) continue;
    if (c < '9') {
      ++c;
      return next;
    }
    c = '0';
  }
  // Reached only when every digit was 9, and falls back to the current time.
  return now;
}

}  // namespace vanoku::program

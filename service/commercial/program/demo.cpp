/*
 * Seeds a demo project with a site calendar, a folder, one program of tasks and links, a baseline,
 * progress up to today and schedule-item assignments, all through HTTP requests made in process as
 * the given user. Plan collects rows in order, and schedule() dates them in one forward pass over
 * Monday-to-Friday days, so each predecessor must be added before the task that follows it.
 * seed_demo_program turns the scheduled rows into one batch of created tasks and dependencies. It
 * then sends progress using the updatedAt from the batch reply, and sets the status date. call()
 * turns any non-200 answer into an exception that carries the method, the target and the reply
 * body.
 */
#include "commercial/program/demo.hpp"

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include <boost/json.hpp>

#include "app.hpp"
#include "kit/in_process.hpp"

namespace vanoku::program {

namespace json = boost::json;
using days = std::chrono::days;
using std::chrono::sys_days;

namespace {

// Sends one request and returns the reply body parsed as a JSON object; parse or as_object throws
// if the body is not an object.
json::object call(kit::InProcessClient& client, http::Method method, const std::string& target, const json::object* body) {
  auto res = client.call(method, target, body);
  if (res.status != 200)
    throw std::runtime_error("demo program: " + std::string(http::method_name(method)) + " " + target + " answered " +
                             std::to_string(res.status) + ": " + res.body);
  return json::parse(res.body).as_object();
}

// Formats a day as YYYY-MM-DD; the 11 bytes hold the ten characters and the terminating NUL.
std::string text(sys_days d) {
  std::chrono::year_month_day ymd{d};
  char out[11];
  std::snprintf(out, sizeof out, "%04d-%02u-%02u", int(ymd.year()), unsigned(ymd.month()), unsigned(ymd.day()));
  return out;
}
// c_encoding numbers Sunday 0 through Saturday 6, so 1 to 5 are Monday to Friday.
bool working(sys_days d) {
  auto wd = std::chrono::weekday{d}.c_encoding();
  return wd >= 1 && wd <= 5;
}
// Returns d itself when it is a working day; a Saturday or Sunday moves to the following Monday.
sys_days next_working(sys_days d) {
  while (!working(d)) d += days{1};
  return d;
}
// Working days from `a` to `b`, both counted.
int working_days(sys_days a, sys_days b) {
  int n = 0;
  // Example: Friday to the next Tuesday counts Friday, Monday and Tuesday, giving 3; when a is
  // after b the loop never runs and the result is 0.
  for (auto d = a; d <= b; d += days{1}) n += working(d) ? 1 : 0;
  return n;
}
// The day a task of `n` working days starting on `start` finishes (a milestone finishes where it starts).
sys_days finish_of(sys_days start, int n) {
  // Worked: starting on a Friday with n = 3, d is Friday, then Monday, then Tuesday, so the task
  // finishes Tuesday; n of 0 or 1 returns the first working day on or after start.
  auto d = next_working(start);
  for (int i = 1; i < n; ++i) d = next_working(d + days{1});
  return d;
}

// One row of the program: a summary (no duration) or a task with its predecessors (rows before it).
struct Row {
  std::string name;
  // Outline depth, 0 at the top; a row's children are the rows right after it whose level is
  // greater.
  int level;
  int duration = -1;  // -1: a summary
  std::vector<std::pair<int, int>> after{};  // (row, lag in working days), finish-to-start
  std::string resource{};
  // Set by Plan::schedule; a summary left with the default start has no dated rows beneath it.
  sys_days start{}, finish{};
};

// Keeps rows in insertion order; the index returned by summary() or task() is the number that
// later rows use in `after`.
class Plan {
 public:
  int summary(const std::string& name, int level) { return add({name, level}); }
  int task(const std::string& name, int level, int duration, std::vector<std::pair<int, int>> after = {}, std::string who = {}) {
    return add({name, level, duration, std::move(after), std::move(who)});
  }
  std::vector<Row>& rows() { return rows_; }

  // Forward pass on a Monday-to-Friday week; summaries span their children.
  void schedule(sys_days project_start) {
    // One pass in row order is enough only because a task names earlier rows; a later index would
    // still hold a default finish.
    for (auto& r : rows_) {
      if (r.duration < 0) continue;
      // Every task starts no earlier than the project's first working day, even when it has no
      // predecessors.
      auto start = next_working(project_start);
      for (auto [p, lag] : r.after) {
        // The successor starts the working day after its predecessor finishes, or on the same day
        // after a milestone, whose finish equals its start.
        auto d = next_working(rows_[p].finish + days{rows_[p].duration == 0 ? 0 : 1});
        // Each lag day adds one working day: a pour finishing Wednesday with lag 5 gives Thursday,
        // then Friday, Monday, Tuesday, Wednesday and Thursday, so the successor starts the
        // following Thursday.
        for (int i = 0; i < lag; ++i) d = next_working(d + days{1});
        // The latest start required by any predecessor wins.
        start = std::max(start, d);
      }
      r.start = start;
      // A milestone is dated as a one-day task, so its finish equals its start.
      r.finish = finish_of(start, std::max(r.duration, 1));
    }
    // Summaries run from the bottom up, so a nested summary already has its span when its parent
    // reads it.
    for (int i = static_cast<int>(rows_.size()) - 1; i >= 0; --i) {
      auto& r = rows_[i];
      if (r.duration >= 0) continue;
      bool any = false;
      // The children are the unbroken run of later rows with a deeper level; the first row at the
      // same or a shallower level ends the run.
      for (std::size_t j = i + 1; j < rows_.size() && rows_[j].level > r.level; ++j) {
        // Skips nested summaries that got no dates because no task sits beneath them.
        if (rows_[j].duration < 0 && rows_[j].start == sys_days{}) continue;
        // The first dated child sets the span, and each later one can only widen it.
        r.start = any ? std::min(r.start, rows_[j].start) : rows_[j].start;
        r.finish = any ? std::max(r.finish, rows_[j].finish) : rows_[j].finish;
        any = true;
      }
    }
  }

 private:
  int add(Row r) {
    rows_.push_back(std::move(r));
    return static_cast<int>(rows_.size()) - 1;
  }
  std::vector<Row> rows_;
};

// The demo building: eight levels over a basement.
Plan demo_plan() {
  // Also sizes the per-level index vectors, whose slot 0 stands for the basement.
  constexpr int kLevels = 8;
  Plan p;
  p.summary("Site establishment", 0);
  // A duration of 0 makes a milestone.
  int possession = p.task("Site possession", 1, 0);
  int hoarding = p.task("Hoarding and fencing", 1, 5, {{possession, 0}});
  int sheds = p.task("Site sheds and amenities", 1, 4, {{hoarding, 0}});
  int services = p.task("Temporary power and water", 1, 3, {{hoarding, 0}});
  int survey = p.task("Set-out survey", 1, 2, {{possession, 0}});
  int crane = p.task("Tower crane erection", 1, 4, {{sheds, 0}, {services, 0}});

  p.summary("Excavation and foundations", 0);
  int excavation = p.task("Bulk excavation", 1, 15, {{survey, 0}, {hoarding, 0}}, "Harbour Formwork & Concrete");
  int piling = p.task("Piling", 1, 12, {{excavation, 0}});
  int caps = p.task("Pile caps and footings", 1, 8, {{piling, 0}}, "Harbour Formwork & Concrete");
  int walls = p.task("Basement walls", 1, 10, {{caps, 0}}, "Harbour Formwork & Concrete");
  int basement = p.task("Basement slab", 1, 6, {{walls, 0}, {crane, 0}}, "Harbour Formwork & Concrete");
  p.task("Dewatering decommissioned", 1, 2, {{basement, 0}});

  p.summary("Structure", 0);
  std::vector<int> stripped(kLevels + 1), poured(kLevels + 1);
  // Slot 0 makes level 1's formwork follow the basement slab.
  poured[0] = stripped[0] = basement;
  for (int l = 1; l <= kLevels; ++l) {
    auto level = " - Level " + std::to_string(l);
    p.summary("Level " + std::to_string(l) + " structure", 1);
    // Each level's formwork waits for the slab below to be poured, not stripped.
    int form = p.task("Formwork" + level, 2, 5, {{poured[l - 1], 0}}, "Harbour Formwork & Concrete");
    int steel = p.task("Reinforcement" + level, 2, 3, {{form, 0}}, "Harbour Formwork & Concrete");
    int cast_in = p.task("Services cast-in" + level, 2, 2, {{steel, 0}}, "Coastal Electrical Pty Ltd");
    poured[l] = p.task("Pour slab" + level, 2, 1, {{cast_in, 0}}, "Harbour Formwork & Concrete");
    // Stripping starts after a lag of five working days from the pour.
    stripped[l] = p.task("Strip and back-prop" + level, 2, 3, {{poured[l], 5}});
  }
  int roof_frame = p.task("Roof structure", 1, 8, {{stripped[kLevels], 0}}, "Harbour Formwork & Concrete");
  int topped_out = p.task("Structure topped out", 1, 0, {{roof_frame, 0}});

  p.summary("Facade and roof", 0);
  std::vector<int> facade(kLevels + 1);
  // A level's curtain wall waits for the strip two levels up, capped at the top level, and for the
  // wall below. Level 3 waits for level 5's strip and level 2's wall. Levels 7 and 8 both use
  // level 8's strip. Level 1 uses level 3's strip and its own.
  for (int l = 1; l <= kLevels; ++l)
    facade[l] = p.task("Curtain wall - Level " + std::to_string(l), 1, 6,
                       {{stripped[std::min(l + 2, kLevels)], 0}, {l > 1 ? facade[l - 1] : stripped[1], 0}});
  int roofing = p.task("Roofing", 1, 10, {{topped_out, 0}});
  int membranes = p.task("Roof waterproofing", 1, 5, {{roofing, 0}}, "SealTight Waterproofing");
  // The building is watertight once both the roof membrane and the top level's curtain wall are
  // done.
  int watertight = p.task("Building watertight", 1, 0, {{membranes, 0}, {facade[kLevels], 0}});

  p.summary("Services", 0);
  std::vector<int> roughed(kLevels + 1);
  for (int l = 1; l <= kLevels; ++l) {
    auto level = " - Level " + std::to_string(l);
    int hyd = p.task("Hydraulic rough-in" + level, 1, 5, {{stripped[l], 0}});
    int elec = p.task("Electrical rough-in" + level, 1, 6, {{stripped[l], 0}}, "Coastal Electrical Pty Ltd");
    // Mechanical rough-in waits for both the hydraulic and the electrical rough-in of the same
    // level.
    roughed[l] = p.task("Mechanical rough-in" + level, 1, 7, {{hyd, 0}, {elec, 0}});
  }
  int lifts = p.task("Lift installation", 1, 30, {{topped_out, 0}});
  int fire = p.task("Fire services commissioning", 1, 5, {{roughed[kLevels], 0}});

  p.summary("Fit-out", 0);
  std::vector<int> finished(kLevels + 1);
  for (int l = 1; l <= kLevels; ++l) {
    auto level = " - Level " + std::to_string(l);
    p.summary("Level " + std::to_string(l) + " fit-out", 1);
    // Partitions need the level's services roughed in and its curtain wall in place.
    int partitions = p.task("Partitions" + level, 2, 6, {{roughed[l], 0}, {facade[l], 0}});
    int wet = p.task("Wet area waterproofing and tiling" + level, 2, 7, {{partitions, 0}}, "SealTight Waterproofing");
    int ceilings = p.task("Ceilings" + level, 2, 5, {{partitions, 0}});
    finished[l] = p.task("Joinery and painting" + level, 2, 8, {{wet, 0}, {ceilings, 0}});
  }

  p.summary("Handover", 0);
  // Defects inspection waits for the lifts, fire commissioning, the watertight milestone and every
  // level's joinery and painting.
  std::vector<std::pair<int, int>> all_fitout{{lifts, 0}, {fire, 0}, {watertight, 0}};
  for (int l = 1; l <= kLevels; ++l) all_fitout.emplace_back(finished[l], 0);
  int defects = p.task("Defects inspection", 1, 5, all_fitout);
  int clean = p.task("Final clean", 1, 3, {{defects, 0}});
  int certificate = p.task("Occupation certificate", 1, 10, {{clean, 0}});
  p.task("Practical completion", 1, 0, {{certificate, 0}});
  return p;
}

// Which tasks carry a contract's schedule line: the first keyword found in the line's description
// names the tasks (by the start of their names); a line of one level goes to that level's task.
struct Carrier {
  // Searched for as a case-sensitive substring of the schedule line's description.
  const char* keyword;
  // A prefix of task names; each task whose name starts with it can carry the line.
  const char* tasks;
};
// Order matters because the first match wins: a description holding both "Basement" and "pour"
// goes to the basement walls.
constexpr Carrier kCarriers[] = {
    {"Site establishment", "Hoarding and fencing"}, {"Site management", "Site sheds and amenities"},
    {"Basement", "Basement walls"},                 {"Post-tensioned", "Pour slab"},
    {"curtain wall", "Curtain wall"},               {"Hydraulics", "Hydraulic rough-in"},
    {"Electrical", "Electrical rough-in"},          {"Mechanical", "Mechanical rough-in"},
    {"Apartment fit-out", "Joinery and painting"},  {"formwork", "Formwork"},
    {"Reinforcing", "Reinforcement"},               {"pour", "Pour slab"},
    {"Pumping", "Pour slab"},                       {"Bathroom membranes", "Wet area waterproofing"},
    {"Torch-on", "Roof waterproofing"},             {"board", "Electrical rough-in"},
    {"Submains", "Electrical rough-in"},            {"subcircuits", "Electrical rough-in"},
    {"light", "Electrical rough-in"},               {"luminaires", "Electrical rough-in"},
    {"Data outlets", "Electrical rough-in"},        {"Intercom", "Electrical rough-in"},
};

// The level a line names ("... - Level 17"), folded onto the building's eight levels; 0 for none.
int level_of(const std::string& description) {
  // rfind takes the last "Level " in the text.
  auto at = description.rfind("Level ");
  if (at == std::string::npos) return 0;
  // atoi reads the digits after "Level " and gives 0 when none follow.
  int n = std::atoi(description.c_str() + at + 6);
  // Worked: "Level 17" gives (17 - 1) % 8 + 1 = 1, and "Level 8" stays 8; 0 or a negative number
  // gives 0.
  return n > 0 ? (n - 1) % 8 + 1 : 0;
}

// Reads every contract's schedule items and posts an assignment to each task that the item's
// carrier names.
void assign_schedule_items(kit::InProcessClient& client, const std::string& organisation_id, const std::string& project_id,
                           const json::array& tasks) {
  // Uses the /api/program prefix, unlike the /api/project prefix used by seed_demo_program.
  const std::string base = "/api/program/" + organisation_id + "/" + project_id;
  auto items = call(client, http::Method::get, base + "/sov-items", nullptr);
  for (const auto& contract : items.at("contracts").as_array())
    for (const auto& item : contract.at("scheduleItems").as_array()) {
      std::string description(item.at("description").as_string());
      const Carrier* carrier = nullptr;
      for (const auto& c : kCarriers)
        if (description.find(c.keyword) != std::string::npos) {
          carrier = &c;
          break;
        }
      // Lines that match no keyword stay unassigned.
      if (!carrier) continue;
      int level = level_of(description);
      for (const auto& t : tasks) {
        std::string name(t.at("name").as_string());
        if (!name.starts_with(carrier->tasks)) continue;
        // With a level, only that level's task qualifies, so "Pour slab" with Level 3 picks "Pour
        // slab - Level 3". Without one, every task with the prefix gets the line, for example all
        // eight pours.
        if (level && !name.ends_with(" - Level " + std::to_string(level))) continue;
        // A line for one level is spread linearly; a line spread over several tasks uses an
        // S-curve.
        json::object body{{"scheduleItemId", item.at("id")}, {"distributionMethod", level ? "linear" : "s_curve"}};
        call(client, http::Method::post, base + "/tasks/" + std::string(t.at("id").as_string()) + "/sov-assignments", &body);
      }
    }
}

}  // namespace

int seed_demo_program(App& app, const std::string& user_id, const std::string& organisation_id, const std::string& project_id) {
  kit::InProcessClient client(app);
  // Signs in first so every later request runs as this user.
  client.sign_in(user_id);
  const std::string base = "/api/project/" + organisation_id + "/" + project_id;
  auto list = call(client, http::Method::get, base + "/program", nullptr);
  // Returns 0 and changes nothing when the project already has any program or folder.
  if (!list.at("programs").as_array().empty() || !list.at("folders").as_array().empty()) return 0;

  // The site works Monday to Friday, 07:00 to 15:00, and stops over Christmas.
  const auto today = std::chrono::floor<days>(std::chrono::system_clock::now());
  // The project starts on the first working day on or after 150 days ago, so part of the work lies
  // before today.
  const auto project_start = next_working(today - days{150});
  json::object calendar{{"name", "Site calendar (Mon-Fri)"}};
  // The calendar is created first because the update that adds exceptions needs its calendarId.
  auto made = call(client, http::Method::post, base + "/calendars", &calendar);
  std::chrono::year_month_day ymd{today};
  json::array exceptions;
  // Adds a 24 December to 2 January shutdown for last year, this year and next year.
  for (int year : {int(ymd.year()) - 1, int(ymd.year()), int(ymd.year()) + 1}) {
    char from[11], to[11];
    std::snprintf(from, sizeof from, "%04d-12-24", year);
    std::snprintf(to, sizeof to, "%04d-01-02", year + 1);
    exceptions.push_back({{"startDate", from}, {"endDate", to}, {"description", "Christmas shutdown"}, {"isNonWorking", true}});
  }
  json::object saved{{"calendarId", made.at("calendarId")}, {"name", "Site calendar (Mon-Fri)"}, {"exceptions", std::move(exceptions)}};
  call(client, http::Method::put, base + "/calendars", &saved);

  json::object folder{{"name", "Construction"}, {"description", "Programs of the main works"}};
  auto folder_id = call(client, http::Method::post, base + "/program/folders", &folder).at("folderId");
  json::object program{{"name", "Master program"}, {"description", "Construction program of the eight-level building"},
                       {"projectStartDate", text(project_start)}, {"folderId", folder_id}};
  auto program_id = std::string(call(client, http::Method::post, base + "/program", &program).at("programId").as_string());
  const auto address = base + "/program/" + program_id;

  auto plan = demo_plan();
  plan.schedule(project_start);
  auto& rows = plan.rows();
  json::array tasks, links;
  std::vector<std::string> parents;  // client id per outline level
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& r = rows[i];
    // Client ids t0, t1, … let rows and links refer to each other before the server assigns ids.
    auto id = "t" + std::to_string(i);
    // Truncating to the row's level leaves only its ancestors, so back() is the latest row one
    // level up; a level-0 row empties the list.
    parents.resize(r.level);
    // A summary reports the working days across its span, a task its own duration; sortOrder is
    // the 1-based position as text.
    json::object t{{"clientId", id},
                   {"name", r.name},
                   {"parentId", r.level > 0 ? json::value(parents.back()) : json::value(nullptr)},
                   {"outlineLevel", r.level},
                   {"sortOrder", std::to_string(i + 1)},
                   {"duration", r.duration < 0 ? working_days(r.start, r.finish) : r.duration},
                   {"isEstimated", false},
                   {"startDate", text(r.start)},
                   {"finishDate", text(r.finish)},
                   {"schedulingMode", "auto"},
                   {"constraintType", "asap"}};
    if (!r.resource.empty()) t["resources"] = json::array{json::object{{"name", r.resource}, {"units", 1}}};
    tasks.push_back(std::move(t));
    // Pushed after the resize so that it becomes the parent of deeper rows that follow.
    parents.push_back(id);
    for (auto [p, lag] : r.after)
      links.push_back({{"fromTaskId", "t" + std::to_string(p)}, {"toTaskId", id}, {"type", "fs"}, {"lagDays", lag}});
  }
  // The current updatedAt is needed as expectedUpdatedAt for the batch.
  auto loaded = call(client, http::Method::get, address, nullptr);
  json::object batch{{"createdTasks", std::move(tasks)}, {"createdDependencies", std::move(links)},
                     {"expectedUpdatedAt", loaded.at("program").at("updatedAt")}};
  // The reply maps client ids to server ids and carries the program's new updatedAt.
  auto first = call(client, http::Method::post, address + "/tasks", &batch);
  json::object baseline{{"name", "Contract baseline"}};
  // The baseline is saved before any progress, so it records the planned program.
  call(client, http::Method::post, address + "/baselines", &baseline);

  // Progress up to today: finished work is complete, work under way in proportion.
  json::array progress;
  const auto& map = first.at("clientIdMap").as_object();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& r = rows[i];
    // Summaries and tasks that start after today get no progress.
    if (r.duration < 0 || r.start > today) continue;
    // Counts calendar days: start Monday, finish Friday and today Wednesday give 100 * 2 / 5 = 40;
    // a task that finishes today stays under 100.
    int percent = r.finish < today ? 100
                                   : static_cast<int>(100 * (today - r.start).count() / std::max<long>(1, (r.finish - r.start).count() + 1));
    progress.push_back({{"id", map.at("t" + std::to_string(i))}, {"completionPercent", percent}});
  }
  // Uses the updatedAt from the batch reply, so this request must follow that one.
  json::object update{{"updatedTasks", std::move(progress)}, {"expectedUpdatedAt", first.at("updatedAt")}};
  call(client, http::Method::post, address + "/tasks", &update);
  json::object status{{"statusDate", text(today)}};
  call(client, http::Method::patch, address, &status);
  // Fetches the tasks again so the assignments use server ids.
  assign_schedule_items(client, organisation_id, project_id, call(client, http::Method::get, address, nullptr).at("tasks").as_array());
  // The count includes summary rows.
  return static_cast<int>(rows.size());
}

}  // namespace vanoku::program

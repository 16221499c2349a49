// The save batch: the tasks and dependencies the client created, changed and deleted since it
// loaded (or last saved) the program, written in one transaction, or an auto-saved draft kept for
// the user to recover. A batch made against an older state of the program (another user saved in
// between) is refused as a conflict and changes nothing.
#include <map>
#include <set>

#include "app.hpp"
#include "commercial/program/records.hpp"
#include "commercial/program/routes.hpp"
#include "commercial/program/save.hpp"
#include "commercial/program/sql.hpp"
#include "core/clock.hpp"
#include "core/random.hpp"

namespace vanoku::program {

namespace json = boost::json;

namespace {

// Bound on a new link's lag in days, either way; 10001 or -10001 is a field fault.
constexpr std::int64_t kMaxLag = 10000;

// A task the batch creates, kept under the id the client gave it until it is inserted under its
// new id.
struct NewTask {
  std::string client_id;
  TaskFields fields;
};
struct ChangedTask {
  std::string id;
  const json::object* body;
};
// A link as sent; from and to may still be client ids and are resolved only after the tasks are
// written.
struct NewLink {
  std::string from, to, type;
  std::int64_t lag;
};

// A missing or null member reads as no list (nullptr), so every part of the batch is optional; any
// other non-array value is refused at once.
const json::array* optional_list(const json::object& body, const char* key) {
  const auto* v = body.if_contains(key);
  if (!v || v->is_null()) return nullptr;
  if (!v->is_array()) throw http::ValidationError({{key, {"Send a list"}}});
  return &v->as_array();
}

// Identifiers of a list member; the first element that is not a string throws for the whole list.
std::vector<std::string> strings(const json::object& body, const char* key) {
  std::vector<std::string> out;
  if (const auto* list = optional_list(body, key))
    for (const auto& v : *list) {
      if (!v.is_string()) throw http::ValidationError({{key, {"Send a list of identifiers"}}});
      out.emplace_back(v.as_string());
    }
  return out;
}

// The element at i as an object; `name` (such as "createdTasks[2]") keys the fault.
const json::object& object_at(const json::array& list, std::size_t i, const std::string& name) {
  if (!list[i].is_object()) throw http::ValidationError({{name, {"Send an object"}}});
  return list[i].as_object();
}

// Gives "1 task", "3 tasks" and "0 tasks".
std::string plural(std::size_t n, const char* word) {
  return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

}  // namespace

// The stored tasks and the project's calendars are read once at the start and every check runs
// against them in memory; the program's stamp is claimed only after all checks pass, and every
// write follows it.
SaveResult apply_batch(db::Connection& tx, const SaveInput& in) {
  const auto& body = in.body;
  std::map<std::string, db::Row> stored;
  for (auto& r : tx.query(std::string(sql::kTaskColumns) + sql::kProgramTasks, {in.program_id}))
    stored.emplace(r.text("id"), r);
  std::set<std::string> calendars;
  for (const auto& c : tx.query(std::string(sql::kCalendarColumns) + sql::kProjectCalendars, {in.project_id}))
    calendars.insert(c.text("id"));

  // Read and check everything first; every fault is reported at once.
  kit::Form form(body, "Please correct the highlighted fields.");
  std::vector<NewTask> created;
  // Filled as each new task is read, so a client id repeated later in the list is caught; the new
  // ids are made here, before anything is stored.
  std::map<std::string, std::string> client_ids;  // client id -> new id
  if (const auto* list = optional_list(body, "createdTasks"))
    for (std::size_t i = 0; i < list->size(); ++i) {
      auto name = "createdTasks[" + std::to_string(i) + "]";
      const auto& o = object_at(*list, i, name);
      kit::Form task(o);
      auto client_id = task.id("clientId", {.label = "Client id"});
      if (!client_id) task.fault("clientId", "Each new task names its client id");
      else if (client_ids.count(*client_id) || stored.count(*client_id)) task.fault("clientId", "Client ids are unique");
      TaskFields base;
      // New tasks sort after the stored ones by default: with 10 stored tasks, createdTasks[2]
      // gets "13" unless it sends its own sort order.
      base.sort_order = std::to_string(stored.size() + i + 1);
      auto fields = read_task(o, task, base);
      form.include(name, task);
      // Only the first task with a given client id is kept.
      if (client_id && !client_ids.count(*client_id)) {
        client_ids[*client_id] = core::new_id();
        created.push_back({*client_id, std::move(fields)});
      }
    }
  std::vector<std::pair<std::string, TaskFields>> updated;
  if (const auto* list = optional_list(body, "updatedTasks"))
    for (std::size_t i = 0; i < list->size(); ++i) {
      auto name = "updatedTasks[" + std::to_string(i) + "]";
      const auto& o = object_at(*list, i, name);
      kit::Form task(o);
      auto id = task.id("id", {.label = "Task"});
      auto it = id ? stored.find(*id) : stored.end();
      // An unknown or missing id ends the request with 404 at once, unlike the field faults
      // collected in `form`.
      if (it == stored.end()) throw http::HttpError(404, "Task not found");
      // Members the update leaves out keep their stored values.
      auto fields = read_task(o, task, task_fields(it->second));
      form.include(name, task);
      updated.emplace_back(*id, std::move(fields));
    }
  auto deleted_tasks = strings(body, "deletedTaskIds");
  auto deleted_links = strings(body, "deletedDependencyIds");
  std::vector<NewLink> links;
  if (const auto* list = optional_list(body, "createdDependencies"))
    for (std::size_t i = 0; i < list->size(); ++i) {
      auto name = "createdDependencies[" + std::to_string(i) + "]";
      const auto& o = object_at(*list, i, name);
      kit::Form link(o);
      auto from = link.id("fromTaskId", {.label = "Predecessor"});
      auto to = link.id("toTaskId", {.label = "Successor"});
      // A missing type makes a finish-to-start link and a missing lag is zero.
      auto type = link.choice("type", {.label = "Link type"}, {"fs", "ss", "ff", "sf"}).value_or("fs");
      auto lag = link.whole_number("lagDays", {.label = "Lag"}).value_or(0);
      if (!from) link.fault("fromTaskId", "Choose the predecessor");
      if (!to) link.fault("toTaskId", "Choose the successor");
      if (lag < -kMaxLag || lag > kMaxLag) link.fault("lagDays", "The lag is at most 10000 working days either way");
      form.include(name, link);
      if (from && to) links.push_back({*from, *to, type, lag});
    }
  // The checks below this point throw on their first fault.
  form.done();

  // Maps a client id to its new id and passes any other id through, so parents and link ends may
  // name stored and new tasks alike.
  auto resolve = [&](const std::string& id) {
    auto it = client_ids.find(id);
    return it == client_ids.end() ? id : it->second;
  };
  auto resolve_parent = [&](TaskFields& t) {
    if (t.parent_id) t.parent_id = resolve(*t.parent_id);
  };

  // The tasks the program will hold: parents must be among them and calendars the project's, checked
  // before anything is written.
  std::set<std::string> remaining;
  for (const auto& [id, row] : stored) remaining.insert(id);
  // A task deleted in this batch cannot be a parent, so moving a task under it is refused.
  for (const auto& id : deleted_tasks) remaining.erase(id);
  for (const auto& [client, id] : client_ids) remaining.insert(id);
  auto check_task = [&](TaskFields& t) {
    resolve_parent(t);
    if (t.parent_id && !remaining.count(*t.parent_id))
      throw http::ValidationError({{"parentId", {"The parent task is not in this program"}}});
    if (t.calendar_id && !calendars.count(*t.calendar_id))
      throw http::ValidationError({{"calendarId", {"Choose a calendar of this project"}}});
  };
  for (auto& t : created) check_task(t.fields);
  for (auto& [id, t] : updated) check_task(t);

  // Only the program as the client last saw it may be changed.
  auto stamp = next_stamp(in.expected_updated_at);
  // next_stamp is strictly after the loaded stamp, so a second batch made against the same loaded
  // state matches no row. Zero rows means another save came first, and SaveConflict aborts before
  // any task is written.
  if (tx.exec(sql::kTouchProgramIf, {stamp, in.program_id, in.expected_updated_at}) == 0) throw SaveConflict{};

  // Created tasks are inserted under their new ids; their parents were already resolved by
  // check_task.
  for (auto& t : created) insert_task(tx, client_ids[t.client_id], in.program_id, t.fields, stamp);
  for (auto& [id, t] : updated) update_task(tx, id, in.program_id, t, stamp);
  for (const auto& id : deleted_links) tx.exec(sql::kDeleteDependency, {id, in.program_id});
  // Example: deleting A, whose child B has a child C, makes the loop below remove B on its first
  // pass and C on its second, then stop when a pass removes nothing.
  for (const auto& id : deleted_tasks) tx.exec(sql::kDeleteTask, {id, in.program_id});
  // Children the batch did not name go with their deleted parents.
  while (tx.exec(sql::kDeleteOrphans, {in.program_id}) > 0) {
  }

  // No task may sit inside itself, and links join tasks of this program.
  std::map<std::string, std::optional<std::string>> parents;
  // Read back after the writes, so the check sees the tree as it now stands, including new parents
  // and the removal of orphans.
  for (const auto& r : tx.query("SELECT id, parent_id FROM program_tasks WHERE program_id = $1", {in.program_id}))
    parents[r.text("id")] = r.optional_text("parent_id");
  for (const auto& [id, parent] : parents) {
    auto up = parent;
    // Walks up from each task's parent; reaching the task itself means a cycle. For A under B and
    // B under A, the walk from A goes to B and then to A. The step bound ends a walk on a loop
    // that does not pass through this task, and a throw here rolls back the writes above.
    for (std::size_t steps = 0; up && parents.count(*up); ++steps) {
      if (*up == id || steps > parents.size()) throw http::ValidationError({{"parentId", {"A task cannot sit inside itself"}}});
      up = parents.at(*up);
    }
  }
  for (const auto& l : links) {
    // Link ends are checked against the tasks left after the writes, so a link to a task deleted
    // in this batch, or to another program's task, is refused.
    auto from = resolve(l.from), to = resolve(l.to);
    if (!parents.count(from) || !parents.count(to))
      throw http::ValidationError({{"createdDependencies", {"A link names a task that is not in this program"}}});
    if (from == to) throw http::ValidationError({{"createdDependencies", {"A task cannot be linked to itself"}}});
    tx.exec(sql::kInsertDependency, {core::new_id(), in.program_id, from, to, l.type, l.lag, stamp});
  }

  SaveResult result;
  result.updated_at = stamp;
  // Drafts are stored as revision 0 and not counted, so this is one past the highest saved
  // revision.
  result.revision = tx.query_one(sql::kNextRevision, {in.program_id})->integer("next");
  std::vector<std::string> parts;
  if (!created.empty()) parts.push_back(plural(created.size(), "task") + " added");
  if (!updated.empty()) parts.push_back(plural(updated.size(), "task") + " changed");
  if (!deleted_tasks.empty()) parts.push_back(plural(deleted_tasks.size(), "task") + " deleted");
  if (!links.empty()) parts.push_back(plural(links.size(), "link") + " added");
  if (!deleted_links.empty()) parts.push_back(plural(deleted_links.size(), "link") + " removed");
  std::string summary = in.summary;
  // The counts follow the caller's summary: "Imported" with 2 tasks added gives "Imported, 2 tasks
  // added", and no summary with 1 task deleted gives "1 task deleted".
  for (const auto& p : parts) summary += (summary.empty() ? "" : ", ") + p;
  json::array detail;
  // The detail lists tasks only; links appear only in the summary counts.
  for (const auto& t : created) detail.push_back({{"action", "created"}, {"taskId", client_ids[t.client_id]}, {"name", t.fields.name}});
  for (const auto& [id, t] : updated) detail.push_back({{"action", "updated"}, {"taskId", id}, {"name", t.name}});
  for (const auto& id : deleted_tasks) detail.push_back({{"action", "deleted"}, {"taskId", id}});
  // Written as a saved revision (is_draft false), stamped with the same instant as the tasks.
  tx.exec(sql::kInsertRevision, {core::new_id(), in.program_id, result.revision, in.user_id, stamp,
                                 summary.empty() ? std::string("No changes") : summary, json::serialize(detail), false});
  // A successful save drops this user's auto-saved draft of the program.
  tx.exec(sql::kDeleteDraft, {in.program_id, in.user_id});
  for (const auto& [client, id] : client_ids) result.client_id_map[client] = id;
  return result;
}

namespace {

// Handles both a real save and a draft; load_program first requires the edit level on the
// program's folder and answers 404 or 403 otherwise.
http::Response save(App& app, http::Request& req) {
  auto db = app.db->acquire();
  auto p = load_program(app, req, *db, Level::edit);
  auto body = req.json();
  const auto& user_id = req.require_user().id;
  const auto& program_id = p.row.text("id");
  kit::Form form(body);
  auto is_draft = form.boolean("isDraft", {.label = "Draft"}).value_or(false);
  auto expected = form.exact_text("expectedUpdatedAt", {.label = "Loaded version"});
  // Only a draft may leave out the loaded stamp; a real save without it is a field fault.
  if (expected.empty() && !is_draft) form.fault("expectedUpdatedAt", "Send the program's updatedAt as loaded");
  form.done();
  if (is_draft) {
    // A draft keeps the unsaved batch for its user and changes nothing else.
    app.db->transaction([&](db::Connection& tx) {
      // Deleting before inserting keeps one draft per user and program. The body is stored as
      // sent, without checks, under revision 0, and the program's stamp is left alone, so a draft
      // never causes a conflict.
      tx.exec(sql::kDeleteDraft, {program_id, user_id});
      tx.exec(sql::kInsertRevision, {core::new_id(), program_id, 0, user_id, core::now_text(), "Auto-saved draft",
                                     json::serialize(body), true});
    });
    return http::ok({{"draft", true}});
  }
  SaveResult result;
  // SaveConflict is caught outside the transaction call, so the batch's writes are undone before
  // the 409 is sent; validation and not-found errors pass on to the caller.
  try {
    app.db->transaction([&](db::Connection& tx) {
      result = apply_batch(tx, {.program_id = program_id, .project_id = p.access.project_id, .user_id = user_id,
                                .expected_updated_at = expected, .body = body});
    });
  } catch (const SaveConflict&) {
    return http::fail(409, "conflict");
  }
  json::object map;
  for (const auto& [client, id] : result.client_id_map) map[client] = id;
  // The reply reloads every task and dependency so the client can replace its state, and maps its
  // client ids to the stored ids.
  return http::ok({{"tasks", program_tasks(*db, program_id)},
                   {"dependencies", program_dependencies(*db, program_id)},
                   {"clientIdMap", std::move(map)},
                   {"updatedAt", result.updated_at},
                   {"revisionNumber", result.revision},
                   {"message", "Program saved"}});
}

}  // namespace

void register_save_routes(App& app) {
  // A save needs the program create code at the route as well as the edit level checked inside
  // save.
  app.router.post(kProgram + "/tasks", http::permission(kCreateCode), [&app](http::Request& req) { return save(app, req); });
}

}  // namespace vanoku::program

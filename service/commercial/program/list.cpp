// The program list: folders as cards, the programs of the current folder, and their changes
// (create, copy, move, settings, delete; folders made, renamed, moved and deleted).
#include <set>

#include "app.hpp"
#include "commercial/program/records.hpp"
#include "commercial/program/routes.hpp"
#include "commercial/program/sql.hpp"
#include "context/json_fields.hpp"
#include "core/clock.hpp"
#include "core/random.hpp"
#include "kit/rows.hpp"

namespace vanoku::program {

namespace json = boost::json;
using context::nullable;

namespace {

// Length limits shared by the name and description rules below.
constexpr std::size_t kMaxName = 255, kMaxDescription = 2000;
const kit::Rule kProgramName{.label = "Program name", .max = kMaxName};
const kit::Rule kFolderName{.label = "Folder name", .max = kMaxName};
const kit::Rule kDescription{.label = "Description", .max = kMaxDescription};

// The shape of one folder as the list page and create_folder send it.
json::object folder_json(const db::Row& r) {
  return {{"id", r.text("id")},
          {"parentFolderId", nullable(r.optional_text("parent_folder_id"))},
          {"name", r.text("name")},
          {"description", nullable(r.optional_text("description"))},
          {"path", r.text("path")},
          {"level", r.integer("level")},
          {"programCount", r.integer("program_count")},
          {"folderCount", r.integer("folder_count")},
          {"createdAt", r.text("created_at")},
          {"updatedAt", r.text("updated_at")}};
}

// A folder id of the body: absent or null is the root; anything else must be a folder of the project
// in which the user holds `level`.
std::optional<std::string> target_folder(const FolderRights& rights, const json::object& body, const char* key, Level level) {
  // A missing key, null or an empty string all mean the root, and the caller must hold `level` at
  // the root itself.
  const auto* v = body.if_contains(key);
  if (!v || v->is_null() || (v->is_string() && v->as_string().empty())) {
    if (!rights.may(std::nullopt, level)) throw http::HttpError(403, "You don't have permission to do this.");
    return std::nullopt;
  }
  if (!v->is_string()) throw http::ValidationError({{key, {"Choose a folder"}}});
  std::string id(v->as_string());
  // A folder that does not exist and one the user cannot view both answer 404. A viewable folder
  // without `level` answers 403.
  if (!rights.folder(id) || !rights.may(id, Level::view)) throw http::HttpError(404, "Folder not found");
  if (!rights.may(id, level)) throw http::HttpError(403, "You don't have permission to do this.");
  return id;
}

// Shows one folder level at a time: the current folder given by ?folder, or the root when it is
// absent or empty.
http::Response list_page(App& app, http::Request& req) {
  auto access = kit::project(app, req);
  auto db = app.db->acquire();
  FolderRights rights(*db, access, req.require_user().id);
  std::optional<std::string> current;
  if (auto f = req.query("folder"); f && !f->empty()) {
    if (!rights.folder(*f) || !rights.may(*f, Level::view)) throw http::HttpError(404, "Folder not found");
    current = *f;
  }
  json::array folders, programs, breadcrumbs;
  json::value current_json = nullptr;
  // One pass over all folders of the project. It records the current folder's own row and keeps
  // only its direct children that the user can view.
  for (const auto& r : db->query(std::string(sql::kFolderColumns) + sql::kProjectFolders, {access.project_id})) {
    if (current && r.text("id") == *current) current_json = folder_json(r);
    // Comparing optionals makes a missing parent equal to a missing current folder, so root
    // folders are listed at the root.
    if (r.optional_text("parent_folder_id") != current || !rights.may(r.text("id"), Level::view)) continue;
    auto o = folder_json(r);
    o["canEdit"] = rights.may(r.text("id"), Level::edit);
    o["canDelete"] = rights.may(r.text("id"), Level::remove);
    o["canManage"] = rights.may(r.text("id"), Level::manage);
    folders.push_back(std::move(o));
  }
  // A program is shown only in its own folder, and its edit and delete flags come from the rights
  // on that folder.
  for (const auto& r : db->query(std::string(sql::kProgramColumns) + sql::kProjectPrograms, {access.project_id})) {
    if (r.optional_text("folder_id") != current) continue;
    auto folder = r.optional_text("folder_id");
    if (!rights.may(folder, Level::view)) continue;
    auto o = program_json(r);
    o["canEdit"] = rights.may(folder, Level::edit);
    o["canDelete"] = rights.may(folder, Level::remove);
    programs.push_back(std::move(o));
  }
  if (current)
    for (const auto* f : rights.chain(*current)) breadcrumbs.push_back({{"id", f->id}, {"name", f->name}});
  return http::ok({{"programs", std::move(programs)},
                   {"folders", std::move(folders)},
                   {"currentFolder", std::move(current_json)},
                   {"breadcrumbs", std::move(breadcrumbs)},
                   {"canCreate", rights.may(current, Level::edit)},
                   {"canManage", rights.manager()}});
}

// Copies a program with its tasks and dependencies; returns the new id.
std::string duplicate(db::Connection& tx, const db::Row& source, const std::string& name, const std::string& user_id) {
  // The copy keeps the source's folder and settings, records user_id as its creator, and gets
  // fresh ids for the program, its tasks and its dependencies.
  auto id = core::new_id();
  auto now = core::now_text();
  tx.exec(sql::kInsertProgram,
          {id, source.text("organisation_id"), source.text("project_id"), source.optional_text("folder_id"), name,
           source.optional_text("description"), source.optional_text("project_start_date"),
           source.optional_text("status_date"), source.optional_text("default_calendar_id"),
           source.text("default_scheduling_mode"), source.integer("critical_path_threshold"), source.text("settings"),
           user_id, now});
  std::map<std::string, std::string> ids;
  auto tasks = tx.query(std::string(sql::kTaskColumns) + sql::kProgramTasks, {source.text("id")});
  // New ids for all tasks are made before any insert, so a parent is remapped whatever the task
  // order.
  for (const auto& t : tasks) ids[t.text("id")] = core::new_id();
  for (const auto& t : tasks) {
    auto fields = task_fields(t);
    // A parent that is not among the source's tasks becomes no parent rather than a link into the
    // source program.
    if (fields.parent_id) fields.parent_id = ids.count(*fields.parent_id) ? ids[*fields.parent_id] : std::optional<std::string>{};
    insert_task(tx, ids[t.text("id")], id, fields, now);
  }
  // Both ends of each dependency are remapped through the same id table to the copied tasks.
  for (const auto& d : tx.query(std::string(sql::kDependencyColumns) + sql::kProgramDependencies, {source.text("id")}))
    tx.exec(sql::kInsertDependency, {core::new_id(), id, ids[d.text("from_task_id")], ids[d.text("to_task_id")],
                                     d.text("type"), d.integer("lag_days"), now});
  return id;
}

// Handles two requests on one route: action "duplicate" copies an existing program, and anything
// else creates an empty one.
http::Response create_program(App& app, http::Request& req) {
  auto access = kit::project(app, req);
  auto body = req.json();
  auto db = app.db->acquire();
  FolderRights rights(*db, access, req.require_user().id);
  const auto& user_id = req.require_user().id;
  if (const auto* action = body.if_contains("action"); action && action->is_string() && action->as_string() == "duplicate") {
    kit::Form form(body);
    auto source_id = form.id("programId", {.label = "Program"});
    auto name = form.text("name", kProgramName);
    form.done();
    // A missing programId searches for the empty id, so it ends in the same 404 as an unknown one.
    auto source = db->query_one(std::string(sql::kProgramColumns) + sql::kProgramInProject,
                                {source_id.value_or(""), access.project_id});
    // The source must be viewable; the copy lands in the source's folder, so edit rights there are
    // needed too.
    if (!source || !rights.may(source->optional_text("folder_id"), Level::view))
      throw http::HttpError(404, "Program not found");
    if (!rights.may(source->optional_text("folder_id"), Level::edit))
      throw http::HttpError(403, "You don't have permission to do this.");
    std::string id;
    app.db->transaction([&](db::Connection& tx) {
      // Without a name, the copy of "Plan" is called "Copy of Plan".
      id = duplicate(tx, *source, name.value_or("Copy of " + source->text("name")), user_id);
    });
    return http::ok({{"programId", id}, {"message", "Program duplicated"}});
  }
  kit::Form form(body, "Please fill in all required fields.");
  auto name = form.required_text("name", kProgramName);
  auto description = form.text("description", kDescription);
  auto start = form.date("projectStartDate", {.label = "Project start date"});
  form.done();
  // The folder is checked after the form, and the user must hold edit rights in it; an absent
  // folderId means the root.
  auto folder = target_folder(rights, body, "folderId", Level::edit);
  // A new program takes the project's default calendar when there is one, and none otherwise.
  auto calendar = db->query_one(sql::kDefaultCalendar, {access.project_id});
  auto id = core::new_id();
  // The start date defaults to today (the first ten characters of now_text). There is no status
  // date, the mode is "auto", the threshold is 0 and the settings are "{}".
  db->exec(sql::kInsertProgram,
           {id, access.host_organisation_id, access.project_id, folder, name, description,
            start.value_or(core::now_text().substr(0, 10)), nullptr,
            calendar ? std::optional<std::string>(calendar->text("id")) : std::nullopt, "auto", 0, "{}", user_id,
            core::now_text()});
  return http::ok({{"programId", id}, {"message", "Program created"}});
}

// A partial update: each key present in the body replaces that field, and each absent key keeps
// the stored value.
http::Response update_program(App& app, http::Request& req) {
  auto db = app.db->acquire();
  auto p = load_program(app, req, *db, Level::edit);
  auto body = req.json();
  kit::Form form(body);
  auto folder = p.folder_id();
  // Moving a program needs edit rights on the target folder as well as on its current one.
  if (body.contains("folderId")) folder = target_folder(*p.rights, body, "folderId", Level::edit);
  auto name = body.contains("name") ? form.required_text("name", kProgramName) : p.row.text("name");
  auto description = body.contains("description") ? form.text("description", kDescription) : p.row.optional_text("description");
  auto start = body.contains("projectStartDate") ? form.date("projectStartDate", {.label = "Project start date"})
                                                 : p.row.optional_text("project_start_date");
  auto status = body.contains("statusDate") ? form.date("statusDate", {.label = "Status date"}) : p.row.optional_text("status_date");
  auto calendar = body.contains("defaultCalendarId") ? form.id("defaultCalendarId", {.label = "Default calendar"})
                                                     : p.row.optional_text("default_calendar_id");
  auto mode = p.row.text("default_scheduling_mode");
  if (body.contains("defaultSchedulingMode"))
    mode = form.choice("defaultSchedulingMode", {.label = "Default scheduling mode"}, {"auto", "manual"}).value_or(mode);
  auto threshold = p.row.integer("critical_path_threshold");
  if (body.contains("criticalPathThreshold")) {
    auto t = form.whole_number("criticalPathThreshold", {.label = "Critical path threshold"});
    // A value outside 0 to 1000 is recorded as a field fault, and the stored threshold is kept.
    if (t && (*t < 0 || *t > 1000)) form.fault("criticalPathThreshold", "The critical path threshold is 0 to 1000 days");
    else if (t) threshold = *t;
  }
  auto settings = p.row.text("settings");
  // The settings object replaces the stored settings as a whole; it is not merged.
  if (const auto* s = body.if_contains("settings")) {
    if (!s->is_object()) form.fault("settings", "The settings are an object");
    else settings = json::serialize(*s);
  }
  form.done();
  // A calendar id is accepted only when it belongs to this program's project.
  if (calendar && !db->query_one(sql::kCalendarInProject, {*calendar, p.access.project_id}))
    throw http::ValidationError({{"defaultCalendarId", {"Choose a calendar of this project"}}});
  // updated_at moves on through next_stamp from the row as loaded.
  db->exec(sql::kUpdateProgram, {folder, name, description, start, status, calendar, mode, threshold, settings,
                                 next_stamp(p.row.text("updated_at")), p.row.text("id")});
  // The row is read back so that the response shows what was stored, including derived columns.
  auto row = db->query_one(std::string(sql::kProgramColumns) + sql::kProgramInProject, {p.row.text("id"), p.access.project_id});
  return http::ok({{"program", program_json(*row)}, {"message", "Program updated"}});
}

http::Response delete_program(App& app, http::Request& req) {
  auto db = app.db->acquire();
  // Deleting needs remove rights on the program's folder; the delete is also limited to the
  // project.
  auto p = load_program(app, req, *db, Level::remove);
  db->exec(sql::kDeleteProgram, {p.row.text("id"), p.access.project_id});
  return http::ok({{"message", "Program deleted"}});
}

// ---- folders

http::Response create_folder(App& app, http::Request& req) {
  // A folder's path is its parent's path plus its own id and a slash. Example: under a folder with
  // path "/a/" at level 0, the new folder gets "/a/<id>/" at level 1; at the root it gets "/<id>/"
  // at level 0.
  auto access = kit::project(app, req);
  auto body = req.json();
  kit::Form form(body, "Please fill in all required fields.");
  auto name = form.required_text("name", kFolderName);
  auto description = form.text("description", kDescription);
  form.done();
  auto db = app.db->acquire();
  FolderRights rights(*db, access, req.require_user().id);
  auto parent = target_folder(rights, body, "parentFolderId", Level::edit);
  auto id = core::new_id();
  std::string path = (parent ? rights.folder(*parent)->path : std::string("/")) + id + "/";
  std::int64_t level = parent ? rights.folder(*parent)->level + 1 : 0;
  db->exec(sql::kInsertFolder, {id, access.host_organisation_id, access.project_id, parent, name, description, path,
                                level, req.require_user().id, core::now_text()});
  auto row = db->query_one(std::string(sql::kFolderColumns) + sql::kFolderInProject, {id, access.project_id});
  return http::ok({{"folder", folder_json(*row)}, {"folderId", id}, {"message", "Folder created"}});
}

// Moves a folder (with everything below it) under `target`.
void move_folder(db::Connection& tx, const FolderRights& rights, const std::string& project_id, const std::string& id,
                 const std::optional<std::string>& target) {
  // Refuses a target whose chain contains the folder itself, so a folder can never become its own
  // ancestor.
  const auto* folder = rights.folder(id);
  if (target) {
    for (const auto* f : rights.chain(*target))
      if (f->id == id) throw http::ValidationError({{"targetFolderId", {"A folder cannot move into itself or a folder inside it"}}});
  }
  // Example: "/a/b/" at level 1 moving to the root becomes "/b/" at level 0.
  std::string new_path = (target ? rights.folder(*target)->path : std::string("/")) + id + "/";
  std::int64_t new_level = target ? rights.folder(*target)->level + 1 : 0;
  auto now = core::now_text();
  // Every folder whose path starts with the old path is rebased. Following the example, "/a/b/c/"
  // at level 2 becomes "/b/c/" at level 1.
  for (const auto& r : tx.query(sql::kSubtree, {project_id, folder->path, static_cast<std::int64_t>(folder->path.size())})) {
    auto path = new_path + r.text("path").substr(folder->path.size());
    auto level = new_level + (r.integer("level") - folder->level);
    std::optional<std::string> parent;
    // Only the moved folder gets a new parent; folders below it keep theirs, because only their
    // paths and levels shift.
    if (r.text("id") == id) parent = target;
    else parent = rights.folder(r.text("id"))->parent;
    tx.exec(sql::kMoveFolder, {parent, path, level, now, r.text("id")});
  }
}

// Missing or null means an empty list. Anything other than an array of strings is refused as a
// whole.
std::vector<std::string> id_list(const json::object& body, const char* key) {
  std::vector<std::string> out;
  const auto* v = body.if_contains(key);
  if (!v || v->is_null()) return out;
  if (!v->is_array()) throw http::ValidationError({{key, {"Send a list of identifiers"}}});
  for (const auto& e : v->as_array()) {
    if (!e.is_string()) throw http::ValidationError({{key, {"Send a list of identifiers"}}});
    out.emplace_back(e.as_string());
  }
  return out;
}

// Serves two requests: moving programs and folders when any ids or targetFolderId are sent, and
// renaming one folder otherwise.
http::Response change_folder(App& app, http::Request& req) {
  auto access = kit::project(app, req);
  auto body = req.json();
  auto db = app.db->acquire();
  FolderRights rights(*db, access, req.require_user().id);
  auto program_ids = id_list(body, "programIds");
  auto folder_ids = id_list(body, "folderIds");
  if (!program_ids.empty() || !folder_ids.empty() || body.contains("targetFolderId")) {
    // The target is checked once, before the transaction, with edit rights required.
    auto target = target_folder(rights, body, "targetFolderId", Level::edit);
    app.db->transaction([&](db::Connection& tx) {
      // Each program is checked inside the transaction; one 404 or 403 rolls back every move
      // already made.
      for (const auto& id : program_ids) {
        auto p = tx.query_one(std::string(sql::kProgramColumns) + sql::kProgramInProject, {id, access.project_id});
        if (!p || !rights.may(p->optional_text("folder_id"), Level::view)) throw http::HttpError(404, "Program not found");
        if (!rights.may(p->optional_text("folder_id"), Level::edit)) throw http::HttpError(403, "You don't have permission to do this.");
        tx.exec(sql::kMoveProgram, {target, id, access.project_id});
      }
      // All folders are checked against the tree as loaded before any of them moves.
      for (const auto& id : folder_ids) {
        if (!rights.folder(id) || !rights.may(id, Level::view)) throw http::HttpError(404, "Folder not found");
        if (!rights.may(id, Level::edit)) throw http::HttpError(403, "You don't have permission to do this.");
      }
      // Each folder moves from where it stands now: read the tree again after every move.
      for (const auto& id : folder_ids) {
        // The rights are built on tx, so they see the paths that earlier moves in this transaction
        // wrote.
        FolderRights now(tx, access, req.require_user().id);
        move_folder(tx, now, access.project_id, id, target);
      }
    });
    auto n = program_ids.size() + folder_ids.size();
    // Example: two programs and one folder give "3 items moved".
    return http::ok({{"message", std::to_string(n) + (n == 1 ? " item moved" : " items moved")}});
  }
  kit::Form form(body, "Please fill in all required fields.");
  auto id = form.id("id", {.label = "Folder"});
  auto name = form.required_text("name", kFolderName);
  auto description = form.text("description", kDescription);
  form.done();
  // A missing id, an unknown folder and one the user cannot view all give 404.
  if (!id || !rights.folder(*id) || !rights.may(*id, Level::view)) throw http::HttpError(404, "Folder not found");
  if (!rights.may(*id, Level::edit)) throw http::HttpError(403, "You don't have permission to do this.");
  // Only the name and description change; the path and parent stay as they are.
  db->exec(sql::kRenameFolder, {name, description, core::now_text(), *id, access.project_id});
  return http::ok({{"message", "Folder renamed"}});
}

// Deleting a folder deletes the folders inside it; their programs move up to the deleted folder's
// parent, so no schedule is lost with a folder.
http::Response delete_folder(App& app, http::Request& req) {
  // A missing id becomes the empty string, which matches no folder and ends in 404.
  auto access = kit::project(app, req);
  auto id = req.query("id").value_or("");
  auto db = app.db->acquire();
  FolderRights rights(*db, access, req.require_user().id);
  const auto* folder = rights.folder(id);
  if (!folder || !rights.may(id, Level::view)) throw http::HttpError(404, "Folder not found");
  if (!rights.may(id, Level::remove)) throw http::HttpError(403, "You don't have permission to do this.");
  app.db->transaction([&](db::Connection& tx) {
    // Programs anywhere in the subtree are moved to the deleted folder's parent first, before the
    // folders go. A top-level folder's parent is null, so its programs land at the root.
    tx.exec(sql::kMoveProgramsOutOfSubtree,
            {folder->parent, access.project_id, folder->path, static_cast<std::int64_t>(folder->path.size())});
    tx.exec(sql::kDeleteFolder, {id, access.project_id});
  });
  return http::ok({{"message", "Folder deleted"}});
}

}  // namespace

void register_list_routes(App& app) {
  // Listing needs only the view code; every change needs the create code. Rights on individual
  // folders are checked inside each handler.
  app.router.get(kBase, http::permission(kViewCode), [&app](http::Request& req) { return list_page(app, req); });
  app.router.post(kBase, http::permission(kCreateCode), [&app](http::Request& req) { return create_program(app, req); });
  app.router.patch(kProgram, http::permission(kCreateCode), [&app](http::Request& req) { return update_program(app, req); });
  app.router.del(kProgram, http::permission(kCreateCode), [&app](http::Request& req) { return delete_program(app, req); });
  app.router.post(kFolders, http::permission(kCreateCode), [&app](http::Request& req) { return create_folder(app, req); });
  app.router.patch(kFolders, http::permission(kCreateCode), [&app](http::Request& req) { return change_folder(app, req); });
  app.router.del(kFolders, http::permission(kCreateCode), [&app](http::Request& req) { return delete_folder(app, req); });
}

}  // namespace vanoku::program

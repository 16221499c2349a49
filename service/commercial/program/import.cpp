// POST …/program/{programId}/import: a project XML file's tasks, links and calendars become the
// program's, in one transaction (a failed import leaves the program as it was). A program that
// has tasks is only replaced when the caller says so.
#include <map>

#include "app.hpp"
#include "commercial/program/import.hpp"
#include "commercial/program/records.hpp"
#include "commercial/program/routes.hpp"
#include "commercial/program/sql.hpp"
#include "core/clock.hpp"
#include "core/random.hpp"

namespace vanoku::program {

namespace json = boost::json;

namespace {

// The body: {"xmlContent": "...", "replaceExisting": true}. It may be larger than the JSON limit
// of other routes, so it arrives spooled and is read here up to the file limit plus room for JSON.
json::object import_body(const http::Request& req) {
  // The limit is the file limit plus a quarter plus 4096 bytes, which leaves room for the JSON
  // escaping of the XML text and the surrounding keys. For the 50 MiB file limit, a body over 62.5
  // MiB plus 4 KiB is refused with 413 before anything is read.
  if (req.body_size > kMaxImportBytes + (kMaxImportBytes / 4) + 4096) throw http::HttpError(413, "File too large. Maximum size is 50MB.");
  std::string text;
  // The spooled body arrives in chunks, so the buffer is sized once from body_size and each chunk
  // is appended in order.
  text.reserve(req.body_size);
  req.read_body([&](std::string_view chunk) { text.append(chunk); });
  boost::system::error_code ec;
  auto v = json::parse(text, ec);
  // A parse error and valid JSON that is not an object (an array or a bare string, for example)
  // both end in the same 400.
  if (ec || !v.is_object()) throw http::HttpError(400, "Send the file's text as xmlContent.");
  return std::move(v.as_object());
}

// A calendar of the project with this name and pattern, else a new one.
std::string calendar_for(db::Connection& tx, const permissions::ProjectAccess& access, const ImportedCalendar& c,
                         const std::string& now) {
  // A calendar is reused when its name matches and its working pattern is equal once both are
  // parsed. Comparing parsed JSON means key order and spacing do not matter. Of the exceptions,
  // only their number is compared.
  for (const auto& r : tx.query(std::string(sql::kCalendarColumns) + sql::kProjectCalendars, {access.project_id}))
    if (r.text("name") == c.name && json::parse(r.text("working_pattern")) == json::parse(c.pattern)) {
      auto same = tx.query(sql::kCalendarExceptions, {r.text("id")}).size() == c.exceptions.size();
      if (same) return r.text("id");
    }
  auto id = core::new_id();
  // The new calendar is flagged as the project's default only when the project has no default
  // calendar yet.
  bool first = !tx.query_one(sql::kDefaultCalendar, {access.project_id});
  tx.exec(sql::kInsertCalendar, {id, access.host_organisation_id, access.project_id, c.name, first, c.pattern, now});
  for (const auto& e : c.exceptions)
    tx.exec(sql::kInsertException, {core::new_id(), id, e.start, e.end,
                                    e.description.empty() ? std::optional<std::string>{} : std::optional<std::string>(e.description),
                                    e.non_working, now});
  return id;
}

// Checks access, reads and parses the file, and then writes everything in one transaction. Parsing
// happens before the transaction, so an unreadable file throws before any row is touched.
http::Response import_xml(App& app, http::Request& req) {
  // The project's code first, so that nothing of the program is told to those without it.
  auto access = kit::project(app, req);
  // The caller needs the create code on the project even before the program itself is loaded.
  kit::require_may(access, kCreateCode);
  auto db = app.db->acquire();
  // The caller must hold edit rights on the program's folder; the loaded row also provides the
  // task count and the settings that are kept.
  auto p = load_program(app, req, *db, Level::edit);
  // The body is read only after the access checks, so a large upload from someone without rights
  // is never buffered.
  auto body = import_body(req);
  const auto* xml = body.if_contains("xmlContent");
  if (!xml || !xml->is_string()) throw http::ValidationError({{"xmlContent", {"Please select an XML file (.xml)"}}});
  bool replace = false;
  // replaceExisting counts only when it is a JSON boolean; a string "true" or a number leaves
  // replace false.
  if (const auto* r = body.if_contains("replaceExisting"); r && r->is_bool()) replace = r->as_bool();
  auto project = read_project_xml(xml->as_string());

  const auto& program_id = p.row.text("id");
  // Example: a program with 12 tasks and no replace flag gets a 409 naming 12 tasks, and nothing
  // is written.
  auto existing = p.row.integer("task_count");
  if (existing > 0 && !replace)
    throw http::HttpError(409, "Program has " + std::to_string(existing) + " existing tasks. Enable \"Replace existing data\" to proceed.");
  auto now = core::now_text();
  std::string stamp;
  app.db->transaction([&](db::Connection& tx) {
    // Every task of the program is removed before the insert, inside the same transaction, so a
    // later failure brings them back.
    if (replace) tx.exec(sql::kDeleteAllTasks, {program_id});
    std::map<std::string, std::string> calendars, tasks;
    // Maps each calendar UID in the file to a project calendar id, reusing matching calendars, so
    // that tasks and the program can refer to them.
    for (const auto& c : project.calendars) calendars[c.uid] = calendar_for(tx, p.access, c, now);
    // Every task gets its new id before any insert, so a parent can be referred to whatever its
    // position in the file. read_project_xml keeps only parent, calendar and link UIDs that it
    // accepted, so each at() lookup finds its entry.
    for (const auto& t : project.tasks) tasks[t.uid] = core::new_id();
    for (auto& t : project.tasks) {
      auto fields = t.fields;
      if (t.parent_uid) fields.parent_id = tasks.at(*t.parent_uid);
      if (t.calendar_uid) fields.calendar_id = calendars.at(*t.calendar_uid);
      insert_task(tx, tasks.at(t.uid), program_id, fields, now);
    }
    for (const auto& l : project.links)
      tx.exec(sql::kInsertDependency, {core::new_id(), program_id, tasks.at(l.from_uid), tasks.at(l.to_uid), l.type, l.lag_days, now});
    // The new stamp is derived from the program's previous updated_at and is returned to the
    // caller as updatedAt.
    stamp = next_stamp(p.row.text("updated_at"));
    // The file's project calendar becomes the program default when the file names one; otherwise
    // the current default is kept.
    auto calendar = project.calendar_uid ? std::optional<std::string>(calendars.at(*project.calendar_uid))
                                         : p.row.optional_text("default_calendar_id");
    // The program row is rewritten with its own name, folder and settings. Only the start date,
    // status date and default calendar can come from the file, and each falls back to the stored
    // value.
    tx.exec(sql::kUpdateProgram,
            {p.row.optional_text("folder_id"), p.row.text("name"), p.row.optional_text("description"),
             project.start_date ? project.start_date : p.row.optional_text("project_start_date"),
             project.status_date ? project.status_date : p.row.optional_text("status_date"), calendar,
             p.row.text("default_scheduling_mode"), p.row.integer("critical_path_threshold"), p.row.text("settings"),
             stamp, program_id});
    // The revision number is taken inside the same transaction as the insert that uses it.
    auto revision = tx.query_one(sql::kNextRevision, {program_id})->integer("next");
    tx.exec(sql::kInsertRevision,
            {core::new_id(), program_id, revision, req.require_user().id, stamp,
             "Imported " + std::to_string(project.tasks.size()) + " tasks from XML" + (replace ? " (replacing the program)" : ""),
             "[]", false});
  });
  // Warnings and counts come from the parsed project, so they describe the file, not rows read
  // back after the commit.
  json::array warnings;
  for (const auto& w : project.warnings) warnings.emplace_back(w);
  auto n = project.tasks.size(), links = project.links.size();
  return http::ok({{"taskCount", n},
                   {"dependencyCount", links},
                   {"calendarCount", project.calendars.size()},
                   {"warningCount", warnings.size()},
                   {"warnings", std::move(warnings)},
                   {"projectName", project.name},
                   {"updatedAt", stamp},
                   {"message", "Imported " + std::to_string(n) + " tasks and " + std::to_string(links) + " dependencies"}});
}

}  // namespace

void register_import_routes(App& app) {
  // Registered as an upload route so that the body is spooled, which is what import_body reads
  // with read_body.
  app.router.upload(http::Method::post, kProgram + "/import", [&app](http::Request& req) { return import_xml(app, req); });
}

}  // namespace vanoku::program

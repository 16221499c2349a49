// The project's working-time calendars (the program tools): a working pattern of weekdays and
// hours, with exceptions (non-working days such as holidays, or working days such as a Saturday
// shift). A save sends only the exceptions it added, changed or removed.
#include <cmath>
#include <set>

#include "app.hpp"
#include "commercial/program/records.hpp"
#include "commercial/program/routes.hpp"
#include "commercial/program/sql.hpp"
#include "core/clock.hpp"
#include "core/random.hpp"

namespace vanoku::program {

namespace json = boost::json;

namespace {

// The form's max for a calendar name and for an exception's description.
constexpr std::size_t kMaxName = 255, kMaxExceptionText = 500;
const std::string kTools = "/api/project/{organisationId}/{projectId}/tools/program";
const std::string kCalendars = "/api/project/{organisationId}/{projectId}/calendars";

// The pattern stored when a calendar is created or saved with a null working pattern: weekdays 1
// to 5, 8 hours a day, 07:00 to 15:00.
json::object default_pattern() {
  return {{"workingDays", json::array{1, 2, 3, 4, 5}}, {"hoursPerDay", 8}, {"startHour", "07:00"}, {"endHour", "15:00"}};
}

// Every pattern fault is raised under the single field workingPattern, whichever member of the
// pattern was at fault.
[[noreturn]] void bad_pattern(const std::string& message) { throw http::ValidationError({{"workingPattern", {message}}}); }

// A missing or null member gives the fallback. Anything that is not a string accepted by
// kit::is_time stops the request, and the message names the key.
std::string clock_time(const json::object& o, const char* key, const char* fallback) {
  const auto* v = o.if_contains(key);
  if (!v || v->is_null()) return fallback;
  if (!v->is_string() || !kit::is_time(v->as_string())) bad_pattern(std::string(key) + " is a time written HH:MM");
  return std::string(v->as_string());
}

// A missing or null member gives the fallback. A non-number, NaN, infinity or a value outside 0 to
// 24 stops the request. Both 0 and 24 pass, and an integer such as 8 is kept as a double.
double hours(const json::object& o, const char* key, double fallback) {
  const auto* v = o.if_contains(key);
  if (!v || v->is_null()) return fallback;
  if (!v->is_number()) bad_pattern("Hours per day are a number from 0 to 24");
  auto h = v->to_number<double>();
  if (!std::isfinite(h) || h < 0 || h > 24) bad_pattern("Hours per day are a number from 0 to 24");
  return h;
}

// Rebuilds a workingPeriods list that keeps only from and to. A missing or null list gives an
// empty array, and an entry lacking a time takes 08:00 or 17:00 for it.
json::array periods(const json::object& o) {
  json::array out;
  const auto* v = o.if_contains("workingPeriods");
  if (!v || v->is_null()) return out;
  if (!v->is_array()) bad_pattern("Working periods are a list of from/to times");
  for (const auto& p : v->as_array()) {
    if (!p.is_object()) bad_pattern("Working periods are a list of from/to times");
    out.push_back({{"from", clock_time(p.as_object(), "from", "08:00")}, {"to", clock_time(p.as_object(), "to", "17:00")}});
  }
  return out;
}

// The pattern as stored: known members only, each checked.
std::string checked_pattern(const json::value* v) {
  // A missing or null pattern stores the default in full.
  if (!v || v->is_null()) return json::serialize(default_pattern());
  if (!v->is_object()) bad_pattern("The working pattern is an object");
  const auto& o = v->as_object();
  json::object out;
  std::set<std::int64_t> days;
  // Weekdays pass through a std::set, so duplicates fold and the stored list is ascending: [5, 1,
  // 1] is stored as [1, 5]. An empty array stays empty, while an absent member gives 1 to 5.
  if (const auto* d = o.if_contains("workingDays")) {
    if (!d->is_array()) bad_pattern("Working days are weekday numbers from 0 (Sunday) to 6 (Saturday)");
    for (const auto& e : d->as_array()) {
      // is_int64 also refuses a fractional day such as 2.5 and a quoted "2".
      if (!e.is_int64() || e.as_int64() < 0 || e.as_int64() > 6) bad_pattern("Working days are weekday numbers from 0 (Sunday) to 6 (Saturday)");
      days.insert(e.as_int64());
    }
  } else {
    days = {1, 2, 3, 4, 5};
  }
  json::array day_list;
  for (auto d : days) day_list.push_back(d);
  out["workingDays"] = std::move(day_list);
  out["hoursPerDay"] = hours(o, "hoursPerDay", 8);
  out["startHour"] = clock_time(o, "startHour", "07:00");
  out["endHour"] = clock_time(o, "endHour", "15:00");
  // workingPeriods is written only when the member is present, and a present but null member
  // stores an empty list.
  if (o.contains("workingPeriods")) out["workingPeriods"] = periods(o);
  // Overrides are read after workingDays because they are filtered against the final day set.
  if (const auto* overrides = o.if_contains("dayOverrides"); overrides && !overrides->is_null()) {
    if (!overrides->is_object()) bad_pattern("Day overrides are keyed by weekday number");
    json::object clean;
    for (const auto& [key, value] : overrides->as_object()) {
      // A key must be one digit from 0 to 6, so "7", "01" or "mon" fails the whole pattern.
      if (key.size() != 1 || key[0] < '0' || key[0] > '6' || !value.is_object()) bad_pattern("Day overrides are keyed by weekday number");
      // Only working days keep an override.
      if (!days.count(key[0] - '0')) continue;
      const auto& d = value.as_object();
      // A member the override leaves out takes the pattern's own value already written to out. For
      // example, with hoursPerDay 7.5, an override that gives only startHour keeps 7.5.
      json::object day{{"hoursPerDay", hours(d, "hoursPerDay", out["hoursPerDay"].as_double())},
                       {"startHour", clock_time(d, "startHour", out["startHour"].as_string().c_str())},
                       {"endHour", clock_time(d, "endHour", out["endHour"].as_string().c_str())}};
      if (d.contains("workingPeriods")) day["workingPeriods"] = periods(d);
      clean[key] = std::move(day);
    }
    // When dayOverrides is present and not null, only the kept overrides are stored, which may
    // leave an empty object.
    out["dayOverrides"] = std::move(clean);
  }
  return json::serialize(out);
}

// One exception's checked fields. non_working starts true, so an exception that says nothing marks
// its days as non-working.
struct ExceptionFields {
  std::string start, end;
  std::optional<std::string> description;
  bool non_working = true;
};

// Reads one exception through its own form. startDate is required, and endDate defaults to the
// start, which makes a one-day exception. isNonWorking defaults to true.
ExceptionFields exception_fields(const json::object& o, kit::Form& form) {
  ExceptionFields e;
  e.start = form.date("startDate", {.label = "Start date"}, true).value_or("");
  e.end = form.date("endDate", {.label = "End date"}).value_or(e.start);
  e.description = form.text("description", {.label = "Description", .max = kMaxExceptionText});
  e.non_working = form.boolean("isNonWorking", {.label = "Non-working"}).value_or(true);
  // The end is compared with the start as text. A start that failed to read is empty, and then no
  // order fault is added on top of its own.
  if (!e.start.empty() && e.end < e.start) form.fault("endDate", "The end date is on or after the start date");
  (void)o;
  return e;
}

// The project's calendars and all their exceptions, as two flat lists, each row turned into JSON
// by calendar_json or exception_json.
json::object calendars_payload(db::Connection& db, const std::string& project_id) {
  json::array calendars, exceptions;
  for (const auto& c : db.query(std::string(sql::kCalendarColumns) + sql::kProjectCalendars, {project_id}))
    calendars.push_back(calendar_json(c));
  for (const auto& e : db.query(sql::kProjectCalendarExceptions, {project_id})) exceptions.push_back(exception_json(e));
  return {{"calendars", std::move(calendars)}, {"calendarExceptions", std::move(exceptions)}};
}

// canManage tells the client whether kManageCode is held, which the create, save and delete routes
// require.
http::Response tools_page(App& app, http::Request& req) {
  auto access = kit::project(app, req);
  auto db = app.db->acquire();
  auto out = calendars_payload(*db, access.project_id);
  out["canManage"] = access.may(kManageCode);
  return http::ok(std::move(out));
}

// The lookup is bound to the project, so an id from another project is not found.
std::optional<db::Row> calendar_row(db::Connection& db, const std::string& id, const std::string& project_id) {
  return db.query_one(std::string(sql::kCalendarColumns) + sql::kCalendarById, {id, project_id});
}

http::Response create_calendar(App& app, http::Request& req) {
  auto access = kit::project(app, req);
  auto body = req.json();
  kit::Form form(body, "Please fill in all required fields.");
  auto name = form.required_text("name", {.label = "Calendar name", .max = kMaxName});
  auto is_default = form.boolean("isDefault", {.label = "Default"}).value_or(false);
  // Form faults are settled before the pattern is checked, and the pattern raises its own
  // ValidationError.
  form.done();
  auto pattern = checked_pattern(body.if_contains("workingPattern"));
  auto id = core::new_id();
  app.db->transaction([&](db::Connection& tx) {
    // The project's first calendar is its default.
    if (!tx.query_one(sql::kDefaultCalendar, {access.project_id})) is_default = true;
    // The insert and the default handling share one transaction, so a failure leaves neither in
    // place.
    tx.exec(sql::kInsertCalendar, {id, access.host_organisation_id, access.project_id, name, is_default, pattern, core::now_text()});
    // The clearing is given the new id alongside the project and runs only after the row exists.
    if (is_default) tx.exec(sql::kClearDefaultCalendar, {access.project_id, id});
  });
  // The stored row is read back on a fresh connection after the transaction, so the reply shows
  // what was saved.
  auto db = app.db->acquire();
  return http::ok({{"calendar", calendar_json(*calendar_row(*db, id, access.project_id))},
                   {"calendarId", id},
                   {"message", "Calendar created"}});
}

http::Response save_calendar(App& app, http::Request& req) {
  auto access = kit::project(app, req);
  auto body = req.json();
  kit::Form form(body, "Please fill in all required fields.");
  auto id = form.id("calendarId", {.label = "Calendar"}).value_or("");
  auto name = form.required_text("name", {.label = "Calendar name", .max = kMaxName});
  // isDefault stays optional here; when it is absent, the calendar keeps its current flag.
  auto is_default = form.boolean("isDefault", {.label = "Default"});
  const auto* changes = form.list("exceptions", {.label = "Exceptions"});
  struct Change {
    std::optional<std::string> id;
    bool remove = false;
    ExceptionFields fields;
  };
  // Every entry is checked before any write, and all faults are settled together at form.done, so
  // one bad entry stops the whole save.
  std::vector<Change> list;
  if (changes)
    for (std::size_t i = 0; i < changes->size(); ++i) {
      auto key = "exceptions[" + std::to_string(i) + "]";
      // A non-object entry is reported under its index, for example exceptions[2], and skipped
      // while the rest are still checked.
      if (!(*changes)[i].is_object()) {
        form.fault(key, "Send an object");
        continue;
      }
      const auto& o = (*changes)[i].as_object();
      kit::Form e(o);
      Change c;
      c.id = e.id("id", {.label = "Exception"});
      c.remove = e.boolean("_delete", {.label = "Delete"}).value_or(false);
      // A removal reads only id and _delete, and its other fields go unchecked.
      if (!c.remove) c.fields = exception_fields(o, e);
      if (c.remove && !c.id) e.fault("id", "A removed exception names its id");
      // The entry's form is folded into the outer one under its index key.
      form.include(key, e);
      list.push_back(std::move(c));
    }
  form.done();
  auto db = app.db->acquire();
  auto calendar = calendar_row(*db, id, access.project_id);
  // The lookup after form.done turns an unknown id, or a calendar of another project, into a 404.
  if (!calendar) throw http::HttpError(404, "Calendar not found");
  // A workingPattern member that is present, even as null, is checked and replaces the stored
  // pattern, with null giving the default. An absent member keeps the stored text unchanged.
  auto pattern = body.contains("workingPattern") ? checked_pattern(body.if_contains("workingPattern"))
                                                 : calendar->text("working_pattern");
  bool make_default = is_default.value_or(calendar->integer("is_default") != 0);
  app.db->transaction([&](db::Connection& tx) {
    tx.exec(sql::kUpdateCalendar, {name, pattern, make_default, core::now_text(), id, access.project_id});
    // Same clearing as on create. Saving a calendar that is not default leaves the other
    // calendars' flags alone.
    if (make_default) tx.exec(sql::kClearDefaultCalendar, {access.project_id, id});
    // Changes are applied in the order sent, inside the transaction that updates the calendar.
    for (const auto& c : list) {
      if (c.remove) {
        // The calendar id is passed as well, so an exception of another calendar is not removed.
        // The row count is not checked.
        tx.exec(sql::kDeleteException, {*c.id, id});
      } else if (c.id && tx.exec(sql::kUpdateException, {c.fields.start, c.fields.end, c.fields.description,
                                                          c.fields.non_working, *c.id, id}) > 0) {
      } else {
        // An id the calendar does not know is a new exception (the client's temporary id).
        tx.exec(sql::kInsertException, {core::new_id(), id, c.fields.start, c.fields.end, c.fields.description,
                                        c.fields.non_working, core::now_text()});
      }
    }
  });
  // Exceptions are reread after the transaction so the reply carries the ids given to newly
  // inserted exceptions.
  json::array exceptions;
  for (const auto& e : db->query(sql::kCalendarExceptions, {id})) exceptions.push_back(exception_json(e));
  return http::ok({{"calendar", calendar_json(*calendar_row(*db, id, access.project_id))},
                   {"exceptions", std::move(exceptions)},
                   {"message", "Calendar saved"}});
}

// The id comes from the query string. If no row is deleted, whether the id is unknown or belongs
// to another project, the reply is a 404.
http::Response delete_calendar(App& app, http::Request& req) {
  auto access = kit::project(app, req);
  auto db = app.db->acquire();
  auto id = req.query("calendarId").value_or("");
  if (db->exec(sql::kDeleteCalendar, {id, access.project_id}) == 0) throw http::HttpError(404, "Calendar not found");
  return http::ok({{"message", "Calendar deleted"}});
}

}  // namespace

// Viewing needs kViewCode. Creating, saving and deleting share one path and need kManageCode.
void register_calendar_routes(App& app) {
  const auto manage = http::permission(kManageCode);
  app.router.get(kTools, http::permission(kViewCode), [&app](http::Request& req) { return tools_page(app, req); });
  app.router.post(kCalendars, manage, [&app](http::Request& req) { return create_calendar(app, req); });
  app.router.put(kCalendars, manage, [&app](http::Request& req) { return save_calendar(app, req); });
  app.router.del(kCalendars, manage, [&app](http::Request& req) { return delete_calendar(app, req); });
}

}  // namespace vanoku::program

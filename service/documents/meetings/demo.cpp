/*
 * Seeds a demo project's meetings by sending, through the router in this process, the same
 * requests the desktop pages make, signed in as the demo user. seed_demo_meetings first reads the
 * project's register and stops if it holds any meeting. It then finds or creates two meeting
 * types, adds an agenda template to the coordination type when that type has none, and creates
 * three meetings in turn: a past coordination meeting moved to minutes, its follow-up, and a
 * recurring client meeting. Later steps use ids read back from earlier replies, so the order
 * matters. Every request goes through Session, which throws on any unexpected reply, so a failure
 * stops the seeding partway.
 */
#include "documents/meetings/demo.hpp"

#include <chrono>
#include <cstdio>
#include <stdexcept>

#include <boost/json.hpp>

#include "app.hpp"
#include "kit/in_process.hpp"

namespace vanoku::meetings {

namespace json = boost::json;

namespace {

// Requests to the router in this process, signed in as one user the way the desktop's pages are;
// anything but a 200 with a JSON object stops the seeding.
class Session {
 public:
  // The user is signed in once, here, and every request this object makes goes out under that
  // sign-in until the destructor signs out.
  Session(App& app, const std::string& user_id) : client_(app) { client_.sign_in(user_id); }
  // Signing out may throw. The catch keeps the destructor from throwing, which would end the
  // program if it ran while the exception of a failed request was unwinding the stack.
  ~Session() {
    try {
      client_.sign_out();
    } catch (...) {
    }
  }
  // Copying is deleted so that two objects never share one signed-in client and sign it out twice.
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // get passes a null body; post and patch pass the address of the caller's object, which is only
  // read while the call runs.
  json::object get(const std::string& target) { return call(http::Method::get, target, nullptr); }
  json::object post(const std::string& target, const json::object& body) { return call(http::Method::post, target, &body); }
  json::object patch(const std::string& target, const json::object& body) { return call(http::Method::patch, target, &body); }

 private:
  // Any status other than exactly 200 fails, including other 2xx codes. A 200 whose body parses to
  // an array or a scalar is refused the same way, so callers can index the result with at without
  // checking its kind. Both messages carry the method, the target and the raw reply.
  json::object call(http::Method method, const std::string& target, const json::object* body) {
    http::Response res = client_.call(method, target, body);
    if (res.status != 200)
      throw std::runtime_error("demo meetings: " + std::string(http::method_name(method)) + " " + target + " answered " +
                               std::to_string(res.status) + ": " + res.body);
    boost::system::error_code ec;
    auto v = json::parse(res.body, ec);
    if (ec || !v.is_object())
      throw std::runtime_error("demo meetings: " + std::string(http::method_name(method)) + " " + target +
                               " answered something other than a JSON object: " + res.body);
    // as_object returns a reference into v, and the object return type copies it out before v goes
    // out of scope.
    return v.as_object();
  }

  kit::InProcessClient client_;
};

// The date `days` from today (UTC), as the meeting form takes it.
std::string day(int days) {
  // Flooring to days gives midnight UTC of the current day. Adding days{-21} steps back three
  // weeks across month and year ends, and year_month_day turns that day count back into a calendar
  // date.
  auto today = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
  std::chrono::year_month_day d{today + std::chrono::days{days}};
  char out[16];
  // The result has a four-digit year and a two-digit month and day: ten characters plus the
  // terminator, well inside the 16-byte buffer.
  std::snprintf(out, sizeof out, "%04d-%02u-%02u", int(d.year()), unsigned(d.month()), unsigned(d.day()));
  return out;
}

// at throws on a missing key and as_string throws on a value that is not a string, so a reply of
// the wrong shape stops the seeding.
std::string text(const json::value& v, const char* key) { return std::string(v.at(key).as_string()); }

// The organisation's meeting type of this name, created when missing.
std::string meeting_type(Session& s, const std::string& types, const std::string& name, const std::string& prefix,
                         const std::string& description) {
  // Types are matched by exact name, so an organisation that already has the type reuses it
  // instead of getting a duplicate. A newly created type's id is read from the reply's data
  // object.
  auto listed = s.get(types);
  for (const auto& t : listed.at("items").as_array())
    if (t.at("name") == name.c_str()) return text(t, "id");
  return text(s.post(types, {{"name", name}, {"prefix", prefix}, {"description", description}}).at("data"), "id");
}

// A null parent becomes JSON null for a top-level section. Child sections name their parent by the
// id string given here, e.g. "incidents" under "safety". The sort order is sent as a string.
json::object section(const char* id, const char* name, const char* parent, int sort) {
  return {{"id", id}, {"name", name}, {"parentId", parent ? json::value(parent) : json::value(nullptr)},
          {"sortOrder", std::to_string(sort)}};
}

// A null section_id leaves sectionId out, and so does an empty due for dueDate. due is an offset
// in days from today, e.g. -18 gives the date eighteen days ago.
json::object item(const char* section_id, const char* description, const char* responsibility, std::optional<int> due,
                  const char* priority, const char* status) {
  json::object o{{"description", description}, {"responsibility", responsibility}, {"priority", priority}, {"status", status}};
  if (section_id) o["sectionId"] = section_id;
  if (due) o["dueDate"] = day(*due);
  return o;
}

// The section of a meeting's agenda with this name.
std::string section_named(const json::object& page, const std::string& name) {
  // Names must match exactly. A missing section throws, so no item is ever posted without a
  // section.
  for (const auto& sec : page.at("sections").as_array())
    if (sec.at("name") == name.c_str()) return text(sec, "id");
  throw std::runtime_error("demo meetings: the agenda has no section " + name);
}

// Returns the first item whose description starts with the prefix, so a prefix such as "RFI-024"
// must pick out one item on the page.
std::string item_described(const json::object& page, const std::string& starts) {
  for (const auto& i : page.at("items").as_array())
    if (std::string_view(i.at("description").as_string()).starts_with(starts)) return text(i, "id");
  throw std::runtime_error("demo meetings: the agenda has no item " + starts);
}

}  // namespace

int seed_demo_meetings(App& app, const std::string& user_id, const std::string& organisation_id,
                       const std::string& project_id) {
  // The session signs out when it leaves scope, including when a request throws.
  Session s(app, user_id);
  const std::string base = "/api/meetings/" + organisation_id + "/" + project_id;
  // Any existing meeting, seeded or not, makes this return 0 before anything is written.
  if (!s.get(base).at("meetings").as_array().empty()) return 0;

  const std::string tools = "/api/organisation/" + organisation_id + "/tools/meetings";
  auto coordination = meeting_type(s, tools + "/meeting-types", "Site Coordination Meeting", "SCM",
                                   "Weekly coordination of the site team, consultants and key subcontractors.");
  auto client = meeting_type(s, tools + "/meeting-types", "Client Progress Meeting", "CPM",
                             "Progress reporting to the client's representative.");
  // The template is posted only when the type has none, so an existing agenda is left in place.
  // Its section ids ("safety", "design", and so on) are the ones the first meeting's items name in
  // sectionId.
  if (!s.get(tools + "/" + coordination + "/template").at("template").at("exists").as_bool())
    s.post(tools + "/" + coordination + "/template",
           {{"name", "Site coordination agenda"},
            {"sections", json::array{section("safety", "Safety", nullptr, 1),
                                     section("incidents", "Incidents and near misses", "safety", 1),
                                     section("program", "Program", nullptr, 2),
                                     section("lookahead", "Three-week look-ahead", "program", 1),
                                     section("design", "Design and RFIs", nullptr, 3),
                                     section("trades", "Subcontractors", nullptr, 4),
                                     section("general", "General business", nullptr, 5)}}});

  // The demo person chairs the meetings.
  std::string chair;
  // The create page lists users grouped by organisation. The chair is the entry whose userId
  // matches the demo user, and attendees take its orgUserId. If nothing matches, chair stays empty
  // and the meetings are created without attendees.
  auto form = s.get(base + "/create");
  for (const auto& org : form.at("usersByOrg").as_array())
    for (const auto& u : org.at("users").as_array())
      if (u.at("userId") == user_id.c_str()) chair = text(u, "orgUserId");
  json::array attendees;
  if (!chair.empty()) attendees.push_back(json::object{{"orgUserId", chair}, {"attendanceStatus", "present"}});

  // The first coordination meeting, three weeks ago; its items name the template's sections.
  auto first = text(
      s.post(base,
             {{"meetingTypeId", coordination},
              {"title", "Site coordination"},
              {"meetingDate", day(-21)},
              {"startTime", "07:30"},
              {"endTime", "09:00"},
              {"location", "Site office, Level 1"},
              {"overview", "Weekly coordination of the site team, consultants and key subcontractors. Structure is "
                           "at Level 5; services rough-in and facade works are starting on the lower floors."},
              {"attendees", attendees},
              {"items",
               json::array{
                   item("safety", "Complete edge protection to the Level 4 slab perimeter before formwork is stripped",
                        "Site manager", -18, "high", "closed"),
                   item("incidents", "Near miss: unsecured load lifted by the tower crane. Toolbox talk on rigging and "
                                     "exclusion zones for all crews",
                        "Site supervisor", -14, "critical", "ongoing"),
                   item("lookahead", "Level 5 slab pour moved to the following Thursday pending the reinforcement "
                                     "inspection; confirm the concrete and pump bookings",
                        "Formwork subcontractor", -10, "high", "open"),
                   item("program", "Issue the updated construction program (revision 7) to the client and consultants",
                        "Project manager", -7, "medium", "open"),
                   item("design", "RFI-024: stormwater downpipe clashes with the transfer beam at grid C/4; response "
                                  "needed from the hydraulic consultant",
                        "Hydraulic consultant", -12, "high", "open"),
                   item("design", "Confirm window schedule revision C with the facade contractor before shop drawings "
                                  "are approved",
                        "Architect", -14, "medium", "on_hold"),
                   item("trades", "Electrical rough-in to Levels 2 and 3 complete; wall sheeting may start once the "
                                  "inspection is passed",
                        "Electrical subcontractor", -16, "low", "closed"),
                   item("general", "Neighbour complaint about early deliveries: all deliveries through the Smith Street "
                                   "gate after 7:00 am",
                        "Site manager", std::nullopt, "medium", "open")}}})
          .at("data"),
      "id");
  // The server assigns item ids, so the RFI item is found by its description prefix in the page
  // data before the comment is posted on it.
  auto first_page = s.get(base + "/" + first + "/page-data");
  s.post(base + "/" + first + "/items/" + item_described(first_page, "RFI-024") + "/comments",
         {{"content", "The hydraulic consultant has sketched a re-route through the Level 2 ceiling void; the formal "
                      "RFI response is expected by Friday."}});
  // The status changes only after the comment is posted. The record routes' require_editable
  // refuses changes once a meeting's status is no longer awaiting_minutes.
  s.patch(base + "/" + first, {{"status", "minutes"}});

  // Its follow-up a week ago: the open items come across with their SCM-1 numbers.
  auto second = text(s.post(base + "/" + first + "/follow-up", json::object{}), "id");
  s.patch(base + "/" + second,
          {{"meetingTypeId", coordination},
           {"title", "Site coordination"},
           {"meetingDate", day(-7)},
           {"startTime", "07:30"},
           {"endTime", "09:00"},
           {"location", "Site office, Level 1"},
           {"overview", "Follow-up of the items still open from the last meeting; Level 5 pour and RFI-024 are the "
                        "priorities this week."}});
  // The follow-up's items and sections are read again from its own page data, because the ids from
  // the first meeting are not reused.
  auto second_page = s.get(base + "/" + second + "/page-data");
  s.patch(base + "/" + second + "/items",
          {{"itemId", item_described(second_page, "Issue the updated construction program")}, {"status", "closed"}});
  // item() is called with a null section, so add looks up the section by name on the follow-up's
  // agenda and sets it before posting.
  auto add = [&](const std::string& section_name, json::object fields) {
    fields["sectionId"] = section_named(second_page, section_name);
    s.post(base + "/" + second + "/items", fields);
  };
  add("Safety", item(nullptr, "Scaffold to the east elevation to be inspected and tagged after the weekend's wind; "
                              "update the scaffold register",
                     "Scaffolding subcontractor", 2, "high", "open"));
  add("Subcontractors", item(nullptr, "Plasterboard delivery for Level 2: book the hoist for Tuesday morning and keep "
                                      "the loading zone clear",
                             "Site supervisor", 4, "low", "open"));

  // The weekly client meeting, next on the calendar.
  auto progress = text(
      s.post(base,
             {{"meetingTypeId", client},
              {"title", "Client progress"},
              {"meetingDate", day(3)},
              {"startTime", "10:00"},
              {"endTime", "11:00"},
              {"location", "Site office, Level 1"},
              {"overview", "Progress against the program, variations and decisions needed from the client."},
              {"isRecurring", true},
              {"recurrenceFrequency", "weekly"},
              {"attendees", attendees}})
          .at("data"),
      "id");
  // These items are posted one at a time after the meeting exists. The first meeting's items went
  // in with its create request instead.
  s.post(base + "/" + progress + "/items",
         item(nullptr, "Variation 012: additional balcony waterproofing, for the client's approval", "Client representative",
              5, "medium", "open"));
  s.post(base + "/" + progress + "/items",
         item(nullptr, "Select the lobby floor tile from the two samples on site", "Client representative", 10, "low",
              "open"));
  // The count matches the three meetings created above. The early return reports 0.
  return 3;
}

}  // namespace vanoku::meetings

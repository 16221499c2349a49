/*
 * Seeds a project with demo inspection data by calling the service's own routes through an
 * in-process client signed in as the given user. It builds locations and tier names, then creates
 * and activates two organisation categories. It then creates three organisation templates and
 * three plans, and starts three inspections left running, completed and closed, plus an
 * observation for a failed item. Calls follow the order the routes depend on: categories before
 * templates, and templates before plans and inspections. It returns the number of inspections
 * made.
 */
#include "site/inspections/demo.hpp"

#include <ctime>
#include <stdexcept>

#include <boost/json.hpp>

#include "app.hpp"
#include "kit/in_process.hpp"
#include "site/inspections/schedule.hpp"

namespace vanoku::inspections {

namespace json = boost::json;

namespace {

// A signature stroke drawn on a 1×1 pad, enough for the demo's sign-offs.
const char* kDemoSignature =
    "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==";

// Any status other than 200 throws with the method, target, status and body, so seeding stops at
// the first refused call. Replies are parsed as JSON objects.
struct Client {
  kit::InProcessClient http;
  json::object call(http::Method method, const std::string& target, const json::object* body = nullptr) {
    auto res = http.call(method, target, body);
    if (res.status != 200)
      throw std::runtime_error("demo inspections: " + std::string(http::method_name(method)) + " " + target + " answered " +
                               std::to_string(res.status) + ": " + res.body);
    return json::parse(res.body).as_object();
  }
  json::object post(const std::string& target, const json::object& body) { return call(http::Method::post, target, &body); }
  json::object patch(const std::string& target, const json::object& body) { return call(http::Method::patch, target, &body); }
};

// Reads data.<member> from a reply; start uses it with inspectionId.
std::string id_of(const json::object& reply, const char* member = "id") {
  return std::string(reply.at("data").at(member).as_string());
}

// Every demo item is required, and options stay null unless a list is given.
json::object item(const char* label, const char* type = "pass_fail", json::value options = nullptr) {
  return {{"label", label}, {"type", type}, {"options", options}, {"isRequired", true}};
}

}  // namespace

int seed_demo_inspections(App& app, const std::string& user_id, const std::string& organisation_id,
                          const std::string& project_id) {
  Client c{kit::InProcessClient(app)};
  c.http.sign_in(user_id);
  const std::string base = "/api/inspections/" + organisation_id + "/" + project_id;
  // A project that already lists inspections is left alone and reports 0, so seeding twice does
  // not duplicate data.
  if (!c.call(http::Method::get, base + "/inspections").at("data").as_array().empty()) return 0;

  // The building: two levels of zones under the tower, and the basement.
  const std::string locations = "/api/project/" + organisation_id + "/" + project_id + "/locations";
  auto tower = id_of(c.post(locations, {{"name", "Tower A"}}));
  // Filled in creation order: Basement North and South at 0 and 1, Level 1 at 2 and 3, Level 2 at
  // 4 and 5. Later steps pick zones by these indexes.
  std::vector<std::string> zones;
  for (const char* level : {"Basement", "Level 1", "Level 2"}) {
    auto l = id_of(c.post(locations, {{"name", level}, {"parentId", tower}}));
    for (const char* zone : {"Zone North", "Zone South"}) zones.push_back(id_of(c.post(locations, {{"name", zone}, {"parentId", l}})));
  }

  json::object tiers{{"tierNames", json::array{"Building", "Level", "Zone"}}};
  c.call(http::Method::patch, "/api/project/" + organisation_id + "/" + project_id + "/settings/tier-names", &tiers);

  auto quality = id_of(c.post("/api/inspections/" + organisation_id + "/categories", {{"name", "Quality"}, {"colour", "#3b82f6"}}));
  auto safety = id_of(c.post("/api/inspections/" + organisation_id + "/categories", {{"name", "Safety"}, {"colour", "#ef4444"}}));
  // Both categories are switched on for the project through its activation route.
  for (const auto& category : {quality, safety})
    c.post(base + "/categories/activate", {{"categoryId", category}, {"isActive", true}});
  auto section = [](const char* name, json::array items) { return json::object{{"name", name}, {"items", std::move(items)}}; };
  auto template_of = [&](const char* name, const std::string& category, json::array sections) {
    return id_of(c.post("/api/inspections/" + organisation_id + "/templates",
                        {{"name", name}, {"categoryId", category}, {"sections", std::move(sections)}}));
  };
  auto pre_pour = template_of("Pre-pour", quality, {
      section("Formwork", {item("Formwork clean and oiled"), item("Penetrations and cast-ins fixed"), item("Edge form height (mm)", "number")}),
      section("Reinforcement", {item("Bar sizes and spacing to drawings"), item("Cover chairs in place"),
                                item("Concrete grade", "select", json::array{"N32", "N40", "S50"})}),
      section("Pour", {item("Planned pour date", "date"), item("Engineer's remarks", "text")}),
  });
  auto handover = template_of("Handover", quality, {
      section("Finishes", {item("Walls and ceilings free of defects"), item("Floor finishes complete")}),
      section("Services", {item("Power and lighting tested"), item("Water and drainage tested"), item("Notes for the client", "text")}),
  });
  auto walk = template_of("Weekly site safety walk", safety, {
      section("Access", {item("Walkways clear"), item("Edge protection in place"), item("Scaffold tags current")}),
      section("Housekeeping", {item("Waste bins not overflowing"), item("Fire extinguishers accessible"), item("Observations", "text")}),
  });

  // A weekly walk on Fridays since four weeks ago.
  auto today = local_date(static_cast<long long>(std::time(nullptr)), "");
  // The start date lies 28 days back, so the plan already has past periods when the dashboard
  // reads it.
  c.post(base + "/plans", {{"name", "Weekly safety walk"}, {"templateId", walk}, {"planType", "frequency"}, {"frequency", "weekly"},
                           {"dayOfWeek", 5}, {"startDate", add_days(today, -28)}, {"locationId", tower}});

  // Handover zone by zone on the upper levels, each zone with its own date (one already overdue), and a
  // one-off pre-pour check of the basement slab.
  auto handover_plan = id_of(c.post(base + "/plans", {{"name", "Handover by zone"}, {"templateId", handover}, {"planType", "location_based"},
                                                     {"matchingLocationIds", json::array{json::value(zones[2]), json::value(zones[3]),
                                                                                         json::value(zones[4]), json::value(zones[5])}}}));
  json::array due;
  // Due dates are today plus i×7−21 days: zone 2 is a week overdue, zone 3 is due today, and zones
  // 4 and 5 are due in one and two weeks.
  for (std::size_t i = 2; i < zones.size(); ++i)
    due.push_back({{"locationId", zones[i]}, {"dueDate", add_days(today, int(i) * 7 - 21)}, {"programTaskId", nullptr}, {"offsetDays", 0}});
  json::object due_dates{{"dueDates", std::move(due)}};
  c.call(http::Method::put, base + "/plans/" + handover_plan + "/due-dates", &due_dates);
  // The one-off plan targets zones[1], the basement's south zone.
  c.post(base + "/plans", {{"name", "Basement slab pre-pour"}, {"templateId", pre_pour}, {"planType", "one_off"}, {"locationId", zones[1]}});

  auto start = [&](const std::string& tmpl, const std::string& location) {
    return id_of(c.post(base + "/inspections", {{"templateId", tmpl}, {"locationId", location}}), "inspectionId");
  };
  // Answers every item by its type: pass for pass_fail, 150 for number, today for date, the first
  // option for select, and a sentence for any other type.
  auto answer_all = [&](const std::string& inspection) {
    auto page = c.call(http::Method::get, base + "/inspections/" + inspection);
    for (const auto& i : page.at("items").as_array()) {
      std::string path = base + "/inspections/" + inspection + "/items/" + std::string(i.at("id").as_string());
      std::string type(i.at("type").as_string());
      if (type == "pass_fail") c.patch(path, {{"result", "pass"}});
      else if (type == "number") c.patch(path, {{"value", "150"}});
      else if (type == "date") c.patch(path, {{"value", today}});
      else if (type == "select") c.patch(path, {{"value", i.at("options").as_array()[0]}});
      else c.patch(path, {{"value", "All in order."}});
    }
  };
  // Changes the status with a signature. The closed inspection below is signed twice, once for
  // each step.
  auto sign = [&](const std::string& inspection, const char* status) {
    c.patch(base + "/inspections/" + inspection,
            {{"status", status}, {"signature", {{"signerName", "Demo User"}, {"image", kDemoSignature}}}});
  };
  int made = 0;
  // In progress: half answered.
  auto running = start(pre_pour, zones[2]);
  ++made;
  auto page = c.call(http::Method::get, base + "/inspections/" + running);
  int n = 0;
  std::string failed;
  // Answers the first three pass_fail items and fails the second of them. n grows only for
  // pass_fail items, so items of other types never shift which one fails.
  for (const auto& i : page.at("items").as_array())
    if (i.at("type") == "pass_fail" && n++ < 3) {
      std::string id(i.at("id").as_string());
      c.patch(base + "/inspections/" + running + "/items/" + id, {{"result", n == 2 ? "fail" : "pass"}});
      if (n == 2) failed = id;
    }
  // The failed item raised an observation.
  c.post("/api/observations/" + organisation_id + "/" + project_id,
         {{"status", "open"}, {"sourceType", "inspection_item"}, {"sourceId", failed}, {"priority", "high"},
          {"description", "Two cast-in ferrules missing at gridline C; fix before the pour."}, {"locationId", zones[2]}});
  // Completed, awaiting closing.
  auto completed = start(pre_pour, zones[0]);
  answer_all(completed);
  sign(completed, "completed");
  ++made;
  // Closed.
  auto closed = start(handover, zones[4]);
  answer_all(closed);
  sign(closed, "completed");
  sign(closed, "closed");
  ++made;
  // Signs the client out before returning; made counts the three inspections started.
  c.http.sign_out();
  return made;
}

}  // namespace vanoku::inspections

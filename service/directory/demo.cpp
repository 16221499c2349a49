/*
 * Seeds demo directory data by calling the service's own HTTP endpoints in-process as the given
 * user, so each step passes the same permission and validation checks as a real request. It first
 * lists the project's organisations and returns 0 when the subcontractor is already among them.
 * Otherwise it creates a view-only project permission template, then the subcontractor with its
 * director, then three further people, each given that template. Every call must answer 200 with a
 * JSON object or the run throws, and nothing here undoes the steps already taken. The client is
 * signed out on every exit.
 */
#include "directory/demo.hpp"

#include <stdexcept>

#include <boost/json.hpp>

#include "app.hpp"
#include "kit/in_process.hpp"

namespace vanoku::directory {

namespace json = boost::json;

namespace {

constexpr const char* kSubcontractor = "Coastal Electrical Pty Ltd";

// Turns any status other than 200, or a body that is not a JSON object, into a runtime_error
// carrying the method, target and reply. The seed stops at the first refusal.
json::object call(const kit::InProcessClient& client, http::Method method, const std::string& target, const json::object* body) {
  http::Response res = client.call(method, target, body);
  if (res.status != 200)
    throw std::runtime_error("demo directory: " + std::string(http::method_name(method)) + " " + target + " answered " +
                             std::to_string(res.status) + ": " + res.body);
  boost::system::error_code ec;
  auto v = json::parse(res.body, ec);
  if (ec || !v.is_object())
    throw std::runtime_error("demo directory: " + target + " answered something other than a JSON object: " + res.body);
  return v.as_object();
}

}  // namespace

int seed_demo_directory(App& app, const std::string& user_id, const std::string& organisation_id,
                        const std::string& project_id) {
  kit::InProcessClient client(app);
  client.sign_in(user_id);
  // Sign-out runs on every return and every throw. Its own failure is swallowed, so it cannot
  // replace an exception already on its way out.
  struct SignOut {
    kit::InProcessClient& c;
    ~SignOut() {
      try {
        c.sign_out();
      } catch (...) {
      }
    }
  } sign_out{client};

  const std::string base = "/api/project/" + organisation_id + "/" + project_id + "/directory";
  const auto taking_part = call(client, http::Method::get, base + "/organisations", nullptr);
  // The subcontractor is matched by name, so a second run stops before creating anything.
  for (const auto& o : taking_part.at("organisations").as_array())
    if (o.at("name") == kSubcontractor) return 0;

  json::object crew{{"organisationId", organisation_id},
                    {"projectId", project_id},
                    {"name", "Site crew"},
                    {"description", "Reads the directory, documents and meetings"},
                    {"permissions", json::array{json::object{{"id", "p_can_view_directory"}, {"value", true}},
                                                json::object{{"id", "p_can_view_documents"}, {"value", true}},
                                                json::object{{"id", "p_can_view_meetings"}, {"value", true}}}}};
  // The template id is passed to the director's project access and to each added person.
  auto template_id = std::string(call(client, http::Method::post, "/api/permissions/template/project", &crew).at("templateId").as_string());

  json::object subcontractor{{"organisationName", kSubcontractor},
                             {"organisationDescription", "Electrical services and lighting"},
                             {"businessNumber", "51 824 753 556"},
                             {"discipline", "Electrical"},
                             {"directorEmail", "dana.reyes@coastal-electrical.example"},
                             {"directorFirstName", "Dana"},
                             {"directorLastName", "Reyes"},
                             {"directorJobTitle", "Director"},
                             {"projectId", project_id},
                             {"projectPermissionTemplateId", template_id}};
  auto created = call(client, http::Method::post, "/api/directory/organisations/create-with-director", &subcontractor);
  const std::string coastal(created.at("organisationId").as_string());

  const std::string add = "/api/directory/" + project_id + "/users/create-and-add";
  struct Person {
    const char *email, *first, *last, *job;
    const std::string& organisation;
  };
  const Person people[] = {
      {"sam.okafor@coastal-electrical.example", "Sam", "Okafor", "Leading Hand", coastal},
      {"priya.nair@coastal-electrical.example", "Priya", "Nair", "Apprentice Electrician", coastal},
      {"tom.becker@demo-constructions.example", "Tom", "Becker", "Site Engineer", organisation_id},
  };
  for (const auto& p : people) {
    json::object body{{"email", p.email}, {"firstName", p.first}, {"lastName", p.last}, {"jobTitle", p.job},
                      {"organisationId", p.organisation}, {"projectPermissionTemplateId", template_id}};
    call(client, http::Method::post, add, &body);
  }
  // Counts the director plus each listed person: 1 + 3 = 4.
  return 1 + static_cast<int>(std::size(people));
}

}  // namespace vanoku::directory

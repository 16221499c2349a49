/*
 * Lists a project's members with their organisation and groups them as JSON by organisation.
 * project_people runs one joined query sorted by organisation name and then person name.
 * people_by_organisation walks those rows: it creates an organisation object the first time an
 * organisation id appears and appends each person to that object's users array, using person_name
 * for the display name.
 */
#include "directory/people.hpp"

#include <boost/json.hpp>

#include "context/json_fields.hpp"

namespace vanoku::directory {

namespace json = boost::json;
using context::nullable;

db::Rows project_people(db::Connection& db, const std::string& project_id) {
  return db.query(
      "SELECT om.id AS org_user_id, u.id AS user_id, om.organisation_id, o.name AS organisation_name, u.first_name, "
      "u.last_name, u.job_title FROM project_members pm "
      "JOIN organisation_members om ON om.id = pm.organisation_user_id "
      "JOIN organisations o ON o.id = om.organisation_id JOIN users u ON u.id = pm.user_id "
      "WHERE pm.project_id = $1 ORDER BY o.name, u.first_name, u.last_name",
      {project_id});
}

std::string person_name(const db::Row& p) {
  auto first = p.optional_text("first_name").value_or(""), last = p.optional_text("last_name").value_or("");
  // A null part counts as empty. The space is added only when both parts are present, so "Ana"
  // with a null last name gives "Ana", and only two empty parts fall through to "Unknown".
  auto name = first.empty() || last.empty() ? first + last : first + " " + last;
  return name.empty() ? "Unknown" : name;
}

json::array people_by_organisation(db::Connection& db, const std::string& project_id) {
  json::object by_org;
  for (const auto& p : project_people(db, project_id)) {
    auto org = p.text("organisation_id");
    // Only the first row of an organisation sets organisationName; later rows with the same id
    // reuse the object already built.
    if (!by_org.contains(org))
      by_org[org] = json::object{{"organisationId", org}, {"organisationName", p.text("organisation_name")}, {"users", json::array{}}};
    by_org[org].as_object()["users"].as_array().push_back(json::object{{"orgUserId", p.text("org_user_id")},
                                                                      {"userId", p.text("user_id")},
                                                                      {"firstName", nullable(p.optional_text("first_name"))},
                                                                      {"lastName", nullable(p.optional_text("last_name"))},
                                                                      {"name", person_name(p)},
                                                                      {"jobTitle", nullable(p.optional_text("job_title"))}});
  }
  json::array out;
  // boost::json::object keeps insertion order, so organisations come out in the order they first
  // appear in the rows, which the query sorts by organisation name.
  for (auto& [_, v] : by_org) out.push_back(v);
  return out;
}

}  // namespace vanoku::directory

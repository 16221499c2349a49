/*
 * Seeds a demo project's budget by driving the budget endpoints through an in-process client
 * signed in as the given user, so the data passes the same checks and writes as a real upload. It
 * first installs the organisation's default cost types and codes and activates the budget
 * templates, then stops if the project already has budget rows. Otherwise it splits the head
 * contract's value across the fixed cost-code weights, uploads that as a CSV through the multipart
 * import route, takes a snapshot and records one transfer between two of the uploaded rows. Any
 * non-200 reply throws.
 */
#include "commercial/budget/demo.hpp"

#include <stdexcept>

#include <boost/json.hpp>

#include "app.hpp"
#include "commercial/contracts/records.hpp"
#include "kit/in_process.hpp"
#include "kit/rows.hpp"

namespace vanoku::budget {

namespace json = boost::json;

namespace {

// Turns a reply into its JSON object. Any non-200 status throws with the caller's label, the
// status and the raw body. A body that is not a JSON object makes boost::json throw.
json::object checked(const http::Response& res, const std::string& what) {
  if (res.status != 200) throw std::runtime_error("demo budget: " + what + " answered " + std::to_string(res.status) + ": " + res.body);
  return json::parse(res.body).as_object();
}

// Sends one request through the signed-in client and labels any failure with the method name and
// target, for example "post /api/…/budget".
json::object call(kit::InProcessClient& client, http::Method method, const std::string& target, const json::object* body) {
  return checked(client.call(method, target, body), std::string(http::method_name(method)) + " " + target);
}

// Each leaf cost code with the kind of cost it is let as and its share of the head contract. The
// electrical services are let as one subcontract across every level, most of their share.
struct Share {
  const char* cost_code;
  const char* cost_type;
  const char* description;
  int weight;
};
// Every entry becomes one CSV row whose Budget Code is cost_code and cost_type joined by "-", for
// example "05.20-SUB". The weights sum to 1135.
constexpr Share kShares[] = {
    {"01.10", "SUB", "Site establishment and hoarding", 6},  {"01.20", "LAB", "Site management team", 19},
    {"01.30", "MAT", "Temporary power and water", 3},        {"01.40", "PLT", "Scaffolding and hoists", 7},
    {"01.50", "PLT", "Tower crane hire", 8},                 {"02.10", "SUB", "Bulk excavation", 22},
    {"02.20", "SUB", "Piling", 31},                          {"02.30", "MAT", "Footings", 12},
    {"02.40", "SUB", "Basement walls", 18},                  {"02.50", "PLT", "Dewatering", 4},
    {"03.10", "LAB", "Formwork", 46},                        {"03.20", "MAT", "Reinforcement", 52},
    {"03.30", "MAT", "Concrete", 71},                        {"03.40", "SUB", "Structural steel", 24},
    {"03.50", "SUB", "Precast panels", 17},                  {"04.10", "SUB", "Unitised curtain wall", 160},
    {"04.20", "SUB", "Roofing", 21},                         {"04.30", "SUB", "Windows and glazing", 34},
    {"04.40", "SUB", "Waterproofing", 9},                    {"05.10", "SUB", "Hydraulics", 38},
    {"05.20", "SUB", "Electrical services", 211},             {"05.30", "SUB", "Mechanical services", 64},
    {"05.40", "SUB", "Fire services", 19},                   {"05.50", "SUB", "Lifts", 26},
    {"06.10", "SUB", "Internal walls and partitions", 33},   {"06.20", "SUB", "Ceilings", 17},
    {"06.30", "MAT", "Floor finishes", 29},                  {"06.40", "LAB", "Painting", 14},
    {"06.50", "SUB", "Tiling", 16},                          {"07.10", "SUB", "Kitchen and vanity joinery", 41},
    {"07.20", "SUB", "Bathroom fit-out", 38},                {"07.30", "MAT", "Appliances", 22},
    {"07.40", "SUB", "Signage and wayfinding", 3},
};

}  // namespace

int seed_demo_budget(App& app, const std::string& user_id, const std::string& organisation_id, const std::string& project_id) {
  // Requests go through the app's own router as this user, so permissions apply as they would for
  // that person.
  kit::InProcessClient client(app);
  client.sign_in(user_id);
  const std::string data = "/api/project/" + organisation_id + "/" + project_id + "/contracts/budget";
  const std::string changes = "/api/contracts/" + organisation_id + "/" + project_id + "/budget";
  json::object none;
  // Both default calls and the template activation run before the empty-budget check below, so
  // they are repeated on every call, even when the budget already exists.
  for (auto kind : {"cost-types", "cost-codes"})
    call(client, http::Method::post, "/api/organisation/" + organisation_id + "/tools/budget-codes/" + kind + "/defaults", &none);
  call(client, http::Method::post, "/api/projects/" + project_id + "/activate-templates/budget", &none);
  // Any existing budget row stops the seeding and returns 0, so calling this again does not upload
  // a second budget.
  if (!call(client, http::Method::get, data, nullptr).at("budgetData").at("budgetRows").as_array().empty()) return 0;

  // The original amounts share out the head contract's value (a round sum when there is none).
  std::int64_t total = 3000000000;
  // Each revenue contract in the register overwrites the total, so the last one whose schedule of
  // values parses wins. A value that fails to parse keeps the previous total.
  auto reg = call(client, http::Method::get, "/api/project/" + organisation_id + "/" + project_id + "/contracts/register", nullptr);
  for (const auto& c : reg.at("contracts").at("data").as_array())
    if (c.at("contractClassification").as_string() == "revenue")
      total = contracts::parse_scaled(std::string(c.at("totalScheduleOfValues").as_string()), contracts::kMoneyPlaces).value_or(total);
  std::int64_t weights = 0;
  for (const auto& s : kShares) weights += s.weight;
  std::string csv = "Budget Code,Description,Quantity,Unit,Rate\n";
  std::int64_t given = 0;
  const std::size_t n = std::size(kShares);
  for (std::size_t i = 0; i < n; ++i) {
    const auto& s = kShares[i];
    // Each row gets total × weight / 1135, truncated. The last row gets whatever remains, so the
    // rows add up to the total exactly. For example, a total of 1000 gives the first row 6000 /
    // 1135 = 5.
    auto cents = i + 1 == n ? total - given : total * s.weight / weights;
    given += cents;
    // Each line is quantity 1 at a rate equal to the share, so the import's quantity × rate
    // reproduces the share. Descriptions are quoted so that commas inside them stay in one cell.
    csv += std::string(s.cost_code) + "-" + s.cost_type + ",\"" + s.description + "\",1,item," + kit::money_text(cents) + "\n";
  }
  // Uploaded as the budget template is, through the bulk upload.
  auto req = client.request(http::Method::post, changes + "/import");
  const std::string boundary = "----vanoku-demo-budget";
  // The CSV goes in as the single "file" part of a multipart body with a fixed boundary, which is
  // the only form the import route accepts.
  req.body = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"budget.csv\"\r\n"
             "Content-Type: text/csv\r\n\r\n" + csv + "\r\n--" + boundary + "--\r\n";
  req.body_size = req.body.size();
  req.headers.set("Content-Type", "multipart/form-data; boundary=" + boundary);
  // Handed straight to the router because call only takes a JSON object body, while this upload is
  // multipart.
  checked(app.router.handle(req), "the budget upload");

  // Read back after the upload so that the transfer can name rows by their persisted ids.
  auto rows = call(client, http::Method::get, data, nullptr).at("budgetData").at("budgetRows").as_array();
  // Looks up a row's persisted id by its full budget code and throws when the upload did not
  // create it.
  auto id_of = [&](const std::string& code) {
    for (const auto& r : rows)
      if (r.at("budgetCode").as_string() == code) return std::string(r.at("persistedId").as_string());
    throw std::runtime_error("demo budget: no row " + code);
  };
  json::object snapshot{{"action", "create-snapshot"}, {"label", "Tender budget"},
                        {"description", "The budget as the head contract was signed."}};
  // Taken before the transfer is recorded, so the snapshot holds the amounts as uploaded.
  call(client, http::Method::post, changes, &snapshot);
  json::object transfer{{"action", "record-transfer"}, {"sourceBudgetId", id_of("04.10-SUB")},
                        {"destinationBudgetId", id_of("04.40-SUB")}, {"amount", "85000.00"}, {"reference", "MOD-001"},
                        {"note", "Podium waterproofing let separately from the facade package"}};
  call(client, http::Method::post, changes, &transfer);
  client.sign_out();
  // Counts the rows read back after the upload, not the rows counted in the upload's own reply.
  return int(rows.size());
}

}  // namespace vanoku::budget

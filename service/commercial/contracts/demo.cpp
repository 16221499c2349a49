/*
 * Seeds a demo project with contracts by calling the contract endpoints through an in-process
 * client signed in as the demo user, so the records are made by the same handlers that serve
 * requests. seed_demo_contracts first checks the register and stops if any contract exists. It
 * then installs default templates, creates a partner permission template and the directory
 * organisations, and reads the create page for the ids of tax rates, types, statuses and
 * compliance types. schedule builds each contract's schedule of values from Trade tables, and call
 * turns any non-200 reply into an exception naming the endpoint. The create page must be read
 * after the organisations are added, or company() would not find them.
 */
#include "commercial/contracts/demo.hpp"

#include <chrono>
#include <cstdio>
#include <stdexcept>

#include <boost/json.hpp>

#include "app.hpp"
#include "core/random.hpp"
#include "documents/register/demo.hpp"
#include "kit/in_process.hpp"

namespace vanoku::contracts {

namespace json = boost::json;

namespace {

// Sends the request and returns the reply's JSON object. Any status other than 200 throws with the
// method, target, status and body, so seeding stops at the first refused step instead of carrying
// on without the ids it needs.
json::object call(kit::InProcessClient& client, http::Method method, const std::string& target, const json::object* body) {
  auto res = client.call(method, target, body);
  if (res.status != 200)
    throw std::runtime_error("demo contracts: " + std::string(http::method_name(method)) + " " + target + " answered " +
                             std::to_string(res.status) + ": " + res.body);
  // json::parse throws on a body that is not JSON, and as_object throws when the top-level value
  // is not an object.
  return json::parse(res.body).as_object();
}

// One priced line of a schedule. All four fields are string literals copied as they stand into the
// item JSON, so quantity and rate are sent as decimal strings such as "96.75", not as numbers.
struct Line {
  const char* description;
  const char* quantity;
  const char* unit;
  const char* rate;
};
// One section of a schedule. When budget_code stays nullptr, as in the head contract's trades, the
// section's items get no budgetCode member.
struct Trade {
  const char* name;
  std::vector<Line> lines;
  // The budget code ({costCode}-{costType}) a subcontract's lines are let against: what they commit.
  const char* budget_code = nullptr;
};

// A schedule of sections (one per trade) and their lines; `repeat` copies each trade's lines for
// each level of the building, so one schedule runs to a few hundred lines.
json::array schedule(const std::vector<Trade>& trades, int repeat, const std::string& tax_rate) {
  json::array items;
  int sections = 0;
  for (const auto& trade : trades) {
    ++sections;
    // Each section gets a fresh id that its items name as parentId. Sections are numbered from 1
    // in trade order, so the third line of the second trade is item "2.3".
    auto section_id = core::new_id();
    items.push_back({{"id", section_id}, {"type", "section"}, {"itemNumber", std::to_string(sections)}, {"parentId", nullptr},
                     {"description", trade.name}, {"order", sections}});
    // n counts across every level of one trade. With repeat 24 and Cabling's 2 lines, the items
    // run from 2.1 to 2.48 with order 1 to 48.
    int n = 0;
    for (int level = 1; level <= repeat; ++level)
      for (const auto& line : trade.lines) {
        ++n;
        // The level suffix is added only when repeat > 1, for example "Submains - Level 3". With
        // repeat 1 the description stays plain.
        auto description = repeat > 1 ? std::string(line.description) + " - Level " + std::to_string(level) : std::string(line.description);
        json::object item{{"id", core::new_id()}, {"type", "item"},
                          {"itemNumber", std::to_string(sections) + "." + std::to_string(n)}, {"parentId", section_id},
                          {"description", description}, {"quantity", line.quantity}, {"unitOfMeasure", line.unit},
                          {"rate", line.rate}, {"taxRateId", tax_rate}, {"order", n}};
        // Only trades with a budget code tag their items, and that code is what links the line to
        // the budget.
        if (trade.budget_code) item["budgetCode"] = trade.budget_code;
        items.push_back(std::move(item));
      }
  }
  return items;
}

// The calendar date `days` from today (UTC), YYYY-MM-DD.
std::string days_from_today(int days) {
  // Flooring system_clock to days gives today's UTC midnight. Adding days and converting to
  // year_month_day carries over month and year ends.
  auto day = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now()) + std::chrono::days(days);
  std::chrono::year_month_day ymd{day};
  // Eleven bytes hold the ten characters of YYYY-MM-DD plus the terminator.
  char text[11];
  // The year is cast to int and the month and day to unsigned to match the %04d and %02u
  // specifiers.
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", int(ymd.year()), unsigned(ymd.month()), unsigned(ymd.day()));
  return text;
}

// One organisation to create with its director. first and last are the director's first and last
// names.
struct Company {
  const char* name;
  const char* description;
  const char* discipline;
  const char* director_email;
  const char* first;
  const char* last;
};
// The client and the trades the demo contracts go to (the electrical subcontractor is the
// directory's own partner).
constexpr Company kCompanies[] = {
    {"Harbourside Developments Pty Ltd", "Developer of the Harbourside Apartments", "Client", "margaret.chen@harbourside-dev.example",
     "Margaret", "Chen"},
    {"Harbour Formwork & Concrete", "Formwork, reinforcement and concrete", "Structural", "luca.romano@harbour-concrete.example",
     "Luca", "Romano"},
    {"SealTight Waterproofing", "Membranes for wet areas and roofs", "Waterproofing", "aisha.karim@sealtight.example", "Aisha",
     "Karim"},
};
// This company is not created here. company() looks it up by name on the create page and falls
// back to the host organisation when it is absent.
constexpr const char* kElectrical = "Coastal Electrical Pty Ltd";

}  // namespace

int seed_demo_contracts(App& app, const std::string& user_id, const std::string& organisation_id,
                        const std::string& project_id) {
  // Every call below runs with the permissions of user_id.
  kit::InProcessClient client(app);
  client.sign_in(user_id);
  // Base path for the project's contract data routes. The trailing slash lets "register", "create"
  // or a contract id be appended directly.
  const std::string data = "/api/project/" + organisation_id + "/" + project_id + "/contracts/";
  // Guard against a second run: if the register holds any contract, the function returns 0 before
  // it creates anything.
  if (!call(client, http::Method::get, data + "register", nullptr).at("contracts").at("data").as_array().empty()) return 0;
  // Posts an empty object to each kind's defaults endpoint. This provides the types, statuses, tax
  // rates and compliance types that the id_of lookups below need.
  for (auto kind : {"contract-types", "contract-statuses", "tax-rates", "compliance-types"}) {
    json::object none;
    call(client, http::Method::post, "/api/projects/" + project_id + "/contracts/templates/" + kind + "/defaults", &none);
  }
  // The contract partners take part in the project and may see their own contracts.
  json::object partner_rights{{"organisationId", organisation_id},
                              {"projectId", project_id},
                              {"name", "Contract partner"},
                              {"description", "Sees its own contracts and supplies their compliance documents"},
                              {"permissions", json::array{json::object{{"id", "p_can_view_contracts"}, {"value", true}},
                                                          json::object{{"id", "p_can_view_directory"}, {"value", true}}}}};
  // Each organisation created below joins the project under this permission template.
  auto partner_template = std::string(
      call(client, http::Method::post, "/api/permissions/template/project", &partner_rights).at("templateId").as_string());
  for (const auto& c : kCompanies) {
    json::object body{{"organisationName", c.name},      {"organisationDescription", c.description},
                      {"discipline", c.discipline},      {"directorEmail", c.director_email},
                      {"directorFirstName", c.first},    {"directorLastName", c.last},
                      {"directorJobTitle", "Director"},  {"projectId", project_id},
                      {"projectPermissionTemplateId", partner_template}};
    call(client, http::Method::post, "/api/directory/organisations/create-with-director", &body);
  }
  // Read once, after the organisations exist. The page supplies the taxRates, contractTypes,
  // contractStatuses and complianceTypes lists, and the organisations object keyed by id.
  auto page = call(client, http::Method::get, data + "create", nullptr);
  // Returns the id of the first entry whose member equals value, or throws naming the list. For
  // example, id_of("taxRates", "code", "10%") depends on the defaults providing that code.
  auto id_of = [&](const char* list, const char* member, const std::string& value) {
    for (const auto& e : page.at(list).as_array())
      if (e.at(member).as_string() == value) return std::string(e.at("id").as_string());
    throw std::runtime_error(std::string("demo contracts: no ") + list + " entry " + value);
  };
  std::string gst = id_of("taxRates", "code", "10%");
  // A company of the project by name; the host itself when the directory has not added it.
  auto company = [&](const std::string& name) {
    for (const auto& [id, o] : page.at("organisations").as_object())
      if (o.at("name").as_string() == name) return std::string(id);
    return organisation_id;
  };
  // Uses the first person listed for the organisation as the contract's contact. at(0) throws when
  // the organisation has nobody.
  auto first_person = [&](const std::string& organisation) {
    auto people = call(client, http::Method::get, data + "organisation-users?organisationId=" + organisation, nullptr);
    return json::value(people.at("users").as_array().at(0).at("id"));
  };

  // organisation holds an id that company() has already resolved. items is moved into the request
  // body when the contract is created.
  struct Contract {
    const char* title;
    const char* type;
    const char* status;
    const char* classification;
    std::string organisation;
    json::array items;
  };
  // The head contract's trades carry no budget codes, so its lines commit nothing against the
  // budget.
  const std::vector<Trade> head{
      {"Preliminaries", {{"Site establishment and hoarding", "1", "item", "185000"}, {"Site management", "64", "wk", "9850"}}},
      {"Structure", {{"Basement and podium", "1", "item", "4850000"}, {"Post-tensioned slabs", "12", "level", "612500"}}},
      {"Facade", {{"Unitised curtain wall", "6840", "m2", "1145.50"}}},
      {"Services", {{"Hydraulics", "1", "item", "1265000"}, {"Electrical", "1", "item", "1893400"}, {"Mechanical", "1", "item", "2145000"}}},
      {"Fit-out", {{"Apartment fit-out", "148", "no", "48500"}}},
  };
  // The subcontracts' lines carry the demo budget's codes, so the budget shows what they commit.
  const std::vector<Trade> electrical{
      {"Switchboards", {{"Main switchboard", "1", "item", "148500"}, {"Distribution boards", "2", "no", "6850"}}, "05.20-SUB"},
      {"Cabling", {{"Submains", "420", "m", "96.75"}, {"Final subcircuits", "38", "circuit", "412.40"}}, "05.20-SUB"},
      {"Lighting", {{"Apartment downlights", "46", "no", "128.90"}, {"Common area luminaires", "12", "no", "565"},
                    {"Emergency and exit lights", "8", "no", "245.35"}}, "05.20-SUB"},
      {"Communications", {{"Data outlets", "30", "no", "186.20"}, {"Intercom", "12", "no", "420"}}, "05.20-SUB"},
  };
  const std::vector<Trade> concrete{
      {"Formwork", {{"Slab formwork", "1450", "m2", "86.50"}, {"Column formwork", "96", "no", "1250"}}, "03.10-LAB"},
      {"Reinforcement", {{"Reinforcing steel", "212.5", "t", "2485"}}, "03.20-MAT"},
      {"Concrete", {{"40 MPa slab pour", "1385", "m3", "318.75"}, {"Pumping", "22", "pour", "2650"}}, "03.30-MAT"},
  };
  const std::vector<Trade> waterproofing{
      {"Wet areas", {{"Bathroom membranes", "148", "no", "845"}}, "04.40-SUB"},
      {"Roof", {{"Torch-on membrane", "980", "m2", "78.60"}}, "04.40-SUB"},
  };
  // The order of this list fixes each contract's index in made. The electrical subcontract is
  // second, and that is what made.at(1) relies on. Its 9 lines across 24 levels give 216 schedule
  // items.
  std::vector<Contract> contracts{
      {"Head contract - Harbourside Apartments", "HC", "Executed", "revenue", company(kCompanies[0].name), schedule(head, 1, gst)},
      {"Electrical services", "SC", "Executed", "cost", company(kElectrical), schedule(electrical, 24, gst)},
      {"Structural concrete", "SC", "Pending Execution", "cost", company(kCompanies[1].name), schedule(concrete, 1, gst)},
      {"Waterproofing", "SC", "Draft", "cost", company(kCompanies[2].name), schedule(waterproofing, 1, gst)},
  };
  // Every subcontract requires these three compliance types, looked up by name, so the defaults
  // must contain all three.
  const json::array subcontract_compliance{id_of("complianceTypes", "name", "Public Liability Insurance"),
                                           id_of("complianceTypes", "name", "Workers Compensation Insurance"),
                                           id_of("complianceTypes", "name", "Subcontractor Statement")};
  // The concrete subcontract awaits its execution approval: the commercial manager (the demo user)
  // reviews it first, then signs it off.
  json::value manager;
  // The reviewer is named by the person id from organisation-users, not by user_id. The demo user
  // is therefore matched to a person of the host organisation by email.
  auto me = app.db->query_one("SELECT email FROM users WHERE id = $1", {user_id});
  auto host_people = call(client, http::Method::get, data + "organisation-users?organisationId=" + organisation_id, nullptr);
  for (const auto& person : host_people.at("users").as_array())
    if (me && person.at("email").as_string() == me->text("email")) manager = person.at("id");
  if (manager.is_null()) throw std::runtime_error("demo contracts: the demo user is not a person of its organisation");
  json::array execution_steps;
  // Two required steps that run one after the other, with the same reviewer on both.
  for (const char* step : {"Commercial Manager Review", "Director Sign-off"})
    execution_steps.push_back({{"name", step}, {"isRequired", true}, {"allowParallel", false},
                               {"reviewers", json::array{json::object{{"type", "user"}, {"userId", manager}, {"isRequired", true}}}}});
  json::object execution_template{{"name", "Subcontract Execution"}, {"description", "Review and sign-off before a subcontract is executed"},
                                  {"templateType", "contract_execution"}, {"steps", std::move(execution_steps)},
                                  {"organisationId", organisation_id}, {"projectId", project_id}};
  // Kept as the reply's JSON value and placed into the contract body unchanged.
  auto execution_template_id =
      call(client, http::Method::post, "/api/workflows/templates", &execution_template).at("data").at("id");
  std::vector<std::string> made;
  for (auto& c : contracts) {
    // The type is looked up by its prefix ("HC" or "SC"), and the status by its name.
    json::object body{{"title", c.title},
                      {"contractTypeId", id_of("contractTypes", "contractTypePrefix", c.type)},
                      {"contractStatusId", id_of("contractStatuses", "name", c.status)},
                      {"contractedOrganisationId", c.organisation},
                      {"contractClassification", c.classification},
                      {"retentionBasis", "percentage"},
                      {"retentionMaxValue", "5"},
                      {"retentionInitialRate", "10"},
                      {"paymentTermsDays", 30},
                      {"warrantyPeriodMonths", 12},
                      {"contactIds", json::array{first_person(c.organisation)}},
                      {"scheduleItems", std::move(c.items)}};
    // Only subcontracts get the three compliance requirements.
    if (std::string(c.type) == "SC") body["complianceRequirements"] = subcontract_compliance;
    // Only the concrete subcontract, which is "Pending Execution", is submitted into the execution
    // workflow.
    if (std::string(c.status) == "Pending Execution") {
      body["executionWorkflowTemplateId"] = execution_template_id;
      body["submitWithWorkflow"] = true;
    }
    auto created = call(client, http::Method::post, "/api/projects/" + project_id + "/contracts", &body);
    made.push_back(std::string(created.at("data").at("id").as_string()));
    // Executed contracts carry their first published revision.
    if (std::string(c.status) == "Executed") {
      json::object publish{{"action", "publish-revision"}};
      call(client, http::Method::post,
           "/api/contracts/" + organisation_id + "/" + project_id + "/" + made.back() + "/contractdetails", &publish);
    }
  }
  // The electrical subcontractor's insurance certificates: one current, one expiring within the month.
  const auto& electrical_id = made.at(1);
  // The compliance page lists the contract's requirements with their ids, and each certificate is
  // filed against one of them.
  auto register_page = call(client, http::Method::get, data + electrical_id + "/compliance", nullptr);
  struct Certificate { const char* type; const char* file; const char* reference; int expires_in_days; };
  for (const Certificate& cert : {Certificate{"Public Liability Insurance", "Public liability certificate of currency.pdf", "PL-4471823", 290},
                                  Certificate{"Workers Compensation Insurance", "Workers compensation certificate.pdf", "WC-0092617", 18}}) {
    std::string requirement;
    // Matches the requirement by the name of its compliance type.
    for (const auto& q : register_page.at("complianceRequirements").as_array())
      if (q.at("name").as_string() == cert.type) requirement = std::string(q.at("id").as_string());
    // Builds a PDF that carries the certificate's reference and type, dated today.
    auto pdf = documents::drawing_sheet_pdf(cert.reference, cert.type, "1", days_from_today(0), "Insurance");
    // request() builds the request without sending it. Each file is stored under a fresh key
    // inside the project's contracts folder.
    auto req = client.request(http::Method::post, "/api/files/storage?key=projects/" + project_id + "/contracts/" + core::new_id() +
                                                      ".pdf&projectId=" + project_id + "&organisationId=" + organisation_id);
    // A fresh id in the boundary makes it unlikely that the boundary appears inside the PDF bytes.
    const std::string boundary = "demo-" + core::new_id();
    // A single multipart part named "file", separated by CRLF and closed by the boundary followed
    // by "--".
    req.body = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + cert.file +
               "\"\r\nContent-Type: application/pdf\r\n\r\n" + pdf + "\r\n--" + boundary + "--\r\n";
    // body_size is set by hand so that it matches the assembled body.
    req.body_size = req.body.size();
    req.headers.set("Content-Type", "multipart/form-data; boundary=" + boundary);
    // call() only takes a JSON object body, so the multipart upload goes to the router directly.
    auto stored = app.router.handle(req);
    if (stored.status != 200) throw std::runtime_error("demo contracts: storing a certificate answered " + stored.body);
    // The expiry lands 290 or 18 days from today. The second one falls inside the month.
    json::object supplied{{"requirementId", requirement},
                          {"documentId", json::parse(stored.body).at("documentId")},
                          {"reference", cert.reference},
                          {"expiryDate", days_from_today(cert.expires_in_days)}};
    call(client, http::Method::post, "/api/contracts/" + organisation_id + "/" + project_id + "/" + electrical_id +
                                         "/compliance-documents", &supplied);
  }
  client.sign_out();
  // Always 4 once it gets here, which is the size of contracts.
  return int(contracts.size());
}

}  // namespace vanoku::contracts

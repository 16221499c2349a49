#include "commercial/contracts/demo.hpp"

#include <stdexcept>

#include <boost/json.hpp>

#include "app.hpp"
#include "core/random.hpp"
#include "kit/in_process.hpp"

namespace vanoku::contracts {

namespace json = boost::json;

namespace {

json::object call(kit::InProcessClient& client, http::Method method, const std::string& target, const json::object* body) {
  auto res = client.call(method, target, body);
  if (res.status != 200)
    throw std::runtime_error("demo contracts: " + std::string(http::method_name(method)) + " " + target + " answered " +
                             std::to_string(res.status) + ": " + res.body);
  return json::parse(res.body).as_object();
}

struct Line {
  const char* description;
  const char* quantity;
  const char* unit;
  const char* rate;
};
struct Trade {
  const char* name;
  std::vector<Line> lines;
};

// A schedule of sections (one per trade) and their lines; `repeat` copies each trade's lines for
// each level of the building, so one schedule runs to a few hundred lines.
json::array schedule(const std::vector<Trade>& trades, int repeat, const std::string& tax_rate) {
  json::array items;
  int sections = 0;
  for (const auto& trade : trades) {
    ++sections;
    auto section_id = core::new_id();
    items.push_back({{"id", section_id}, {"type", "section"}, {"itemNumber", std::to_string(sections)}, {"parentId", nullptr},
                     {"description", trade.name}, {"order", sections}});
    int n = 0;
    for (int level = 1; level <= repeat; ++level)
      for (const auto& line : trade.lines) {
        ++n;
        auto description = repeat > 1 ? std::string(line.description) + " - Level " + std::to_string(level) : std::string(line.description);
        items.push_back({{"id", core::new_id()}, {"type", "item"},
                         {"itemNumber", std::to_string(sections) + "." + std::to_string(n)}, {"parentId", section_id},
                         {"description", description}, {"quantity", line.quantity}, {"unitOfMeasure", line.unit},
                         {"rate", line.rate}, {"taxRateId", tax_rate}, {"order", n}});
      }
  }
  return items;
}

}  // namespace

int seed_demo_contracts(App& app, const std::string& user_id, const std::string& organisation_id,
                        const std::string& project_id) {
  kit::InProcessClient client(app);
  client.sign_in(user_id);
  const std::string data = "/api/project/" + organisation_id + "/" + project_id + "/contracts/";
  if (!call(client, http::Method::get, data + "register", nullptr).at("contracts").at("data").as_array().empty()) return 0;
  for (auto kind : {"contract-types", "contract-statuses", "tax-rates"}) {
    json::object none;
    call(client, http::Method::post, "/api/projects/" + project_id + "/contracts/templates/" + kind + "/defaults", &none);
  }
  auto page = call(client, http::Method::get, data + "create", nullptr);
  auto id_of = [&](const char* list, const char* member, const std::string& value) {
    for (const auto& e : page.at(list).as_array())
      if (e.at(member).as_string() == value) return std::string(e.at("id").as_string());
    throw std::runtime_error(std::string("demo contracts: no ") + list + " entry " + value);
  };
  std::string gst = id_of("taxRates", "code", "10%");
  std::vector<std::string> partners;
  for (const auto& [id, o] : page.at("organisations").as_object())
    if (id != organisation_id) partners.push_back(std::string(id));
  auto partner = [&](std::size_t i) { return partners.empty() ? organisation_id : partners[i % partners.size()]; };

  struct Contract {
    const char* title;
    const char* type;
    const char* status;
    const char* classification;
    std::string organisation;
    json::array items;
  };
  const std::vector<Trade> head{
      {"Preliminaries", {{"Site establishment and hoarding", "1", "item", "185000"}, {"Site management", "64", "wk", "9850"}}},
      {"Structure", {{"Basement and podium", "1", "item", "4850000"}, {"Post-tensioned slabs", "12", "level", "612500"}}},
      {"Facade", {{"Unitised curtain wall", "6840", "m2", "1145.50"}}},
      {"Services", {{"Hydraulics", "1", "item", "1265000"}, {"Electrical", "1", "item", "1893400"}, {"Mechanical", "1", "item", "2145000"}}},
      {"Fit-out", {{"Apartment fit-out", "148", "no", "48500"}}},
  };
  const std::vector<Trade> electrical{
      {"Switchboards", {{"Main switchboard", "1", "item", "148500"}, {"Distribution boards", "2", "no", "6850"}}},
      {"Cabling", {{"Submains", "420", "m", "96.75"}, {"Final subcircuits", "38", "circuit", "412.40"}}},
      {"Lighting", {{"Apartment downlights", "46", "no", "128.90"}, {"Common area luminaires", "12", "no", "565"},
                    {"Emergency and exit lights", "8", "no", "245.35"}}},
      {"Communications", {{"Data outlets", "30", "no", "186.20"}, {"Intercom", "12", "no", "420"}}},
  };
  const std::vector<Trade> concrete{
      {"Formwork", {{"Slab formwork", "1450", "m2", "86.50"}, {"Column formwork", "96", "no", "1250"}}},
      {"Reinforcement", {{"Reinforcing steel", "212.5", "t", "2485"}}},
      {"Concrete", {{"40 MPa slab pour", "1385", "m3", "318.75"}, {"Pumping", "22", "pour", "2650"}}},
  };
  const std::vector<Trade> waterproofing{
      {"Wet areas", {{"Bathroom membranes", "148", "no", "845"}}},
      {"Roof", {{"Torch-on membrane", "980", "m2", "78.60"}}},
  };
  std::vector<Contract> contracts{
      {"Head contract - Harbourside Apartments", "HC", "Executed", "revenue", partner(0), schedule(head, 1, gst)},
      {"Electrical services", "SC", "Executed", "cost", partner(0), schedule(electrical, 24, gst)},
      {"Structural concrete", "SC", "Pending Execution", "cost", partner(1), schedule(concrete, 1, gst)},
      {"Waterproofing", "SC", "Draft", "cost", partner(2), schedule(waterproofing, 1, gst)},
  };
  for (auto& c : contracts) {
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
                      {"scheduleItems", std::move(c.items)}};
    call(client, http::Method::post, "/api/projects/" + project_id + "/contracts", &body);
  }
  client.sign_out();
  return int(contracts.size());
}

}  // namespace vanoku::contracts

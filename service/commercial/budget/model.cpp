/*
 * Holds the pieces the budget changes share. A project's active cost codes and cost types are
 * loaded into a Catalogue by code, and a budget code such as "03.20-MAT" is split at its last dash
 * and resolved against that catalogue to ids and names. Line items from a JSON request are checked
 * into LineItem values, with each fault reported to a kit::Form under "items.<n>". write_items
 * replaces all of a budget row's lines of one type inside the caller's transaction, and add_event
 * records a JSON event row.
 */
#include "commercial/budget/model.hpp"

#include <set>

#include "commercial/budget/sql.hpp"
#include "commercial/contracts/records.hpp"
#include "core/clock.hpp"
#include "core/random.hpp"
#include "http/message.hpp"

namespace vanoku::budget {

namespace json = boost::json;

Catalogue active_catalogue(db::Connection& db, const permissions::ProjectAccess& access) {
  Catalogue c;
  for (const auto& r : db.query(sql::kActiveCostCodes, {access.project_id, access.host_organisation_id}))
    c.cost_codes[r.text("code")] = {r.text("id"), r.text("name")};
  for (const auto& r : db.query(sql::kActiveCostTypes, {access.project_id, access.host_organisation_id}))
    c.cost_types[r.text("code")] = {r.text("id"), r.text("name")};
  return c;
}

std::optional<CodeParts> split_code(std::string_view budget_code) {
  // The split is at the last dash, so a cost code may itself contain dashes. For example,
  // "A-B-SUB" gives "A-B" and "SUB".
  auto dash = budget_code.rfind('-');
  // A code with no dash, or whose dash is first or last, has no cost code or no cost type, so it
  // does not split.
  if (dash == std::string_view::npos || dash == 0 || dash + 1 == budget_code.size()) return std::nullopt;
  return CodeParts{std::string(budget_code.substr(0, dash)), std::string(budget_code.substr(dash + 1))};
}

std::optional<ResolvedCode> resolve(const Catalogue& catalogue, std::string_view budget_code) {
  auto parts = split_code(budget_code);
  if (!parts) return std::nullopt;
  auto code = catalogue.cost_codes.find(parts->cost_code);
  auto type = catalogue.cost_types.find(parts->cost_type);
  // Both halves must be active in the project. One without the other resolves to nothing.
  if (code == catalogue.cost_codes.end() || type == catalogue.cost_types.end()) return std::nullopt;
  return ResolvedCode{code->second.id, type->second.id, code->second.name, type->second.name};
}

namespace {

// A decimal member (number or decimal text) to four places; `fallback` when absent, null or blank.
std::optional<std::int64_t> decimal(kit::Form& form, const json::object& o, std::string_view key, const std::string& label,
                                    std::int64_t fallback) {
  const auto* v = o.if_contains(key);
  // A string counts as blank when it holds only spaces, so a tab-only string still goes on to
  // parse and fails.
  if (!v || v->is_null() || (v->is_string() && v->as_string().find_first_not_of(" ") == json::string::npos)) return fallback;
  // Text and JSON numbers both scale to four places. A value that fails gives a fault and no
  // value, which callers turn into 0.
  auto value = v->is_string() ? contracts::parse_scaled(std::string(v->as_string()), contracts::kQuantityPlaces)
                              : contracts::scaled_from_json(*v, contracts::kQuantityPlaces);
  if (!value) form.fault(key, label + " must be a number with at most 4 decimal places.");
  return value;
}

}  // namespace

std::vector<LineItem> checked_items(kit::Form& form, const json::array& list, const std::vector<std::string>* contracts) {
  std::vector<LineItem> items;
  // Too many lines gives a single fault and no items, and none of the lines is checked.
  if (list.size() > kMaxItems) {
    form.fault("items", "A budget code holds at most " + std::to_string(kMaxItems) + " line items.");
    return items;
  }
  std::set<std::string> known;
  // The set of contract ids a line may name is built once, for the lookups in the loop.
  if (contracts) known.insert(contracts->begin(), contracts->end());
  std::set<std::string> ids;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const auto at = "items." + std::to_string(i);
    const auto name = "Line " + std::to_string(i + 1) + ": ";
    if (!list[i].is_object()) {
      form.fault(at, name + "each line must be an object.");
      continue;
    }
    const auto& o = list[i].as_object();
    kit::Form f(o);
    LineItem item;
    item.id = f.id("id", {.label = "Id"}).value_or("");
    // A line sent with no id gets a new one, so new lines can be sent without ids.
    if (item.id.empty()) item.id = core::new_id();
    // A repeated id in one request is a fault on the later line only.
    if (!ids.insert(item.id).second) f.fault("id", name + "another line has the same id.");
    item.description = f.text("description", {.label = "Description", .max = kMaxDescription, .end = "."}).value_or("");
    item.unit = f.text("unit", {.label = "Unit", .max = kMaxUnit, .end = "."});
    item.quantity_e4 = decimal(f, o, "quantity", name + "Quantity", 0).value_or(0);
    item.rate_e4 = decimal(f, o, "rate", name + "Rate", 0).value_or(0);
    if (contracts) {
      // Contract ids are read only when a contract list is passed. Otherwise every line keeps no
      // contract.
      item.contract_id = f.id("contractId", {.label = "Contract"});
      if (item.contract_id && !known.count(*item.contract_id)) f.fault("contractId", name + "the contract is not in this project.");
    }
    // The total is worked out only for a line with no faults of its own. A faulty line stays at 0.
    if (f.ok()) {
      auto total = contracts::line_total_cents(item.quantity_e4, item.rate_e4);
      if (!total) f.fault("total", name + "quantity × rate is too large.");
      item.total_cents = total.value_or(0);
    }
    // Each line's faults are filed under "items.<i>". Lines with faults are still returned, so
    // callers must check the form before writing.
    form.include(at, f);
    items.push_back(std::move(item));
  }
  return items;
}

std::int64_t items_total(const std::vector<LineItem>& items) {
  std::int64_t total = 0;
  for (const auto& i : items) total += i.total_cents;
  return total;
}

std::int64_t write_items(db::Connection& tx, const std::string& budget_id, const std::string& line_type,
                         const std::vector<LineItem>& items, const std::string& user_id) {
  // All existing lines of this type on the row are deleted first. Lines of the other type are left
  // as they are.
  tx.exec(sql::kDeleteLineItems, {budget_id, line_type});
  auto now = core::now_text();
  for (std::size_t i = 0; i < items.size(); ++i) {
    const auto& item = items[i];
    // Ids are made by the page; one of another row's lines is refused.
    if (tx.query_one(sql::kLineItemElsewhere, {item.id, budget_id}))
      throw http::HttpError(409, "Line " + std::to_string(i + 1) + ": its id is used by another budget code.");
    // The position in the list is stored as the line's order.
    tx.exec(sql::kInsertLineItem, {item.id, budget_id, line_type, item.description, item.quantity_e4, item.unit, item.rate_e4,
                                   item.total_cents, item.contract_id, std::int64_t(i), user_id, now});
  }
  // The totals are summed as given. Nothing is read back from the database.
  return items_total(items);
}

void add_event(db::Connection& tx, const std::optional<std::string>& budget_id, const std::string& project_id,
               const std::string& type, const json::object& payload, const std::string& user_id) {
  tx.exec(sql::kInsertEvent, {core::new_id(), budget_id, project_id, type, json::serialize(payload), user_id, core::now_text()});
}

}  // namespace vanoku::budget

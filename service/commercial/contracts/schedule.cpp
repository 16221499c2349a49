// A contract's schedule of values: checking a whole schedule as sent, writing it with the
// contract's stored total, and the contract page's data with its schedule.
#include "commercial/contracts/schedule.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "app.hpp"
#include "commercial/contracts/records.hpp"
#include "commercial/contracts/routes.hpp"
#include "commercial/contracts/sql.hpp"
#include "core/clock.hpp"
#include "core/random.hpp"
#include "kit/rows.hpp"

namespace vanoku::contracts {

namespace json = boost::json;

namespace {

// Length limits, in the units kit::Form's text rule uses, for a row's description, item number,
// unit and budget code.
constexpr std::size_t kMaxDescription = 1000, kMaxItemNumber = 50, kMaxUnit = 50, kMaxBudgetCode = 100;

// A decimal member (number or decimal text) to four places; none when absent, null or blank.
std::optional<std::int64_t> decimal_member(kit::Form& form, const json::object& row, std::string_view key,
                                           std::string_view field, const std::string& label) {
  // A missing member, JSON null, or a string of nothing but spaces all mean "not given", so this
  // returns none without a fault. Only the space character counts as blank here.
  const auto* v = row.if_contains(key);
  if (!v || v->is_null() || (v->is_string() && v->as_string().find_first_not_of(" ") == json::string::npos)) return std::nullopt;
  std::optional<std::int64_t> value;
  if (v->is_string()) {
    // Spaces are removed before parsing, so "1 250.5" is read as "1250.5". Numbers and decimal
    // text are both scaled by kQuantityPlaces into an integer, so later arithmetic never uses
    // floating point.
    std::string text(v->as_string());
    text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
    value = parse_scaled(text, kQuantityPlaces);
  } else {
    value = scaled_from_json(*v, kQuantityPlaces);
  }
  // The fault goes on `field` of the row's own form; the caller's include() later places it under
  // the row's path.
  if (!value) form.fault(field, label + " must be a number with at most 4 decimal places.");
  return value;
}

}  // namespace

// Checks every row, not just the first bad one, so the client sees all faults at once. Rows come
// back even when faults were added, so the caller must check `form` before using them.
std::vector<ScheduleRow> checked_schedule(kit::Form& form, std::string_view key, const json::array& list,
                                          const std::vector<std::string>& tax_rates) {
  std::vector<ScheduleRow> rows;
  // An oversized list is refused as a whole with one fault on `key`, and no row is examined.
  if (list.size() > kMaxScheduleRows) {
    form.fault(key, "A schedule holds at most " + std::to_string(kMaxScheduleRows) + " rows; this one has " +
                        std::to_string(list.size()) + ".");
    return rows;
  }
  // The rates are put in a set so each row's tax rate costs one lookup. `ids` collects every id
  // seen so far in this schedule to catch duplicates.
  std::set<std::string> rates(tax_rates.begin(), tax_rates.end());
  std::set<std::string> ids;
  for (std::size_t i = 0; i < list.size(); ++i) {
    // The path of a row's faults, e.g. "items.3" for the fourth row. `row_name` numbers rows from
    // 1, e.g. "Row 4: ", to match what the user sees.
    const auto at = std::string(key) + "." + std::to_string(i);
    const auto row_name = "Row " + std::to_string(i + 1) + ": ";
    if (!list[i].is_object()) {
      form.fault(at, row_name + "each row must be an object.");
      continue;
    }
    const auto& o = list[i].as_object();
    // Each row is checked by its own form over the row object. include() merges its faults under
    // the row's path, e.g. "items.3.description".
    kit::Form f(o);
    ScheduleRow r;
    // A row sent without an id gets a new one here. New rows from the editor can therefore omit
    // ids, and the id later decides whether write_schedule keeps an earlier creation time.
    r.id = f.id("id", {.label = "Id"}).value_or("");
    if (r.id.empty()) r.id = core::new_id();
    // A repeated id is faulted on the later row. In that case the parent map built below keeps
    // only the last row with that id.
    if (!ids.insert(r.id).second) f.fault("id", row_name + "another row has the same id.");
    r.type = f.choice("type", {.label = "Type"}, {"section", "item"}).value_or("");
    // choice() has already faulted a value that is present but not allowed, so this only adds the
    // fault for a missing type. The description check below uses the same pattern.
    if (r.type.empty() && !f.faulted("type")) f.fault("type", row_name + "type must be section or item.");
    r.description = f.text("description", {.label = "Description", .max = kMaxDescription, .end = "."}).value_or("");
    if (r.description.empty() && !f.faulted("description")) f.fault("description", row_name + "Description is required");
    r.item_number = f.text("itemNumber", {.label = "Item number", .max = kMaxItemNumber}).value_or("");
    r.parent_id = f.id("parentId", {.label = "Parent"});
    // `order` may be a JSON number or numeric text. Text must be used up entirely, so "2.5" passes
    // and "2.5x" is faulted. A value that parses to infinity or NaN is also faulted.
    if (const auto* order = o.if_contains("order"); order && !order->is_null()) {
      if (order->is_number()) r.order = order->to_number<double>();
      else if (order->is_string()) {
        try {
          std::size_t used = 0;
          std::string text(order->as_string());
          r.order = std::stod(text, &used);
          if (used != text.size()) throw std::invalid_argument("order");
        } catch (const std::exception&) {
          f.fault("order", row_name + "order must be a number.");
        }
      } else {
        f.fault("order", row_name + "order must be a number.");
      }
      if (!std::isfinite(r.order)) f.fault("order", row_name + "order must be a number.");
    } else {
      // With no `order`, the row's position in the list is used; the fifth row gets 4.0.
      r.order = double(i);
    }
    // Quantity, rate, unit, budget code, tax rate and total are read only for items. On a section
    // they stay unset even if the client sent them.
    if (r.type == "item") {
      r.quantity_e4 = decimal_member(f, o, "quantity", "quantity", row_name + "Quantity");
      r.rate_e4 = decimal_member(f, o, "rate", "rate", row_name + "Rate");
      r.unit_of_measure = f.text("unitOfMeasure", {.label = "Unit", .max = kMaxUnit});
      r.budget_code = f.text("budgetCode", {.label = "Budget code", .max = kMaxBudgetCode});
      r.tax_rate_id = f.id("taxRateId", {.label = "Tax rate"});
      // The tax rate must be among the project's active rates passed in. An absent tax rate is
      // allowed.
      if (r.tax_rate_id && !rates.count(*r.tax_rate_id)) f.fault("taxRateId", row_name + "the tax rate is not active in this project.");
      // A total exists only when both quantity and rate are given. line_total_cents gives none
      // when the product cannot be held, and that is reported as a fault on totalValue.
      if (r.quantity_e4 && r.rate_e4) {
        r.total_cents = line_total_cents(*r.quantity_e4, *r.rate_e4);
        if (!r.total_cents) f.fault("totalValue", row_name + "quantity × rate is too large.");
      }
    }
    form.include(at, f);
    rows.push_back(std::move(r));
  }
  // Parents are sections of this schedule, and following them always reaches the root.
  std::map<std::string, const ScheduleRow*> by_id;
  // The pointers stay valid because `rows` is not resized after this point; only `level` is
  // assigned below.
  for (const auto& r : rows) by_id[r.id] = &r;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    auto& r = rows[i];
    const auto at = std::string(key) + "." + std::to_string(i) + ".parentId";
    const auto row_name = "Row " + std::to_string(i + 1) + ": ";
    // `level` counts how many parents it takes to reach the root. A top-level row has level 0, and
    // an item under a top-level section has level 1.
    std::int64_t level = 0;
    auto parent = r.parent_id;
    bool bad = false;
    while (parent) {
      auto it = by_id.find(*parent);
      if (it == by_id.end() || it->second->type != "section") {
        form.fault(at, row_name + "the parent must be a section of this schedule.");
        bad = true;
        break;
      }
      // A chain can have at most rows.size() parents without repeating. Example: sections A and B,
      // each naming the other as parent, in a two-row schedule: the walk reaches level 3 > 2 and
      // is faulted as a loop.
      if (++level > std::int64_t(rows.size())) {
        form.fault(at, row_name + "the sections form a loop.");
        bad = true;
        break;
      }
      parent = it->second->parent_id;
    }
    // Rows with a bad parent get level 0, so every row still carries a defined level.
    r.level = bad ? 0 : level;
  }
  // Rates may be negative, so single lines may be negative; only the schedule as a whole must not
  // be. The check runs only when no other fault exists, because otherwise the totals may be
  // incomplete.
  if (form.ok() && schedule_total(rows) < 0) form.fault(key, "The schedule's total cannot be negative.");
  return rows;
}

// Rows without a total add nothing: sections, and items that lack quantity or rate. Example: items
// of 1500 and -200 cents and one section give 1300.
std::int64_t schedule_total(const std::vector<ScheduleRow>& rows) {
  std::int64_t total = 0;
  for (const auto& r : rows)
    if (r.total_cents) total += *r.total_cents;
  return total;
}

std::int64_t write_schedule(db::Connection& tx, const std::string& contract_id, const std::string& user_id,
                            const std::vector<ScheduleRow>& rows) {
  // The creation times of the current rows are read before they are cleared. A row sent again with
  // the same id keeps its first creation time, and a new id gets `now`.
  auto now = core::now_text();
  std::map<std::string, std::string> created;
  for (const auto& r : tx.query(sql::kScheduleCreatedAt, {contract_id})) created[r.text("id")] = r.text("created_at");
  tx.exec(sql::kClearSchedule, {contract_id});
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& r = rows[i];
    auto it = created.find(r.id);
    try {
      // The schedule is deleted and re-inserted whole, in list order. Rows dropped by the client
      // disappear, and `order` and `level` are stored as checked.
      tx.exec(sql::kInsertScheduleItem,
              {r.id, contract_id, r.type, r.parent_id, r.item_number, r.level, r.description, r.budget_code, r.quantity_e4,
               r.rate_e4, r.unit_of_measure, r.total_cents, r.tax_rate_id, r.order, it == created.end() ? now : it->second, now});
    } catch (const db::UniqueViolation&) {
      // The id belongs to a row of another schedule (ids are made by the client).
      throw http::HttpError(409, "Row " + std::to_string(i + 1) + ": its id is used by another schedule.");
    }
  }
  // The contract's stored total is always recomputed from the rows just written, in the same
  // transaction, so it cannot drift from the schedule.
  auto total = schedule_total(rows);
  tx.exec(sql::kSetContractTotal, {total, user_id, now, contract_id});
  return total;
}

// Both host membership and the can_edit_contracts permission are required; a partner never edits,
// whatever its permissions.
bool may_edit_contract(const kit::Loaded& c) { return c.access.is_host && c.access.may("can_edit_contracts"); }

void add_event(db::Connection& tx, const kit::Loaded& c, const std::string& type, const json::object& payload,
               const std::string& user_id) {
  // Events are stored with the contract, project and host organisation, and the payload serialized
  // to JSON text.
  tx.exec(sql::kInsertEvent, {core::new_id(), c.row.text("id"), c.access.project_id, c.access.host_organisation_id, type,
                              json::serialize(payload), user_id, core::now_text()});
}

// The ids of the tax rates the project may use, as checked_schedule expects them.
std::vector<std::string> project_tax_rate_ids(db::Connection& db, const std::string& project_id, const std::string& organisation_id) {
  std::vector<std::string> ids;
  for (const auto& r : db.query(sql::kActiveTaxRateIds, {project_id, organisation_id})) ids.push_back(r.text("id"));
  return ids;
}

namespace {

// Rows of the contract's stored schedule, in the order kScheduleItems returns them.
json::array schedule_json(db::Connection& db, const std::string& contract_id) {
  json::array out;
  for (const auto& r : db.query(sql::kScheduleItems, {contract_id})) out.push_back(schedule_item_json(r));
  return out;
}

// The query returns the organisation's rates with their activation for this project; only active
// ones reach the page.
json::array active_tax_rates(db::Connection& db, const std::string& organisation_id, const std::string& project_id) {
  json::array out;
  for (const auto& r : db.query(sql::kTaxRatesWithActivation, {organisation_id, project_id}))
    if (r.boolean("is_active")) out.push_back(tax_rate_json(r));
  return out;
}

bool may_edit(const kit::Loaded& c) { return may_edit_contract(c); }

// The rows of a schedule as the contract page reads them, for a revision to keep.
json::array rows_json(const std::vector<ScheduleRow>& rows, const std::string& contract_id) {
  json::array out;
  for (const auto& r : rows) {
    auto scaled = [](const std::optional<std::int64_t>& v) { return v ? json::value(scaled_text(*v, kQuantityPlaces)) : json::value(nullptr); };
    auto text = [](const std::optional<std::string>& v) { return v ? json::value(*v) : json::value(nullptr); };
    bool item = r.type == "item";
    out.push_back({{"id", r.id}, {"contractId", contract_id}, {"type", r.type}, {"parentId", text(r.parent_id)},
                   {"itemNumber", r.item_number}, {"level", r.level}, {"description", r.description},
                   {"budgetCode", item ? text(r.budget_code) : json::value(nullptr)}, {"quantity", scaled(r.quantity_e4)},
                   {"rate", scaled(r.rate_e4)}, {"unitOfMeasure", text(r.unit_of_measure)},
                   {"totalValue", r.total_cents ? json::value(kit::money_text(*r.total_cents)) : json::value(nullptr)},
                   {"taxRateId", text(r.tax_rate_id)}, {"order", r.order}});
  }
  return out;
}

// `draft_id` is set only while a draft revision exists. `last_published` is 0 when no revision has
// been published, which published() relies on.
struct Revisions {
  std::optional<std::string> draft_id;
  std::int64_t draft_number = 0, last_published = 0;
  std::string draft_items;
  bool published() const { return last_published > 0; }
};

Revisions revisions_of(db::Connection& db, const std::string& contract_id) {
  Revisions r;
  if (auto d = db.query_one(sql::kDraftRevision, {contract_id})) {
    r.draft_id = d->text("id");
    r.draft_number = d->integer("revision_number");
    r.draft_items = d->text("items");
  }
  // The result is dereferenced without a check, so kLastRevisionNumber must always return a row,
  // with `n` being 0 when nothing is published.
  r.last_published = db.query_one(sql::kLastRevisionNumber, {contract_id})->integer("n");
  return r;
}

// Where the schedule stands: a draft (the working schedule before the first publication, or a
// draft made from the latest revision) or published, and every revision.
json::object revision_json(db::Connection& db, const std::string& contract_id) {
  // revisionNumber is the draft's number while a draft exists, else the latest published one, else
  // 1. Example: revision 2 is published and a draft exists, which gives 3; without the draft it
  // gives 2.
  auto r = revisions_of(db, contract_id);
  json::array list;
  for (const auto& row : db.query(sql::kRevisions, {contract_id})) {
    // publishedBy joins first and last name. "Ana" with no last name gives "Ana". When both names
    // are empty, the email is used instead.
    auto first = row.optional_text("first_name").value_or(""), last = row.optional_text("last_name").value_or("");
    list.push_back({{"id", row.text("id")}, {"revisionNumber", row.integer("revision_number")}, {"status", row.text("status")},
                    {"total", kit::money_text(row.integer("total_cents"))}, {"dateCreated", row.text("created_at")},
                    {"publishedAt", row.is_null("published_at") ? json::value(nullptr) : json::value(row.text("published_at"))},
                    {"publishedBy", first.empty() && last.empty() ? row.optional_text("email").value_or("") : first + (last.empty() ? "" : " " + last)}});
  }
  return {{"isDraft", r.draft_id.has_value() || !r.published()},
          {"hasPublishedRevision", r.published()},
          {"revisionNumber", r.draft_id ? r.draft_number : r.published() ? r.last_published : 1},
          {"revisions", std::move(list)}};
}

// The contract's schedule total in cents, as its rows add up.
std::int64_t rows_total(db::Connection& db, const std::string& contract_id) {
  std::int64_t total = 0;
  for (const auto& row : db.query(sql::kScheduleItems, {contract_id}))
    if (!row.is_null("total_cents")) total += row.integer("total_cents");
  return total;
}

// The rows the editor shows: the draft's while there is one, else the contract's schedule.
json::array current_rows(db::Connection& db, const std::string& contract_id) {
  auto r = revisions_of(db, contract_id);
  // A draft keeps its rows as JSON text in the form rows_json wrote, so they are parsed back and
  // returned as they are.
  if (r.draft_id) return json::parse(r.draft_items).as_array();
  return schedule_json(db, contract_id);
}

// The host's editors manage a contract's attachments, and so does a partner whose policy lets it.
bool may_manage_attachments(db::Connection& db, const kit::Loaded& c) {
  if (c.access.archived) return false;
  if (c.access.is_host) return may_edit_contract(c);
  auto policy = db.query_one(sql::kPolicyOfOrganisation, {c.row.text("id"), c.access.organisation_id});
  return policy && policy->boolean("can_manage_attachments");
}

// Ids of schedule rows that progress claims have claimed; the page locks these rows.
json::array claimed_item_ids(db::Connection& db, const std::string& contract_id) {
  json::array out;
  for (const auto& r : db.query(sql::kClaimedItemIds, {contract_id})) out.push_back(json::value(r.text("schedule_item_id")));
  return out;
}

// The approved variations ({id, variationNumber, title, variationValue}) and their total in cents.
std::pair<json::array, std::int64_t> approved_variations(db::Connection& db, const std::string& contract_id) {
  json::array list;
  std::int64_t total = 0;
  for (const auto& r : db.query(sql::kApprovedVariations, {contract_id})) {
    total += r.integer("variation_value");
    list.push_back({{"id", r.text("id")}, {"variationNumber", r.text("variation_number")}, {"title", r.text("title")},
                    {"variationValue", kit::money_text(r.integer("variation_value"))}});
  }
  return {std::move(list), total};
}

http::Response details_page(App& app, http::Request& req) {
  // load_contract answers 404 before anything else when the viewer may not see the contract.
  auto c = load_contract(app, req);
  auto db = app.db->acquire();
  json::array timeline;
  for (const auto& e : db->query(sql::kEvents, {c.row.text("id")})) timeline.push_back(event_json(e));
  const auto& user = req.require_user();
  // The schedule shown is the draft's rows while a draft exists, so the page and the editor always
  // show the same rows.
  bool edit = may_edit(c);
  auto approved = approved_variations(*db, c.row.text("id"));
  return http::ok({{"contract", contract_json(c.row)},
                   {"scheduleItems", current_rows(*db, c.row.text("id"))},
                   {"revision", revision_json(*db, c.row.text("id"))},
                   {"attachments", json::array()},
                   {"timeline", std::move(timeline)},
                   {"permissions", {{"canEditContract", edit}, {"canManageAttachments", may_manage_attachments(*db, c)}}},
                   // Progress claims lock the rows they claim.
                   {"claimedItemIds", claimed_item_ids(*db, c.row.text("id"))},
                   {"approvedVariations", approved.first},
                   {"approvedVariationsTotal", kit::money_text(approved.second)},
                   {"workflowStatus", execution_workflow_json(*db, c)},
                   {"isHost", c.access.is_host},
                   {"userName", user.name},
                   {"userEmail", user.email},
                   {"costCodes", json::array()},
                   {"costTypes", json::array()},
                   {"taxRates", active_tax_rates(*db, c.access.host_organisation_id, c.access.project_id)}});
}

// A single endpoint for the four schedule actions. Only update-schedule takes items; any items
// sent with the other actions are not read.
http::Response change_details(App& app, http::Request& req) {
  auto c = load_contract(app, req);
  if (!may_edit(c)) throw http::HttpError(403, "You don't have permission to edit this contract.");
  const auto& user = req.require_user();
  const auto contract_id = c.row.text("id");
  auto body = req.json();
  kit::Form form(body, "Failed to update schedule");
  auto action = form.choice("action", {.label = "Action"}, {"update-schedule", "create-draft", "publish-revision", "delete-draft"});
  if (!action && !form.faulted("action")) form.fault("action", "Say what to change.");
  const bool whole_schedule = action == "update-schedule";
  const auto* items = whole_schedule ? form.list("items", {.label = "Items"}) : nullptr;
  if (whole_schedule && !items && !form.faulted("items")) form.fault("items", "Send the schedule's items.");
  std::vector<ScheduleRow> rows;
  std::vector<std::string> rates;
  {
    auto db = app.db->acquire();
    rates = project_tax_rate_ids(*db, c.access.project_id, c.access.host_organisation_id);
    if (items) rows = checked_schedule(form, "items", *items, rates);
  }
  // All faults from the action and the rows are collected before this point, so a bad request
  // stops here before anything is written.
  form.done();
  std::string message;
  app.db->transaction([&](db::Connection& tx) {
    // The contract is locked first so that the revision state read next cannot change under a
    // concurrent schedule change before this one commits.
    tx.exec(sql::kLockContract, {contract_id});
    auto r = revisions_of(tx, contract_id);
    auto now = core::now_text();
    auto count = [](const std::vector<ScheduleRow>& rs) {
      return std::count_if(rs.begin(), rs.end(), [](const ScheduleRow& x) { return x.type == "item"; });
    };
    if (*action == "update-schedule") {
      // While a draft exists, edits go only to the draft revision. The contract's schedule and
      // stored total stay as last published until the draft is published.
      if (r.draft_id) {
        auto total = schedule_total(rows);
        tx.exec(sql::kSaveDraft, {json::serialize(rows_json(rows, contract_id)), total, *r.draft_id});
        add_event(tx, c, "contract.schedule.updated",
                  {{"itemCount", count(rows)}, {"revisionNumber", r.draft_number}, {"draftTotal", kit::money_text(total)}}, user.id);
        message = "Draft saved";
        return;
      }
      // Once a revision is published and no draft exists, the schedule is frozen, and the client
      // must create a draft first.
      if (r.published())
        throw http::HttpError(409, "Revision " + std::to_string(r.last_published) +
                                       " is published and cannot be changed. Create a new draft to change the schedule.");
      // Before the first publication, edits write straight to the contract's schedule and total.
      auto total = write_schedule(tx, contract_id, user.id, rows);
      add_event(tx, c, "contract.schedule.updated", {{"itemCount", count(rows)}, {"totalContractValue", kit::money_text(total)}}, user.id);
      message = "Schedule updated";
    } else if (*action == "create-draft") {
      if (r.draft_id) throw http::HttpError(409, "A draft of this schedule exists already.");
      if (!r.published()) throw http::HttpError(409, "The schedule is still its first draft.");
      // The next draft starts from the latest published revision: the contract's schedule.
      auto current = schedule_json(tx, contract_id);
      auto total = rows_total(tx, contract_id);
      // The new draft takes number last_published + 1; after revision 2 the draft is 3. Its
      // published-by and published-at stay null until it is published.
      tx.exec(sql::kInsertRevision, {core::new_id(), contract_id, r.last_published + 1, std::string("draft"), json::serialize(current), total,
                                     user.id, now, nullptr, nullptr});
      message = "Draft created";
    } else if (*action == "publish-revision") {
      if (r.draft_id) {
        // The draft becomes the contract's schedule, checked again against the project's tax rates.
        auto draft = json::parse(r.draft_items).as_array();
        json::object none;
        kit::Form again(none, "The draft cannot be published");
        auto draft_rows = checked_schedule(again, "items", draft, rates);
        again.done();
        auto total = write_schedule(tx, contract_id, user.id, draft_rows);
        // The draft is saved again with the rows as checked (ids filled in, levels recomputed)
        // before it is marked published, so the stored revision matches the contract's schedule.
        tx.exec(sql::kSaveDraft, {json::serialize(rows_json(draft_rows, contract_id)), total, *r.draft_id});
        tx.exec(sql::kPublishDraft, {user.id, now, *r.draft_id});
        add_event(tx, c, "contract.schedule.published", {{"revisionNumber", r.draft_number}, {"totalContractValue", kit::money_text(total)}}, user.id);
        message = "Revision " + std::to_string(r.draft_number) + " published";
        return;
      }
      // With no draft and a published revision, there is nothing to publish. With no revision at
      // all, the current schedule becomes revision 1, stored as published at once.
      if (r.published()) throw http::HttpError(409, "There is no draft to publish.");
      auto current = schedule_json(tx, contract_id);
      auto total = rows_total(tx, contract_id);
      tx.exec(sql::kInsertRevision, {core::new_id(), contract_id, std::int64_t(1), std::string("published"), json::serialize(current),
                                     total, user.id, now, user.id, now});
      add_event(tx, c, "contract.schedule.published", {{"revisionNumber", 1}, {"totalContractValue", kit::money_text(total)}}, user.id);
      message = "Revision 1 published";
    } else {
      if (!r.draft_id) throw http::HttpError(409, "There is no draft to delete.");
      // Only the draft revision is removed; the contract's schedule stays at the latest published
      // revision.
      tx.exec(sql::kDeleteDraft, {*r.draft_id});
      message = "Draft deleted";
    }
  });
  // Everything is read back after commit on a fresh connection, so the reply shows the stored
  // state. A contract without a stored total reports 0.
  auto db = app.db->acquire();
  auto contract = db->query_one(sql::kContractInProject, {contract_id, c.access.project_id});
  auto total = contract->is_null("total_contract_value_cents") ? std::int64_t(0) : contract->integer("total_contract_value_cents");
  return http::ok({{"scheduleItems", current_rows(*db, contract_id)},
                   {"totalContractValue", kit::money_text(total)},
                   {"revision", revision_json(*db, contract_id)},
                   {"message", message}});
}

}  // namespace

// Reading needs can_view_contracts. Changing needs can_edit_contracts on the route and also passes
// may_edit, so partners are refused even with the permission.
void register_schedule_routes(App& app) {
  app.router.get(kProjectData + "/{contractId}/contractdetails", http::permission("can_view_contracts"),
                 [&app](http::Request& req) { return details_page(app, req); });
  app.router.post(kContractBase + "/contractdetails", http::permission("can_edit_contracts"),
                  [&app](http::Request& req) { return change_details(app, req); });
}

}  // namespace vanoku::contracts

// The budget's changes, each sent as an action to one address: rows and their original line items,
// forecasts, balanced transfers, notes, the lock and snapshots. While the budget is locked every
// change to its rows is refused; notes, snapshots and the lock itself stay available.
#include <functional>

#include "app.hpp"
#include "commercial/budget/model.hpp"
#include "commercial/budget/rollup.hpp"
#include "commercial/budget/routes.hpp"
#include "commercial/budget/sql.hpp"
#include "commercial/contracts/records.hpp"
#include "context/json_fields.hpp"
#include "core/clock.hpp"
#include "core/random.hpp"
#include "kit/rows.hpp"

namespace vanoku::budget {

namespace json = boost::json;

namespace {

// Handlers here take a Context that bundles the app, the caller's project access, the user and the
// JSON body. register_action_routes picks the handler from actions() by the body's "action"
// string. Most handlers check the body with kit::Form first. They then do their reads and writes
// in one transaction, recording events and storing totals there. After the transaction they read
// the changed rows back on a fresh connection for the response. Every refusal leaves through
// refuse, which throws an HttpError carrying the status.
struct Context {
  App& app;
  const permissions::ProjectAccess& access;
  const http::CurrentUser& user;
  const json::object& body;
};

using Action = std::function<json::object(Context&)>;

// Throws instead of returning, so each guard fits on one line and the status travels out through
// any enclosing transaction lambda.
[[noreturn]] void refuse(int status, const std::string& message) { throw http::HttpError(status, message); }

// Takes the connection in use, so inside a transaction the lock is read in the same transaction as
// the writes that follow; answers 409 when locked.
void refuse_when_locked(db::Connection& db, const Context& c, const std::string& message) {
  if (locked(db, c.access.project_id)) refuse(409, message);
}

// Looks the id up only within the caller's project, so an id from another project gives 404 as if
// it did not exist. Callers that only need the check discard the row.
db::Row budget_row(db::Connection& db, const Context& c, const std::string& id) {
  auto row = db.query_one(sql::kBudgetInProject, {id, c.access.project_id});
  if (!row) refuse(404, "Budget item not found");
  return *row;
}

// When the key is absent and no fault is recorded for it yet, records `message` as its fault and
// returns an empty string. Every caller calls form.done() before using the id.
std::string required_id(kit::Form& form, std::string_view key, const std::string& message) {
  auto id = form.id(key, {.label = std::string(key)});
  if (!id && !form.faulted(key)) form.fault(key, message);
  return id.value_or("");
}

// Builds the response rows on a connection of its own, taken after the caller's transaction has
// returned.
json::array rows_of(App& app, const Context& c, const std::set<std::string>& ids) {
  auto db = app.db->acquire();
  return RowsWriter(*db, c.access.project_id).rows(ids);
}

// Ids of the project's contracts, handed to checked_items so that original line items are checked
// against them.
std::vector<std::string> project_contracts(db::Connection& db, const std::string& project_id) {
  std::vector<std::string> ids;
  for (const auto& r : db.query(sql::kProjectContractIds, {project_id})) ids.push_back(r.text("id"));
  return ids;
}

// The budget code as typed, checked against the project's switched-on cost codes and types.
ResolvedCode checked_code(db::Connection& db, const Context& c, const std::string& code) {
  // An empty code is refused before the catalogue is read, with the same message as other missing
  // required fields.
  if (code.empty()) refuse(400, "Please fill all required fields with valid values.");
  auto resolved = resolve(active_catalogue(db, c.access), code);
  if (!resolved)
    refuse(400, "Budget code \"" + code + "\" does not join a cost code and a cost type switched on in this project.");
  return *resolved;
}

// `self` is the id of the row being saved, so a row keeping its own code is not a duplicate; for a
// new row it is the id about to be inserted.
void refuse_duplicate(db::Connection& db, const Context& c, const std::string& code, const std::string& self) {
  auto other = db.query_one(sql::kBudgetByCode, {c.access.project_id, code});
  if (other && other->text("id") != self) refuse(409, "Budget code \"" + code + "\" is already on this project's budget.");
}

// Writes the note and its event with the caller as author on the given connection, so both land or
// fail together with the surrounding change.
void add_note(db::Connection& tx, const Context& c, const std::string& budget_id, const std::string& note) {
  tx.exec(sql::kInsertNote, {core::new_id(), budget_id, note, c.user.id, core::now_text()});
  add_event(tx, budget_id, c.access.project_id, "budget.note.created", {{"note", note}}, c.user.id);
}

// Changes the code and description of an existing row; the code is checked against the catalogue
// and against the project's other rows before the update.
json::object save_meta(Context& c) {
  kit::Form form(c.body, "Unable to save budget item");
  auto id = required_id(form, "budgetId", "Save the budget item first.");
  // A missing code becomes "" and is refused by checked_code inside the transaction, whereas a
  // missing description is refused below before any database work.
  auto code = form.text("budgetCode", {.label = "Budget code", .max = kMaxBudgetCode, .end = "."}).value_or("");
  auto description = form.text("description", {.label = "Description", .max = kMaxDescription, .end = "."}).value_or("");
  auto note = form.text("note", {.label = "Note", .max = kMaxNote, .end = "."});
  form.done();
  if (description.empty()) refuse(400, "Please fill all required fields with valid values.");
  c.app.db->transaction([&](db::Connection& tx) {
    // The lock is checked before the row lookup, so a locked budget answers 409 even for an id
    // that names no row.
    refuse_when_locked(tx, c, "Unlock the budget to edit line items.");
    auto row = budget_row(tx, c, id);
    auto resolved = checked_code(tx, c, code);
    refuse_duplicate(tx, c, code, id);
    tx.exec(sql::kUpdateBudgetMeta, {code, resolved.cost_code_id, resolved.cost_type_id, description, c.user.id,
                                     core::now_text(), id, c.access.project_id});
    // The optional note is added only when the body carried one, in the same transaction as the
    // update.
    if (note) add_note(tx, c, id, *note);
  });
  return {{"row", rows_of(c.app, c, {id}).at(0)}, {"message", "Budget item updated"}};
}

// Creates a row when no budgetId is sent, otherwise replaces the original line items of an
// existing row. Both paths write the items and store the row's totals.
json::object save_originals(Context& c) {
  kit::Form form(c.body, "Unable to update original budget");
  auto id = form.id("budgetId", {.label = "Budget"});
  auto code = form.text("budgetCode", {.label = "Budget code", .max = kMaxBudgetCode, .end = "."}).value_or("");
  auto description = form.text("description", {.label = "Description", .max = kMaxDescription, .end = "."}).value_or("");
  auto currency = form.text("currency", {.label = "Currency", .max = 3}).value_or("AUD");
  auto note = form.text("note", {.label = "Note", .max = kMaxNote, .end = "."});
  const auto* list = form.list("items", {.label = "Items"});
  std::vector<LineItem> items;
  {
    // Line items are checked before form.done(); the contract ids come from a short-lived
    // connection that is released before the transaction begins.
    auto db = c.app.db->acquire();
    auto contracts = project_contracts(*db, c.access.project_id);
    if (list) items = checked_items(form, *list, &contracts);
  }
  form.done();
  // creating is decided from the body alone: a budgetId that names no row of the project is not a
  // create but a 404 from budget_row.
  bool creating = !id;
  // The new id is made before the transaction, so the insert, the note, the items and the response
  // all use the same one.
  std::string budget_id = id.value_or(core::new_id());
  c.app.db->transaction([&](db::Connection& tx) {
    if (creating) {
      refuse_when_locked(tx, c, "Budget is locked. Unlock to add new budget line items.");
      // For a create, the description check runs after the lock check, so a locked budget answers
      // 409 first.
      if (description.empty()) refuse(400, "Please fill all required fields with valid values.");
      auto resolved = checked_code(tx, c, code);
      refuse_duplicate(tx, c, code, budget_id);
      auto now = core::now_text();
      tx.exec(sql::kInsertBudget, {budget_id, c.access.host_organisation_id, c.access.project_id, code, resolved.cost_code_id,
                                   resolved.cost_type_id, description, currency, c.user.id, now});
      if (note) add_note(tx, c, budget_id, *note);
    } else {
      refuse_when_locked(tx, c, "Unlock the budget to edit original amounts.");
      budget_row(tx, c, budget_id);
      // An edit changes only the modifier and the time on the row; code and description are left
      // to save_meta.
      tx.exec(sql::kTouchBudget, {c.user.id, core::now_text(), budget_id});
    }
    // Runs on both paths; the total it returns goes into the event payload.
    auto total = write_items(tx, budget_id, "original", items, c.user.id);
    // The event is skipped only for a create with no items: for example, a new row sent with an
    // empty list records no budget.original.updated event.
    if (!creating || !items.empty())
      add_event(tx, budget_id, c.access.project_id, "budget.original.updated",
                {{"originalBudgetAmount", kit::money_text(total)}, {"lineItemCount", items.size()}}, c.user.id);
    // Totals are stored for this row only, after its items are written.
    store_totals(tx, c.access.project_id, {budget_id});
  });
  return {{"row", rows_of(c.app, c, {budget_id}).at(0)},
          {"message", creating ? "Budget item added" : "Original budget updated"}};
}

// Replaces the forecast line items and sets the auto flag, which defaults to true when the body
// omits it.
json::object save_forecast(Context& c) {
  kit::Form form(c.body, "Unable to update forecast");
  auto id = required_id(form, "budgetId", "Save the budget item before managing forecasts.");
  auto automatic = form.boolean("auto", {.label = "Auto"}).value_or(true);
  const auto* list = form.list("items", {.label = "Items"});
  std::vector<LineItem> items;
  // Forecast items are checked without a contract list (nullptr), unlike original items.
  if (list) items = checked_items(form, *list, nullptr);
  form.done();
  c.app.db->transaction([&](db::Connection& tx) {
    refuse_when_locked(tx, c, "Budget is locked. Unlock the budget to update forecasts.");
    budget_row(tx, c, id);
    tx.exec(sql::kSetForecastAuto, {automatic, c.user.id, core::now_text(), id});
    // With a missing or empty list, write_items is still called with an empty vector.
    auto total = write_items(tx, id, "forecast", items, c.user.id);
    add_event(tx, id, c.access.project_id, "budget.forecast.updated",
              {{"auto", automatic}, {"forecastItemsTotal", kit::money_text(total)}, {"itemCount", items.size()}}, c.user.id);
    store_totals(tx, c.access.project_id, {id});
  });
  return {{"row", rows_of(c.app, c, {id}).at(0)}, {"message", "Forecast updated"}};
}

// Moves an amount from one row to another, recorded as one modification with a debit entry and a
// credit entry.
json::object record_transfer(Context& c) {
  kit::Form form(c.body, "Unable to record budget modification");
  auto source = form.id("sourceBudgetId", {.label = "Source"});
  auto destination = form.id("destinationBudgetId", {.label = "Destination"});
  auto date = form.date("transferDate", {.label = "Transfer date", .end = "."});
  auto reference = form.text("reference", {.label = "Reference", .max = kMaxReference, .end = "."});
  auto note = form.text("note", {.label = "Note", .max = kMaxNote, .end = "."});
  std::optional<std::int64_t> amount;
  // amount is read from the raw body, not through the form, and scaled to an integer with
  // kMoneyPlaces decimal places; null or absent leaves it empty, and that is refused below.
  if (const auto* v = c.body.if_contains("amount"); v && !v->is_null())
    amount = contracts::scaled_from_json(*v, contracts::kMoneyPlaces);
  form.done();
  if (!source || !destination) refuse(400, "Please select both source and destination budget codes.");
  // The same id on both sides is refused before any lookup, so a row cannot transfer to itself.
  if (*source == *destination) refuse(400, "Source and destination budget codes must be different.");
  // Zero and negative amounts are refused; the direction is carried by the debit and credit
  // entries, never by the sign.
  if (!amount || *amount <= 0) refuse(400, "Transfer amount must be greater than zero.");
  c.app.db->transaction([&](db::Connection& tx) {
    refuse_when_locked(tx, c, "Budget is locked. Unlock the budget to record transfers.");
    // Both rows must belong to the caller's project; if either is missing the answer is 404 and
    // nothing is written.
    auto from = budget_row(tx, c, *source);
    auto to = budget_row(tx, c, *destination);
    auto id = core::new_id();
    auto now = core::now_text();
    // One debit and one credit of the same amount, together or not at all.
    tx.exec(sql::kInsertModification, {id, c.access.host_organisation_id, c.access.project_id, reference,
                                       date.value_or(now.substr(0, 10)), note, c.user.id, now});
    tx.exec(sql::kInsertModificationEntry, {id, *source, std::string("debit"), *amount});
    tx.exec(sql::kInsertModificationEntry, {id, *destination, std::string("credit"), *amount});
    // One payload serves both events, so each side's event names both budget codes.
    json::object payload{{"amount", kit::money_text(*amount)}, {"fromBudgetCode", from.text("budget_code")},
                         {"toBudgetCode", to.text("budget_code")}, {"reference", context::nullable(reference)},
                         {"note", context::nullable(note)}};
    add_event(tx, *source, c.access.project_id, "budget.transfer.debit", payload, c.user.id);
    add_event(tx, *destination, c.access.project_id, "budget.transfer.credit", payload, c.user.id);
    // The totals of both rows are stored, since one loses the amount and the other gains it.
    store_totals(tx, c.access.project_id, {*source, *destination});
  });
  return {{"rows", rows_of(c.app, c, {*source, *destination})}, {"message", "Budget modification recorded"}};
}

// Deletes a row only when nothing rests on it: no committed, actual or forecast cost for its code,
// and no transfer entries.
json::object delete_budget(Context& c) {
  kit::Form form(c.body, "Unable to delete budget line item");
  auto id = required_id(form, "budgetId", "This budget item has not been saved yet.");
  form.done();
  c.app.db->transaction([&](db::Connection& tx) {
    refuse_when_locked(tx, c, "Budget is locked. Unlock the budget to delete line items.");
    auto row = budget_row(tx, c, id);
    // The project's rollup is looked up by the row's code and its auto-forecast flag.
    auto t = read_rollup(tx, c.access.project_id).of(row.text("budget_code"), row.boolean("is_forecast_auto"));
    // Only positive values block the delete; zero or negative totals let it go ahead.
    if (t.committed > 0 || t.actual > 0 || t.forecast() > 0)
      refuse(409, "Cannot delete while costs or forecasts exist for this budget code.");
    // A transfer's entries stay balanced: a row that took part in one is kept.
    if (tx.query_one(sql::kBudgetHasTransfers, {id}))
      refuse(409, "Cannot delete a budget code that budget transfers were recorded against.");
    // The event carries no budget id and copies the code and description into its payload, so it
    // stays readable after the row is deleted.
    add_event(tx, std::nullopt, c.access.project_id, "budget.item.deleted",
              {{"budgetCode", row.text("budget_code")}, {"description", row.text("description")}}, c.user.id);
    tx.exec(sql::kDeleteBudget, {id});
  });
  return {{"message", "Budget line item deleted"}};
}

// Has no lock check, so notes can be added while the budget is locked.
json::object save_note(Context& c) {
  kit::Form form(c.body, "Unable to save note");
  auto id = required_id(form, "budgetId", "Save the budget item before adding notes.");
  auto note = form.text("note", {.label = "Note", .max = kMaxNote, .end = "."});
  form.done();
  // A missing note is refused before the transaction; the row is still looked up, so a note cannot
  // attach to another project's budget.
  if (!note) refuse(400, "Write a note first.");
  c.app.db->transaction([&](db::Connection& tx) {
    budget_row(tx, c, id);
    add_note(tx, c, id, *note);
  });
  return {{"row", rows_of(c.app, c, {id}).at(0)}, {"message", "Note added"}};
}

// Sets or clears the project's lock. This action makes no lock check of its own, so the lock can
// be cleared while the budget is locked.
json::object toggle_lock(Context& c) {
  kit::Form form(c.body, "Unable to update budget lock");
  auto lock = form.boolean("locked", {.label = "Locked"});
  // Records a fault when "locked" is absent and not already faulted; *lock is read only after
  // form.done().
  if (!lock && !form.faulted("locked")) form.fault("locked", "Say whether the budget is locked.");
  form.done();
  c.app.db->transaction([&](db::Connection& tx) {
    // Setting the lock records the time and the user; clearing it needs only the project.
    if (*lock) tx.exec(sql::kSetLock, {c.access.project_id, core::now_text(), c.user.id});
    else tx.exec(sql::kClearLock, {c.access.project_id});
    add_event(tx, std::nullopt, c.access.project_id, *lock ? "budget.locked" : "budget.unlocked", {}, c.user.id);
  });
  return {{"locked", *lock}, {"message", *lock ? "Budget locked" : "Budget unlocked"}};
}

// Freezes every budget row of the project, with its rolled-up figures, into a new snapshot; works
// while the budget is locked.
json::object create_snapshot(Context& c) {
  kit::Form form(c.body, "Unable to create snapshot");
  auto label = form.text("label", {.label = "Label", .max = kMaxLabel, .end = "."});
  auto description = form.text("description", {.label = "Description", .max = kMaxDescription, .end = "."});
  form.done();
  if (!label) refuse(400, "Please provide a label for the snapshot.");
  // The id and time are made outside the transaction, so the response reports the same values that
  // were stored.
  auto id = core::new_id();
  auto now = core::now_text();
  // Counted inside the lambda and read after it, giving the number of entries inserted; a project
  // with no rows gets a snapshot with zero entries.
  std::int64_t count = 0;
  c.app.db->transaction([&](db::Connection& tx) {
    tx.exec(sql::kInsertSnapshot, {id, c.access.host_organisation_id, c.access.project_id, *label, description, c.user.id, now});
    // One rollup read serves every row, so all entries come from the same totals.
    auto rollup = read_rollup(tx, c.access.project_id);
    for (const auto& r : tx.query(sql::kBudgetRows, {c.access.project_id})) {
      auto t = rollup.of(r.text("budget_code"), r.boolean("is_forecast_auto"));
      tx.exec(sql::kInsertSnapshotEntry, {id, r.text("id"), r.text("budget_code"), r.text("description"), r.text("currency"),
                                          t.original, t.modifications, t.approved_hcvs, t.committed, t.actual, t.pending,
                                          t.forecast(), t.direct, t.forecast_final(), t.gain_loss(), t.forecast_auto});
      ++count;
    }
    add_event(tx, std::nullopt, c.access.project_id, "budget.snapshot.created",
              {{"label", *label}, {"snapshotId", id}, {"entryCount", count}}, c.user.id);
  });
  // description is sent as null when absent; createdBy is the caller's name, not an id.
  return {{"snapshot", {{"id", id}, {"label", *label}, {"description", description ? json::value(*description) : nullptr},
                        {"dateCreated", now}, {"entryCount", count}, {"createdBy", c.user.name}}},
          {"message", "Budget snapshot created"}};
}

// Runs without a transaction or a lock check; the statement is limited to the caller's project,
// and zero affected rows gives 404.
json::object delete_snapshot(Context& c) {
  kit::Form form(c.body, "Unable to delete snapshot");
  auto id = required_id(form, "snapshotId", "Choose a snapshot.");
  form.done();
  auto db = c.app.db->acquire();
  if (db->exec(sql::kDeleteSnapshot, {id, c.access.project_id}) == 0) refuse(404, "Snapshot not found");
  return {{"message", "Snapshot deleted"}};
}

// Built once on the first call and shared afterwards; std::less<> lets find take a string_view
// without building a std::string key.
const std::map<std::string, Action, std::less<>>& actions() {
  static const std::map<std::string, Action, std::less<>> all{
      {"save-budget-meta", save_meta},         {"save-original-line-items", save_originals},
      {"save-forecast", save_forecast},        {"record-transfer", record_transfer},
      {"create-snapshot", create_snapshot},    {"delete-snapshot", delete_snapshot},
      {"delete-budget", delete_budget},        {"save-notes", save_note},
      {"toggle-lock", toggle_lock},
  };
  return all;
}

}  // namespace

// Every action shares one POST route behind the can_manage_budget permission, and require_host
// limits it to the project's host organisation.
void register_action_routes(App& app) {
  app.router.post(kChanges, http::permission("can_manage_budget"), [&app](http::Request& req) {
    auto access = kit::project(app, req);
    require_host(access);
    const auto& user = req.require_user();
    auto body = req.json();
    const auto* action = body.if_contains("action");
    // A missing or non-string action is a 400; an unknown name is also a 400, with a different
    // message.
    if (!action || !action->is_string()) throw http::HttpError(400, "Say which change to make.");
    auto it = actions().find(std::string_view(action->as_string()));
    if (it == actions().end()) throw http::HttpError(400, "Unknown action");
    // Context holds references to locals of this lambda, so it lives only for the handler call
    // below.
    Context c{app, access, user, body};
    return http::ok(it->second(c));
  });
}

}  // namespace vanoku::budget

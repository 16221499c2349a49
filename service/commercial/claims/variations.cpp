// Variations of a contract: each a small schedule of its own (checked like the contract's schedule),
// numbered per contract, submitted and approved by hand or through the contract's variation
// workflow. Approved variations are claimable; a line a claim has claimed on is never changed.
#include <set>

#include "app.hpp"
#include "commercial/claims/routes.hpp"
#include "commercial/claims/sql.hpp"
#include "commercial/claims/workflow.hpp"
#include "commercial/contracts/records.hpp"
#include "commercial/contracts/routes.hpp"
#include "commercial/contracts/schedule.hpp"
#include "core/clock.hpp"
#include "core/random.hpp"
#include "documents/workflows/runner.hpp"
#include "kit/validate.hpp"

namespace vanoku::claims {

namespace json = boost::json;

namespace {

// One string serves as both the record type and the workflow type when the variation workflow is
// started, and as the record type when the workflow is read or answered, so these must stay the
// same.
constexpr const char* kRecordType = "variation";
// Titles must be 1 to 200 characters; description and notes share the 5000-character limit.
constexpr std::size_t kMinTitle = 1, kMaxTitle = 200, kMaxDescription = 5000;
// The POST and DELETE routes sit under the contract base path, while the two GET pages use
// contracts::kProjectData (see register_variation_routes).
const std::string kVariationsBase = contracts::kContractBase + "/variations";

// The lookup is scoped to the loaded contract, so a variation id from another contract gets the
// same 404 as an unknown one. It works on a plain connection or inside a transaction.
db::Row load_variation(db::Connection& db, const kit::Loaded& c, const std::string& id) {
  auto v = db.query_one(sql::kVariationOfContract, {id, c.row.text("id")});
  if (!v) throw http::HttpError(404, "Variation not found");
  return *v;
}

// Builds the per-contract label, e.g. variation_number "3" gives "Variation 3". Every response
// message starts from it, and the workflow name is cut back out of the submit message.
std::string label(const db::Row& v) { return "Variation " + v.text("variation_number"); }

// A missing optional column becomes JSON null rather than an empty string.
json::value text_or_null(const std::optional<std::string>& v) { return v ? json::value(*v) : json::value(nullptr); }

// variationValue is the integer column passed through money(). createdBy joins the creator's first
// and last names with a space, using empty text for a missing part, so a row with neither gives "
// ".
json::object variation_json(const db::Row& v) {
  return {{"id", v.text("id")},
          {"contractId", v.text("contract_id")},
          {"variationNumber", v.text("variation_number")},
          {"title", v.text("title")},
          {"description", text_or_null(v.optional_text("description"))},
          {"notes", text_or_null(v.optional_text("notes"))},
          {"variationValue", money(v.integer("variation_value"))},
          {"status", v.text("status")},
          {"workflowId", text_or_null(v.optional_text("workflow_id"))},
          {"approvedDate", text_or_null(v.optional_text("approved_date"))},
          {"createdBy", v.optional_text("first_name").value_or("") + " " + v.optional_text("last_name").value_or("")},
          {"dateCreated", v.text("date_created")},
          {"dateModified", v.text("date_modified")}};
}

// Quantity and rate are stored as scaled integers and printed with contracts::kQuantityPlaces
// decimals; a missing value becomes null. update_lines reads this same shape back when it checks
// claimed lines, so renaming totalValue or description here changes that check.
json::object line_json(const db::Row& l) {
  auto scaled = [&](const char* column) {
    auto v = l.optional_integer(column);
    return v ? json::value(contracts::scaled_text(*v, contracts::kQuantityPlaces)) : json::value(nullptr);
  };
  auto total = l.optional_integer("total_value");
  return {{"id", l.text("id")},
          {"variationId", l.text("variation_id")},
          {"type", l.text("type")},
          {"parentId", text_or_null(l.optional_text("parent_id"))},
          {"itemNumber", l.text("item_number")},
          {"level", l.integer("level")},
          {"description", l.text("description")},
          {"budgetCode", text_or_null(l.optional_text("budget_code"))},
          {"quantity", scaled("quantity")},
          {"rate", scaled("rate")},
          {"unitOfMeasure", text_or_null(l.optional_text("unit_of_measure"))},
          {"totalValue", total ? json::value(money(*total)) : json::value(nullptr)},
          {"taxRateId", text_or_null(l.optional_text("tax_rate_id"))},
          {"order", l.real("sort_order")}};
}

// Without a row (the list page), status counts as "draft", so canEditLines is true for either
// right. The canEditLines rule is the one update_lines enforces. For example, a submitter-only
// user on a submitted variation gets false, an approver gets true, and nobody gets true on an
// approved one.
json::object permissions_json(const Rights& r, const db::Row* v) {
  const std::string status = v ? v->text("status") : "draft";
  return {{"canSubmit", r.can_submit_variations},
          {"canApprove", r.can_approve_variations},
          {"canEditLines", (r.can_approve_variations && status != "approved") || (r.can_submit_variations && status == "draft")},
          {"canManageAttachments", r.can_submit_variations || r.can_approve_variations}};
}

// Lists every variation of the contract. The permissions here are contract-wide because no single
// variation is given.
http::Response variations_page(App& app, http::Request& req) {
  auto c = contracts::load_contract(app, req);
  auto db = app.db->acquire();
  json::array list;
  for (const auto& v : db->query(sql::kVariations, {c.row.text("id")})) list.push_back(variation_json(v));
  return http::ok({{"variationsData",
                    {{"variations", std::move(list)},
                     {"permissions", permissions_json(rights_of(*db, c), nullptr)},
                     {"contract", contracts::contract_json(c.row)}, {"isHost", c.access.is_host},
                     {"organisationId", c.access.organisation_id},
                     {"projectId", c.access.project_id},
                     {"contractId", c.row.text("id")}}}});
}

// A set, so a line claimed by several claims appears once. A non-empty result blocks reopen and
// delete and freezes those lines in update_lines.
std::set<std::string> claimed_lines(db::Connection& db, const std::string& variation_id) {
  std::set<std::string> out;
  for (const auto& r : db.query(sql::kClaimedVariationLines, {variation_id})) out.insert(r.text("variation_line_id"));
  return out;
}

// claimedLineIds tells the page which lines must not be edited; workflowStatus is null when the
// variation never had a workflow.
http::Response variation_page(App& app, http::Request& req) {
  auto c = contracts::load_contract(app, req);
  auto db = app.db->acquire();
  auto v = load_variation(*db, c, req.param("variationId"));
  json::array lines, claimed;
  for (const auto& l : db->query(sql::kVariationLines, {v.text("id")})) lines.push_back(line_json(l));
  for (const auto& id : claimed_lines(*db, v.text("id"))) claimed.push_back(json::value(id));
  return http::ok({{"variation", variation_json(v)},
                   {"lines", std::move(lines)},
                   {"permissions", permissions_json(rights_of(*db, c), &v)},
                   {"claimedLineIds", std::move(claimed)},
                   {"workflowStatus", workflow_json(*db, c, kRecordType, v.text("id"))},
                   {"contract", contracts::contract_json(c.row)}, {"isHost", c.access.is_host}});
}

// Runs inside the caller's transaction and is shared by manual approval and workflow completion. A
// status other than submitted gives 409. The first ten characters of the current timestamp text
// are stored as the approved date, the user as approver, and an event is added to the contract.
void approve_in(db::Connection& tx, const kit::Loaded& c, const std::string& id, const std::string& user_id) {
  auto v = load_variation(tx, c, id);
  if (v.text("status") != "submitted") throw http::HttpError(409, "Only a submitted variation can be approved");
  auto now = core::now_text();
  tx.exec(sql::kSetVariationStatus, {std::string("approved"), now.substr(0, 10), user_id, now, id});
  contracts::add_event(tx, c, "contract.variation.approved", {{"variationId", id}, {"variationNumber", v.text("variation_number")}}, user_id);
}

// Input is checked and closed with form.done() before the rights check. The insert runs in its own
// transaction, and the new row is then read back on a fresh connection for the reply.
json::object create_variation(App& app, const kit::Loaded& c, const Rights& r, const std::string& user_id, kit::Form& form) {
  std::optional<std::string> title = form.text("title", {.label = "Title", .max = kMaxTitle, .min = kMinTitle});
  // The required message is added only when the field has no fault yet, so a too-long title keeps
  // its length message instead of gaining a second one.
  if (!title && !form.faulted("title")) form.fault("title", "Variation title is required");
  auto description = form.text("description", {.label = "Description", .max = kMaxDescription});
  auto notes = form.text("notes", {.label = "Notes", .max = kMaxDescription});
  form.done();
  if (!r.can_submit_variations) throw http::HttpError(403, "You don't have permission to create variations on this contract.");
  const auto id = core::new_id();
  app.db->transaction([&](db::Connection& tx) {
    // Creations of one contract queue on its row, so each takes the next number.
    tx.exec(sql::kLockContract, {c.row.text("id")});
    auto n = tx.query_one(sql::kNextVariationSequence, {c.row.text("id")})->integer("n");
    // The sequence number n is written twice: as text for variation_number (what labels show) and
    // as an integer.
    tx.exec(sql::kInsertVariation, {id, c.row.text("id"), std::to_string(n), n, *title, description, notes, user_id,
                                    c.access.organisation_id, core::now_text()});
  });
  // The read happens after the transaction has committed, on a separate pooled connection.
  auto db = app.db->acquire();
  auto v = load_variation(*db, c, id);
  return {{"success", true}, {"variation", variation_json(v)}, {"message", label(v) + " created"}};
}

json::object variation_action(App& app, const kit::Loaded& c, const Rights& r, const std::string& user_id, const std::string& action,
                              kit::Form& form, const json::object& body) {
  auto id = form.id("variationId", {.label = "Variation"});
  if (!id && !form.faulted("variationId")) form.fault("variationId", "Variation is required");
  std::optional<std::string> notes;
  // Notes are read only for update-notes; every other action leaves them empty and unused.
  if (action == "update-notes") notes = form.text("notes", {.label = "Notes", .max = kMaxDescription});
  form.done();
  // A contract with a variation workflow template changes two paths: submit also starts a
  // workflow, and manual approve is refused with 409.
  std::optional<std::string> template_id = c.row.optional_text("variation_workflow_template_id");
  std::string message;
  auto now = core::now_text();
  if (action == "submit") {
    if (!r.can_submit_variations) throw http::HttpError(403, "You don't have permission to submit this variation.");
    app.db->transaction([&](db::Connection& tx) {
      auto v = load_variation(tx, c, *id);
      if (v.text("status") != "draft") throw http::HttpError(409, "Only a draft variation can be submitted");
      // Moving from draft to submitted writes nulls for the approved date and approver columns.
      tx.exec(sql::kSetVariationStatus, {std::string("submitted"), nullptr, nullptr, now, *id});
      message = label(v) + " submitted for approval";
    });
    // The workflow starts after the status change has committed, and its id is saved with a
    // separate statement. For example, "Variation 3 submitted for approval" is cut at "
    // submitted", giving the name "<contract number> Variation 3".
    if (template_id) {
      auto w = workflows::start(app, c.access, user_id,
                                {.template_id = *template_id, .record_type = kRecordType, .record_id = *id, .workflow_type = kRecordType,
                                 .name = c.row.text("contract_number") + " " + message.substr(0, message.find(" submitted"))});
      app.db->acquire()->exec(sql::kSetVariationWorkflow, {w, *id});
    }
  } else if (action == "approve") {
    if (!r.can_approve_variations) throw http::HttpError(403, "You don't have permission to approve this variation.");
    if (template_id) throw http::HttpError(409, "This variation is approved through its workflow");
    app.db->transaction([&](db::Connection& tx) {
      approve_in(tx, c, *id, user_id);
      // The variation is reloaded inside the same transaction, after approve_in has changed it,
      // only to build the label.
      message = label(load_variation(tx, c, *id)) + " approved";
    });
  } else if (action == "reopen") {
    if (!r.can_approve_variations) throw http::HttpError(403, "You don't have permission to reopen this variation.");
    // Any non-draft status (submitted, approved or rejected) returns to draft with the approval
    // fields cleared, unless a claim has claimed one of its lines.
    app.db->transaction([&](db::Connection& tx) {
      auto v = load_variation(tx, c, *id);
      if (v.text("status") == "draft") throw http::HttpError(409, "The variation is a draft already");
      if (!claimed_lines(tx, *id).empty()) throw http::HttpError(409, "A claim has claimed on this variation; it cannot be reopened");
      tx.exec(sql::kSetVariationStatus, {std::string("draft"), nullptr, nullptr, now, *id});
      message = label(v) + " returned to draft";
    });
  } else if (action == "workflow-approve" || action == "workflow-reject") {
    // The body is copied and "decision" is set from the action so checked_decision can read it,
    // while comments and revertToStep come from the client's body. On a deciding approval
    // approve_in runs, which still needs status submitted; a rejection without a revert target
    // sets status rejected.
    json::object decision = body;
    decision["decision"] = action == "workflow-approve" ? "approved" : "rejected";
    auto d = checked_decision(decision, "decision");
    answer(app, c, user_id, kRecordType, *id, d, [&](db::Connection& tx) { approve_in(tx, c, *id, user_id); },
           [&](db::Connection& tx) { tx.exec(sql::kSetVariationStatus, {std::string("rejected"), nullptr, nullptr, core::now_text(), *id}); });
    message = action == "workflow-approve" ? "Step approved" : "Step rejected";
  } else {  // update-notes
    // Either right may change notes, in any status, including approved.
    if (!r.can_submit_variations && !r.can_approve_variations) throw http::HttpError(403, "You don't have permission to change this variation.");
    app.db->transaction([&](db::Connection& tx) {
      load_variation(tx, c, *id);
      tx.exec(sql::kSetVariationNotes, {notes, now, *id});
    });
    message = "Notes updated";
  }
  // Every action answers with the variation as stored after its change.
  auto db = app.db->acquire();
  return {{"success", true}, {"variation", variation_json(load_variation(*db, c, *id))}, {"message", message}};
}

http::Response post_variations(App& app, http::Request& req) {
  auto c = contracts::load_contract(app, req);
  const auto& user = req.require_user();
  auto body = req.json();
  kit::Form form(body, "Failed to update variation");
  // create goes to create_variation; every other choice goes to variation_action with the same
  // form, so their fields are read from one body.
  auto action = form.choice("action", {.label = "Action"},
                            {"create", "submit", "approve", "reopen", "update-notes", "workflow-approve", "workflow-reject"});
  if (!action && !form.faulted("action")) form.fault("action", "Say what to do");
  if (!action) form.done();
  // Rights are read on a short-lived connection that is released before the action opens its own
  // transaction or connection.
  Rights r;
  {
    auto db = app.db->acquire();
    r = rights_of(*db, c);
  }
  if (*action == "create") return http::ok(create_variation(app, c, r, user.id, form));
  return http::ok(variation_action(app, c, r, user.id, *action, form, body));
}

// The variation's schedule, written whole. Lines a claim has claimed on keep their values.
http::Response update_lines(App& app, http::Request& req) {
  auto c = contracts::load_contract(app, req);
  const auto& user = req.require_user();
  auto body = req.json();
  kit::Form form(body, "Failed to save variation lines");
  auto action = form.choice("action", {.label = "Action"}, {"update-lines"});
  if (!action && !form.faulted("action")) form.fault("action", "Say what to change");
  // Items are checked by contracts::checked_schedule against the project's tax rate ids. That
  // connection is released before the write transaction begins.
  const auto* items = form.list("items", {.label = "Items"});
  if (!items && !form.faulted("items")) form.fault("items", "Send the variation's lines");
  std::vector<contracts::ScheduleRow> rows;
  {
    auto db = app.db->acquire();
    auto rates = contracts::project_tax_rate_ids(*db, c.access.project_id, c.access.host_organisation_id);
    if (items) rows = contracts::checked_schedule(form, "items", *items, rates);
  }
  form.done();
  const auto id = req.param("variationId");
  app.db->transaction([&](db::Connection& tx) {
    auto r = rights_of(tx, c);
    auto v = load_variation(tx, c, id);
    const auto status = v.text("status");
    // This is the same condition as canEditLines, checked again inside the transaction with fresh
    // rights and status. An approved variation gives 409; any other refusal gives 403.
    if (!((r.can_approve_variations && status != "approved") || (r.can_submit_variations && status == "draft")))
      throw http::HttpError(status == "approved" ? 409 : 403, status == "approved" ? "An approved variation's lines cannot be changed"
                                                                                  : "You don't have permission to edit this variation's lines.");
    // A claimed line passes only if the request still has it, with the same total (money text
    // converted back to cents with 2 places) and the same description. Its quantity, rate and
    // other fields are not compared.
    auto claimed = claimed_lines(tx, id);
    if (!claimed.empty()) {
      // A claimed line must come back unchanged.
      std::map<std::string, json::object> before;
      for (const auto& l : tx.query(sql::kVariationLines, {id})) before[l.text("id")] = line_json(l);
      for (const auto& line_id : claimed) {
        auto it = std::find_if(rows.begin(), rows.end(), [&](const contracts::ScheduleRow& r) { return r.id == line_id; });
        if (it == rows.end() || it->total_cents != contracts::scaled_from_json(before[line_id]["totalValue"], 2) ||
            it->description != before[line_id]["description"].as_string())
          throw http::HttpError(409, "Lines a claim has claimed on cannot be changed or removed");
      }
    }
    const auto now = core::now_text();
    // The schedule is replaced whole, with every line deleted and reinserted. Row ids come from
    // the request, so a claimed line keeps its id only if the client sends it back.
    tx.exec(sql::kDeleteVariationLines, {id});
    for (const auto& row : rows)
      tx.exec(sql::kInsertVariationLine, {row.id, id, row.type, row.parent_id, row.item_number, row.level, row.description, row.budget_code,
                                          row.quantity_e4, row.rate_e4, row.unit_of_measure, row.total_cents, row.tax_rate_id, row.order, now});
    // The variation's value is recalculated from the saved rows, so it always matches its lines.
    tx.exec(sql::kSetVariationValue, {contracts::schedule_total(rows), now, id});
    contracts::add_event(tx, c, "contract.variation.lines.updated", {{"variationId", id}, {"itemCount", static_cast<std::int64_t>(rows.size())}}, user.id);
  });
  auto db = app.db->acquire();
  json::array lines;
  for (const auto& l : db->query(sql::kVariationLines, {id})) lines.push_back(line_json(l));
  return http::ok({{"success", true}, {"items", std::move(lines)}, {"variation", variation_json(load_variation(*db, c, id))},
                   {"message", "Variation lines saved"}});
}

// An approver may delete in any status but approved; a submitter only drafts and submitted ones.
// For example, a submitter-only user on a rejected variation gets 403, and anyone on an approved
// one gets 403 or 409.
http::Response delete_variation(App& app, http::Request& req) {
  auto c = contracts::load_contract(app, req);
  std::string message;
  app.db->transaction([&](db::Connection& tx) {
    auto r = rights_of(tx, c);
    auto v = load_variation(tx, c, req.param("variationId"));
    const auto status = v.text("status");
    if (!r.can_approve_variations && !(r.can_submit_variations && (status == "draft" || status == "submitted")))
      throw http::HttpError(403, "You don't have permission to delete this variation.");
    if (status == "approved") throw http::HttpError(409, "An approved variation cannot be deleted; reopen it first");
    if (!claimed_lines(tx, v.text("id")).empty()) throw http::HttpError(409, "A claim has claimed on this variation; it cannot be deleted");
    tx.exec(sql::kDeleteVariation, {v.text("id")});
    message = label(v) + " deleted";
  });
  return http::ok({{"message", message}});
}

}  // namespace

// Each route needs only can_view_contracts. The finer variation rights come from rights_of inside
// the handlers.
void register_variation_routes(App& app) {
  // Rights depend on the contract (host editors, or the partner's access policy): checked by the handlers.
  const auto view = http::permission("can_view_contracts");
  app.router.get(contracts::kProjectData + "/{contractId}/variations", view, [&app](http::Request& req) { return variations_page(app, req); });
  app.router.get(contracts::kProjectData + "/{contractId}/variations/{variationId}", view,
                 [&app](http::Request& req) { return variation_page(app, req); });
  app.router.post(kVariationsBase, view, [&app](http::Request& req) { return post_variations(app, req); });
  app.router.post(kVariationsBase + "/{variationId}/lines", view, [&app](http::Request& req) { return update_lines(app, req); });
  app.router.del(kVariationsBase + "/{variationId}", view, [&app](http::Request& req) { return delete_variation(app, req); });
}

}  // namespace vanoku::claims

// Progress claims of a contract: the register and the claim page, creating a claim with its lines
// prepared from the contract's schedule and its claimable variations, the claimant's lines, submission
// (which locks the claim for the claimant), the host's assessment line by line, approval (by hand or
// through the contract's claim workflow) which fixes each line's retention for good, and the
// retention release a claim carries.
#include <algorithm>

#include "app.hpp"
#include "commercial/claims/arithmetic.hpp"
#include "commercial/claims/money.hpp"
#include "commercial/claims/routes.hpp"
#include "commercial/claims/sql.hpp"
#include "commercial/claims/workflow.hpp"
#include "commercial/contracts/records.hpp"
#include "commercial/contracts/routes.hpp"
#include "core/clock.hpp"
#include "core/random.hpp"
#include "documents/workflows/runner.hpp"
#include "documents/workflows/sql.hpp"
#include "kit/validate.hpp"

namespace vanoku::claims {

namespace json = boost::json;

namespace {

// Record type under which a claim's workflow is started, shown, looked up and answered in this
// file; all those calls must share it to reach the same workflow.
constexpr const char* kRecordType = "progress_claim";
// Maximum lengths passed to the form's text fields for notes, the external reference and an
// assessment explanation.
constexpr std::size_t kMaxNotes = 5000, kMaxReference = 200, kMaxExplanation = 5000;
// Base path of the write routes; the pages are read under the project data path instead.
const std::string kClaimsBase = contracts::kContractBase + "/progressclaims";

// Looks the claim up by its id and the contract's id together, so a claim of another contract
// gives the same 404 as a missing one. Works on a pooled connection and on a transaction alike.
db::Row load_claim(db::Connection& db, const kit::Loaded& c, const std::string& claim_id) {
  auto claim = db.query_one(sql::kClaimOfContract, {claim_id, c.row.text("id")});
  if (!claim) throw http::HttpError(404, "Claim not found");
  return *claim;
}

// Label used in messages and workflow names, for example "Claim #7".
std::string claim_label(const db::Row& claim) { return "Claim #" + std::to_string(claim.integer("claim_number")); }

// The claim's activity log with one more entry.
std::string logged(const db::Row& claim, const std::string& action, const std::string& user_id, json::object extra = {}) {
  auto log = json::parse(claim.text("activity_log")).as_array();
  extra["action"] = action;
  extra["timestamp"] = core::now_text();
  extra["userId"] = user_id;
  log.push_back(std::move(extra));
  return json::serialize(log);
}

// Records a contract event named after the claim action, e.g. contract.progressclaim.approved,
// with the claim's id and number; it runs on the caller's connection, so inside a transaction it
// commits or rolls back with the change.
void event(db::Connection& tx, const kit::Loaded& c, const std::string& type, const db::Row& claim, const std::string& user_id) {
  contracts::add_event(tx, c, "contract.progressclaim." + type,
                       {{"claimId", claim.text("id")}, {"claimNumber", claim.integer("claim_number")}}, user_id);
}

// Without a claim (the register page) the status is taken as draft, so canEditClaimed follows the
// submit right alone and canAssess is false; with a submitted claim an approver gets canAssess and
// nobody gets canEditClaimed.
json::object permissions_json(const Rights& r, const db::Row* claim) {
  const std::string status = claim ? claim->text("status") : "draft";
  return {{"canSubmit", r.can_submit_claims},
          {"canApprove", r.can_approve},
          {"canEditClaimed", r.can_submit_claims && status == "draft"},
          {"canAssess", r.can_approve && status == "submitted"},
          {"canViewFinancials", r.can_view_financials},
          {"canManageAttachments", r.can_submit_claims || r.can_approve}};
}

// ---- reading

http::Response claims_page(App& app, http::Request& req) {
  // Register of a contract's claims with a summary of the contract's value, its approvals to date
  // and its retention.
  auto c = contracts::load_contract(app, req);
  auto db = app.db->acquire();
  const auto rights = rights_of(*db, c);
  json::array claims;
  for (const auto& claim : db->query(sql::kClaims, {c.row.text("id")})) {
    auto o = claim_json(*db, c, claim, false);
    // Each claim's paid sum takes its own query, run only when the caller may see financials;
    // otherwise no paymentSummary key is sent.
    if (rights.can_view_financials) {
      auto paid = db->query_one(sql::kPaidOnClaim, {claim.text("id")})->integer("paid");
      o["paymentSummary"] = {{"sum", money(paid)}};
    }
    claims.push_back(std::move(o));
  }
  // Both approvedToDate and retentionHeld below are read from this one ledger.
  auto ledger = ledger_before(*db, c.row, std::nullopt);
  const auto info = ledger.release_info();
  const auto values = contract_values(*db, c.row);
  // revisedContractWorks is works plus approved variations, e.g. 100000 + 5000 = 105000 cents;
  // retentionHeld is the ledger's available amount, sent as null rather than left out when
  // financials are hidden.
  return http::ok({{"claimsData",
                    {{"claims", std::move(claims)},
                     {"permissions", permissions_json(rights, nullptr)},
                     {"contract", contracts::contract_json(c.row)}, {"isHost", c.access.is_host},
                     {"contractStatusSummary",
                      {{"contractWorks", money(values.works)},
                       {"approvedVariations", money(values.approved_variations)},
                       {"revisedContractWorks", money(values.works + values.approved_variations)},
                       {"approvedToDate", money(ledger.approved_to_date())},
                       {"retentionHeld", rights.can_view_financials ? json::value(money(info.available)) : json::value(nullptr)}}},
                     {"contractedOrganisation", {{"id", c.row.text("contracted_organisation_id")},
                                                 {"name", c.row.text("contracted_organisation_name")}, {"logoUrl", nullptr}}},
                     {"organisationId", c.access.organisation_id},
                     {"projectId", c.access.project_id},
                     {"contractId", c.row.text("id")}}}});
}

// Release eligibility for the claim page: the ledger's figures with the contract's approval
// threshold and initial release percentage; totalContractValue is works plus approved variations,
// as on the register.
json::object release_info_json(const ReleaseInfo& info, const RetentionTerms& terms, const ContractValues& values) {
  return {{"isTriggered", info.triggered},
          {"approvalPercentage", money(info.approval_percentage)},
          {"minApprovalThreshold", money(terms.min_approval)},
          {"totalContractValue", money(values.works + values.approved_variations)},
          {"totalRetentionHeld", money(info.held)},
          {"previouslyReleased", money(info.released)},
          {"availableRetention", money(info.available)},
          {"retentionReleaseAmount", money(info.initial_amount)},
          {"releasePercentage", money(terms.initial_release)},
          {"initialReleaseMade", info.initial_made}};
}

// One release row for the front end; an unset bill number goes out as null.
json::object release_json(const db::Row& r) {
  return {{"id", r.text("id")},
          {"claimId", r.text("claim_id")},
          {"releaseType", r.text("release_type")},
          {"releasePercentage", money(r.integer("release_percentage"))},
          {"requestedAmount", money(r.integer("requested_amount"))},
          {"status", r.text("status")},
          {"externalBillNumber", r.is_null("external_bill_number") ? json::value(nullptr) : json::value(r.text("external_bill_number"))},
          {"dateCreated", r.text("date_created")}};
}

// One claim with its permissions, workflow state and contract values; retention, releases and
// payments are added only for callers who may see financials.
http::Response claim_page(App& app, http::Request& req) {
  auto c = contracts::load_contract(app, req);
  auto db = app.db->acquire();
  auto claim = load_claim(*db, c, req.param("claimId"));
  const auto rights = rights_of(*db, c);
  const auto terms = contract_terms(*db, c.row);
  const auto values = contract_values(*db, c.row);
  // The contract's retention as it stands with every approved claim (this one included once approved).
  auto ledger = ledger_before(*db, c.row, std::nullopt);
  json::array releases;
  json::value current = nullptr;
  // Every release of the contract is listed; the one whose claim_id is this claim becomes
  // currentReleaseRequest. request_release refuses a second release on a claim, so at most one
  // matches, and null is sent when none does.
  for (const auto& r : db->query(sql::kReleasesOfContract, {c.row.text("id")})) {
    releases.push_back(release_json(r));
    if (r.text("claim_id") == claim.text("id")) current = release_json(r);
  }
  // Each retention term the contract leaves unset is sent as null, not 0.
  json::object config{{"basis", terms.basis ? json::value(*terms.basis) : json::value(nullptr)},
                      {"initialRate", terms.rate ? json::value(money(*terms.rate)) : json::value(nullptr)},
                      {"maxValue", terms.cap ? json::value(money(*terms.cap)) : json::value(nullptr)},
                      {"variationBasis", terms.variation_basis ? json::value(*terms.variation_basis) : json::value(nullptr)},
                      {"variationInitialRate", terms.variation_rate ? json::value(money(*terms.variation_rate)) : json::value(nullptr)},
                      {"variationMaxValue", terms.variation_cap ? json::value(money(*terms.variation_cap)) : json::value(nullptr)}};
  json::array tiers;
  for (const auto& t : terms.tiers) tiers.push_back({{"threshold", money(t.threshold)}, {"rate", money(t.rate)}});
  // The tiers go inside the config, so they too are sent only with the financial right.
  config["tiers"] = std::move(tiers);
  const auto info = ledger.release_info();
  json::object out{{"claim", claim_json(*db, c, claim, true)},
                   {"contract", contracts::contract_json(c.row)}, {"isHost", c.access.is_host},
                   {"permissions", permissions_json(rights, &claim)},
                   {"workflowStatus", workflow_json(*db, c, kRecordType, claim.text("id"))},
                   {"membershipRole", c.access.is_host ? "host" : "partner"},
                   {"totalContractValue", money(values.works + values.approved_variations)},
                   {"contractWorksValue", money(values.works)},
                   {"approvedVariationsValue", money(values.approved_variations)},
                   {"contractClassification", c.row.text("contract_classification")}};
  // Unlike the register, these keys are left out entirely without the financial right.
  if (rights.can_view_financials) {
    out["retentionConfig"] = std::move(config);
    out["totalRetentionHeld"] = money(info.available);
    out["retentionReleaseInfo"] = release_info_json(info, terms, values);
    out["contractReleases"] = std::move(releases);
    out["currentReleaseRequest"] = current;
    json::array payments;
    std::int64_t paid = 0;
    // Payments of the whole contract are read and filtered here to this claim, summing their cents
    // for paymentSummary.
    for (const auto& p : db->query(sql::kPaymentsOfContract, {c.row.text("id")}))
      if (p.text("claim_id") == claim.text("id")) {
        paid += p.integer("amount");
        payments.push_back({{"id", p.text("id")}, {"amount", money(p.integer("amount"))}, {"paymentDate", p.text("payment_date")},
                            {"source", p.text("source")}});
      }
    out["payments"] = std::move(payments);
    out["paymentSummary"] = {{"sum", money(paid)}};
  }
  return http::ok(std::move(out));
}

// ---- creating and changing

json::object create_claim(App& app, const kit::Loaded& c, const Rights& rights, const std::string& user_id, kit::Form& form) {
  // Input is read and done() called before the rights check below.
  auto start = form.date("periodStart", {.label = "Period start"}, true);
  auto end = form.date("periodEnd", {.label = "Period end"}, true);
  auto notes = form.text("notes", {.label = "Notes", .max = kMaxNotes});
  // The period is compared only when both dates parsed; a period ending on its start day passes.
  if (start && end && *end < *start) form.fault("periodEnd", "The period cannot end before it starts");
  form.done();
  if (!rights.can_submit_claims) throw http::HttpError(403, "You don't have permission to create claims on this contract.");
  const auto contract_id = c.row.text("id");
  // The id is made outside the transaction so the claim can be reloaded by id after commit.
  std::string claim_id = core::new_id();
  app.db->transaction([&](db::Connection& tx) {
    // Creations of one contract queue on its row, so each takes the next number.
    tx.exec(sql::kLockContract, {contract_id});
    // The number is the larger of the last number plus one and the contract's starting number,
    // itself at least 1: starting at 10 with no claims gives 10, with last 4 gives 10, with last
    // 12 gives 13; a starting number of 0 or less counts as 1.
    auto last = tx.query_one(sql::kLastClaimNumber, {contract_id})->optional_integer("n");
    const std::int64_t first = std::max<std::int64_t>(1, c.row.optional_integer("claim_starting_number").value_or(1));
    const std::int64_t number = last ? std::max(*last + 1, first) : first;
    const auto now = core::now_text();
    // The log starts with the created entry; later actions append through logged().
    json::array log{json::object{{"action", "created"}, {"timestamp", now}, {"userId", user_id}}};
    tx.exec(sql::kInsertClaim, {claim_id, contract_id, number, *start, *end, nullptr, c.access.organisation_id, user_id, notes,
                                json::serialize(log), now});
    // Schedule lines are prepared automatically: one per item of the schedule and per line of
    // every claimable variation.
    std::int64_t order = 0;
    // order runs on across both loops, so variation lines follow all schedule lines (items 1..n,
    // then n+1 onward). A missing total gives the line a value of 0, which the line checks treat
    // as uncapped.
    for (const auto& item : tx.query(sql::kScheduleItemsToClaim, {contract_id}))
      tx.exec(sql::kInsertClaimLine, {core::new_id(), claim_id, item.text("id"), nullptr, nullptr, item.text("item_number"),
                                      item.optional_text("budget_code"), item.text("description"), item.optional_integer("quantity_e4"),
                                      item.optional_text("unit_of_measure"), item.optional_integer("rate_e4"),
                                      item.optional_integer("total_cents").value_or(0), ++order, now});
    // The contract's allow_claiming_unapproved_variations setting is passed to the variation query
    // as its second parameter.
    const bool unapproved = c.row.boolean("allow_claiming_unapproved_variations");
    for (const auto& line : tx.query(sql::kClaimableVariationLines, {contract_id, unapproved}))
      tx.exec(sql::kInsertClaimLine, {core::new_id(), claim_id, nullptr, line.text("variation_id"), line.text("id"),
                                      line.text("item_number"), line.optional_text("budget_code"), line.text("description"),
                                      line.optional_integer("quantity"), line.optional_text("unit_of_measure"),
                                      line.optional_integer("rate"), line.optional_integer("total_value").value_or(0), ++order, now});
    // Reloaded inside the transaction so the event carries the new claim's number.
    auto claim = load_claim(tx, c, claim_id);
    event(tx, c, "created", claim, user_id);
  });
  // The transaction has committed; the response reads the claim on a fresh connection.
  auto db = app.db->acquire();
  auto claim = load_claim(*db, c, claim_id);
  return {{"success", true}, {"claim", claim_json(*db, c, claim, false)}, {"message", claim_label(claim) + " created"}};
}

// Fixes each line's retention and processes the release the claim carries; the claim is approved
// for good. Runs inside the approving transaction.
void approve_in(db::Connection& tx, const kit::Loaded& c, const std::string& claim_id, const std::string& user_id,
                const std::optional<std::string>& reason) {
  // Status is re-read inside the approving transaction, so a claim that changed since the caller
  // looked is refused with 409.
  auto claim = load_claim(tx, c, claim_id);
  if (claim.text("status") != "submitted") throw http::HttpError(409, "Only a submitted claim can be approved");
  auto lines = tx.query(sql::kClaimLines, {claim_id});
  auto ledger = ledger_before(tx, c.row, std::nullopt);
  // retention[i] is written to lines[i], so the amounts approve returns must follow the order of
  // lines.
  const auto retention = ledger.approve(line_amounts(lines));
  for (std::size_t i = 0; i < lines.size(); ++i) tx.exec(sql::kSetLineRetention, {retention[i], lines[i].text("id")});
  // A carried release is priced again here from the ledger rather than taken from the request;
  // "initial" maps to the initial kind and any other type, i.e. "final", to the balance. When no
  // amount is available the throw rolls back the whole approval, line retention included.
  if (auto release = tx.query_one(sql::kReleaseOfClaim, {claim_id})) {
    auto kind = release->text("release_type") == "initial" ? ReleaseKind::initial : ReleaseKind::balance;
    auto amount = ledger.release_amount(kind);
    if (!amount) throw http::HttpError(409, "The retention release this claim carries is no longer available; cancel it first.");
    tx.exec(sql::kApproveRelease, {*amount, release->text("id")});
  }
  const auto now = core::now_text();
  // The reason is the workflow comment when approved through the workflow, and null for a manual
  // approval.
  tx.exec(sql::kDecideClaim, {std::string("approved"), user_id, now, reason, logged(claim, "approved", user_id), claim_id});
  event(tx, c, "approved", claim, user_id);
}

// Status is checked by answer_claim_workflow before the workflow is answered; this only writes the
// decision, the log entry and the event.
void reject_in(db::Connection& tx, const kit::Loaded& c, const std::string& claim_id, const std::string& user_id,
               const std::optional<std::string>& reason) {
  auto claim = load_claim(tx, c, claim_id);
  tx.exec(sql::kDecideClaim, {std::string("rejected"), user_id, core::now_text(), reason, logged(claim, "rejected", user_id), claim_id});
  event(tx, c, "rejected", claim, user_id);
}

json::object claim_action(App& app, const kit::Loaded& c, const Rights& rights, const std::string& user_id,
                          const std::string& action, kit::Form& form) {
  auto claim_id = form.id("claimId", {.label = "Claim"});
  // Adds a fault only when the id wasn't faulted already, so one field never carries two messages.
  if (!claim_id && !form.faulted("claimId")) form.fault("claimId", "Claim is required");
  std::optional<std::string> notes;
  // Notes are read only for update-notes; other actions ignore a notes field.
  if (action == "update-notes") notes = form.text("notes", {.label = "Notes", .max = kMaxNotes});
  form.done();
  std::string message;
  std::optional<std::string> template_id;
  {
    // Scoped so the pooled connection is returned before the transactions below. The load rejects
    // a claim of another contract, and the contract's workflow template decides whether submit
    // starts a workflow and whether manual approval is allowed.
    auto db = app.db->acquire();
    load_claim(*db, c, *claim_id);  // 404 for a claim of another contract
    template_id = c.row.optional_text("claim_workflow_template_id");
  }
  auto now = core::now_text();
  // In every branch the rights check runs first, on the rights read by post_claims, and the status
  // check inside the transaction that writes.
  if (action == "submit") {
    if (!rights.can_submit_claims) throw http::HttpError(403, "You don't have permission to submit this claim.");
    std::optional<std::string> workflow_id;
    app.db->transaction([&](db::Connection& tx) {
      auto claim = load_claim(tx, c, *claim_id);
      if (claim.text("status") != "draft") throw http::HttpError(409, "Only a draft claim can be submitted");
      tx.exec(sql::kSubmitClaim, {c.access.organisation_id, user_id, now, nullptr, logged(claim, "submitted", user_id), *claim_id});
      event(tx, c, "submitted", claim, user_id);
      message = claim_label(claim) + " submitted for review";
    });
    // The workflow starts only after the submit has committed, and its id is stored through a
    // separate connection. Its name is the contract number and the message cut before "
    // submitted", e.g. "C-12 Claim #3".
    if (template_id) {
      // The claim goes through the contract's claim workflow; its last approval approves the claim.
      auto id = workflows::start(app, c.access, user_id,
                                 {.template_id = *template_id, .record_type = kRecordType, .record_id = *claim_id,
                                  .workflow_type = kRecordType, .name = c.row.text("contract_number") + " " + message.substr(0, message.find(" submitted"))});
      app.db->acquire()->exec(sql::kSetClaimWorkflow, {id, *claim_id});
    }
  } else if (action == "approve") {
    if (!rights.can_approve) throw http::HttpError(403, "You don't have permission to approve this claim.");
    // With a claim workflow on the contract only the workflow approves a claim; this route is
    // refused.
    if (template_id) throw http::HttpError(409, "This claim is approved through its workflow");
    app.db->transaction([&](db::Connection& tx) {
      approve_in(tx, c, *claim_id, user_id, std::nullopt);
      message = claim_label(load_claim(tx, c, *claim_id)) + " approved";
    });
  } else if (action == "reopen") {
    if (!rights.can_approve) throw http::HttpError(403, "You don't have permission to reopen this claim.");
    std::optional<std::string> running;
    app.db->transaction([&](db::Connection& tx) {
      auto claim = load_claim(tx, c, *claim_id);
      // An approved claim is never changed: the next claim follows it.
      if (claim.text("status") == "approved") throw http::HttpError(409, "An approved claim cannot be reopened");
      // Any other status, submitted or rejected, returns to draft.
      if (claim.text("status") == "draft") throw http::HttpError(409, "The claim is a draft already");
      tx.exec(sql::kReopenClaim, {logged(claim, "reopened", user_id), now, *claim_id});
      event(tx, c, "reopened", claim, user_id);
      message = "Claim returned to draft";
      // A workflow still running is found inside the transaction but cancelled after the commit,
      // outside it.
      if (auto w = workflows::latest(tx, kRecordType, *claim_id))
        if (w->text("status") != "completed" && w->text("status") != "cancelled") running = w->text("id");
    });
    if (running) workflows::cancel(app, *running, user_id);
  } else {  // update-notes
    // Notes may change in any status except approved, by claimant or approver.
    if (!rights.can_submit_claims && !rights.can_approve) throw http::HttpError(403, "You don't have permission to change this claim.");
    app.db->transaction([&](db::Connection& tx) {
      auto claim = load_claim(tx, c, *claim_id);
      if (claim.text("status") == "approved") throw http::HttpError(409, "An approved claim cannot be changed");
      tx.exec(sql::kSetClaimNotes, {notes, logged(claim, "notes.updated", user_id), now, *claim_id});
      message = "Notes updated";
    });
  }
  // Every action answers with the claim as it now stands, read after the commit.
  auto db = app.db->acquire();
  return {{"success", true}, {"claim", claim_json(*db, c, load_claim(*db, c, *claim_id), false)}, {"message", message}};
}

http::Response post_claims(App& app, http::Request& req) {
  auto c = contracts::load_contract(app, req);
  const auto& user = req.require_user();
  auto body = req.json();
  kit::Form form(body, "Failed to update claim");
  // One route serves five actions; create reads the rest of the form in create_claim, the others
  // in claim_action.
  auto action = form.choice("action", {.label = "Action"}, {"create", "submit", "approve", "reopen", "update-notes"});
  if (!action && !form.faulted("action")) form.fault("action", "Say what to do");
  // Without a valid action the form is finished at once, before any other field is read.
  if (!action) form.done();
  Rights rights;
  {
    auto db = app.db->acquire();
    rights = rights_of(*db, c);
  }
  if (*action == "create") return http::ok(create_claim(app, c, rights, user.id, form));
  return http::ok(claim_action(app, c, rights, user.id, *action, form));
}

// The claimant's lines of a draft: each update names its line and either the amount claimed to
// date or this claim's amount. A line is never claimed beyond its value when complete.
http::Response update_lines(App& app, http::Request& req) {
  auto c = contracts::load_contract(app, req);
  const auto& user = req.require_user();
  auto body = req.json();
  kit::Form form(body, "Failed to save claim lines");
  const auto* updates = form.list("updates", {.label = "Updates"});
  if (!updates && !form.faulted("updates")) form.fault("updates", "Send the lines to update");
  form.done();
  auto claim_id = req.param("claimId");
  app.db->transaction([&](db::Connection& tx) {
    // Rights and status are checked inside the transaction that writes, so a claim submitted
    // meanwhile is refused.
    if (!rights_of(tx, c).can_submit_claims) throw http::HttpError(403, "You don't have permission to edit this claim.");
    auto claim = load_claim(tx, c, claim_id);
    if (claim.text("status") != "draft") throw http::HttpError(409, "A submitted claim is locked; it can be changed only when returned to draft");
    auto lines = tx.query(sql::kClaimLines, {claim_id});
    // The ledger supplies each line's previously approved amount, keyed by line_key, which turns a
    // current claim into an amount to date and back.
    auto ledger = ledger_before(tx, c.row, std::nullopt);
    http::ValidationError::Errors errors;
    std::vector<std::pair<std::string, std::int64_t>> writes;
    for (std::size_t i = 0; i < updates->size(); ++i) {
      // Errors are keyed by position, e.g. updates.3.lineId, so the client can place each against
      // the entry it sent.
      const auto key = "updates." + std::to_string(i);
      const auto* u = (*updates)[i].if_object();
      const json::value* id = u ? u->if_contains("lineId") : nullptr;
      // A non-object entry, a missing or non-string lineId, or an id of another claim's line all
      // end as "No such line".
      auto line = id && id->is_string()
                      ? std::find_if(lines.begin(), lines.end(), [&](const db::Row& l) { return l.text("id") == id->as_string(); })
                      : lines.end();
      if (line == lines.end()) {
        errors[key + ".lineId"].push_back("No such line on this claim");
        continue;
      }
      const auto prev = ledger.previously_approved(line_key(*line));
      const auto whole = line->integer("when_complete");
      std::optional<std::int64_t> to_date;
      // claimedToDate wins when both are sent, and a JSON null counts as not sent. A currentClaim
      // that doesn't parse leaves to_date empty and falls into the two-decimals fault below.
      if (auto* v = u->if_contains("claimedToDate"); v && !v->is_null()) to_date = contracts::scaled_from_json(*v, contracts::kMoneyPlaces);
      else if (auto* w = u->if_contains("currentClaim"); w && !w->is_null()) {
        auto current = contracts::scaled_from_json(*w, contracts::kMoneyPlaces);
        if (current) to_date = prev + *current;
      } else {
        errors[key + ".claimedToDate"].push_back("Send the amount claimed to date or this claim's amount");
        continue;
      }
      // With a value of 10000 and 4000 approved before, a current claim of 7000 gives 11000 to
      // date and is refused; 6000 to date stores 2000 as this claim. A to date below the earlier
      // approvals stores a negative current claim, and a line worth 0 takes any amount.
      if (!to_date) errors[key + ".claimedToDate"].push_back("Enter an amount with at most two decimals");
      else if (*to_date < 0) errors[key + ".claimedToDate"].push_back("The amount claimed to date cannot be negative");
      else if (whole > 0 && *to_date > whole)
        errors[key + ".claimedToDate"].push_back(line->text("description") + ": claimed to date exceeds the line's value of " + money(whole));
      else writes.push_back({line->text("id"), *to_date - prev});
    }
    // All or nothing: one faulty entry stops every write.
    if (!errors.empty()) throw http::ValidationError(std::move(errors), "Failed to save claim lines");
    // Each write is scoped to this claim's id as well as the line's.
    for (const auto& [id, amount] : writes) tx.exec(sql::kSetLineClaim, {amount, id, claim_id});
    // The log entry and event are written on each save, whatever the number of lines changed.
    tx.exec(sql::kSetClaimLog, {logged(claim, "lines.updated", user.id), core::now_text(), claim_id});
    event(tx, c, "lines.updated", claim, user.id);
  });
  auto db = app.db->acquire();
  return http::ok({{"claim", claim_json(*db, c, load_claim(*db, c, claim_id), true)}, {"message", "Claim lines saved"}});
}

// The host's assessment of a submitted claim, line by line. An amount below the claimed one needs
// a written justification, kept with the line.
http::Response assess(App& app, http::Request& req) {
  auto c = contracts::load_contract(app, req);
  const auto& user = req.require_user();
  auto body = req.json();
  kit::Form form(body, "Failed to save assessment");
  const auto* list = form.list("lineAssessments", {.label = "Assessments"});
  if (!list && !form.faulted("lineAssessments")) form.fault("lineAssessments", "Send the assessed lines");
  form.done();
  // An empty list is refused with 400 rather than saved as a no-op.
  if (list->empty()) throw http::HttpError(400, "No assessment changes to save");
  auto claim_id = req.param("claimId");
  app.db->transaction([&](db::Connection& tx) {
    // Rights and status are checked inside the writing transaction.
    if (!rights_of(tx, c).can_approve) throw http::HttpError(403, "You don't have permission to assess this claim.");
    auto claim = load_claim(tx, c, claim_id);
    if (claim.text("status") != "submitted") throw http::HttpError(409, "Only a submitted claim is assessed");
    auto lines = tx.query(sql::kClaimLines, {claim_id});
    auto ledger = ledger_before(tx, c.row, std::nullopt);
    const auto now = core::now_text();
    http::ValidationError::Errors errors;
    // Validated values wait here until every entry has passed, so a single fault saves nothing.
    struct Write {
      std::string id;
      std::int64_t amount;
      std::optional<std::int64_t> quantity, rate;
      std::optional<std::string> explanation;
      bool reduced;
    };
    std::vector<Write> writes;
    for (std::size_t i = 0; i < list->size(); ++i) {
      const auto key = "lineAssessments." + std::to_string(i);
      const auto* a = (*list)[i].if_object();
      if (!a) {
        errors[key].push_back("Send each assessment as an object");
        continue;
      }
      // Each entry gets its own form; any of its faults, the line id's included, is reported under
      // the amount's key.
      kit::Form f(*a);
      auto line_id = f.id("lineId", {.label = "Line"});
      auto amount = f.cents("assessedAmountThisClaim", {.label = "Assessed amount"});
      auto explanation = f.text("assessmentExplanation", {.label = "Explanation", .max = kMaxExplanation});
      std::optional<std::int64_t> quantity, rate;
      // Quantity and rate are optional, scaled to kQuantityPlaces and stored as given; one that
      // does not parse is stored as null, and neither takes part in the checks below.
      if (auto* q = a->if_contains("assessedQuantity"); q && !q->is_null()) quantity = contracts::scaled_from_json(*q, contracts::kQuantityPlaces);
      if (auto* r = a->if_contains("assessedRate"); r && !r->is_null()) rate = contracts::scaled_from_json(*r, contracts::kQuantityPlaces);
      auto line = line_id ? std::find_if(lines.begin(), lines.end(), [&](const db::Row& l) { return l.text("id") == *line_id; }) : lines.end();
      if (!f.ok() || !amount) {
        errors[key + ".assessedAmountThisClaim"].push_back("Enter the assessed amount with at most two decimals");
        continue;
      }
      if (line == lines.end()) {
        errors[key + ".lineId"].push_back("No such line on this claim");
        continue;
      }
      const auto prev = ledger.previously_approved(line_key(*line));
      const auto whole = line->integer("when_complete");
      // Reduced compares with the claimant's amount_this_claim: claimed 5000 and assessed 4000
      // needs a justification; assessed 6000 does not, but with 7000 approved before and a value
      // of 12000 it reaches 13000 to date and is refused.
      const bool reduced = *amount < line->integer("amount_this_claim");
      // The assessed amount may be negative as long as the total to date, prev plus it, stays at 0
      // or above.
      if (prev + *amount < 0) errors[key + ".assessedAmountThisClaim"].push_back("The assessed amount to date cannot be negative");
      else if (whole > 0 && prev + *amount > whole)
        errors[key + ".assessedAmountThisClaim"].push_back(line->text("description") + ": assessed to date exceeds the line's value of " + money(whole));
      else if (reduced && !explanation)
        errors[key + ".assessmentExplanation"].push_back(line->text("description") + " requires justification");
      else writes.push_back({line->text("id"), *amount, quantity, rate, explanation, reduced});
    }
    if (!errors.empty()) throw http::ValidationError(std::move(errors), "Failed to save assessment");
    for (const auto& w : writes) {
      // A reduced line always has an explanation by now; a confirmed line without one gets
      // "Assessment amount confirmed". Only reduced lines also get a justification row, with the
      // same text.
      auto text = w.explanation.value_or(w.reduced ? "Assessment reduced" : "Assessment amount confirmed");
      tx.exec(sql::kSetLineAssessment, {w.amount, w.quantity, w.rate, text, user.id, now, w.id, claim_id});
      if (w.reduced) tx.exec(sql::kInsertJustification, {core::new_id(), w.id, text, user.id, now});
    }
    tx.exec(sql::kSetClaimLog, {logged(claim, "assessed", user.id), now, claim_id});
    event(tx, c, "assessed", claim, user.id);
  });
  return http::ok({{"message", "Assessment saved"}});
}

http::Response answer_claim_workflow(App& app, http::Request& req) {
  auto c = contracts::load_contract(app, req);
  const auto& user = req.require_user();
  auto body = req.json();
  // The decision is parsed and checked by checked_decision; its comments become the approval or
  // rejection reason.
  auto decision = checked_decision(body, "decision");
  auto claim_id = req.param("claimId");
  {
    auto db = app.db->acquire();
    auto claim = load_claim(*db, c, claim_id);
    if (claim.text("status") != "submitted") throw http::HttpError(409, "Only a submitted claim is approved");
  }
  // answer receives approve_in and reject_in as callbacks that run on its transaction.
  answer(app, c, user.id, kRecordType, claim_id, decision,
         [&](db::Connection& tx) { approve_in(tx, c, claim_id, user.id, decision.comments); },
         [&](db::Connection& tx) { reject_in(tx, c, claim_id, user.id, decision.comments); });
  auto db = app.db->acquire();
  auto claim = load_claim(*db, c, claim_id);
  // The claim's status after answering tells whether the claim itself was settled; otherwise only
  // a workflow step was, and the message follows the decision.
  std::string message = claim.text("status") == "approved" ? "Claim approved successfully"
                        : claim.text("status") == "rejected" ? "Claim rejected"
                                                             : (decision.status == "approved" ? "Step approved" : "Step rejected");
  return http::ok({{"message", message}, {"claim", claim_json(*db, c, claim, false)}});
}

http::Response delete_claim(App& app, http::Request& req) {
  auto c = contracts::load_contract(app, req);
  const auto& user = req.require_user();
  std::string label;
  app.db->transaction([&](db::Connection& tx) {
    auto rights = rights_of(tx, c);
    auto claim = load_claim(tx, c, req.param("claimId"));
    // An approver may delete any claim that isn't approved; a caller with only the submit right
    // may delete only a draft. Approved claims are never deleted.
    const bool own_draft = rights.can_submit_claims && claim.text("status") == "draft";
    if (!rights.can_approve && !own_draft) throw http::HttpError(403, "You don't have permission to delete this claim.");
    if (claim.text("status") == "approved") throw http::HttpError(409, "An approved claim cannot be deleted");
    // The event is recorded before the delete, in the same transaction, while the claim row still
    // exists.
    event(tx, c, "deleted", claim, user.id);
    tx.exec(sql::kDeleteClaim, {claim.text("id")});
    label = claim_label(claim);
  });
  return http::ok({{"message", label + " deleted"}});
}

http::Response patch_claim(App& app, http::Request& req) {
  auto c = contracts::load_contract(app, req);
  auto body = req.json();
  kit::Form form(body, "Failed to update external reference");
  // update-external-reference is the only action; the reference may change in any status, approved
  // included, by claimant or approver.
  auto action = form.choice("action", {.label = "Action"}, {"update-external-reference"});
  if (!action && !form.faulted("action")) form.fault("action", "Say what to change");
  auto reference = form.text("externalReference", {.label = "External reference", .max = kMaxReference});
  form.done();
  app.db->transaction([&](db::Connection& tx) {
    auto rights = rights_of(tx, c);
    if (!rights.can_approve && !rights.can_submit_claims) throw http::HttpError(403, "You don't have permission to change this claim.");
    auto claim = load_claim(tx, c, req.param("claimId"));
    tx.exec(sql::kSetClaimReference, {reference, core::now_text(), claim.text("id")});
  });
  // The reference is echoed back, as null when the form gave none.
  return http::ok({{"externalReference", reference ? json::value(*reference) : json::value(nullptr)}, {"message", "External reference updated"}});
}

// A retention release carried by a draft claim: processed (its amount fixed) when the claim is approved.
http::Response request_release(App& app, http::Request& req) {
  auto c = contracts::load_contract(app, req);
  const auto& user = req.require_user();
  auto body = req.json();
  kit::Form form(body, "Failed to request release");
  // "final" is stored as sent but handled as the balance kind.
  auto type = form.choice("releaseType", {.label = "Release type"}, {"initial", "final"});
  if (!type && !form.faulted("releaseType")) form.fault("releaseType", "Say which release is requested");
  form.done();
  json::object release;
  app.db->transaction([&](db::Connection& tx) {
    auto rights = rights_of(tx, c);
    // Needs the financial right together with the right to submit or to approve.
    if (!rights.can_view_financials || (!rights.can_submit_claims && !rights.can_approve))
      throw http::HttpError(403, "You don't have permission to request a retention release.");
    auto claim = load_claim(tx, c, req.param("claimId"));
    // Only a draft may carry a release, and at most one.
    if (claim.text("status") != "draft") throw http::HttpError(409, "A release is requested on a draft claim");
    if (tx.query_one(sql::kReleaseOfClaim, {claim.text("id")})) throw http::HttpError(409, "This claim carries a release already");
    auto ledger = ledger_before(tx, c.row, std::nullopt);
    auto terms = contract_terms(tx, c.row);
    const auto info = ledger.release_info();
    // Eligibility comes from the ledger; min_approval is a percentage in hundredths, shown through
    // money with a % sign.
    if (!info.triggered)
      throw http::HttpError(409, "Retention will be eligible for release when contract reaches " + money(terms.min_approval) + "% approval.");
    auto kind = *type == "initial" ? ReleaseKind::initial : ReleaseKind::balance;
    // The amount stored is what the release is worth now; approve_in prices it again when the
    // claim is approved. A missing amount is refused with a message matching its kind.
    auto amount = ledger.release_amount(kind);
    if (!amount) throw http::HttpError(409, kind == ReleaseKind::initial ? "The initial release was made already" : "No retention is left to release");
    // The initial release records the contract's initial_release percentage; the balance records
    // kHundredPercent.
    const std::int64_t percent = kind == ReleaseKind::initial ? terms.initial_release : kHundredPercent;
    tx.exec(sql::kInsertRelease, {core::new_id(), claim.text("id"), c.row.text("id"), *type, percent, *amount, user.id, core::now_text()});
    // Reread inside the transaction to answer with the stored row.
    release = release_json(*tx.query_one(sql::kReleaseOfClaim, {claim.text("id")}));
  });
  return http::ok({{"releaseRequest", std::move(release)}, {"message", "Retention release requested"}});
}

http::Response cancel_release(App& app, http::Request& req) {
  auto c = contracts::load_contract(app, req);
  app.db->transaction([&](db::Connection& tx) {
    auto rights = rights_of(tx, c);
    if (!rights.can_view_financials || (!rights.can_submit_claims && !rights.can_approve))
      throw http::HttpError(403, "You don't have permission to cancel a retention release.");
    auto claim = load_claim(tx, c, req.param("claimId"));
    // Only while the claim is a draft, the same state in which a release may be requested.
    if (claim.text("status") != "draft") throw http::HttpError(409, "Only a draft claim's release can be cancelled");
    // Deletes by claim id; a claim that carries no release gets the same success answer.
    tx.exec(sql::kDeleteRelease, {claim.text("id")});
  });
  return http::ok({{"message", "Retention release cancelled"}});
}

}  // namespace

void register_claim_routes(App& app) {
  // The rights on a contract's claims depend on the contract (host editors, or the partner's
  // access policy): each handler checks them.
  const auto view = http::permission("can_view_contracts");
  // Pages are read under the project data path with the contract id; every change goes under
  // kClaimsBase.
  app.router.get(contracts::kProjectData + "/{contractId}/progressclaims", view, [&app](http::Request& req) { return claims_page(app, req); });
  app.router.get(contracts::kProjectData + "/{contractId}/progressclaims/{claimId}", view,
                 [&app](http::Request& req) { return claim_page(app, req); });
  // One POST serves create, submit, approve, reopen and update-notes, chosen by the body's action.
  app.router.post(kClaimsBase, view, [&app](http::Request& req) { return post_claims(app, req); });
  app.router.patch(kClaimsBase + "/{claimId}", view, [&app](http::Request& req) { return patch_claim(app, req); });
  app.router.del(kClaimsBase + "/{claimId}", view, [&app](http::Request& req) { return delete_claim(app, req); });
  app.router.post(kClaimsBase + "/{claimId}/lines", view, [&app](http::Request& req) { return update_lines(app, req); });
  app.router.post(kClaimsBase + "/{claimId}/assess", view, [&app](http::Request& req) { return assess(app, req); });
  // Answers the claim's workflow with the body's decision.
  app.router.post(kClaimsBase + "/{claimId}/workflow/approve", view, [&app](http::Request& req) { return answer_claim_workflow(app, req); });
  app.router.post(kClaimsBase + "/{claimId}/retention-release", view, [&app](http::Request& req) { return request_release(app, req); });
  // Requesting and cancelling a release share one path, told apart by method.
  app.router.del(kClaimsBase + "/{claimId}/retention-release", view, [&app](http::Request& req) { return cancel_release(app, req); });
}

}  // namespace vanoku::claims

namespace vanoku {
// Registers the claim routes together with the variation and payment routes of the same namespace.
void register_claims_routes(App& app) {
  claims::register_claim_routes(app);
  claims::register_variation_routes(app);
  claims::register_payment_routes(app);
}
}  // namespace vanoku

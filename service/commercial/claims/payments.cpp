// Payments against approved claims: recorded by the host's contract editors, seen by the
// contracted organisation when its access policy shows it the financials. A claim is paid at most
// what is due on it: the amount approved this claim, less the retention it holds, plus the
// retention released with it.
#include "app.hpp"
#include "commercial/claims/routes.hpp"
#include "commercial/claims/sql.hpp"
#include "commercial/contracts/records.hpp"
#include "commercial/contracts/routes.hpp"
#include "core/clock.hpp"
#include "core/random.hpp"
#include "kit/validate.hpp"

namespace vanoku::claims {

namespace json = boost::json;

namespace {

// Length limits for the reference and notes fields, passed to the form as max.
constexpr std::size_t kMaxReference = 200, kMaxNotes = 2000;
// Writes to payments sit under the contract change base, while the page is read under the project
// data path.
const std::string kPaymentsBase = contracts::kContractBase + "/payments";

// What is due on an approved claim, in cents.
std::int64_t amount_due(db::Connection& db, const std::string& claim_id) {
  std::int64_t due = 0;
  // Each line adds its counting amount (assessed if set, else claimed) less the retention it
  // holds. A line claimed at 1000.00, assessed at 900.00 and holding 90.00 adds 810.00.
  for (const auto& l : db.query(sql::kClaimLines, {claim_id})) due += counting_amount(l) - l.integer("retention_held");
  // Only one release row of the claim is read. It adds its requested amount once its status is no
  // longer "requested"; a release still requested adds nothing.
  if (auto r = db.query_one(sql::kReleaseOfClaim, {claim_id}); r && r->text("status") != "requested") due += r->integer("requested_amount");
  return due;
}

json::value text_or_null(const std::optional<std::string>& v) { return v ? json::value(*v) : json::value(nullptr); }

// The amount is sent as money text, and absent optional columns become JSON null.
json::object payment_json(const db::Row& p) {
  return {{"id", p.text("id")},
          {"claimId", p.text("claim_id")},
          {"claimNumber", p.integer("claim_number")},
          {"periodStart", p.text("period_start")},
          {"periodEnd", p.text("period_end")},
          {"amount", money(p.integer("amount"))},
          {"paymentDate", p.text("payment_date")},
          {"paymentReference", text_or_null(p.optional_text("payment_reference"))},
          {"paymentMethod", text_or_null(p.optional_text("payment_method"))},
          {"notes", text_or_null(p.optional_text("notes"))},
          {"source", p.text("source")}};
}

// A viewer without financial rights gets 404 rather than 403, so the payments page looks absent to
// them.
Rights financial_rights(db::Connection& db, const kit::Loaded& c) {
  auto r = rights_of(db, c);
  if (!r.can_view_financials) throw http::HttpError(404, "Payments not found");
  return r;
}

// Lists every payment of the contract with their sum. For each approved claim it adds the claim's
// totals from claim_json (built without lines), what is due and what is paid so far.
http::Response payments_page(App& app, http::Request& req) {
  auto c = contracts::load_contract(app, req);
  auto db = app.db->acquire();
  auto r = financial_rights(*db, c);
  json::array payments, claims;
  std::int64_t total = 0;
  for (const auto& p : db->query(sql::kPaymentsOfContract, {c.row.text("id")})) {
    total += p.integer("amount");
    payments.push_back(payment_json(p));
  }
  for (const auto& claim : db->query(sql::kClaims, {c.row.text("id")})) {
    // Only approved claims can take payments (see check_remaining), so only those are offered.
    if (claim.text("status") != "approved") continue;
    auto o = claim_json(*db, c, claim, false);
    claims.push_back({{"id", claim.text("id")},
                      {"claimNumber", claim.integer("claim_number")},
                      {"totalThisClaim", o["totalThisClaim"]},
                      {"retentionHeld", o["retentionHeld"]},
                      {"amountDue", money(amount_due(*db, claim.text("id")))},
                      {"paidSoFar", money(db->query_one(sql::kPaidOnClaim, {claim.text("id")})->integer("paid"))}});
  }
  return http::ok({{"paymentsData",
                    {{"payments", std::move(payments)},
                     {"claims", std::move(claims)},
                     {"total", money(total)},
                     {"currency", c.row.text("contract_currency")},
                     {"canManage", r.can_manage_payments},
                     {"contractClassification", c.row.text("contract_classification")},
                     {"contract", contracts::contract_json(c.row)}, {"isHost", c.access.is_host}}}});
}

struct PaymentForm {
  std::string claim_id, date;
  std::int64_t amount = 0;
  std::optional<std::string> reference, method, notes;
};

// The form collects faults across all fields before done(). The dereferences below depend on
// done() refusing the form, since a missing claim or amount is always faulted.
PaymentForm checked_payment(const json::object& body) {
  kit::Form form(body, "Failed to save payment");
  PaymentForm p;
  auto claim = form.id("claimId", {.label = "Claim"});
  // The faulted check keeps a second message off a field that id() has already faulted, for
  // example for a malformed value.
  if (!claim && !form.faulted("claimId")) form.fault("claimId", "Choose the claim the payment is for");
  auto amount = form.cents("amount", {.label = "Amount"});
  if (!amount && !form.faulted("amount")) form.fault("amount", "Amount is required");
  // Zero and negative amounts are refused; the amount is in cents.
  if (amount && *amount <= 0) form.fault("amount", "Amount must be greater than 0");
  auto date = form.date("paymentDate", {.label = "Payment date"}, true);
  p.reference = form.text("paymentReference", {.label = "Reference", .max = kMaxReference});
  p.method = form.choice("paymentMethod", {.label = "Method"}, {"eft", "cheque", "cash", "card", "other"});
  p.notes = form.text("notes", {.label = "Notes", .max = kMaxNotes});
  form.done();
  p.claim_id = *claim;
  p.amount = *amount;
  p.date = *date;
  return p;
}

// Refuses a payment beyond what is left due on its claim (`editing`: the payment being changed).
void check_remaining(db::Connection& tx, const kit::Loaded& c, const PaymentForm& p, std::int64_t editing) {
  // The claim is looked up by both its id and the contract id, so a claim of another contract is
  // reported as missing.
  auto claim = tx.query_one(sql::kClaimOfContract, {p.claim_id, c.row.text("id")});
  if (!claim) throw http::ValidationError({{"claimId", {"No such claim on this contract"}}}, "Failed to save payment");
  if (claim->text("status") != "approved") throw http::ValidationError({{"claimId", {"Only approved claims are paid"}}}, "Failed to save payment");
  // The claim row is locked inside the transaction before the paid total is read. Without the
  // lock, two concurrent payments on one claim could both pass against the same balance.
  tx.exec(sql::kLockClaim, {p.claim_id});
  const auto paid = tx.query_one(sql::kPaidOnClaim, {p.claim_id})->integer("paid");
  // With 810.00 due, 500.00 paid and a 300.00 payment being edited, remaining is 810 − 500 + 300 =
  // 610.00. When payments already exceed what is due, remaining is clamped to 0.
  const auto remaining = std::max<std::int64_t>(0, amount_due(tx, p.claim_id) - paid + editing);
  if (p.amount > remaining)
    throw http::ValidationError({{"amount", {"Amount exceeds remaining balance of " + money(remaining) + "."}}}, "Failed to save payment");
}

// The body is validated before the transaction. Rights and the remaining balance are checked
// inside it, so the insert sees the same locked state.
http::Response record_payment(App& app, http::Request& req) {
  auto c = contracts::load_contract(app, req);
  const auto& user = req.require_user();
  auto body = req.json();
  auto p = checked_payment(body);
  app.db->transaction([&](db::Connection& tx) {
    if (!financial_rights(tx, c).can_manage_payments) throw http::HttpError(403, "You don't have permission to record payments.");
    check_remaining(tx, c, p, 0);
    // The payment records the recording user and the current time.
    tx.exec(sql::kInsertPayment, {core::new_id(), p.claim_id, p.amount, p.date, p.reference, p.method, p.notes, user.id, core::now_text()});
  });
  return http::ok({{"message", "Payment recorded"}});
}

http::Response update_payment(App& app, http::Request& req) {
  auto c = contracts::load_contract(app, req);
  auto body = req.json();
  auto p = checked_payment(body);
  app.db->transaction([&](db::Connection& tx) {
    if (!financial_rights(tx, c).can_manage_payments) throw http::HttpError(403, "You don't have permission to change payments.");
    auto existing = tx.query_one(sql::kPaymentOfContract, {req.param("paymentId"), c.row.text("id")});
    if (!existing) throw http::HttpError(404, "Payment not found");
    // Only payments whose source is "manual" can change. Any other source is refused with 409,
    // which deletion also does.
    if (existing->text("source") != "manual") throw http::HttpError(409, "Only manual payments can be edited");
    // When the payment moves to another claim, its old amount is not part of that claim's paid
    // total, so nothing is added back.
    check_remaining(tx, c, p, existing->text("claim_id") == p.claim_id ? existing->integer("amount") : 0);
    tx.exec(sql::kUpdatePayment, {p.claim_id, p.amount, p.date, p.reference, p.method, p.notes, core::now_text(), existing->text("id")});
  });
  return http::ok({{"message", "Payment updated"}});
}

http::Response delete_payment(App& app, http::Request& req) {
  auto c = contracts::load_contract(app, req);
  app.db->transaction([&](db::Connection& tx) {
    if (!financial_rights(tx, c).can_manage_payments) throw http::HttpError(403, "You don't have permission to delete payments.");
    auto existing = tx.query_one(sql::kPaymentOfContract, {req.param("paymentId"), c.row.text("id")});
    if (!existing) throw http::HttpError(404, "Payment not found");
    if (existing->text("source") != "manual") throw http::HttpError(409, "Only manual payments can be deleted");
    tx.exec(sql::kDeletePayment, {existing->text("id")});
  });
  return http::ok({{"message", "Payment deleted"}});
}

}  // namespace

// Every route requires only can_view_contracts. Financial rights and payment management are
// checked per contract inside the handlers.
void register_payment_routes(App& app) {
  // Who sees and records payments depends on the contract: checked by the handlers.
  const auto view = http::permission("can_view_contracts");
  app.router.get(contracts::kProjectData + "/{contractId}/payments", view, [&app](http::Request& req) { return payments_page(app, req); });
  app.router.post(kPaymentsBase, view, [&app](http::Request& req) { return record_payment(app, req); });
  app.router.patch(kPaymentsBase + "/{paymentId}", view, [&app](http::Request& req) { return update_payment(app, req); });
  app.router.del(kPaymentsBase + "/{paymentId}", view, [&app](http::Request& req) { return delete_payment(app, req); });
}

}  // namespace vanoku::claims

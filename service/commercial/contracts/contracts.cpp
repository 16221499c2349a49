// The contracts of a project: the register, the create page's data, creating a contract (numbered
// by its type's prefix and a counter per project and type) and deleting one.
#include <algorithm>

#include "app.hpp"
#include "commercial/contracts/records.hpp"
#include "commercial/contracts/retention.hpp"
#include "commercial/contracts/routes.hpp"
#include "commercial/contracts/schedule.hpp"
#include "commercial/contracts/sql.hpp"
#include "core/clock.hpp"
#include "core/random.hpp"
#include "kit/rows.hpp"

namespace vanoku::contracts {

namespace json = boost::json;

// The host organisation sees every contract of the project. A partner sees a contract only when
// all three row conditions hold. For example, a contract let to the partner with
// cross-organisation access on but is_private set answers 404.
kit::Loaded load_contract(App& app, const http::Request& req) {
  auto c = kit::load_in_project(app, req, sql::kContractInProject, req.param("contractId"), "Contract not found");
  // A partner organisation sees only its own contracts, and only while the host lets it.
  bool own = c.row.text("contracted_organisation_id") == c.access.organisation_id &&
             c.row.boolean("cross_organisation_access_enabled") && !c.row.boolean("is_private");
  // 404 rather than 403, so a contract the caller may not see can't be told apart from one that
  // doesn't exist.
  if (!c.access.is_host && !own) throw http::HttpError(404, "Contract not found");
  return c;
}

// delete_contract calls this inside its transaction, so the check and the delete see the same
// rows.
void refuse_deleting_approved_work(db::Connection& db, const std::string& contract_id) {
  if (db.query_one(sql::kApprovedWork, {contract_id}))
    throw http::HttpError(409, "Contracts with approved progress claims or variations cannot be deleted.");
}

// A policy row is written only when the contract is let to another organisation; a contract with
// the host itself gets none. The caller's transaction holds it together with the contract insert.
void ensure_policy(db::Connection& tx, const std::string& contract_id, const std::string& host_organisation_id,
                   const std::string& organisation_id) {
  if (organisation_id != host_organisation_id)
    tx.exec(sql::kInsertPolicy, {core::new_id(), contract_id, organisation_id, core::now_text()});
}

namespace {

constexpr const char* kFormMessage = "Validation failed. Please check your input.";
constexpr std::size_t kMinTitle = 2, kMaxTitle = 200, kMaxDescription = 1000, kMaxPaymentTerms = 500, kMaxNotes = 1000;

// With active_only, rows whose is_active is false are dropped. The create page relies on this to
// offer only the entries switched on in the project.
json::array rows_json(db::Connection& db, const char* query, const std::string& organisation_id, const std::string& project_id,
                      json::object (*to_json)(const db::Row&), bool active_only) {
  json::array out;
  for (const auto& r : db.query(query, {organisation_id, project_id}))
    if (!active_only || r.boolean("is_active")) out.push_back(to_json(r));
  return out;
}

// Organisations are keyed by id. logoUrl is always null.
json::object organisations_json(db::Connection& db, const permissions::ProjectAccess& access) {
  json::object out;
  for (const auto& o : db.query(sql::kProjectOrganisations, {access.project_id, access.host_organisation_id}))
    out[o.text("id")] = {{"id", o.text("id")}, {"name", o.text("name")}, {"logoUrl", nullptr}};
  return out;
}

http::Response register_page(App& app, http::Request& req) {
  auto access = kit::project(app, req);
  auto db = app.db->acquire();
  json::array data;
  std::int64_t total = 0;
  // is_host is passed to the register query along with the caller's organisation, so the query
  // alone decides which rows a partner receives.
  for (const auto& r : db->query(sql::kRegister, {access.project_id, access.organisation_id, access.is_host})) {
    // Values are summed in cents, and a null value is skipped rather than counted as zero. For
    // example, 150000, null and 250000 give 400000.
    if (!r.is_null("total_contract_value_cents")) total += r.integer("total_contract_value_cents");
    data.push_back(register_row_json(r));
  }
  json::object contracts{
      {"data", std::move(data)},
      {"isHostOrganisation", access.is_host},
      {"contractStatuses", rows_json(*db, sql::kStatusesWithActivation, access.host_organisation_id, access.project_id, status_json, true)},
      {"organisations", organisations_json(*db, access)},
      {"canCreate", access.may("can_create_contracts")},
      {"canDelete", access.is_host && access.may("can_delete_contracts")},
  };
  // Metrics go only to the host organisation. Apart from totalContractValue, every figure is a
  // fixed zero.
  if (access.is_host)
    contracts["metrics"] = {{"totalContractValue", kit::money_text(total)}, {"totalApprovedAmount", "0.00"},
                            {"percentComplete", 0}, {"claimsInWorkflow", 0}, {"claimsOverdue", 0},
                            {"percentExecuted", 0}, {"totalExecutedValue", "0.00"}, {"totalRevisedBudget", "0.00"},
                            {"retentionHeld", "0.00"}};
  return http::ok({{"contracts", std::move(contracts)}});
}

json::value retention_json_or_null(db::Connection& db, const std::string& organisation_id, const std::string& project_id) {
  // retention_defaults, unlike retention_project in the catalogues file, stands for the project's
  // own defaults or the organisation's when the project has none.
  auto r = retention_defaults(db, organisation_id, project_id);
  return r ? json::value(retention_json(*r)) : json::value(nullptr);
}

// True as soon as any template of the three workflow types has the scope "Organisation".
bool has_organisation_templates(db::Connection& db, const permissions::ProjectAccess& access) {
  for (const auto* type : {"progress_claim", "contract_execution", "variation"})
    for (const auto& t : workflow_templates_of(db, access, type))
      if (t.at("scope").as_string() == "Organisation") return true;
  return false;
}

http::Response create_page(App& app, http::Request& req) {
  auto access = kit::project(app, req);
  auto db = app.db->acquire();
  const auto& org = access.host_organisation_id;
  // Each catalogue is filtered to the entries switched on in this project, the same entries
  // checked_contract accepts.
  return http::ok({{"contractTypes", rows_json(*db, sql::kTypesWithActivation, org, access.project_id, type_json, true)},
                   {"contractStatuses", rows_json(*db, sql::kStatusesWithActivation, org, access.project_id, status_json, true)},
                   {"taxRates", rows_json(*db, sql::kTaxRatesWithActivation, org, access.project_id, tax_rate_json, true)},
                   {"organisations", organisations_json(*db, access)},
                   {"costCodes", json::array()},
                   {"costTypes", json::array()},
                   {"retentionDefaults", retention_json_or_null(*db, org, access.project_id)},
                   {"complianceTypes", rows_json(*db, sql::kComplianceTypesWithActivation, org, access.project_id, compliance_type_json, true)},
                   {"progressClaimWorkflowTemplates", workflow_templates_of(*db, access, "progress_claim")},
                   {"executionWorkflowTemplates", workflow_templates_of(*db, access, "contract_execution")},
                   {"variationWorkflowTemplates", workflow_templates_of(*db, access, "variation")},
                   {"hasOrgTemplates", has_organisation_templates(*db, access)},
                   {"canManageSettings", access.is_host && access.may("can_manage_tools")}});
}

// All values are in hundredths of a percent: 500 is 5% of the contract, 1000 is 10% of each claim,
// 9000 is release from 90% approval, and 5000 is a first release of 50%.
Retention usual_retention() {
  Retention r;
  r.basis = "percentage";
  r.max_value = 500, r.initial_rate = 1000, r.min_approval = 9000, r.initial_release = 5000;
  return r;
}

// The checked fields of one contract form. The optional strings stay empty when the body leaves
// them out and are stored as such.
struct ContractForm {
  std::string title, type_id, status_id, organisation_id, classification, frequency, currency;
  std::optional<std::string> description, payment_terms, notes, start, execution, estimated, actual;
  Retention retention;
  std::optional<std::int64_t> warranty, payment_days;
  std::int64_t claim_start = 1;
  bool is_private = false, email = true, cross = true, unapproved = false;
  std::vector<ScheduleRow> schedule;
  std::vector<std::string> contacts, requirements;
  // The workflow templates the contract names; with submit_for_approval the execution one starts.
  std::optional<std::string> claim_template, execution_template, variation_template;
  bool submit_for_approval = false;
};

// Returns nothing when the read faulted or the key is absent. A zero or negative number is faulted
// but still returned; for example, 0 gives a fault and 0 back. The label is the key itself.
std::optional<std::int64_t> positive_whole(kit::Form& form, std::string_view key, const std::string& message) {
  auto n = form.whole_number(key, {.label = std::string(key)});
  if (form.faulted(key)) return std::nullopt;
  if (n && *n < 1) form.fault(key, message);
  return n;
}

// Reads every field and records faults without stopping. The type, status and organisation must
// each be found by a query scoped to this project and the host organisation.
ContractForm checked_contract(kit::Form& form, db::Connection& db, const permissions::ProjectAccess& access) {
  ContractForm f;
  f.title = form.text("title", {.label = "Title", .max = kMaxTitle, .end = "."}).value_or("");
  // Length is counted with kit::characters rather than bytes, so a two-character title passes even
  // when its characters take several bytes.
  if (!form.faulted("title") && kit::characters(f.title) < kMinTitle) form.fault("title", "Title must be at least 2 characters.");
  f.description = form.text("description", {.label = "Description", .max = kMaxDescription, .end = "."});
  f.type_id = form.id("contractTypeId", {.label = "Contract type"}).value_or("");
  // The type is looked up only when the id read raised no fault.
  if (!form.faulted("contractTypeId") && !db.query_one(sql::kActiveType, {f.type_id, access.project_id, access.host_organisation_id}))
    form.fault("contractTypeId", "Please select a contract type");
  f.status_id = form.id("contractStatusId", {.label = "Contract status"}).value_or("");
  if (!form.faulted("contractStatusId") && !db.query_one(sql::kActiveStatus, {f.status_id, access.project_id, access.host_organisation_id}))
    form.fault("contractStatusId", "Please select a contract status");
  f.organisation_id = form.id("contractedOrganisationId", {.label = "Contracted organisation"}).value_or("");
  if (!form.faulted("contractedOrganisationId") &&
      !db.query_one(sql::kProjectOrganisation, {access.project_id, access.host_organisation_id, f.organisation_id}))
    form.fault("contractedOrganisationId", "Please select a contracted organisation");
  f.classification = form.choice("contractClassification", {.label = "Classification"}, {"cost", "revenue"}).value_or("cost");
  f.frequency = form.choice("progressClaimFrequency", {.label = "Claim frequency"}, {"weekly", "fortnightly", "monthly"}).value_or("monthly");
  // Unlike a type prefix, the currency is not upper-cased: "aud" is faulted, "AUD" passes, and an
  // absent currency becomes "AUD".
  f.currency = form.text("contractCurrency", {.label = "Currency", .max = 3}).value_or("AUD");
  if (f.currency.size() != 3 || !std::all_of(f.currency.begin(), f.currency.end(), [](char c) { return c >= 'A' && c <= 'Z'; }))
    if (!form.faulted("contractCurrency")) form.fault("contractCurrency", "Currency must be a three-letter code such as AUD.");
  const kit::Rule date{.label = "Date", .end = "."};
  f.start = form.date("startDate", date);
  f.execution = form.date("contractExecutionDate", date);
  f.estimated = form.date("estimatedCompletionDate", date);
  f.actual = form.date("actualCompletionDate", date);
  f.warranty = positive_whole(form, "warrantyPeriodMonths", "Warranty period must be a positive whole number");
  f.payment_days = positive_whole(form, "paymentTermsDays", "Payment terms days must be a positive whole number");
  // An absent starting number gives 1. A non-positive one is faulted but still stored in f.
  f.claim_start = positive_whole(form, "claimStartingNumber", "Claim starting number must be a positive whole number").value_or(1);
  f.payment_terms = form.text("paymentTerms", {.label = "Payment terms", .max = kMaxPaymentTerms, .end = "."});
  f.notes = form.text("notes", {.label = "Notes", .max = kMaxNotes, .end = "."});
  // A form without retention terms takes the project's defaults (the organisation's without an
  // override), else 5% of the contract at 10% of each claim, released from 90% approval with 50% first.
  static constexpr const char* kRetentionKeys[] = {
      "retentionBasis", "retentionMaxValue", "retentionInitialRate", "retentionVariationBasis", "retentionVariationMaxValue",
      "retentionVariationInitialRate", "retentionReleaseTriggerMinApproval", "retentionReleaseTriggerInitialReleaseAmount"};
  // Any single retention key in the body means the whole retention block is checked from the form.
  // Only a body with none of the keys takes the defaults.
  bool given = std::any_of(std::begin(kRetentionKeys), std::end(kRetentionKeys), [&](const char* k) { return form.has(k); });
  if (given)
    f.retention = checked_retention(form);
  else
    f.retention = retention_defaults(db, access.host_organisation_id, access.project_id).value_or(usual_retention());
  f.is_private = form.boolean("isPrivate", {.label = "Private"}).value_or(false);
  f.email = form.boolean("emailNotificationsEnabled", {.label = "E-mail notifications"}).value_or(true);
  f.cross = form.boolean("crossOrganisationAccessEnabled", {.label = "Cross-organisation access"}).value_or(true);
  f.unapproved = form.boolean("allowClaimingUnapprovedVariations", {.label = "Claiming unapproved variations"}).value_or(false);
  // At least one person of the contracted organisation hears about the contract's claims.
  if (!form.faulted("contractedOrganisationId")) {
    f.contacts = checked_contacts(form, db, f.organisation_id);
    if (f.contacts.empty() && !form.faulted("contactIds")) form.fault("contactIds", "Please select at least one contact");
  }
  f.requirements = checked_requirements(form, db, access);
  struct Named {
    const char* field;
    const char* type;
    std::optional<std::string>* into;
  };
  // Each template id that is given must be usable for its own workflow type. An absent id stays
  // empty and is not checked.
  for (const auto& t : {Named{"claimWorkflowTemplateId", "progress_claim", &f.claim_template},
                        Named{"executionWorkflowTemplateId", "contract_execution", &f.execution_template},
                        Named{"variationWorkflowTemplateId", "variation", &f.variation_template}}) {
    *t.into = form.id(t.field, {.label = "Workflow template"});
    if (*t.into && !usable_template(db, access, t.type, **t.into)) form.fault(t.field, "Workflow template not found");
  }
  f.submit_for_approval = form.boolean("submitWithWorkflow", {.label = "Submit for approval"}).value_or(false);
  // Submitting for approval needs an execution template, which start_execution_workflow is given
  // after the contract is saved.
  if (f.submit_for_approval && !f.execution_template && !form.faulted("executionWorkflowTemplateId"))
    form.fault("executionWorkflowTemplateId", "Choose the contract execution workflow to submit the contract for approval");
  // Schedule rows may name only the tax rates of this project, as given by project_tax_rate_ids
  // for the host organisation.
  if (const auto* items = form.list("scheduleItems", {.label = "Schedule of values"}))
    f.schedule = checked_schedule(form, "scheduleItems", *items,
                                  project_tax_rate_ids(db, access.project_id, access.host_organisation_id));
  return f;
}

// The next free number of the type in the project ("SC-001"): the counter row is raised inside the
// caller's transaction, so concurrent creations queue on it; numbers edited by hand are skipped.
std::string next_contract_number(db::Connection& tx, const std::string& project_id, const std::string& type_id,
                                 const std::string& prefix) {
  // Runs once before the loop, with the same project and type as every raise.
  tx.exec(sql::kStartCounter, {project_id, type_id});
  for (;;) {
    // Each pass raises the counter again, so a taken number is skipped rather than reused.
    auto n = tx.query_one(sql::kRaiseCounter, {project_id, type_id})->integer("last_number");
    auto digits = std::to_string(n);
    // Numbers are padded to at least three digits and never cut: 7 gives "SC-007", and 1234 gives
    // "SC-1234".
    if (digits.size() < 3) digits.insert(0, 3 - digits.size(), '0');
    auto number = prefix + "-" + digits;
    // If "SC-008" was typed in by hand, that number is skipped and the loop raises the counter to
    // 9.
    if (!tx.query_one(sql::kNumberTaken, {project_id, number})) return number;
  }
}

http::Response create_contract(App& app, http::Request& req) {
  auto access = kit::project(app, req);
  // Only the host organisation creates contracts. The can_create_contracts guard on the route
  // doesn't cover that.
  if (!access.is_host) throw http::HttpError(403, "Only the project's own organisation creates its contracts.");
  const auto& user = req.require_user();
  auto body = req.json();
  kit::Form form(body, kFormMessage);
  ContractForm f;
  {
    auto db = app.db->acquire();
    f = checked_contract(form, *db, access);
  }
  // Everything after this point reads f's values.
  form.done();
  auto id = core::new_id();
  std::string number;
  app.db->transaction([&](db::Connection& tx) {
    // The type is checked again inside the transaction because it could have been switched off
    // after checking. The prefix is read from the same row that numbers the contract.
    auto type = tx.query_one(sql::kActiveType, {f.type_id, access.project_id, access.host_organisation_id});
    // Uses the same key and message that the form would give, so the client handles both cases
    // alike.
    if (!type) throw http::ValidationError({{"contractTypeId", {"Please select a contract type"}}}, kFormMessage);
    number = next_contract_number(tx, access.project_id, f.type_id, type->text("prefix"));
    auto now = core::now_text();
    tx.exec(sql::kInsertContract,
            {id, access.host_organisation_id, access.project_id, number, f.title, f.description, f.type_id, f.status_id,
             f.organisation_id, f.start, f.execution, f.estimated, f.actual, schedule_total(f.schedule), f.currency,
             f.retention.basis, f.retention.max_value, f.retention.initial_rate, f.retention.variation_basis,
             f.retention.variation_max_value, f.retention.variation_initial_rate, f.retention.min_approval,
             f.retention.initial_release, f.warranty, f.payment_terms, f.payment_days,
             f.claim_start, f.notes, f.classification, f.frequency, f.is_private, f.email, f.cross, f.unapproved, user.id, now});
    write_schedule(tx, id, user.id, f.schedule);
    write_contacts(tx, id, f.contacts);
    write_requirements(tx, id, f.requirements);
    ensure_policy(tx, id, access.host_organisation_id, f.organisation_id);
    // The three template choices are written by separate statements after the insert. Each may be
    // empty.
    tx.exec(sql::kSetClaimTemplate, {f.claim_template, user.id, now, id});
    tx.exec(sql::kSetExecutionTemplate, {f.execution_template, user.id, now, id});
    tx.exec(sql::kSetVariationTemplate, {f.variation_template, user.id, now, id});
  });
  // The workflow starts only after the transaction has committed, so the contract it names already
  // exists.
  if (f.submit_for_approval) {
    // A contract whose approval cannot start is not kept: the form is sent again once corrected.
    try {
      start_execution_workflow(app, access, user.id, id, number + " - " + f.title, *f.execution_template);
    } catch (...) {
      // The delete runs on its own, outside the committed transaction, and the original exception
      // is passed on unchanged.
      app.db->exec(sql::kDeleteContract, {id});
      throw;
    }
  }
  return http::ok({{"data", {{"id", id}, {"contractNumber", number}}},
                   {"redirectTo", "/" + access.host_organisation_id + "/" + access.project_id + "/contracts/" + id +
                                      "/contractdetails?success=created"}});
}

http::Response delete_contract(App& app, http::Request& req) {
  // load_contract has already answered 404 for contracts the caller can't see. A partner that can
  // see the contract is refused with 403 here.
  auto c = load_contract(app, req);
  if (!c.access.is_host) throw http::HttpError(403, "Only the host organisation can delete contracts");
  // The approved-work check and the delete run in one transaction, so work approved between the
  // two can't be lost.
  app.db->transaction([&](db::Connection& tx) {
    refuse_deleting_approved_work(tx, c.row.text("id"));
    tx.exec(sql::kDeleteContract, {c.row.text("id")});
  });
  return http::ok({{"message", "Contract deleted successfully"}});
}

}  // namespace

void register_contract_routes(App& app) {
  // Each route's guard names the permission its handler relies on. The handlers add the host and
  // visibility checks.
  const auto view = http::permission("can_view_contracts");
  app.router.get(kProjectData + "/register", view, [&app](http::Request& req) { return register_page(app, req); });
  app.router.get(kProjectData + "/create", http::permission("can_create_contracts"),
                 [&app](http::Request& req) { return create_page(app, req); });
  app.router.post("/api/projects/{projectId}/contracts", http::permission("can_create_contracts"),
                  [&app](http::Request& req) { return create_contract(app, req); });
  app.router.del(kContractBase, http::permission("can_delete_contracts"),
                 [&app](http::Request& req) { return delete_contract(app, req); });
}

}  // namespace vanoku::contracts

namespace vanoku {

// Registers every contract route group on the same App.
void register_contracts_routes(App& app) {
  contracts::register_catalogue_routes(app);
  contracts::register_contract_routes(app);
  contracts::register_schedule_routes(app);
  contracts::register_people_routes(app);
  contracts::register_settings_routes(app);
  contracts::register_approval_routes(app);
  contracts::register_retention_routes(app);
}

}  // namespace vanoku

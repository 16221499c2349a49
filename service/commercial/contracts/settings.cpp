// A contract's settings: the page its host changes it on, and each change an `action` posted to one
// address (details, dates, flags, retention, workflow templates, contacts, compliance requirements,
// deleting the contract).
#include "app.hpp"
#include "commercial/contracts/records.hpp"
#include "commercial/contracts/retention.hpp"
#include "commercial/contracts/routes.hpp"
#include "commercial/contracts/sql.hpp"
#include "core/clock.hpp"
#include "core/random.hpp"
#include "documents/workflows/sql.hpp"
#include "kit/rows.hpp"

namespace vanoku::contracts {

namespace json = boost::json;

namespace {

// Length limits for the detail fields. The title also has a minimum, which is checked separately.
constexpr std::size_t kMinTitle = 2, kMaxTitle = 200, kMaxDescription = 1000, kMaxPaymentTerms = 500, kMaxNotes = 1000,
                      kMaxNumber = 50;

json::array policies_json(db::Connection& db, const std::string& contract_id) {
  json::array out;
  for (const auto& p : db.query(sql::kPolicies, {contract_id})) out.push_back(policy_json(p));
  return out;
}

// `query` is given the host organisation and project, and must return rows with an is_active
// column. Only active entries are kept, each converted by `to_json`.
json::array active_entries(db::Connection& db, const char* query, const permissions::ProjectAccess& access,
                           json::object (*to_json)(const db::Row&)) {
  json::array out;
  for (const auto& r : db.query(query, {access.host_organisation_id, access.project_id}))
    if (r.boolean("is_active")) out.push_back(to_json(r));
  return out;
}

// Only the host may see settings; partners get 403 even though they can load the contract.
http::Response settings_page(App& app, http::Request& req) {
  auto c = load_contract(app, req);
  if (!c.access.is_host) throw http::HttpError(403, "Only the host organisation sees a contract's settings.");
  auto db = app.db->acquire();
  json::object organisations;
  for (const auto& o : db->query(sql::kProjectOrganisations, {c.access.project_id, c.access.host_organisation_id}))
    organisations[o.text("id")] = {{"id", o.text("id")}, {"name", o.text("name")}, {"logoUrl", nullptr}};
  auto contract = contract_json(c.row);
  // The current template ids are copied from contract_json's output. object::at throws if
  // contract_json ever leaves those keys out.
  return http::ok({{"contract", contract},
                   {"retention", retention_json(retention_of(c.row))},
                   {"contractTypes", active_entries(*db, sql::kTypesWithActivation, c.access, type_json)},
                   {"contractStatuses", active_entries(*db, sql::kStatusesWithActivation, c.access, status_json)},
                   {"organisations", std::move(organisations)},
                   {"policies", policies_json(*db, c.row.text("id"))},
                   {"isHost", true},
                   {"canEdit", may_edit_contract(c)},
                   {"canDelete", may_edit_contract(c) && c.access.may("can_delete_contracts")},
                   {"currentClaimWorkflowTemplateId", contract.at("claimWorkflowTemplateId")},
                   {"currentExecutionWorkflowTemplateId", contract.at("executionWorkflowTemplateId")},
                   {"currentVariationWorkflowTemplateId", contract.at("variationWorkflowTemplateId")},
                   {"progressClaimWorkflowTemplates", workflow_templates_of(*db, c.access, "progress_claim")},
                   {"executionWorkflowTemplates", workflow_templates_of(*db, c.access, "contract_execution")},
                   {"variationWorkflowTemplates", workflow_templates_of(*db, c.access, "variation")}});
}

// A positive whole number or none; the message when it is not.
std::optional<std::int64_t> positive_whole(kit::Form& form, std::string_view key, const std::string& message) {
  // The key doubles as the label. An absent value returns none without a fault. Zero or a negative
  // number is faulted but still returned; the caller's form.done() stops it.
  auto n = form.whole_number(key, {.label = std::string(key)});
  if (form.faulted(key)) return std::nullopt;
  if (n && *n < 1) form.fault(key, message);
  return n;
}

json::object update_details(App& app, const kit::Loaded& c, kit::Form& form, const std::string& user_id) {
  // A missing title becomes empty and then fails the two-character minimum, so no separate
  // required check is needed.
  auto title = form.text("title", {.label = "Title", .max = kMaxTitle, .end = "."}).value_or("");
  if (!form.faulted("title") && kit::characters(title) < kMinTitle) form.fault("title", "Title must be at least 2 characters.");
  auto description = form.text("description", {.label = "Description", .max = kMaxDescription, .end = "."});
  auto number = form.text("contractNumber", {.label = "Contract number", .max = kMaxNumber, .end = "."});
  if (!number && !form.faulted("contractNumber")) form.fault("contractNumber", "Contract number is required.");
  auto type = form.id("contractTypeId", {.label = "Contract type"});
  auto status = form.id("contractStatusId", {.label = "Contract status"});
  auto organisation = form.id("contractedOrganisationId", {.label = "Contracted organisation"});
  auto warranty = positive_whole(form, "warrantyPeriodMonths", "Warranty period must be a positive whole number");
  auto days = positive_whole(form, "paymentTermsDays", "Payment terms days must be a positive whole number");
  auto terms = form.text("paymentTerms", {.label = "Payment terms", .max = kMaxPaymentTerms, .end = "."});
  auto notes = form.text("notes", {.label = "Notes", .max = kMaxNotes, .end = "."});
  auto classification = form.choice("contractClassification", {.label = "Classification"}, {"cost", "revenue"});
  auto frequency = form.choice("progressClaimFrequency", {.label = "Claim frequency"}, {"weekly", "fortnightly", "monthly"});
  const auto& a = c.access;
  {
    auto db = app.db->acquire();
    // Type, status and contracted organisation are each required and must be active, or belong to
    // the project, for the host organisation. Missing and unknown values get the same message.
    if (!form.faulted("contractTypeId") && (!type || !db->query_one(sql::kActiveType, {*type, a.project_id, a.host_organisation_id})))
      form.fault("contractTypeId", "Please select a contract type");
    if (!form.faulted("contractStatusId") &&
        (!status || !db->query_one(sql::kActiveStatus, {*status, a.project_id, a.host_organisation_id})))
      form.fault("contractStatusId", "Please select a contract status");
    if (!form.faulted("contractedOrganisationId") &&
        (!organisation || !db->query_one(sql::kProjectOrganisation, {a.project_id, a.host_organisation_id, *organisation})))
      form.fault("contractedOrganisationId", "Please select a contracted organisation");
  }  // the connection goes back before the change is written
  form.done();
  const auto id = c.row.text("id");
  app.db->transaction([&](db::Connection& tx) {
    // Contract numbers are unique within a project. The check runs inside the transaction and
    // excludes this contract, so keeping its own number passes.
    if (tx.query_one(sql::kOtherContractNumbered, {a.project_id, *number, id}))
      throw http::ValidationError({{"contractNumber", {"This contract number is already used in this project."}}},
                                  "Failed to update contract details");
    auto now = core::now_text();
    // Classification and claim frequency keep their stored values when not sent. The other
    // optional fields are passed as they came, absent ones included.
    tx.exec(sql::kUpdateContractDetails,
            {title, description, *number, *type, *status, *organisation, warranty, days, terms, notes,
             classification.value_or(c.row.text("contract_classification")),
             frequency.value_or(c.row.text("progress_claim_frequency")), user_id, now, id});
    // A status change is recorded with the previous and new status ids and no note.
    if (*status != c.row.text("contract_status_id"))
      tx.exec(sql::kInsertStatusChange, {core::new_id(), id, user_id, c.row.text("contract_status_id"), *status, nullptr, now});
    // The contacts are people of the contracted organisation: another organisation starts without.
    if (*organisation != c.row.text("contracted_organisation_id")) {
      tx.exec(sql::kClearContacts, {id});
      // A policy for the newly contracted organisation is made if needed; ensure_policy makes none
      // for the host itself.
      ensure_policy(tx, id, a.host_organisation_id, *organisation);
    }
    add_event(tx, c, "contract.details.updated", {{"title", title}, {"contractNumber", *number}}, user_id);
  });
  return {{"message", "Contract details updated"}};
}

json::object update_dates(App& app, const kit::Loaded& c, kit::Form& form, const std::string& user_id) {
  // All four dates are optional and all four are written on every call, so the client must send
  // every date it wants kept.
  const kit::Rule date{.label = "Date", .end = "."};
  auto start = form.date("startDate", date), execution = form.date("contractExecutionDate", date),
       estimated = form.date("estimatedCompletionDate", date), actual = form.date("actualCompletionDate", date);
  form.done();
  app.db->transaction([&](db::Connection& tx) {
    tx.exec(sql::kUpdateContractDates, {start, execution, estimated, actual, user_id, core::now_text(), c.row.text("id")});
    auto text = [](const std::optional<std::string>& d) { return d ? json::value(*d) : json::value(nullptr); };
    add_event(tx, c, "contract.dates.updated",
              {{"startDate", text(start)}, {"contractExecutionDate", text(execution)},
               {"estimatedCompletionDate", text(estimated)}, {"actualCompletionDate", text(actual)}},
              user_id);
  });
  return {{"message", "Contract dates updated"}};
}

json::object update_flag(App& app, const kit::Loaded& c, kit::Form& form, const std::string& user_id) {
  auto flag = form.choice("flag", {.label = "Setting"},
                          {"isPrivate", "emailNotificationsEnabled", "crossOrganisationAccessEnabled", "allowClaimingUnapprovedVariations"});
  if (!flag && !form.faulted("flag")) form.fault("flag", "Say which setting to change");
  auto value = form.boolean("value", {.label = "Value"});
  if (!value && !form.faulted("value")) form.fault("value", "Say whether the setting is on");
  form.done();
  // The flag has already been validated, so the last branch can only be
  // allowCaptureUnapprovedVariations' statement, i.e. the fourth choice.
  const char* statement = *flag == "isPrivate"                   ? sql::kSetPrivate
                          : *flag == "emailNotificationsEnabled" ? sql::kSetEmailNotifications
                          : *flag == "crossOrganisationAccessEnabled" ? sql::kSetCrossOrganisationAccess
                                                                      : sql::kSetClaimingUnapprovedVariations;
  app.db->transaction([&](db::Connection& tx) {
    tx.exec(statement, {*value, user_id, core::now_text(), c.row.text("id")});
    add_event(tx, c, "contract.settings.updated", {{"flag", *flag}, {"value", *value}}, user_id);
  });
  return {{"message", "Contract settings updated"}};
}

json::object update_policy(App& app, const kit::Loaded& c, kit::Form& form, const std::string& user_id) {
  auto policy = form.id("policyId", {.label = "Access policy"});
  if (!policy && !form.faulted("policyId")) form.fault("policyId", "Say which access policy to change");
  auto field = form.choice("field", {.label = "Setting"},
                           {"canSubmitClaims", "canSubmitVariations", "canViewFinancials", "canManageAttachments"});
  if (!field && !form.faulted("field")) form.fault("field", "Say which permission to change");
  auto value = form.boolean("value", {.label = "Value"});
  if (!value && !form.faulted("value")) form.fault("value", "Say whether the permission is granted");
  form.done();
  const char* statement = *field == "canSubmitClaims"       ? sql::kSetPolicyClaims
                          : *field == "canSubmitVariations" ? sql::kSetPolicyVariations
                          : *field == "canViewFinancials"   ? sql::kSetPolicyFinancials
                                                            : sql::kSetPolicyAttachments;
  app.db->transaction([&](db::Connection& tx) {
    // The policy must belong to this contract; an id from another contract is answered 404 and
    // nothing is changed.
    if (!tx.query_one(sql::kPolicyOfContract, {*policy, c.row.text("id")})) throw http::HttpError(404, "Access policy not found");
    tx.exec(statement, {*value, core::now_text(), *policy});
    add_event(tx, c, "contract.policy.updated", {{"policyId", *policy}, {"field", *field}, {"value", *value}}, user_id);
  });
  return {{"message", "Access policy updated"}};
}

// Each workflow template a contract names: its field, the type its templates take, the statement
// that stores it and the message.
struct TemplateSetting {
  // `field` is the form key read, `type` is passed to usable_template, `statement` stores the id,
  // and `message` is the reply.
  const char* field;
  const char* type;
  const char* statement;
  const char* message;
};
constexpr TemplateSetting kClaimTemplate{"claimWorkflowTemplateId", "progress_claim", sql::kSetClaimTemplate,
                                         "Progress claim workflow template updated"};
constexpr TemplateSetting kExecutionTemplate{"executionWorkflowTemplateId", "contract_execution", sql::kSetExecutionTemplate,
                                             "Contract execution workflow template updated"};
constexpr TemplateSetting kVariationTemplate{"variationWorkflowTemplateId", "variation", sql::kSetVariationTemplate,
                                             "Variation workflow template updated"};

// The setting is a template argument bound by reference to the constants above, so each action in
// kActions is its own instantiation.
template <const TemplateSetting& S>
json::object update_template(App& app, const kit::Loaded& c, kit::Form& form, const std::string& user_id) {
  auto id = form.id(S.field, {.label = "Workflow template"});  // none: no workflow
  form.done();
  auto db = app.db->acquire();
  // A given id must be a template of the right type switched on for the project; no id clears the
  // template. This write runs outside a transaction and records no event.
  if (id) {
    if (!usable_template(*db, c.access, S.type, *id)) throw http::HttpError(404, "Workflow template not found");
  }
  db->exec(S.statement, {id, user_id, core::now_text(), c.row.text("id")});
  return {{"message", S.message}};
}

json::object delete_contract(App& app, const kit::Loaded& c, kit::Form& form, const std::string&) {
  form.done();
  // Deleting needs can_delete_contracts in addition to the edit rights that change_settings has
  // already checked.
  if (!c.access.may("can_delete_contracts")) throw http::HttpError(403, "You don't have permission to delete contracts.");
  app.db->transaction([&](db::Connection& tx) {
    // refuse_deleting_approved_work answers 409 inside the same transaction, before the delete
    // runs.
    refuse_deleting_approved_work(tx, c.row.text("id"));
    tx.exec(sql::kDeleteContract, {c.row.text("id")});
  });
  return {{"message", "Contract deleted successfully"}};
}

json::object update_retention(App& app, const kit::Loaded& c, kit::Form& form, const std::string& user_id) {
  // checked_retention reads and checks every retention field; the stored configuration is echoed
  // in the reply.
  auto r = checked_retention(form);
  form.done();
  app.db->transaction([&](db::Connection& tx) {
    tx.exec(sql::kUpdateContractRetention, {r.basis, r.max_value, r.initial_rate, r.variation_basis, r.variation_max_value,
                                            r.variation_initial_rate, r.min_approval, r.initial_release, user_id,
                                            core::now_text(), c.row.text("id")});
    add_event(tx, c, "contract.settings.updated", {{"retention", retention_json(r)}}, user_id);
  });
  return {{"message", "Retention configuration updated"}, {"retention", retention_json(r)}};
}

// The changes of people.cpp, which need no user.
template <json::object (*F)(App&, const kit::Loaded&, kit::Form&)>
json::object without_user(App& app, const kit::Loaded& c, kit::Form& form, const std::string&) {
  return F(app, c, form);
}

// `refusal` lets each action give its own 403 message to non-host viewers.
struct Action {
  const char* name;
  const char* refusal;  // when the viewer is not of the host organisation
  json::object (*run)(App&, const kit::Loaded&, kit::Form&, const std::string& user_id);
};

// Action names are matched exactly; each name appears once.
const Action kActions[] = {
    {"add-contact", "Only the host organisation manages the contract's contacts", without_user<add_contact>},
    {"remove-contact", "Only the host organisation manages the contract's contacts", without_user<remove_contact>},
    {"add-compliance", "Only the host organisation can modify compliance requirements", without_user<add_requirement>},
    {"remove-compliance", "Only the host organisation can modify compliance requirements", without_user<remove_requirement>},
    {"update-retention", "Only the host organisation can update retention settings", update_retention},
    {"update-flags", "Only the host organisation can update these settings", update_flag},
    {"update-policy", "Only the host organisation can update policies", update_policy},
    {"update-details", "Only the host organisation can update contract details", update_details},
    {"update-dates", "Only the host organisation can update contract dates", update_dates},
    {"update-claim-workflow-template", "Only the host organisation can update workflow templates", update_template<kClaimTemplate>},
    {"update-execution-workflow-template", "Only the host organisation can update workflow templates",
     update_template<kExecutionTemplate>},
    {"update-variation-workflow-template", "Only the host organisation can update workflow templates",
     update_template<kVariationTemplate>},
    {"delete-contract", "Only the host organisation can delete contracts", delete_contract},
};

http::Response change_settings(App& app, http::Request& req) {
  auto c = load_contract(app, req);
  auto body = req.json();
  kit::Form form(body, "Please correct the highlighted fields.");
  // The action is looked up by a plain linear scan of kActions.
  auto name = form.text("action", {.label = "Action"}).value_or("");
  const Action* action = nullptr;
  for (const auto& a : kActions)
    if (name == a.name) action = &a;
  if (!action) {
    form.fault("action", "Unknown action");
    form.done();
  }
  // Host membership is checked before edit rights, so a partner gets the action's own message
  // rather than the generic one.
  if (!c.access.is_host) throw http::HttpError(403, action->refusal);
  if (!may_edit_contract(c)) throw http::HttpError(403, "You don't have permission to edit this contract.");
  auto reply = action->run(app, c, form, req.require_user().id);
  // Every successful reply carries success: true on top of the action's own members.
  reply["success"] = true;
  return http::ok(std::move(reply));
}

}  // namespace

// The settings page needs only can_view_contracts, but settings_page itself still refuses
// non-hosts.
void register_settings_routes(App& app) {
  app.router.get(kProjectData + "/{contractId}/settings", http::permission("can_view_contracts"),
                 [&app](http::Request& req) { return settings_page(app, req); });
  app.router.post(kContractBase + "/settings", http::permission("can_edit_contracts"),
                  [&app](http::Request& req) { return change_settings(app, req); });
}

}  // namespace vanoku::contracts

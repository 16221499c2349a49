#pragma once
// Contracts of a project, their schedules of values, contacts and compliance documents, and the
// contract catalogues (types, statuses, tax rates, compliance document types) of organisations switched on per project. register_contracts_routes (app.hpp) adds
// every endpoint.
#include <string>
#include <vector>

#include <boost/json.hpp>

#include "kit/access.hpp"
#include "kit/validate.hpp"

namespace vanoku {
struct App;
}

namespace vanoku::contracts {

// Route data of the project's contract screens; {contractId} follows for one contract.
inline const std::string kProjectData = "/api/project/{organisationId}/{projectId}/contracts";
// Changes to one contract: /api/contracts/{organisationId}/{projectId}/{contractId}.
inline const std::string kContractBase = "/api/contracts/{organisationId}/{projectId}/{contractId}";

// The contract addressed by {contractId} in the addressed project (404 for strangers and for the
// contracts that the viewer's organisation may not see).
kit::Loaded load_contract(App& app, const http::Request& req);

// Whether the viewer may change the contract: its host's editors, in a project not archived.
bool may_edit_contract(const kit::Loaded& c);
// Refuses (409) to delete a contract with approved claims or variations.
void refuse_deleting_approved_work(db::Connection& db, const std::string& contract_id);
// Records an event in the contract's timeline.
void add_event(db::Connection& tx, const kit::Loaded& c, const std::string& type, const boost::json::object& payload,
               const std::string& user_id);

// The contracted organisation's access policy, made with the contract or when another organisation
// is contracted (none for the host itself).
void ensure_policy(db::Connection& tx, const std::string& contract_id, const std::string& host_organisation_id,
                   const std::string& organisation_id);

// people.cpp: contacts and compliance requirements chosen on creation ("contactIds", people of the
// contracted organisation; "complianceRequirements", compliance document types active in the
// project), written with the new contract.
std::vector<std::string> checked_contacts(kit::Form& form, db::Connection& db, const std::string& organisation_id);
std::vector<std::string> checked_requirements(kit::Form& form, db::Connection& db, const permissions::ProjectAccess& access);
void write_contacts(db::Connection& tx, const std::string& contract_id, const std::vector<std::string>& ids);
void write_requirements(db::Connection& tx, const std::string& contract_id, const std::vector<std::string>& type_ids);
// Settings actions of people.cpp: each reads its fields from `form` and answers the reply.
boost::json::object add_contact(App& app, const kit::Loaded& c, kit::Form& form);
boost::json::object remove_contact(App& app, const kit::Loaded& c, kit::Form& form);
boost::json::object add_requirement(App& app, const kit::Loaded& c, kit::Form& form);
boost::json::object remove_requirement(App& app, const kit::Loaded& c, kit::Form& form);

// approvals.cpp: the contract's workflows. The templates of one type ("progress_claim",
// "contract_execution", "variation") switched on for the project: [{id, name, scope}].
boost::json::array workflow_templates_of(db::Connection& db, const permissions::ProjectAccess& access, const char* type);
// Whether the template is one of those.
bool usable_template(db::Connection& db, const permissions::ProjectAccess& access, const char* type, const std::string& id);
// Submits a new contract for execution approval with the template (after it is stored).
void start_execution_workflow(App& app, const permissions::ProjectAccess& access, const std::string& user_id,
                              const std::string& contract_id, const std::string& name, const std::string& template_id);
// The contract's execution workflow for its page (the progress model with `userCanAct` and
// `executionStatus`), null when it never had one.
boost::json::value execution_workflow_json(db::Connection& db, const kit::Loaded& c);

void register_catalogue_routes(App& app);  // catalogues.cpp
void register_contract_routes(App& app);   // contracts.cpp: register, create, delete
void register_schedule_routes(App& app);   // schedule.cpp: the contract's page data and its schedule
void register_people_routes(App& app);     // The contracted organisation's access policy, made with the contract or when another organisation
// is contracted (none for the host itself).
void ensure_policy(db::Connection& tx, const std::string& contract_id, const std::string& host_organisation_id,
                   const std::string& organisation_id);

// people.cpp: contacts and the compliance register
void register_settings_routes(App& app);   // settings.cpp: the host's changes after creation
void register_approval_routes(App& app);   // approvals.cpp: answering a step, the approvals queue

}  // namespace vanoku::contracts

// The contract catalogues of an organisation: contract types (whose prefix numbers contracts),
// contract statuses, tax rates and compliance document types. Entries are made at the organisation and switched on per
// project; the default sets make the usual entries and switch them on.
#include <functional>

#include "app.hpp"
#include "commercial/contracts/records.hpp"
#include "commercial/contracts/retention.hpp"
#include "commercial/contracts/routes.hpp"
#include "commercial/contracts/sql.hpp"
#include "core/clock.hpp"
#include "core/random.hpp"
#include "kit/validate.hpp"

namespace vanoku::contracts {

namespace json = boost::json;

namespace {

// Length limits passed as .max to the form reads: kMaxCode bounds a tax-rate code, and kMaxPrefix
// bounds a contract-type prefix, which becomes the head of every contract number of that type,
// such as "SC" in "SC-001".
constexpr std::size_t kMaxName = 200, kMaxDescription = 1000, kMaxPrefix = 8, kMaxCode = 20;
constexpr const char* kFormMessage = "Please fill in all required fields.";

// The checked fields of a contract type, used by the contract-types write function for both the
// insert and the update.
struct TypeFields {
  std::string name;
  std::optional<std::string> description;
  std::string prefix;
};

// A prefix typed in lower case is kept in upper case; letters and digits only.
TypeFields checked_type(const json::object& body) {
  // Each read records its own fault against its key. form.done() comes only after every check, so
  // all faults from one body reach it together.
  kit::Form form(body, kFormMessage);
  TypeFields f{form.required_text("name", {.label = "Name", .max = kMaxName, .end = "."}),
               form.text("description", {.label = "Description", .max = kMaxDescription, .end = "."}),
               form.required_text("contractTypePrefix", {.label = "Prefix", .max = kMaxPrefix, .end = "."})};
  // The loop upper-cases the prefix in place and checks each character in the same pass. For
  // example, "sc1" becomes "SC1" and passes, while "S-C" sets plain to false on the '-' and is
  // faulted.
  bool plain = true;
  for (auto& c : f.prefix) {
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    plain = plain && ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'));
  }
  // An empty prefix gets no second fault here; its absence is left to the required_text read
  // above.
  if (!f.prefix.empty() && !plain) form.fault("contractTypePrefix", "Prefix may hold only letters and digits.");
  form.done();
  return f;
}

struct StatusFields {
  std::string name;
  std::optional<std::string> description;
  std::string style;
};

// Unlike the contract type, a status has no rule beyond its field reads, so every fault here comes
// from kit::Form itself.
StatusFields checked_status(const json::object& body) {
  kit::Form form(body, kFormMessage);
  StatusFields f{form.required_text("name", {.label = "Name", .max = kMaxName, .end = "."}),
                 form.text("description", {.label = "Description", .max = kMaxDescription, .end = "."}),
                 form.choice("contractStatusStyle", {.label = "Style"},
                             {"default", "secondary", "destructive", "warning", "success", "outline"})
                     .value_or("default")};
  form.done();
  return f;
}

// The checked fields of a tax rate, written by the tax-rates write function and by nothing else.
struct TaxRateFields {
  std::string code, name;
  std::int64_t rate = 0;  // hundredths of a percent point
  bool is_default = false;
  std::optional<std::string> description;
};

TaxRateFields checked_tax_rate(const json::object& body) {
  kit::Form form(body, kFormMessage);
  TaxRateFields f;
  f.code = form.required_text("code", {.label = "Code", .max = kMaxCode, .end = "."});
  f.name = form.required_text("name", {.label = "Name", .max = kMaxName, .end = "."});
  // The range check below treats the value as hundredths: 10% arrives as 1000 and 100% as 10000,
  // which is why the bound is 10000 while the message says 100.
  auto rate = form.cents("rate", {.label = "Rate"});
  // The required and range checks run only when the read itself raised no fault, so a malformed
  // rate gets a single message rather than two.
  if (!form.faulted("rate")) {
    if (!rate) form.fault("rate", "Rate is required.");
    else if (*rate < 0 || *rate > 10000) form.fault("rate", "Rate must be between 0 and 100.");
  }
  // A missing rate has already been faulted above, so the 0 here only fills the struct.
  f.rate = rate.value_or(0);
  f.is_default = form.boolean("isDefault", {.label = "Default"}).value_or(false);
  f.description = form.text("description", {.label = "Description", .max = kMaxDescription, .end = "."});
  form.done();
  return f;
}

// The checked fields of a compliance document type. category has no fallback, while frequency
// falls back to "once".
struct ComplianceTypeFields {
  std::string name, category, frequency;
  std::optional<std::string> description;
  bool is_required = false;
};

ComplianceTypeFields checked_compliance_type(const json::object& body) {
  kit::Form form(body, kFormMessage);
  ComplianceTypeFields f;
  f.name = form.required_text("name", {.label = "Name", .max = kMaxName, .end = "."});
  f.description = form.text("description", {.label = "Description", .max = kMaxDescription, .end = "."});
  // An absent category comes back empty. A value outside the five names is left to choice's own
  // fault, which the next line tests for.
  f.category = form.choice("category", {.label = "Category"}, {"insurance", "report", "declaration", "certification", "other"})
                   .value_or("");
  if (f.category.empty() && !form.faulted("category")) form.fault("category", "Please select a category");
  f.is_required = form.boolean("isRequired", {.label = "Required"}).value_or(false);
  f.frequency = form.choice("frequency", {.label = "Frequency"}, {"once", "monthly", "per_claim"}).value_or("once");
  form.done();
  return f;
}

// One catalogue: how its entries are written and read.
struct Catalogue {
  const char* kind;  // the address segment and the activation kind
  // Query taking (entry id, organisation id), whose row proves the entry belongs to that
  // organisation before an update, delete or activation touches it.
  const char* of_organisation;
  // Query taking the entry id alone, used to read the row back after a write.
  const char* by_id;
  // Query taking the entry id. Any row means the entry is referenced, and deletion is refused with
  // 409 and in_use_message.
  const char* in_use;
  const char* in_use_message;
  // Delete query taking (entry id, organisation id).
  const char* remove;
  // Checks the body and then inserts when creating is true or updates otherwise. The update's
  // parameters end with id then org, and the insert's begin with them.
  std::function<void(db::Connection&, const std::string& org, const std::string& id, const json::object& body, bool creating)> write;
  // Turns a row from by_id, or from the activation queries, into the response object.
  std::function<json::object(const db::Row&)> to_json;
};

// A function-local static, built once. The route lambdas keep raw pointers to its elements, which
// stay valid because the vector is never changed after it is built.
const std::vector<Catalogue>& catalogues() {
  static const std::vector<Catalogue> all{
      {"contract-types", sql::kTypeOfOrganisation, sql::kTypeById, sql::kTypeInUse,
       "This contract type is used by contracts and cannot be deleted.", sql::kDeleteType,
       [](db::Connection& db, const std::string& org, const std::string& id, const json::object& body, bool creating) {
         auto f = checked_type(body);
         if (creating) db.exec(sql::kInsertType, {id, org, f.name, f.description, f.prefix, core::now_text()});
         else db.exec(sql::kUpdateType, {f.name, f.description, f.prefix, core::now_text(), id, org});
       },
       type_json},
      {"contract-statuses", sql::kStatusOfOrganisation, sql::kStatusById, sql::kStatusInUse,
       "This contract status is used by contracts and cannot be deleted.", sql::kDeleteStatus,
       [](db::Connection& db, const std::string& org, const std::string& id, const json::object& body, bool creating) {
         auto f = checked_status(body);
         if (creating) db.exec(sql::kInsertStatus, {id, org, f.name, f.description, f.style, core::now_text()});
         else db.exec(sql::kUpdateStatus, {f.name, f.description, f.style, core::now_text(), id, org});
       },
       status_json},
      {"tax-rates", sql::kTaxRateOfOrganisation, sql::kTaxRateById, sql::kTaxRateInUse,
       "This tax rate is used by schedule items and cannot be deleted.", sql::kDeleteTaxRate,
       [](db::Connection& db, const std::string& org, const std::string& id, const json::object& body, bool creating) {
         // Checking happens before any exec, so a body whose checks fail stops before this
         // catalogue writes anything.
         auto f = checked_tax_rate(body);
         // At most one rate of the organisation is the default.
         if (creating)
           db.exec(sql::kInsertTaxRate, {id, org, f.code, f.name, f.rate, f.is_default, f.description, core::now_text()});
         else
           db.exec(sql::kUpdateTaxRate, {f.code, f.name, f.rate, f.is_default, f.description, core::now_text(), id, org});
         // This runs only when the saved rate is marked default, and only after the insert or
         // update, passing this entry's id next to the organisation's.
         if (f.is_default) db.exec(sql::kClearDefaultTaxRate, {org, id});
       },
       tax_rate_json},
      {"compliance-types", sql::kComplianceTypeOfOrganisation, sql::kComplianceTypeById, sql::kComplianceTypeInUse,
       "This compliance document type is required by contracts and cannot be deleted.", sql::kDeleteComplianceType,
       [](db::Connection& db, const std::string& org, const std::string& id, const json::object& body, bool creating) {
         auto f = checked_compliance_type(body);
         if (creating)
           db.exec(sql::kInsertComplianceType,
                   {id, org, f.name, f.description, f.category, f.is_required, f.frequency, core::now_text()});
         else
           db.exec(sql::kUpdateComplianceType,
                   {f.name, f.description, f.category, f.is_required, f.frequency, core::now_text(), id, org});
       },
       compliance_type_json},
  };
  return all;
}

// Runs query with (organisation, project) and adds the row's is_active column to what to_json
// makes, as "isActive". Inactive entries are kept here, unlike rows_json's active_only mode in the
// contracts file.
json::array entries(db::Connection& db, const char* query, const std::string& organisation_id, const std::string& project_id,
                    const std::function<json::object(const db::Row&)>& to_json) {
  json::array out;
  for (const auto& row : db.query(query, {organisation_id, project_id})) {
    auto o = to_json(row);
    o["isActive"] = row.boolean("is_active");
    out.push_back(std::move(o));
  }
  return out;
}

// The standard entries made by the default sets.
struct DefaultType { const char* name; const char* prefix; const char* description; };
// Each prefix becomes the head of the contract numbers of its type, for example "PO-001" for the
// first purchase order of a project.
constexpr DefaultType kDefaultTypes[] = {
    {"Subcontract", "SC", "Works let to a subcontractor"},
    {"Purchase Order", "PO", "Supply of materials or equipment"},
    {"Consultancy Agreement", "CA", "Professional services"},
    {"Head Contract", "HC", "The contract with the client"},
};
// Each style is one of the six names checked_status accepts.
struct DefaultStatus { const char* name; const char* style; };
constexpr DefaultStatus kDefaultStatuses[] = {
    {"Draft", "secondary"}, {"Pending Execution", "warning"}, {"Executed", "success"},
    {"Practical Completion", "default"}, {"Closed", "outline"}, {"Terminated", "destructive"},
};
struct DefaultTaxRate { const char* code; const char* name; std::int64_t rate; bool is_default; };
// The rates are in hundredths of a percent point, so 1000 is 10.00% and 0 is exempt. Only "10%"
// asks to be the default.
constexpr DefaultTaxRate kDefaultTaxRates[] = {{"10%", "10% GST", 1000, true}, {"EXE", "Exempt", 0, false}};
struct DefaultComplianceType { const char* name; const char* category; bool is_required; const char* frequency; const char* description; };
constexpr DefaultComplianceType kDefaultComplianceTypes[] = {
    {"Public Liability Insurance", "insurance", true, "once", "Certificate of currency, at least $20 million"},
    {"Workers Compensation Insurance", "insurance", true, "once", "Certificate of currency for the contracted workers"},
    {"Subcontractor Statement", "declaration", true, "per_claim", "Wages, tax and insurance paid for the claim period"},
    {"Safe Work Method Statement", "report", true, "once", "High-risk construction work methods"},
    {"Trade Licence", "certification", false, "once", "Licences of the trades on site"},
};

// Makes the default entries of a catalogue that the organisation lacks and switches all of them on.
void make_defaults(db::Connection& tx, const std::string& kind, const std::string& org, const std::string& project) {
  // One timestamp serves as the creation time of every entry this call inserts.
  auto now = core::now_text();
  // This is the same kSetActive write as the activate route, so an entry switched on by the
  // defaults looks no different from one switched on by hand.
  auto activate = [&](const std::string& id) { tx.exec(sql::kSetActive, {project, kind, id, true}); };
  // Any kind other than the first three takes the tax-rate branch at the end. The defaults route
  // passes only the four catalogue kinds, so that branch means "tax-rates".
  if (kind == "contract-types") {
    for (const auto& d : kDefaultTypes) {
      auto row = tx.query_one(sql::kTypeByName, {org, std::string(d.name)});
      // An existing entry with the same name is reused as it stands: its description and prefix
      // are not reset to the default's, and only the activation is added. This makes a repeated
      // call add no duplicates.
      auto id = row ? row->text("id") : core::new_id();
      if (!row) tx.exec(sql::kInsertType, {id, org, std::string(d.name), std::string(d.description), std::string(d.prefix), now});
      activate(id);
    }
  } else if (kind == "contract-statuses") {
    for (const auto& d : kDefaultStatuses) {
      auto row = tx.query_one(sql::kStatusByName, {org, std::string(d.name)});
      auto id = row ? row->text("id") : core::new_id();
      // Default statuses are stored without a description.
      if (!row) tx.exec(sql::kInsertStatus, {id, org, std::string(d.name), nullptr, std::string(d.style), now});
      activate(id);
    }
  } else if (kind == "compliance-types") {
    for (const auto& d : kDefaultComplianceTypes) {
      auto row = tx.query_one(sql::kComplianceTypeByName, {org, std::string(d.name)});
      auto id = row ? row->text("id") : core::new_id();
      if (!row)
        tx.exec(sql::kInsertComplianceType, {id, org, std::string(d.name), std::string(d.description), std::string(d.category),
                                             d.is_required, std::string(d.frequency), now});
      activate(id);
    }
  } else {
    // This is checked once, before either insert. "10%" becomes the default only when the
    // organisation had no default at all, and kClearDefaultTaxRate is never run here, so an
    // existing default stays the only one.
    bool has_default = tx.query_one(sql::kAnyDefaultTaxRate, {org}).has_value();
    for (const auto& d : kDefaultTaxRates) {
      // Tax rates are matched on their code rather than their name.
      auto row = tx.query_one(sql::kTaxRateByCode, {org, std::string(d.code)});
      auto id = row ? row->text("id") : core::new_id();
      if (!row)
        tx.exec(sql::kInsertTaxRate, {id, org, std::string(d.code), std::string(d.name), d.rate, d.is_default && !has_default,
                                      nullptr, now});
      activate(id);
    }
  }
}

// The retention defaults stored for exactly this scope (no fallback).
std::optional<Retention> retention_project(db::Connection& db, const std::string& org, const std::string& scope) {
  auto row = db.query_one(sql::kRetentionDefaults, {org, scope});
  // retention_of turns the stored row into a Retention. No row means nothing is stored for this
  // exact scope.
  return row ? std::optional(retention_of(*row)) : std::nullopt;
}

// A JSON null rather than an empty object lets the client tell "nothing stored" apart from stored
// values.
json::value retention_or_null(const std::optional<Retention>& r) { return r ? json::value(retention_json(*r)) : json::value(nullptr); }

// Partner organisations are refused with 403 even when they hold can_manage_tools, because
// settings belong to the host organisation.
void require_host(const permissions::ProjectAccess& access) {
  if (!access.is_host) throw http::HttpError(403, "Only the project's own organisation manages its contract settings.");
}

}  // namespace

void register_catalogue_routes(App& app) {
  // This callback, keyed "contracts", switches on every entry of all four catalogues of the
  // organisation for the given project. The transaction is supplied by whoever invokes it.
  app.template_activations["contracts"] = [](db::Connection& tx, const std::string& organisation_id,
                                              const std::string& project_id) {
    tx.exec(sql::kActivateAllTypes, {project_id, organisation_id});
    tx.exec(sql::kActivateAllStatuses, {project_id, organisation_id});
    tx.exec(sql::kActivateAllTaxRates, {project_id, organisation_id});
    tx.exec(sql::kActivateAllComplianceTypes, {project_id, organisation_id});
  };

  // The guard attached to every write route below. The organisation routes check again with
  // require_organisation_permission against the organisation in the path, while the project routes
  // add require_host.
  const auto manage = http::permission("can_manage_tools");
  // The project's view of every catalogue: the organisation's entries and whether each is on here.
  app.router.get("/api/project/{organisationId}/{projectId}/tools/contract-templates", [&app](http::Request& req) {
    auto access = permissions::require_project_member(app, req, req.param("organisationId"), req.param("projectId"));
    auto db = app.db->acquire();
    // Entries come from the host organisation, not the caller's, so a partner member sees the
    // host's catalogues with their per-project switches.
    const auto& org = access.host_organisation_id;
    // The keys without an "org" prefix, and complianceDocumentTypes, are always sent as empty
    // arrays.
    return http::ok({{"orgContractTypes", entries(*db, sql::kTypesWithActivation, org, access.project_id, type_json)},
                     {"orgContractStatuses", entries(*db, sql::kStatusesWithActivation, org, access.project_id, status_json)},
                     {"orgTaxRates", entries(*db, sql::kTaxRatesWithActivation, org, access.project_id, tax_rate_json)},
                     {"orgComplianceDocumentTypes",
                      entries(*db, sql::kComplianceTypesWithActivation, org, access.project_id, compliance_type_json)},
                     {"complianceDocumentTypes", json::array()},
                     {"retentionDefaults", retention_or_null(retention_project(*db, org, access.project_id))},
                     {"orgRetentionDefaults", retention_or_null(retention_project(*db, org, ""))},
                     {"hasProjectRetentionOverride", retention_project(*db, org, access.project_id).has_value()},
                     {"contractTypes", json::array()},
                     {"contractStatuses", json::array()},
                     {"taxRates", json::array()},
                     {"canManage", access.is_host && access.may("can_manage_tools")}});
  });

  // The organisation's own catalogues and retention defaults, for its tools page.
  app.router.get("/api/organisation/{organisationId}/tools/contracts", [&app](http::Request& req) {
    // Only members of the organisation in the path pass. canManage below reflects whether the
    // member may also use the write routes.
    auto access = permissions::require_organisation_member(app, req, req.param("organisationId"));
    auto db = app.db->acquire();
    const auto& org = access.organisation_id;
    return http::ok({{"orgContractTypes", entries(*db, sql::kTypesWithActivation, org, "", type_json)},
                     {"orgContractStatuses", entries(*db, sql::kStatusesWithActivation, org, "", status_json)},
                     {"orgTaxRates", entries(*db, sql::kTaxRatesWithActivation, org, "", tax_rate_json)},
                     {"orgComplianceDocumentTypes", entries(*db, sql::kComplianceTypesWithActivation, org, "", compliance_type_json)},
                     {"orgRetentionDefaults", retention_or_null(retention_project(*db, org, ""))},
                     {"canManage", access.can("can_manage_tools")}});
  });

  const std::string org_base = "/api/organisation/{organisationId}/tools/contracts/";
  const std::string project_base = "/api/projects/{projectId}/contracts/settings/";
  // Each catalogue gets the same five routes, which differ only through its Catalogue entry.
  for (const auto& c : catalogues()) {
    // A pointer into the static vector, captured by each lambda. app is captured by reference, so
    // App must outlive its router.
    const Catalogue* cat = &c;
    app.router.post(org_base + c.kind, manage, [&app, cat](http::Request& req) {
      auto access = permissions::require_organisation_permission(app, req, req.param("organisationId"), "can_manage_tools");
      auto body = req.json();
      // The id is made here so the new row can be read back by it straight after the write.
      auto id = core::new_id();
      auto db = app.db->acquire();
      cat->write(*db, access.organisation_id, id, body, true);
      // The row read back is dereferenced without a check, relying on the write just made on this
      // connection.
      return http::ok({{"data", cat->to_json(*db->query_one(cat->by_id, {id}))}});
    });
    app.router.put(org_base + c.kind + "/{entryId}", manage, [&app, cat](http::Request& req) {
      auto access = permissions::require_organisation_permission(app, req, req.param("organisationId"), "can_manage_tools");
      auto body = req.json();
      std::optional<db::Row> row;
      // The ownership check, the write and the read-back share one transaction. For tax rates,
      // this also covers the clearing of other defaults.
      app.db->transaction([&](db::Connection& tx) {
        // An entry of another organisation answers 404 just like a missing one, so it can't be
        // updated through this path.
        if (!tx.query_one(cat->of_organisation, {req.param("entryId"), access.organisation_id}))
          throw http::HttpError(404, "Entry not found");
        cat->write(tx, access.organisation_id, req.param("entryId"), body, false);
        row = tx.query_one(cat->by_id, {req.param("entryId")});
      });
      return http::ok({{"data", cat->to_json(*row)}});
    });
    app.router.del(org_base + c.kind + "/{entryId}", manage, [&app, cat](http::Request& req) {
      auto access = permissions::require_organisation_permission(app, req, req.param("organisationId"), "can_manage_tools");
      auto db = app.db->acquire();
      // The order is ownership (404) then use (409), and the delete itself is still scoped to the
      // organisation.
      if (!db->query_one(cat->of_organisation, {req.param("entryId"), access.organisation_id}))
        throw http::HttpError(404, "Entry not found");
      if (db->query_one(cat->in_use, {req.param("entryId")})) throw http::HttpError(409, cat->in_use_message);
      db->exec(cat->remove, {req.param("entryId"), access.organisation_id});
      return http::ok();
    });
    // Switches one of the organisation's entries on or off in the project.
    app.router.post(project_base + c.kind + "/activate", manage, [&app, cat](http::Request& req) {
      // Only the host organisation may switch entries, and the entry must be one of the host
      // organisation's own.
      auto access = kit::project(app, req);
      require_host(access);
      auto body = req.json();
      // This form has no summary message, unlike the catalogue forms above.
      kit::Form form(body);
      auto entry = form.id("entryId", {.label = "Entry"});
      auto active = form.boolean("isActive", {.label = "Active"});
      // Each value gets a fault only when it is absent and its read found nothing wrong. The
      // dereferences of entry and active below come after form.done().
      if (!entry && !form.faulted("entryId")) form.fault("entryId", "Choose an entry.");
      if (!active && !form.faulted("isActive")) form.fault("isActive", "Say whether the entry is active.");
      form.done();
      auto db = app.db->acquire();
      if (!db->query_one(cat->of_organisation, {*entry, access.host_organisation_id}))
        throw http::HttpError(404, "Entry not found");
      // The catalogue's kind is stored with the switch, which lets one kSetActive query serve all
      // four catalogues.
      db->exec(sql::kSetActive, {access.project_id, std::string(cat->kind), *entry, *active});
      return http::ok();
    });
    // The path uses "templates" rather than "settings" but applies the same guard and host check
    // as activate.
    app.router.post("/api/projects/{projectId}/contracts/templates/" + std::string(c.kind) + "/defaults", manage,
                    [&app, cat](http::Request& req) {
                      auto access = kit::project(app, req);
                      require_host(access);
                      // Running in one transaction, a failure midway leaves neither half-made
                      // defaults nor half-made activations.
                      app.db->transaction([&](db::Connection& tx) {
                        make_defaults(tx, cat->kind, access.host_organisation_id, access.project_id);
                      });
                      return http::ok({{"message", "Contract settings created for this project"}});
                    });
  }
}

}  // namespace vanoku::contracts

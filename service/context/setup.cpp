// Creating organisations and projects, finding organisations to join, business numbers, and the
// logos of organisations and projects.
#include <algorithm>
#include <cctype>
#include <map>

#include "app.hpp"
#include "context/business_number.hpp"
#include "context/business_register.hpp"
#include "context/images.hpp"
#include "context/json_fields.hpp"
#include "context/records.hpp"
#include "context/routes.hpp"
#include "core/clock.hpp"
#include "core/random.hpp"
#include "kit/rows.hpp"
#include "kit/validate.hpp"

namespace vanoku::context {

namespace json = boost::json;

namespace {

// ---- SQL
namespace sql {
// Owner template row with fixed name, description and icon; $2 is the scope, $3 the project id
// (null for an organisation template), $4 the organisation id and $5 the creation time.
constexpr const char* kInsertOwnerTemplate =
    "INSERT INTO permission_templates (id, name, description, icon, scope, project_id, organisation_id, date_created) "
    "VALUES ($1, 'Owner', 'Full access over every module', 'Crown', $2, $3, $4, $5)";
// Lists every permission of one scope, so the owner template can be granted each of them.
constexpr const char* kPermissionsOfScope = "SELECT id FROM permissions WHERE scope = $1";
// Each grant is stored with value 1, so the template holds every permission of its scope switched
// on.
constexpr const char* kAddTemplatePermission =
    "INSERT INTO template_permissions (id, permission_template_id, permission_id, value) VALUES ($1, $2, $3, 1)";
// $1 must already be lowercased by the caller; COALESCE lets an organisation stored without a
// business number match an empty $2.
constexpr const char* kSameOrganisation =
    "SELECT id FROM organisations WHERE LOWER(name) = $1 AND COALESCE(business_number, '') = $2";
constexpr const char* kInsertOrganisation =
    "INSERT INTO organisations (id, name, description, business_number, country_code, discipline, mail_prefix, "
    "base_currency, address_street, address_city, address_state, address_postcode, address_country, tool_settings, "
    "created_by, created_at) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15, $16)";
// The IS NULL condition leaves a user's existing active organisation untouched, so only a user
// without one gets switched.
constexpr const char* kMakeActiveOrganisation =
    "UPDATE users SET organisation_id = $1 WHERE id = $2 AND organisation_id IS NULL";
constexpr const char* kBaseCurrency = "SELECT base_currency FROM organisations WHERE id = $1";
constexpr const char* kInsertProject =
    "INSERT INTO projects (id, organisation_id, name, project_value_cents, project_currency, created_by, created_at) "
    "VALUES ($1, $2, $3, $4, $5, $6, $7)";
// An empty $1 or $2 turns its branch off, so a search by name alone never matches on an empty
// business number. is_member counts the caller's active memberships, and at most 20 rows come
// back, ordered by name.
constexpr const char* kFindOrganisations =
    "SELECT o.id, o.name, o.description, o.business_number, o.logo_url, o.address_city, o.address_state, "
    "o.address_country, (SELECT COUNT(*) FROM organisation_members m WHERE m.organisation_id = o.id "
    "AND m.user_id = $3 AND m.status = 'active') AS is_member "
    "FROM organisations o WHERE (($1 <> '' AND LOWER(o.name) LIKE $1 ESCAPE '\\') OR "
    "($2 <> '' AND o.business_number = $2)) ORDER BY o.name LIMIT 20";
constexpr const char* kActiveOrganisation = "SELECT organisation_id FROM users WHERE id = $1";
constexpr const char* kMemberOrganisations =
    "SELECT o.id, o.name, o.base_currency FROM organisation_members om "
    "JOIN organisations o ON o.id = om.organisation_id "
    "WHERE om.user_id = $1 AND om.status = 'active' ORDER BY o.name";
constexpr const char* kSetOrganisationLogo = "UPDATE organisations SET logo_url = $1 WHERE id = $2";
constexpr const char* kSetOrganisationPhoto = "UPDATE organisations SET photo_url = $1 WHERE id = $2";
constexpr const char* kSetProjectLogo = "UPDATE projects SET project_logo = $1 WHERE id = $2";
constexpr const char* kSetProjectPhoto = "UPDATE projects SET project_photo = $1 WHERE id = $2";
}  // namespace sql

// Each entry pairs a JSON member name with a row column; nullable columns may come out as JSON
// null.
const kit::RowShape kFoundOrganisationShape{
    {"id", "id"},
    {"name", "name"},
    {"description", "description"},
    {"businessNumber", "business_number", kit::nullable},
    {"logoUrl", "logo_url", kit::nullable},
};
// The address columns of a found organisation, nested under "address" in each search result.
const kit::RowShape kFoundAddressShape{
    {"city", "address_city", kit::nullable},
    {"state", "address_state", kit::nullable},
    {"country", "address_country", kit::nullable},
};
// The organisations offered on the add-project page, with the base currency a new project takes.
const kit::RowShape kProjectOwnerShape{{"id", "id"}, {"name", "name"}, {"baseCurrency", "base_currency"}};

// The text members of a body, trimmed, by member ("" when absent, null or blank); a member that is
// not text is a fault of the form naming it.
struct TextMembers {
  // std::less<> allows lookups by string_view without building a std::string.
  std::map<std::string, std::optional<std::string>, std::less<>> given;
  // The member's text, none when blank.
  std::optional<std::string> optional(std::string_view key) const { return given.find(key)->second; }
  // Reads an absent or blank member as an empty string, for callers that do not need to tell the
  // two apart.
  std::string operator[](std::string_view key) const { return optional(key).value_or(""); }
};

// Every listed member is read through form.text with its label, so a member that is not text is
// recorded as a fault on the form under that label.
TextMembers text_members(kit::Form& form, std::initializer_list<std::pair<const char*, const char*>> members) {
  TextMembers out;
  for (const auto& [key, label] : members) out.given[key] = form.text(key, {.label = label});
  return out;
}

// The cast to unsigned char keeps std::tolower defined for bytes above 127. Only single-byte
// letters change; multibyte UTF-8 text passes through unchanged.
std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// Same byte-wise conversion as lower, used for country, currency and mail prefix codes.
std::string upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
  return s;
}

// Names of organisations and projects: 2 to 49 characters (code points, as the forms count them).
constexpr std::size_t kNameMin = 2, kNameBelow = 50;

// The empty check comes first so a missing name gets the "required" message. Example: "A" has 1
// character and is too short, 49 characters pass, and 50 are rejected because kNameBelow is
// exclusive.
void check_name(const std::string& kind, const std::string& name, const std::string& field) {
  if (name.empty()) throw http::ValidationError({{field, {kind + " name is required."}}});
  const auto length = kit::characters(name);
  if (length < kNameMin)
    throw http::ValidationError({{field, {kind + " name must be at least " + std::to_string(kNameMin) + " characters."}}});
  if (length >= kNameBelow)
    throw http::ValidationError({{field, {kind + " name must be less than " + std::to_string(kNameBelow) + " characters."}}});
}

// Validates the body, then in one transaction checks for a duplicate, inserts the organisation,
// creates its owner template and owner membership, and may make it the caller's active
// organisation.
http::Response create_organisation(App& app, http::Request& req) {
  const auto& user = req.require_user();
  auto body = req.json();
  kit::Form form(body);
  auto text = text_members(form, {{"name", "Organisation name"}, {"countryCode", "Country"},
                                  {"businessNumber", "Business number"}, {"baseCurrency", "Currency"},
                                  {"mailPrefix", "Mail prefix"}, {"toolSettings", "Tool settings"},
                                  {"description", "Description"}, {"discipline", "Discipline"}});
  // An empty object stands in when no address object is given, so every address member then reads
  // as absent.
  const json::object no_address;
  const auto* given_address = body.if_contains("address");
  // A null address is accepted as no address; any other value that is not an object is a form
  // fault.
  if (given_address && !given_address->is_null() && !given_address->is_object())
    form.fault("address", "Address must be an object");
  const bool has_address = given_address && given_address->is_object();
  kit::Form address_form(has_address ? given_address->as_object() : no_address);
  auto address = text_members(address_form, {{"street", "Street"}, {"city", "City"}, {"state", "State"},
                                             {"postcode", "Postcode"}, {"country", "Country"}});
  // The address form's faults are folded into the main form before done, so a single done covers
  // both forms.
  form.include("address", address_form);
  form.done();
  auto name = text["name"];
  check_name("Organisation", name, "name");
  // Uppercased before the business number check, so "au" and "AU" are treated alike.
  auto country = upper(text["countryCode"]);
  std::optional<std::string> business_number;
  // A business number is checked only when given, and its normalised form is what gets stored and
  // used in the duplicate check.
  if (auto bn = text.optional("businessNumber")) {
    auto check = check_business_number(country, *bn);
    if (!check.valid) throw http::ValidationError({{"businessNumber", {check.message}}});
    business_number = check.normalised;
  }
  auto currency = upper(text["baseCurrency"]);
  // A blank currency defaults to AUD; a given one is uppercased first, so "eur" is checked as
  // "EUR".
  if (currency.empty()) currency = "AUD";
  if (!valid_currency(currency)) throw http::ValidationError({{"baseCurrency", {"Choose a supported currency"}}});
  auto prefix = upper(text["mailPrefix"]);
  // Example: "AB12" passes, "AB-1" fails on the hyphen, and an 11-character prefix fails on
  // length. A blank prefix is allowed and stored as null.
  if (!prefix.empty() && (prefix.size() > 10 || !std::all_of(prefix.begin(), prefix.end(), [](unsigned char c) {
                            return std::isalnum(c);
                          })))
    throw http::ValidationError({{"mailPrefix", {"Use up to 10 letters or digits"}}});
  // Any value other than "blank", including none, stores "default".
  auto tool_settings = text["toolSettings"] == "blank" ? std::string("blank") : std::string("default");

  // The id is made outside the transaction so the response can return it once the transaction has
  // finished.
  auto id = core::new_id();
  app.db->transaction([&](db::Connection& tx) {
    // The same name with the same business number (or both without one) is the same organisation.
    auto same = tx.query_one(sql::kSameOrganisation, {lower(name), business_number.value_or("")});
    if (same) throw http::HttpError(409, "Unable to create organisation with identical details. Please modify the name or business number.");
    // An empty country or prefix is stored as null. The description is stored as an empty string
    // when blank, while the other optional members are stored as null.
    tx.exec(sql::kInsertOrganisation,
            {id, name, text["description"], business_number, country.empty() ? std::optional<std::string>() : country,
             text.optional("discipline"), prefix.empty() ? std::optional<std::string>() : prefix, currency,
             address.optional("street"), address.optional("city"), address.optional("state"),
             address.optional("postcode"), address.optional("country"), tool_settings, user.id, core::now_text()});
    // An organisation-scope template carries no project id.
    auto owner = create_owner_template(tx, "organisation", id, std::nullopt);
    add_organisation_member(tx, id, user.id, "owner", owner);
    // A first organisation becomes the active one.
    tx.exec(sql::kMakeActiveOrganisation, {id, user.id});
  });
  // The same id is returned under two keys.
  return http::ok({{"organisationId", id}, {"id", id}});
}

// Checks the caller's can_create_projects permission on the organisation before validating the
// name, then inserts the project and its owner template and membership in one transaction.
http::Response create_project(App& app, http::Request& req) {
  const auto& user = req.require_user();
  auto body = req.json();
  kit::Form form(body);
  auto text = text_members(form, {{"organisationId", "Organisation"}, {"name", "Project name"}});
  form.done();
  auto org_id = text["organisationId"];
  // access also supplies the caller's organisation_user_id, used for the project membership below.
  auto access = permissions::require_organisation_permission(app, req, org_id, "can_create_projects");
  auto name = text["name"];
  check_name("Project", name, "name");
  std::optional<std::int64_t> value;
  // An absent or null projectValue, or an empty string, leaves the value null; anything else must
  // convert through cents_from or the request fails.
  if (auto v = body.if_contains("projectValue"); v && !v->is_null() && !(v->is_string() && v->as_string().empty())) {
    value = cents_from(*v);
    if (!value) throw http::ValidationError({{"projectValue", {"Enter the value as a number"}}});
  }
  auto id = core::new_id();
  app.db->transaction([&](db::Connection& tx) {
    // The project's currency is the organisation's base currency at the moment the project is
    // created.
    auto currency = tx.query_one(sql::kBaseCurrency, {org_id})->text("base_currency");
    tx.exec(sql::kInsertProject,
            {id, org_id, name, value, currency, user.id, core::now_text()});
    // A project-scope template records both the organisation and the new project.
    auto owner = create_owner_template(tx, "project", org_id, id);
    add_project_member(tx, id, user.id, access.organisation_user_id, "owner", owner);
  });
  return http::ok({{"projectId", id}, {"organisationId", org_id}});
}

}  // namespace

// Nobody edits the owner template.
std::string create_owner_template(db::Connection& tx, const std::string& scope, const std::string& organisation_id,
                                  const std::optional<std::string>& project_id) {
  // Inserts the template first, then one grant row for each permission of the scope, and returns
  // the template id for the membership that uses it. If the scope has no permissions, the template
  // has no grants.
  auto id = core::new_id();
  tx.exec(sql::kInsertOwnerTemplate, {id, scope, project_id, organisation_id, core::now_text()});
  for (const auto& p : tx.query(sql::kPermissionsOfScope, {scope}))
    tx.exec(sql::kAddTemplatePermission, {core::new_id(), id, p.text("id")});
  return id;
}

void register_setup_routes(App& app) {
  app.router.post("/api/organisations", [&app](http::Request& req) { return create_organisation(app, req); });

  app.router.get("/api/organisations/search", [&app](http::Request& req) {
    const auto& user = req.require_user();
    // Missing query values read as empty strings.
    auto name = req.query("name").value_or("");
    auto number = req.query("businessNumber").value_or("");
    const bool include_own = req.query_flag("includeUserOrgs");
    std::string normalised;
    // Keeps only letters and digits, uppercased, so "12 345-678" becomes "12345678" for the
    // equality match.
    for (char c : number)
      if (std::isalnum(static_cast<unsigned char>(c))) normalised += static_cast<char>(std::toupper(c));
    json::array found;
    // Below both thresholds no query runs and an empty list is returned. name.size() counts bytes.
    if (name.size() < 2 && normalised.size() < 3) return http::ok({{"organisations", found}});
    for (const auto& r : app.db->query(
             sql::kFindOrganisations,
             {name.size() >= 2 ? like_pattern(name) : std::string(), normalised, user.id})) {
      const bool member = r.integer("is_member") > 0;
      // The caller's own organisations are left out unless includeUserOrgs is set.
      if (member && !include_own) continue;
      auto o = kit::to_json(r, kFoundOrganisationShape);
      o["address"] = kit::to_json(r, kFoundAddressShape);
      o["isMember"] = member;
      found.push_back(std::move(o));
    }
    return http::ok({{"organisations", std::move(found)}});
  });

  app.router.post("/api/business-verify", [&app](http::Request& req) {
    req.require_user();
    auto body = req.json();
    kit::Form form(body);
    auto text = text_members(form, {{"countryCode", "Country"}, {"identifier", "Business number"},
                                    {"nameForComparison", "Name"}});
    form.done();
    auto country = upper(text["countryCode"]);
    auto check = check_business_number(country, text["identifier"]);
    // An invalid number gets a form error on identifier, carrying the check's message both per
    // field and overall.
    if (!check.valid) return http::form_errors({{"identifier", {check.message}}}, check.message);
    auto found = lookup_business(app.settings, country, check.normalised, text["nameForComparison"]);
    // A lookup that finds nothing answers 503 with a message saying creation can still go ahead.
    if (!found) return http::fail(503, "Verification failed. You can still create the organisation.");
    json::object result;
    // Only these keys are copied, and only when the lookup result has them.
    for (const char* key : {"entityName", "entityTypeName", "businessNames", "status", "score", "tier"})
      if (auto v = found->if_contains(key)) result[key] = *v;
    result["source"] = country;
    result["identifier"] = check.normalised;
    result["verifiedAt"] = core::now_text();
    return http::ok(std::move(result));
  });

  // Lists the caller's active organisations where they may create projects, and picks one to
  // preselect.
  app.router.get("/api/add-project/data", [&app](http::Request& req) {
    const auto& user = req.require_user();
    auto wanted = req.query("organisationId");
    auto lease = app.db->acquire();
    std::string org_id;
    // An explicit organisationId wins; otherwise the user's active organisation is used; failing
    // both, org_id stays empty.
    if (wanted && !wanted->empty()) org_id = *wanted;
    else if (auto u = lease->query_one(sql::kActiveOrganisation, {user.id}))
      org_id = u->optional_text("organisation_id").value_or("");
    json::array organisations;
    for (const auto& r : lease->query(sql::kMemberOrganisations, {user.id})) {
      // Organisations where the caller lacks access or can_create_projects are dropped.
      auto access = permissions::organisation_access(*lease, user.id, r.text("id"));
      if (!access || !access->can("can_create_projects")) continue;
      organisations.push_back(kit::to_json(r, kProjectOwnerShape));
    }
    json::value chosen = nullptr;
    for (const auto& o : organisations)
      if (o.as_object().at("id").as_string() == org_id) chosen = o;
    // When the wanted organisation is not in the list, the first one is chosen; with an empty
    // list, organisation is null.
    if (chosen.is_null() && !organisations.empty()) chosen = organisations.front();
    return http::ok({{"organisation", chosen}, {"organisations", std::move(organisations)}});
  });

  app.router.post("/api/add-project", [&app](http::Request& req) { return create_project(app, req); });

  // Logos: uploaded by those who manage the settings, shown to members.
  app.router.post("/api/organisations/image", [&app](http::Request& req) {
    // A missing organisationId is passed as empty to the permission check.
    auto org_id = req.query("organisationId").value_or("");
    permissions::require_organisation_permission(app, req, org_id, "can_manage_settings");
    auto key = store_uploaded_image(app, req, "organisations/" + org_id);
    // Only type=photo sets the photo column; any other value, or none, sets the logo.
    const bool photo = req.query("type").value_or("logo") == "photo";
    app.db->exec(photo ? sql::kSetOrganisationPhoto : sql::kSetOrganisationLogo, {key, org_id});
    // The url points at the GET route below, which checks membership before serving.
    return http::ok({{"url", "/api/organisations/image/" + key}, {"storageKey", key}});
  });
  app.router.post("/api/projects/image", [&app](http::Request& req) {
    auto access = permissions::require_project_permission(app, req, req.query("projectId").value_or(""),
                                                          "can_manage_settings");
    // Settings images of archived projects cannot be changed.
    permissions::require_not_archived(access);
    auto key = store_uploaded_image(app, req, "projects/" + access.project_id);
    const bool photo = req.query("type").value_or("logo") == "photo";
    app.db->exec(photo ? sql::kSetProjectPhoto : sql::kSetProjectLogo, {key, access.project_id});
    return http::ok({{"url", "/api/projects/image/" + key}, {"storageKey", key}});
  });
  app.router.get("/api/organisations/image/{*key}", [&app](http::Request& req) {
    const auto& key = req.param("key");
    // organisations/<organisationId>/<file>
    auto parts = key.substr(0, key.rfind('/'));
    if (!key.starts_with("organisations/")) throw http::HttpError(404, "Not found");
    permissions::require_organisation_member(app, req, parts.substr(std::string("organisations/").size()));
    return serve_image(app, key);
  });
  app.router.get("/api/projects/image/{*key}", [&app](http::Request& req) {
    const auto& key = req.param("key");
    // The prefix check comes before the id is cut out of the key, so other keys get 404 without a
    // membership check.
    if (!key.starts_with("projects/")) throw http::HttpError(404, "Not found");
    auto parts = key.substr(0, key.rfind('/'));
    permissions::require_project_member(app, req, parts.substr(std::string("projects/").size()));
    return serve_image(app, key);
  });
}

}  // namespace vanoku::context

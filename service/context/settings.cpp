// The settings of organisations and projects: their information and addresses, the organisation's
// mail prefix, their administrators, and archiving a project.
//
// Who may change what: an organisation's information, office and mail prefix need
// can_manage_settings in the organisation; its administrators are named and removed only by its
// administrators. A project's information and address need can_manage_settings in the project
// and belong to its own organisation (a partner changes nothing); its administrators are named
// and removed, and the project archived, only by the project's administrators (the host
// organisation's administrators among them). Archiving is for good: every change of the project
// is refused afterwards, this module's included.
#include <algorithm>
#include <array>
#include <cctype>

#include "app.hpp"
#include "context/business_number.hpp"
#include "context/business_register.hpp"
#include "context/json_fields.hpp"
#include "context/records.hpp"
#include "context/routes.hpp"
#include "core/clock.hpp"
#include "kit/access.hpp"
#include "kit/rows.hpp"
#include "kit/validate.hpp"

namespace vanoku::context {

namespace json = boost::json;

namespace {

// ---- SQL
namespace sql {
// One row feeds the settings page. In save_organisation_info, the same row supplies the current
// business number, country and verification that a save compares against.
constexpr const char* kOrganisationSettings =
    "SELECT id, name, description, business_number, country_code, discipline, mail_prefix, base_currency, logo_url, "
    "photo_url, office_name, address_street, address_street2, address_city, address_state, address_postcode, "
    "address_country, verified_entity_name, verified_at, verified_source FROM organisations WHERE id = $1";
// The verification fields ($5 to $7) are written in the same statement as the number, so the
// stored verification always goes with the stored number.
constexpr const char* kUpdateOrganisationInfo =
    "UPDATE organisations SET name = $1, description = $2, business_number = $3, discipline = $4, "
    "verified_entity_name = $5, verified_at = $6, verified_source = $7, updated_at = $8 WHERE id = $9";
// Replaces the office name and every address column together.
constexpr const char* kUpdateOrganisationOffice =
    "UPDATE organisations SET office_name = $1, address_street = $2, address_street2 = $3, address_city = $4, "
    "address_state = $5, address_postcode = $6, address_country = $7, updated_at = $8 WHERE id = $9";
// A null prefix clears it.
constexpr const char* kSetMailPrefix = "UPDATE organisations SET mail_prefix = $1, updated_at = $2 WHERE id = $3";
// Administrators are the active members whose role is 'owner' or 'admin'.
constexpr const char* kOrganisationAdmins =
    "SELECT om.id, u.first_name, u.last_name, u.email FROM organisation_members om JOIN users u ON u.id = om.user_id "
    "WHERE om.organisation_id = $1 AND om.status = 'active' AND om.role IN ('owner', 'admin') "
    "ORDER BY u.first_name, u.last_name, u.email";
// Returns every active member with their role, so the caller can mark which of them are
// administrators.
constexpr const char* kOrganisationMembers =
    "SELECT om.id, om.role, u.first_name, u.last_name, u.email FROM organisation_members om "
    "JOIN users u ON u.id = om.user_id WHERE om.organisation_id = $1 AND om.status = 'active' "
    "ORDER BY u.first_name, u.last_name, u.email";
// Only active memberships are found, so an inactive or unknown id reads as no row, and the callers
// answer 404.
constexpr const char* kMembershipById =
    "SELECT om.id, om.organisation_id, om.user_id, om.role FROM organisation_members om "
    "WHERE om.id = $1 AND om.status = 'active'";
constexpr const char* kSetMembershipRole = "UPDATE organisation_members SET role = $1 WHERE id = $2";
// Counts owners and admins alike; the membership about to be demoted is included in n.
constexpr const char* kAdminCount =
    "SELECT COUNT(*) AS n FROM organisation_members WHERE organisation_id = $1 AND status = 'active' "
    "AND role IN ('owner', 'admin')";

// Joins the organisation for its base currency. save_project_info also reads this row for the
// values of members that a request leaves out.
constexpr const char* kProjectSettings =
    "SELECT p.id, p.organisation_id, p.name, p.description, p.project_code, p.project_value_cents, "
    "p.project_start_date, p.project_end_date, p.project_manager, p.project_logo, p.project_photo, p.site_street1, "
    "p.site_street2, p.site_city, p.site_state, p.site_postcode, p.site_country, p.project_time_zone, "
    "p.project_latitude, p.project_longitude, p.archived_at, o.base_currency "
    "FROM projects p JOIN organisations o ON o.id = p.organisation_id WHERE p.id = $1";
// Writes all the information fields at once; save_project_info supplies stored values for those
// the request left out.
constexpr const char* kUpdateProjectInfo =
    "UPDATE projects SET name = $1, project_value_cents = $2, project_code = $3, description = $4, "
    "project_start_date = $5, project_end_date = $6, project_manager = $7, updated_at = $8 WHERE id = $9";
// Writes every address column at once, nulls included.
constexpr const char* kUpdateProjectAddress =
    "UPDATE projects SET site_street1 = $1, site_street2 = $2, site_city = $3, site_state = $4, site_postcode = $5, "
    "site_country = $6, project_time_zone = $7, project_latitude = $8, project_longitude = $9, updated_at = $10 "
    "WHERE id = $11";
// The archived_at IS NULL condition makes a second archive touch no row, which archive_project
// turns into a 409.
constexpr const char* kArchiveProject =
    "UPDATE projects SET archived_at = $1, archived_by = $2 WHERE id = $3 AND archived_at IS NULL";
// Only an active organisation membership counts; the project role query below has no status
// filter.
constexpr const char* kOrganisationRole =
    "SELECT role FROM organisation_members WHERE organisation_id = $1 AND user_id = $2 AND status = 'active'";
constexpr const char* kProjectRole = "SELECT role FROM project_members WHERE project_id = $1 AND user_id = $2";
// The project's own administrators (project members with an administrator's role).
constexpr const char* kProjectAdmins =
    "SELECT pm.id, pm.organisation_user_id, u.first_name, u.last_name, u.email FROM project_members pm "
    "JOIN users u ON u.id = pm.user_id WHERE pm.project_id = $1 AND pm.role IN ('owner', 'admin') "
    "ORDER BY u.first_name, u.last_name, u.email";
constexpr const char* kProjectMemberById =
    "SELECT pm.id, pm.project_id, pm.user_id FROM project_members pm WHERE pm.id = $1";
// Finds whether the person already belongs to the project, whatever their role.
constexpr const char* kProjectMemberOfUser = "SELECT id FROM project_members WHERE project_id = $1 AND user_id = $2";
// COALESCE keeps an organisation_user_id the member already has, filling in $2 only when it is
// null.
constexpr const char* kSetProjectRole = "UPDATE project_members SET role = $1, organisation_user_id = COALESCE(organisation_user_id, $2) WHERE id = $3";
// Changes the role only, and leaves the member's organisation link as it is.
constexpr const char* kSetProjectMemberRole = "UPDATE project_members SET role = $1 WHERE id = $2";
}  // namespace sql

// ---- Limits, each used by its check and its message.
const kit::Rule kOrganisationName{.label = "Organisation name", .max = 100, .min = 2, .end = "."};
const kit::Rule kDescription{.label = "Description", .max = 500, .end = "."};
const kit::Rule kBusinessNumber{.label = "Business number", .max = 50, .end = "."};
const kit::Rule kDiscipline{.label = "Discipline", .max = 100, .end = "."};
const kit::Rule kOfficeName{.label = "Office name", .max = 100, .min = 2, .end = "."};
const kit::Rule kStreet{.label = "Street address", .max = 200, .end = "."};
const kit::Rule kStreet2{.label = "Street address line 2", .max = 200, .end = "."};
const kit::Rule kCity{.label = "City", .max = 100, .end = "."};
const kit::Rule kState{.label = "State", .max = 100, .end = "."};
const kit::Rule kPostalCode{.label = "Postal code", .max = 20, .end = "."};
const kit::Rule kCountry{.label = "Country", .max = 50, .end = "."};
const kit::Rule kMailPrefix{.label = "Mail prefix", .max = 8, .end = "."};
const kit::Rule kProjectName{.label = "Project name", .max = 100, .min = 2, .end = "."};
const kit::Rule kProjectShort{.label = "Project code", .max = 50, .end = "."};
const kit::Rule kProjectManager{.label = "Project manager", .max = 100, .end = "."};
const kit::Rule kStartDate{.label = "Start date", .end = "."};
const kit::Rule kEndDate{.label = "End date", .end = "."};
const kit::Rule kProjectValue{.label = "Project value", .end = "."};
const kit::Rule kTimeZone{.label = "Time zone", .max = 50, .end = "."};
const kit::Rule kLatitude{.label = "Latitude", .max = 20, .end = "."};
const kit::Rule kLongitude{.label = "Longitude", .max = 20, .end = "."};
// These three rules set only a label.
const kit::Rule kMembership{.label = "User"};
const kit::Rule kProjectRule{.label = "Project"};
const kit::Rule kOrganisationRule{.label = "Organisation"};
// One hundred billion whole units in cents, that is 10^13. save_project_info accepts exactly this
// amount and refuses one cent more.
constexpr std::int64_t kMostProjectCents = 100'000'000'000LL * 100;

// The time zones a project may be set to (the settings page lists the same).
constexpr std::array kProjectTimeZones = {
    "Pacific/Honolulu", "America/Anchorage", "America/Los_Angeles", "America/Vancouver", "America/Denver",
    "America/Chicago", "America/Mexico_City", "America/New_York", "America/Toronto", "America/Sao_Paulo",
    "America/Argentina/Buenos_Aires", "UTC", "Europe/London", "Europe/Paris", "Europe/Berlin", "Europe/Rome",
    "Europe/Madrid", "Europe/Amsterdam", "Europe/Vienna", "Europe/Stockholm", "Africa/Lagos", "Europe/Helsinki",
    "Europe/Athens", "Africa/Cairo", "Africa/Johannesburg", "Europe/Moscow", "Africa/Nairobi", "Asia/Dubai",
    "Asia/Karachi", "Asia/Kolkata", "Asia/Dhaka", "Asia/Bangkok", "Asia/Singapore", "Asia/Hong_Kong",
    "Asia/Shanghai", "Australia/Perth", "Asia/Tokyo", "Asia/Seoul", "Australia/Adelaide", "Australia/Darwin",
    "Australia/Sydney", "Australia/Melbourne", "Australia/Brisbane", "Pacific/Auckland", "Pacific/Fiji"};

// The member names match the fields save_organisation_info reads, so the page can post its
// defaults back unchanged.
const kit::RowShape kOrganisationInfo{
    {"name", "name"},
    {"description", "description"},
    {"businessNumber", "business_number", kit::nullable},
    {"discipline", "discipline", kit::nullable},
};
// Here "name" is the office name, the same key save_organisation_office reads as required.
const kit::RowShape kOrganisationOffice{
    {"name", "office_name", kit::nullable},
    {"streetAddress1", "address_street", kit::nullable},
    {"streetAddress2", "address_street2", kit::nullable},
    {"city", "address_city", kit::nullable},
    {"state", "address_state", kit::nullable},
    {"postalCode", "address_postcode", kit::nullable},
    {"country", "address_country", kit::nullable},
};
// Filled only when a business number was matched in a register; save_organisation_info clears all
// three when the number changes.
const kit::RowShape kVerification{
    {"verifiedEntityName", "verified_entity_name", kit::nullable},
    {"verifiedAt", "verified_at", kit::nullable},
    {"verifiedSource", "verified_source", kit::nullable},
};
// The project value is left out here; project_settings adds it as decimal text.
const kit::RowShape kProjectInfo{
    {"name", "name"},
    {"description", "description"},
    {"projectCode", "project_code", kit::nullable},
    {"projectStartDate", "project_start_date", kit::nullable},
    {"projectEndDate", "project_end_date", kit::nullable},
    {"projectManager", "project_manager", kit::nullable},
};
// Latitude and longitude stay text, as save_project_address stores them.
const kit::RowShape kProjectAddress{
    {"streetAddress1", "site_street1", kit::nullable},
    {"streetAddress2", "site_street2", kit::nullable},
    {"city", "site_city", kit::nullable},
    {"state", "site_state", kit::nullable},
    {"postalCode", "site_postcode", kit::nullable},
    {"country", "site_country", kit::nullable},
    {"projectTimeZone", "project_time_zone", kit::nullable},
    {"projectLatitude", "project_latitude", kit::nullable},
    {"projectLongitude", "project_longitude", kit::nullable},
};
// The person inside an administrator entry, and each entry of the user list.
const kit::RowShape kPersonNames{
    {"firstName", "first_name", kit::nullable},
    {"lastName", "last_name", kit::nullable},
    {"email", "email"},
};

// Each byte goes through unsigned char before toupper, so bytes above 127 are not passed as
// negative values.
std::string upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
  return s;
}

// A stored value that begins with http or a slash is already an address and is returned as it is.
// Any other value is a storage key: key "k1" of kind "projects" gives "/api/projects/image/k1". No
// key gives the empty string.
std::string image_address(const std::optional<std::string>& key, const char* kind) {
  if (!key) return {};
  if (key->starts_with("http") || key->starts_with("/")) return *key;
  return std::string("/api/") + kind + "/image/" + *key;
}
// Turns the empty address of a missing key into JSON null.
json::value optional_address(const std::optional<std::string>& key, const char* kind) {
  auto a = image_address(key, kind);
  return a.empty() ? json::value(nullptr) : json::value(a);
}

// Cents as decimal text ("1250000.50"), the way the form holds a project's value.
json::value decimal_text(const std::optional<std::int64_t>& cents) {
  // 1250000 cents gives whole "12500" and part "0", which is padded to "12500.00"; 125000050 gives
  // "1250000.50".
  if (!cents) return nullptr;
  auto whole = std::to_string(*cents / 100), part = std::to_string(*cents % 100);
  return json::value(whole + "." + (part.size() < 2 ? "0" : "") + part);
}

// An administrator entry: {id, organisationUserId, user: {firstName, lastName, email}}.
json::object admin_json(const db::Row& r, const std::string& membership_column) {
  // membership_column picks the column shown as organisationUserId. For organisation
  // administrators it is the membership id itself; for project administrators it is
  // organisation_user_id, which may be null.
  return {{"id", r.text("id")},
          {"organisationUserId", r.optional_text(membership_column) ? json::value(*r.optional_text(membership_column)) : nullptr},
          {"user", kit::to_json(r, kPersonNames)}};
}

// ---- Organisation settings

http::Response organisation_settings(App& app, http::Request& req) {
  // The organisation comes from kit::organisation's access record; an organisation without a row
  // answers 404.
  auto access = kit::organisation(app, req);
  auto row = app.db->query_one(sql::kOrganisationSettings, {access.organisation_id});
  if (!row) throw http::HttpError(404, "Organisation not found");
  // Verification is offered only when a business register address is configured; the page receives
  // this as businessVerification.available.
  const bool register_configured = !app.settings.business_register_url.empty();
  return http::ok({{"infoFormDefaults", kit::to_json(*row, kOrganisationInfo)},
                   {"addressFormDefaults", kit::to_json(*row, kOrganisationOffice)},
                   {"organisationLogoUrl", optional_address(row->optional_text("logo_url"), "organisations")},
                   {"organisationPhotoUrl", optional_address(row->optional_text("photo_url"), "organisations")},
                   {"organisationMailPrefix", nullable(row->optional_text("mail_prefix"))},
                   {"baseCurrency", row->text("base_currency")},
                   {"countryCode", nullable(row->optional_text("country_code"))},
                   {"businessVerification",
                    [&] {
                      auto v = kit::to_json(*row, kVerification);
                      v["available"] = register_configured;
                      return v;
                    }()},
                   {"isAdministrator", access.administrator}});
}

http::Response save_organisation_info(App& app, http::Request& req) {
  auto access = kit::organisation(app, req);
  auto body = req.json();
  // Every field is read and checked before form.done(), and nothing is read from or written to the
  // database until after it.
  kit::Form form(body);
  auto name = form.required_text("name", kOrganisationName);
  // A missing description is stored as the empty string, while a missing number or discipline is
  // stored as null.
  auto description = form.text("description", kDescription).value_or("");
  auto number = form.text("businessNumber", kBusinessNumber);
  auto discipline = form.text("discipline", kDiscipline);
  form.done();
  auto current = app.db->query_one(sql::kOrganisationSettings, {access.organisation_id});
  // The country is upper-cased for the number check and the lookup; with no country it is the
  // empty string.
  auto country = upper(current->optional_text("country_code").value_or(""));
  std::optional<std::string> stored_number;
  // Without a number, stored_number stays empty, so saving clears the number and, at the
  // comparison below, its verification.
  if (number) {
    auto check = check_business_number(country, *number);
    if (!check.valid) throw http::ValidationError({{"businessNumber", {check.message}}});
    // The normalised form is stored, and this form is what gets compared with the stored number
    // below.
    stored_number = check.normalised;
  }
  // A verification stays with the number it was made for. A new number is verified when a register
  // is configured; otherwise it stays unverified, and the page says that verification is unavailable.
  std::optional<std::string> entity = current->optional_text("verified_entity_name"),
                             verified_at = current->optional_text("verified_at"),
                             source = current->optional_text("verified_source");
  // Saving the same number keeps its verification. A new or removed number clears it, and only a
  // new number is looked up.
  if (stored_number != current->optional_text("business_number")) {
    entity.reset(), verified_at.reset(), source.reset();
    if (stored_number)
      if (auto found = lookup_business(app.settings, country, *stored_number, name)) {
        entity = std::string(found->at("entityName").as_string());
        verified_at = core::now_text();
        source = country;
      }
  }
  // One statement writes the information together with the verification decided for it.
  app.db->exec(sql::kUpdateOrganisationInfo, {name, description, stored_number, discipline, entity, verified_at, source,
                                              core::now_text(), access.organisation_id});
  return http::ok({{"message", "Organisation information updated successfully"}});
}

http::Response save_organisation_office(App& app, http::Request& req) {
  auto access = kit::organisation(app, req);
  auto body = req.json();
  kit::Form form(body);
  // The office name is required; the address parts are optional.
  auto name = form.required_text("name", kOfficeName);
  auto street = form.text("streetAddress1", kStreet);
  auto street2 = form.text("streetAddress2", kStreet2);
  auto city = form.text("city", kCity);
  auto state = form.text("state", kState);
  auto postcode = form.text("postalCode", kPostalCode);
  auto country = form.text("country", kCountry);
  form.done();
  app.db->exec(sql::kUpdateOrganisationOffice,
               {name, street, street2, city, state, postcode, country, core::now_text(), access.organisation_id});
  return http::ok({{"message", "Organisation office updated successfully"}});
}

// The prefix may be at most eight letters or digits. It is stored upper-cased, so "ab12" becomes
// "AB12", and leaving it out clears it.
http::Response save_mail_prefix(App& app, http::Request& req) {
  auto access = kit::organisation(app, req);
  auto body = req.json();
  kit::Form form(body);
  auto prefix = form.text("mailPrefix", kMailPrefix);
  if (prefix && !std::all_of(prefix->begin(), prefix->end(), [](unsigned char c) { return std::isalnum(c); }))
    form.fault("mailPrefix", "Use only letters and digits.");
  form.done();
  std::optional<std::string> stored;
  if (prefix) stored = upper(*prefix);
  app.db->exec(sql::kSetMailPrefix, {stored, core::now_text(), access.organisation_id});
  // Returns the stored value, which is null after clearing, so the page shows what was saved.
  return http::ok({{"mailPrefix", nullable(stored)}});
}

// The organisation named in the query (or body) with the user's access; 404 for strangers.
permissions::OrganisationAccess organisation_named(App& app, const http::Request& req, const std::string& id,
                                                   std::string_view code) {
  // Every organisation-admin route goes through this with can_view_settings; changes also need
  // require_administrator.
  return permissions::require_organisation_permission(app, req, id, code);
}

void require_administrator(const permissions::OrganisationAccess& access) {
  if (!access.administrator) throw http::HttpError(403, "Only the organisation's administrators can do this.");
}

// The organisation comes from the query, not the path, so this route carries no route-level
// permission and the check happens here.
http::Response organisation_admins(App& app, http::Request& req) {
  auto access = organisation_named(app, req, req.query("organisationId").value_or(""), "can_view_settings");
  json::array admins;
  // Each entry's id and organisationUserId are both the membership id.
  for (const auto& r : app.db->query(sql::kOrganisationAdmins, {access.organisation_id})) admins.push_back(admin_json(r, "id"));
  return http::ok({{"admins", std::move(admins)}});
}

http::Response organisation_users(App& app, http::Request& req) {
  auto access = organisation_named(app, req, req.query("organisationId").value_or(""), "can_view_settings");
  json::array users;
  for (const auto& r : app.db->query(sql::kOrganisationMembers, {access.organisation_id})) {
    auto u = kit::to_json(r, kPersonNames);
    u["id"] = r.text("id");
    u["isAdmin"] = permissions::is_admin_role(r.text("role"));
    users.push_back(std::move(u));
  }
  return http::ok({{"users", std::move(users)}});
}

// The body is checked before access, so a malformed request gets its field errors even from a user
// who may not make the change.
http::Response add_organisation_admin(App& app, http::Request& req) {
  auto body = req.json();
  kit::Form form(body);
  auto org_id = form.id("organisationId", kOrganisationRule).value_or("");
  auto membership_id = form.id("organisationUserId", kMembership);
  if (!membership_id) form.fault("organisationUserId", "Please select a user");
  form.done();
  // Viewing settings is enough to pass this call; the change itself also needs an administrator.
  auto access = organisation_named(app, req, org_id, "can_view_settings");
  require_administrator(access);
  auto member = app.db->query_one(sql::kMembershipById, {*membership_id});
  // A membership of another organisation answers with the same 404 as an unknown one.
  if (!member || member->text("organisation_id") != access.organisation_id)
    throw http::HttpError(404, "This person is not a member of the organisation.");
  // An owner also counts as an administrator here, so promoting an owner is refused.
  if (permissions::is_admin_role(member->text("role")))
    throw http::HttpError(409, "This person is already an administrator.");
  // Promotion always sets the role to admin, never to owner.
  app.db->exec(sql::kSetMembershipRole, {std::string("admin"), *membership_id});
  return http::ok({{"message", "Admin added successfully"}});
}

http::Response remove_organisation_admin(App& app, http::Request& req) {
  auto admin_id = req.query("adminId").value_or("");
  // The membership is read first because its organisation decides whose permission is checked; an
  // unknown id sends an empty organisation id to the check.
  auto member = app.db->query_one(sql::kMembershipById, {admin_id});
  // Nothing is said about another organisation's memberships.
  auto access = organisation_named(app, req, member ? member->text("organisation_id") : std::string(), "can_view_settings");
  require_administrator(access);
  // A plain member's id is reported as not found rather than as a conflict.
  if (!permissions::is_admin_role(member->text("role"))) throw http::HttpError(404, "Administrator not found");
  app.db->transaction([&](db::Connection& tx) {
    // The count includes the administrator being removed. With two administrators n is 2, so
    // removal goes ahead and leaves one; with one, n is 1 and removal is refused. Counting and
    // demoting share the transaction.
    if (tx.query_one(sql::kAdminCount, {access.organisation_id})->integer("n") <= 1)
      throw http::HttpError(409, "An organisation needs at least one administrator.");
    // An owner removed this way also becomes a plain member.
    tx.exec(sql::kSetMembershipRole, {std::string("member"), admin_id});
  });
  return http::ok({{"message", "Admin removed successfully"}});
}

// ---- Project settings

// Administrators of the project: its own, and the host organisation's.
bool project_administrator(db::Connection& db, const permissions::ProjectAccess& access, const std::string& user_id) {
  if (auto r = db.query_one(sql::kOrganisationRole, {access.host_organisation_id, user_id}))
    if (permissions::is_admin_role(r->text("role"))) return true;
  auto p = db.query_one(sql::kProjectRole, {access.project_id, user_id});
  return p && permissions::is_admin_role(p->text("role"));
}

void require_host(const permissions::ProjectAccess& access) {
  // A partner organisation's member may view the settings but is refused every change, with a 403.
  if (!access.is_host) throw http::HttpError(403, "Only the project's own organisation changes its settings.");
}

// When changing is true, archived projects are also refused; every caller in this file passes
// true.
permissions::ProjectAccess require_project_administrator(App& app, const http::Request& req, const std::string& project_id,
                                                         bool changing) {
  auto access = permissions::require_project_permission(app, req, project_id, "can_view_settings");
  if (changing) permissions::require_not_archived(access);
  // One lease serves both role queries of project_administrator.
  auto lease = app.db->acquire();
  if (!project_administrator(*lease, access, req.require_user().id))
    throw http::HttpError(403, "Only the project's administrators can do this.");
  return access;
}

// The settings query and the administrator check share one lease.
http::Response project_settings(App& app, http::Request& req) {
  auto access = kit::project(app, req);
  auto lease = app.db->acquire();
  auto row = lease->query_one(sql::kProjectSettings, {access.project_id});
  if (!row) throw http::HttpError(404, "Project not found");
  auto info = kit::to_json(*row, kProjectInfo);
  // The value goes out as decimal text for the form, unlike money() in records.cpp, which gives a
  // number.
  info["projectValue"] = decimal_text(row->optional_integer("project_value_cents"));
  return http::ok({{"infoForm", std::move(info)},
                   {"addressForm", kit::to_json(*row, kProjectAddress)},
                   {"projectId", access.project_id},
                   {"projectLogoUrl", optional_address(row->optional_text("project_logo"), "projects")},
                   {"projectPhotoUrl", optional_address(row->optional_text("project_photo"), "projects")},
                   {"baseCurrency", row->text("base_currency")},
                   {"archivedAt", nullable(row->optional_text("archived_at"))},
                   {"isHostOrganisation", access.is_host},
                   {"isAdministrator", project_administrator(*lease, access, req.require_user().id)}});
}

http::Response save_project_info(App& app, http::Request& req) {
  // The route requires can_manage_settings; require_host then shuts out partner organisations.
  auto access = kit::project(app, req);
  require_host(access);
  auto body = req.json();
  // Read before the form because pick and the checks below fall back to it.
  auto current = app.db->query_one(sql::kProjectSettings, {access.project_id});
  kit::Form form(body);
  // A member left out keeps its value, so that a form of a few fields changes only those.
  auto pick = [&](const char* key, const kit::Rule& rule, const char* column) {
    auto v = form.text(key, rule);
    return form.has(key) ? v : current->optional_text(column);
  };
  // A name that is sent must pass the required rule, and a name not sent keeps the stored one. The
  // description follows the same pattern, but an empty value becomes the empty string.
  auto name = form.has("name") ? form.required_text("name", kProjectName) : current->text("name");
  auto description = form.has("description") ? form.text("description", kDescription).value_or("") : current->text("description");
  auto code = pick("projectCode", kProjectShort, "project_code");
  auto manager = pick("projectManager", kProjectManager, "project_manager");
  auto start = form.has("projectStartDate") ? form.date("projectStartDate", kStartDate) : current->optional_text("project_start_date");
  auto end = form.has("projectEndDate") ? form.date("projectEndDate", kEndDate) : current->optional_text("project_end_date");
  // The dates are compared as text after the fallback, so a new end date is checked against the
  // stored start date, and a new start date against the stored end date.
  if (start && end && *end < *start) form.fault("projectEndDate", "End date cannot be before start date");
  // Starts from the stored value, so a body without projectValue leaves the value as it is.
  auto value = current->optional_integer("project_value_cents");
  if (form.has("projectValue")) {
    value = form.cents("projectValue", kProjectValue);
    if (value && *value < 0) form.fault("projectValue", "Project value must be a positive number");
    // Anything above kMostProjectCents (10^13 cents) is refused; exactly 10^13 passes.
    if (value && *value > kMostProjectCents) form.fault("projectValue", "Project value seems too high");
  }
  form.done();
  app.db->exec(sql::kUpdateProjectInfo,
               {name, value, code, description, start, end, manager, core::now_text(), access.project_id});
  // Returns the name as saved, whether it was sent or kept.
  return http::ok({{"message", "Project information updated successfully"}, {"name", name}});
}

http::Response save_project_address(App& app, http::Request& req) {
  // Unlike save_project_info, there is no fallback to stored values: all nine columns are written
  // from the body.
  auto access = kit::project(app, req);
  require_host(access);
  auto body = req.json();
  kit::Form form(body);
  auto street = form.text("streetAddress1", kStreet);
  auto street2 = form.text("streetAddress2", kStreet2);
  auto city = form.text("city", kCity);
  auto state = form.text("state", kState);
  auto postcode = form.text("postalCode", kPostalCode);
  auto country = form.text("country", kCountry);
  auto zone = form.text("projectTimeZone", kTimeZone);
  // A zone must match one of kProjectTimeZones exactly, case included; a missing zone is allowed.
  if (zone && std::find(kProjectTimeZones.begin(), kProjectTimeZones.end(), *zone) == kProjectTimeZones.end())
    form.fault("projectTimeZone", "Choose a time zone from the list.");
  // Coordinates are kept as text of at most 20 characters and are not read as numbers here.
  auto latitude = form.text("projectLatitude", kLatitude);
  auto longitude = form.text("projectLongitude", kLongitude);
  form.done();
  app.db->exec(sql::kUpdateProjectAddress, {street, street2, city, state, postcode, country, zone, latitude, longitude,
                                            core::now_text(), access.project_id});
  return http::ok({{"message", "Project address updated successfully"}});
}

http::Response project_admins(App& app, http::Request& req) {
  // The project id comes from the query, so the permission check happens here rather than on the
  // route.
  auto access = permissions::require_project_permission(app, req, req.query("projectId").value_or(""), "can_view_settings");
  json::array project, organisation;
  for (const auto& r : app.db->query(sql::kProjectAdmins, {access.project_id}))
    project.push_back(admin_json(r, "organisation_user_id"));
  // The host organisation's administrators are listed alongside, since project_administrator also
  // lets them act on the project.
  for (const auto& r : app.db->query(sql::kOrganisationAdmins, {access.host_organisation_id}))
    organisation.push_back(admin_json(r, "id"));
  return http::ok({{"projectAdmins", std::move(project)}, {"organisationAdmins", std::move(organisation)}});
}

http::Response add_project_admin(App& app, http::Request& req) {
  auto body = req.json();
  kit::Form form(body);
  auto project_id = form.id("projectId", kProjectRule).value_or("");
  auto membership_id = form.id("organisationUserId", kMembership);
  if (!membership_id) form.fault("organisationUserId", "Please select a user");
  form.done();
  // Passing true refuses an archived project before anything is changed.
  auto access = require_project_administrator(app, req, project_id, true);
  // Administrators come from the host organisation.
  auto member = app.db->query_one(sql::kMembershipById, {*membership_id});
  // Only a membership of the host organisation can be made a project administrator; any other
  // membership answers 404.
  if (!member || member->text("organisation_id") != access.host_organisation_id)
    throw http::HttpError(404, "This person is not a member of the project's organisation.");
  app.db->transaction([&](db::Connection& tx) {
    // A person already in the project is promoted in place and keeps any organisation link. Anyone
    // else is added as a project member with the admin role, through this membership.
    if (auto pm = tx.query_one(sql::kProjectMemberOfUser, {access.project_id, member->text("user_id")}))
      tx.exec(sql::kSetProjectRole, {std::string("admin"), *membership_id, pm->text("id")});
    else
      add_project_member(tx, access.project_id, member->text("user_id"), *membership_id, "admin", std::nullopt);
  });
  return http::ok({{"message", "Admin added successfully"}});
}

http::Response remove_project_admin(App& app, http::Request& req) {
  auto admin_id = req.query("adminId").value_or("");
  // The project is taken from the membership row; an unknown id passes an empty project id to the
  // administrator check.
  auto member = app.db->query_one(sql::kProjectMemberById, {admin_id});
  auto access = require_project_administrator(app, req, member ? member->text("project_id") : std::string(), true);
  // Demotes the row to member, whatever role it had.
  app.db->exec(sql::kSetProjectMemberRole, {std::string("member"), admin_id});
  return http::ok({{"message", "Admin removed successfully"}});
}

http::Response archive_project(App& app, http::Request& req) {
  const auto& user = req.require_user();
  // The administrator and not-archived checks come first, then require_host, so only the host
  // organisation's administrators can archive.
  auto access = require_project_administrator(app, req, req.param("projectId"), true);
  require_host(access);
  // If no row changed, archived_at was already set, for instance by a request that arrived after
  // the earlier check had passed.
  if (app.db->exec(sql::kArchiveProject, {core::now_text(), user.id, access.project_id}) == 0)
    throw http::HttpError(409, "This project is already archived.");
  return http::ok({{"message", "Project archived successfully"}});
}

}  // namespace

// Routes that have the organisation or project in the path carry a view or manage permission. The
// admin routes take their ids from the query or the body and check access inside their handlers.
void register_settings_routes(App& app) {
  const auto view = http::permission("can_view_settings");
  const auto manage = http::permission("can_manage_settings");
  app.router.get("/api/organisation/{organisationId}/settings", view,
                 [&app](http::Request& req) { return organisation_settings(app, req); });
  app.router.post("/api/organisations/{organisationId}/settings/info", manage,
                  [&app](http::Request& req) { return save_organisation_info(app, req); });
  app.router.post("/api/organisations/{organisationId}/settings/address", manage,
                  [&app](http::Request& req) { return save_organisation_office(app, req); });
  app.router.put("/api/organisations/{organisationId}/mail-prefix", manage,
                 [&app](http::Request& req) { return save_mail_prefix(app, req); });
  app.router.get("/api/organisations/admins", [&app](http::Request& req) { return organisation_admins(app, req); });
  app.router.get("/api/organisations/users", [&app](http::Request& req) { return organisation_users(app, req); });
  app.router.post("/api/organisations/admins", [&app](http::Request& req) { return add_organisation_admin(app, req); });
  app.router.del("/api/organisations/admins", [&app](http::Request& req) { return remove_organisation_admin(app, req); });

  app.router.get("/api/project/{organisationId}/{projectId}/settings", view,
                 [&app](http::Request& req) { return project_settings(app, req); });
  app.router.post("/api/projects/{projectId}/settings/info", manage,
                  [&app](http::Request& req) { return save_project_info(app, req); });
  app.router.post("/api/projects/{projectId}/settings/address", manage,
                  [&app](http::Request& req) { return save_project_address(app, req); });
  app.router.get("/api/projects/admins", [&app](http::Request& req) { return project_admins(app, req); });
  app.router.post("/api/projects/admins", [&app](http::Request& req) { return add_project_admin(app, req); });
  app.router.del("/api/projects/admins", [&app](http::Request& req) { return remove_project_admin(app, req); });
  app.router.post("/api/projects/{projectId}/archive", manage, [&app](http::Request& req) { return archive_project(app, req); });
}

}  // namespace vanoku::context

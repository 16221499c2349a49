// Retention terms and their defaults: the organisation's record and a project's override, written
// whole, and reset to the organisation's by removing the override.
#include "commercial/contracts/retention.hpp"

#include "app.hpp"
#include "commercial/contracts/routes.hpp"
#include "commercial/contracts/sql.hpp"
#include "core/clock.hpp"
#include "core/random.hpp"
#include "kit/rows.hpp"

namespace vanoku::contracts {

namespace json = boost::json;

namespace {

// Upper bound for percentages: 100.00 in hundredths.
constexpr std::int64_t kHundredPercent = 10000;  // in hundredths

// A percentage (0 to 100, two decimals) in hundredths.
std::optional<std::int64_t> percent(kit::Form& form, std::string_view key, const std::string& message) {
  // The value is read in hundredths. One outside 0 to 100 records a fault against its key but is
  // still returned.
  auto v = form.cents(key, {.label = std::string(key)});
  if (v && (*v < 0 || *v > kHundredPercent)) form.fault(key, message);
  return v;
}

// Money and percentage hundredths go out as text through kit::money_text; absent values become
// null.
json::value text_or_null(const std::optional<std::int64_t>& v) {
  return v ? json::value(kit::money_text(*v)) : json::value(nullptr);
}

json::value text_or_null(const std::optional<std::string>& v) { return v ? json::value(*v) : json::value(nullptr); }

// A null column stays absent instead of reading as 0.
std::optional<std::int64_t> column(const db::Row& row, const char* name) {
  if (row.is_null(name)) return std::nullopt;
  return row.integer(name);
}

}  // namespace

// Both bases are checked against the same four choices. Every range check runs before the
// bank-guarantee clearing, so an out-of-range rate still faults even when the basis makes it
// irrelevant.
Retention checked_retention(kit::Form& form) {
  Retention r;
  const std::initializer_list<std::string_view> bases{"percentage", "max_value", "bank_guarantee", "tiered"};
  r.basis = form.choice("retentionBasis", {.label = "Retention basis"}, bases);
  r.variation_basis = form.choice("retentionVariationBasis", {.label = "Variation retention basis"}, bases);
  r.max_value = form.cents("retentionMaxValue", {.label = "Max retention value"});
  if (r.max_value && *r.max_value < 0) form.fault("retentionMaxValue", "Max retention value must be positive");
  r.initial_rate = percent(form, "retentionInitialRate", "Initial retention rate must be between 0 and 100");
  r.variation_max_value = form.cents("retentionVariationMaxValue", {.label = "Variation max retention value"});
  if (r.variation_max_value && *r.variation_max_value < 0)
    form.fault("retentionVariationMaxValue", "Variation max retention value must be positive");
  r.variation_initial_rate = percent(form, "retentionVariationInitialRate", "Variation initial rate must be between 0 and 100");
  r.min_approval = percent(form, "retentionReleaseTriggerMinApproval", "Min approval percentage must be between 0 and 100");
  r.initial_release = percent(form, "retentionReleaseTriggerInitialReleaseAmount", "Initial release amount must be between 0 and 100");
  // A bank guarantee covers retention: nothing is withheld.
  if (r.basis == "bank_guarantee") r.max_value.reset(), r.initial_rate.reset();
  // The variation terms are cleared independently of the main basis, so each side can use a bank
  // guarantee on its own.
  if (r.variation_basis == "bank_guarantee") r.variation_max_value.reset(), r.variation_initial_rate.reset();
  return r;
}

json::object retention_json(const Retention& r) {
  return {{"retentionBasis", text_or_null(r.basis)},
          {"retentionMaxValue", text_or_null(r.max_value)},
          {"retentionInitialRate", text_or_null(r.initial_rate)},
          {"retentionVariationBasis", text_or_null(r.variation_basis)},
          {"retentionVariationMaxValue", text_or_null(r.variation_max_value)},
          {"retentionVariationInitialRate", text_or_null(r.variation_initial_rate)},
          {"retentionReleaseTriggerMinApproval", text_or_null(r.min_approval)},
          {"retentionReleaseTriggerInitialReleaseAmount", text_or_null(r.initial_release)}};
}

// Positional aggregate initialisation: the values must follow the struct's field order. The six
// integers share one type, so swapping two would still compile and silently mix the fields.
Retention retention_of(const db::Row& row) {
  return {row.optional_text("retention_basis"),
          row.optional_text("retention_variation_basis"),
          column(row, "retention_max_value"),
          column(row, "retention_initial_rate"),
          column(row, "retention_variation_max_value"),
          column(row, "retention_variation_initial_rate"),
          column(row, "retention_release_min_approval"),
          column(row, "retention_release_initial_amount")};
}

// The organisation's own record is stored with an empty project, which is what the second query
// looks up. With an empty project_id both queries are identical.
std::optional<Retention> retention_defaults(db::Connection& db, const std::string& organisation_id, const std::string& project_id) {
  if (auto row = db.query_one(sql::kRetentionDefaults, {organisation_id, project_id})) return retention_of(*row);
  if (auto row = db.query_one(sql::kRetentionDefaults, {organisation_id, std::string()})) return retention_of(*row);
  return std::nullopt;
}

namespace {

// An empty scope saves the organisation's record with a null project; otherwise scope is the
// project id. form.done() runs before the write, and all eight fields are written, not only those
// sent.
json::object save_defaults(App& app, const std::string& organisation_id, const std::string& scope, const json::object& body) {
  kit::Form form(body, "Failed to save retention defaults");
  auto r = checked_retention(form);
  form.done();
  auto now = core::now_text();
  std::optional<std::string> project = scope.empty() ? std::nullopt : std::optional(scope);
  app.db->exec(sql::kSaveRetentionDefaults, {core::new_id(), organisation_id, project, scope, r.basis, r.max_value, r.initial_rate,
                                             r.variation_basis, r.variation_max_value, r.variation_initial_rate, r.min_approval,
                                             r.initial_release, now});
  return {{"defaults", retention_json(r)}, {"message", "Retention defaults saved"}};
}

}  // namespace

void register_retention_routes(App& app) {
  const auto manage = http::permission("can_manage_tools");
  // Besides the route permission, can_manage_tools is checked for the organisation in the path,
  // and the record is saved with an empty scope.
  app.router.post("/api/organisation/{organisationId}/tools/contracts/retention-defaults", manage, [&app](http::Request& req) {
    auto access = permissions::require_organisation_permission(app, req, req.param("organisationId"), "can_manage_tools");
    auto body = req.json();
    return http::ok(save_defaults(app, access.organisation_id, "", body));
  });
  app.router.post("/api/projects/{projectId}/contracts/settings/retention-defaults", manage, [&app](http::Request& req) {
    auto access = kit::project(app, req);
    // Only the host organisation may change a project's defaults; partner organisations get 403.
    if (!access.is_host) throw http::HttpError(403, "Only the project's own organisation manages its contract settings.");
    auto body = req.json();
    return http::ok(save_defaults(app, access.host_organisation_id, access.project_id, body));
  });
  // The project falls back to the organisation's defaults.
  app.router.del("/api/projects/{projectId}/contracts/settings/retention-defaults", manage, [&app](http::Request& req) {
    auto access = kit::project(app, req);
    if (!access.is_host) throw http::HttpError(403, "Only the project's own organisation manages its contract settings.");
    auto db = app.db->acquire();
    // The override is removed only when organisation defaults exist, so a project is never left
    // without defaults. Otherwise the response is 409 and nothing is deleted.
    if (!db->query_one(sql::kRetentionDefaults, {access.host_organisation_id, std::string()}))
      throw http::HttpError(409, "No organisation defaults available");
    db->exec(sql::kDeleteRetentionDefaults, {access.host_organisation_id, access.project_id});
    return http::ok({{"message", "Reset to organisation defaults"}});
  });
}

}  // namespace vanoku::contracts

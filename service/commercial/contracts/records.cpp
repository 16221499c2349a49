/*
 * Converts exact decimals between text, JSON numbers and scaled 64-bit integers, and turns
 * database rows into the JSON objects the client reads: contracts, schedule items, events,
 * contacts, compliance records, policies and catalogue entries. parse_scaled and scaled_from_json
 * turn input into an integer count of 10^-places units. scaled_text turns such an integer back
 * into text, and line_total_cents multiplies two four-place values into cents. The row converters
 * either run a fixed RowShape through kit::to_json and patch a few keys afterwards, or build the
 * object by hand from named columns. None of these functions keeps state between calls.
 */
#include "commercial/contracts/records.hpp"

#include <cmath>
#include <limits>
#include <set>

#include "context/json_fields.hpp"
#include "kit/rows.hpp"

namespace vanoku::contracts {

namespace json = boost::json;
using context::nullable;

// Reads an optional sign, then whole digits, then an optional point and fraction digits; any other
// character gives none. Example with places 4: "-0.125" gives whole 0 and fraction 125 over three
// digits, padded to 1250, so the result is -1250. An empty string, a lone "." or a bare sign has
// no digit and gives none, while "5." and ".5" are accepted.
std::optional<std::int64_t> parse_scaled(std::string_view text, int places) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  // The whole part is capped at a hundredth of the int64 maximum. Checking after each digit means
  // whole*10 never overflows, since kLimit*10+9 is still below the maximum.
  constexpr std::int64_t kLimit = std::numeric_limits<std::int64_t>::max() / 100;
  std::int64_t whole = 0;
  // digits counts whole and fraction digits together, so only text with no digit at all is
  // rejected below.
  std::size_t digits = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) {
    whole = whole * 10 + (text[i] - '0');
    if (whole > kLimit) return std::nullopt;
  }
  std::int64_t fraction = 0;
  int fraction_digits = 0;
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) {
      // Digits past `places` are still consumed and counted, but only zeros are allowed there, so
      // they never change the value.
      if (++fraction_digits > places) {
        if (text[i] != '0') return std::nullopt;  // "1.50000" is fine, "1.23456" is not
        continue;
      }
      fraction = fraction * 10 + (text[i] - '0');
    }
  }
  if (i != text.size() || digits == 0) return std::nullopt;
  // Pads the fraction to exactly `places` digits. With places 4, "2.5" reads fraction 5 from one
  // digit and becomes 5000.
  for (int p = std::min(fraction_digits, places); p < places; ++p) fraction *= 10;
  std::int64_t scale = 1;
  for (int p = 0; p < places; ++p) scale *= 10;
  // Bounds the whole part against the final scale, so whole*scale stays within kLimit and adding a
  // fraction below scale stays within int64.
  if (whole > kLimit / scale) return std::nullopt;
  auto value = whole * scale + fraction;
  // Negating after the bound check cannot overflow; "-0" and "-0.000" give plain 0.
  return negative ? -value : value;
}

// Strings go through parse_scaled, so "0.1" is exact. Numbers are handled by their JSON kind;
// booleans, null, arrays and objects give none.
std::optional<std::int64_t> scaled_from_json(const json::value& v, int places) {
  if (v.is_string()) return parse_scaled(v.as_string(), places);
  std::int64_t scale = 1;
  for (int p = 0; p < places; ++p) scale *= 10;
  if (v.is_int64()) {
    auto n = v.as_int64();
    // Integers are bounded symmetrically at max/scale/100, so the result keeps the same headroom
    // as parsed text; with places 4 the bound is about 9.2e12.
    if (n > std::numeric_limits<std::int64_t>::max() / scale / 100 || n < -std::numeric_limits<std::int64_t>::max() / scale / 100)
      return std::nullopt;
    return n * scale;
  }
  // An unsigned value is accepted only up to 10^12 before scaling.
  if (v.is_uint64()) return v.as_uint64() <= 1000000000000ULL ? std::optional(std::int64_t(v.as_uint64()) * scale) : std::nullopt;
  if (v.is_double()) {
    // A JSON number is the double nearest the decimal it was written as: scaled and rounded, it
    // gives that decimal back when it had no more than `places` decimals.
    double d = v.as_double();
    // NaN, infinities and magnitudes above 10^12 are refused before scaling, which keeps the later
    // cast of the rounded value within int64.
    if (!std::isfinite(d) || std::fabs(d) > 1e12) return std::nullopt;
    // Example with places 4: 0.1 scales to about 1000.0000000000001 and rounds to 1000 within
    // tolerance. 1.23456 scales to 12345.6, which is 0.4 from its rounding and far past the
    // relative 1e-6, so it gives none.
    double scaled = d * double(scale);
    double rounded = std::round(scaled);
    if (std::fabs(scaled - rounded) > 1e-6 * std::max(1.0, std::fabs(scaled))) return std::nullopt;
    return std::int64_t(rounded);
  }
  return std::nullopt;
}

// Splits the magnitude by 10^places into a whole part and a fraction, pads the fraction on the
// left and strips trailing zeros. Example with places 4: -625 gives "0" and "625", padded to
// "0625", so "-0.0625". 125000 gives "12" and "5000", so "12.5".
std::string scaled_text(std::int64_t value, int places) {
  bool negative = value < 0;
  // Negating as unsigned keeps the int64 minimum representable, where signed negation would
  // overflow.
  auto magnitude = negative ? -static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
  unsigned long long scale = 1;
  for (int p = 0; p < places; ++p) scale *= 10;
  auto text = std::to_string(magnitude / scale);
  auto fraction = std::to_string(magnitude % scale);
  // Puts back the leading zeros that to_string drops (625 becomes "0625"), so the digits sit in
  // the right decimal places.
  fraction.insert(0, places - fraction.size(), '0');
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  if (!fraction.empty()) text += "." + fraction;
  return (negative && magnitude != 0 ? "-" : "") + text;
}

// Example: quantity 2.5 (25000) × rate 12.3456 (123456) is 3,086,400,000 in 10^-8 units. Adding
// 500,000 and dividing by 10^6 gives 3086 cents.
std::optional<std::int64_t> line_total_cents(std::int64_t quantity_e4, std::int64_t rate_e4) {
  // Eight decimals in the product; six of them are dropped to reach cents.
  __int128 product = __int128(quantity_e4) * rate_e4;
  // A 128-bit product of two int64 values cannot overflow, so only the final narrowing needs a
  // check. Rounding works on the magnitude and the sign is put back: 5000 × 100 = 500,000 gives 1
  // cent, and its negative gives -1.
  bool negative = product < 0;
  if (negative) product = -product;
  __int128 cents = (product + 500000) / 1000000;
  // Only the positive bound is checked, because negating any value up to the int64 maximum fits.
  if (cents > std::numeric_limits<std::int64_t>::max()) return std::nullopt;
  return negative ? -std::int64_t(cents) : std::int64_t(cents);
}

namespace {

// A null column stays JSON null rather than becoming zero; otherwise the integer is written as
// decimal text at `places`.
json::value nullable_scaled(const db::Row& row, const char* column, int places) {
  if (row.is_null(column)) return nullptr;
  return json::value(scaled_text(row.integer(column), places));
}

// Each entry pairs the client's key with the column it is read from, plus an optional kind for
// nullable, boolean, integer or money columns. The two names often differ, so a column rename
// touches only the second name.
const kit::RowShape kTypeShape{
    {"id", "id"}, {"organisationId", "organisation_id"}, {"name", "name"}, {"description", "description", kit::nullable},
    {"contractTypePrefix", "prefix"}, {"dateCreated", "created_at"}, {"updatedAt", "updated_at"},
};
const kit::RowShape kStatusShape{
    {"id", "id"}, {"organisationId", "organisation_id"}, {"name", "name"}, {"description", "description", kit::nullable},
    {"contractStatusStyle", "style"}, {"isSystemStatus", "is_system_status", kit::boolean},
    {"dateCreated", "created_at"}, {"updatedAt", "updated_at"},
};
const kit::RowShape kTaxRateShape{
    {"id", "id"}, {"organisationId", "organisation_id"}, {"code", "code"}, {"name", "name"},
    {"isDefault", "is_default", kit::boolean}, {"description", "description", kit::nullable},
};
// Money-kind columns here include the retention rates and release triggers, which are kept in
// hundredths; dateModified is read from updated_at.
const kit::RowShape kContractShape{
    {"id", "id"}, {"organisationId", "organisation_id"}, {"projectId", "project_id"},
    {"contractNumber", "contract_number"}, {"title", "title"}, {"description", "description", kit::nullable},
    {"contractTypeId", "contract_type_id"}, {"contractStatusId", "contract_status_id"},
    {"contractedOrganisationId", "contracted_organisation_id"}, {"startDate", "start_date", kit::nullable},
    {"contractExecutionDate", "contract_execution_date", kit::nullable},
    {"estimatedCompletionDate", "estimated_completion_date", kit::nullable},
    {"actualCompletionDate", "actual_completion_date", kit::nullable},
    {"totalContractValue", "total_contract_value_cents", kit::nullable_money}, {"contractCurrency", "contract_currency"},
    {"retentionBasis", "retention_basis", kit::nullable},
    {"retentionMaxValue", "retention_max_value", kit::nullable_money},
    {"retentionInitialRate", "retention_initial_rate", kit::nullable_money},
    {"retentionVariationBasis", "retention_variation_basis", kit::nullable},
    {"retentionVariationMaxValue", "retention_variation_max_value", kit::nullable_money},
    {"retentionVariationInitialRate", "retention_variation_initial_rate", kit::nullable_money},
    {"retentionReleaseTriggerMinApproval", "retention_release_min_approval", kit::nullable_money},
    {"retentionReleaseTriggerInitialReleaseAmount", "retention_release_initial_amount", kit::nullable_money},
    {"warrantyPeriodMonths", "warranty_period_months", kit::nullable_integer},
    {"paymentTerms", "payment_terms", kit::nullable}, {"paymentTermsDays", "payment_terms_days", kit::nullable_integer},
    {"claimStartingNumber", "claim_starting_number", kit::integer}, {"notes", "notes", kit::nullable},
    {"contractClassification", "contract_classification"}, {"progressClaimFrequency", "progress_claim_frequency"},
    {"isPrivate", "is_private", kit::boolean}, {"emailNotificationsEnabled", "email_notifications_enabled", kit::boolean},
    {"crossOrganisationAccessEnabled", "cross_organisation_access_enabled", kit::boolean},
    {"allowClaimingUnapprovedVariations", "allow_claiming_unapproved_variations", kit::boolean},
    {"createdByUserId", "created_by_user_id", kit::nullable}, {"dateCreated", "created_at"}, {"dateModified", "updated_at"},
    {"claimWorkflowTemplateId", "claim_workflow_template_id", kit::nullable},
    {"executionWorkflowTemplateId", "execution_workflow_template_id", kit::nullable},
    {"variationWorkflowTemplateId", "variation_workflow_template_id", kit::nullable},
};

const kit::RowShape kComplianceTypeShape{
    {"id", "id"}, {"organisationId", "organisation_id"}, {"name", "name"}, {"description", "description", kit::nullable},
    {"category", "category"}, {"isRequired", "is_required", kit::boolean}, {"frequency", "frequency"},
    {"dateCreated", "created_at"}, {"updatedAt", "updated_at"},
};

// Joins first and last name with one space and uses either part alone when the other is missing or
// empty. With both missing the result is the empty string, never null.
std::string full_name(const db::Row& row) {
  auto first = row.optional_text("first_name").value_or(""), last = row.optional_text("last_name").value_or("");
  return first.empty() ? last : last.empty() ? first : first + " " + last;
}

}  // namespace

json::object compliance_type_json(const db::Row& row) { return kit::to_json(row, kComplianceTypeShape); }

// Unlike person_json, a contact also carries its organisation user id and the date it was added;
// name is always text, even when both name parts are null.
json::object contact_json(const db::Row& row) {
  return {{"id", row.text("id")},
          {"organisationUserId", row.text("organisation_user_id")},
          {"firstName", nullable(row.optional_text("first_name"))},
          {"lastName", nullable(row.optional_text("last_name"))},
          {"name", full_name(row)},
          {"email", row.text("email")},
          {"dateAdded", row.text("created_at")}};
}

json::object person_json(const db::Row& row) {
  return {{"id", row.text("id")},
          {"firstName", nullable(row.optional_text("first_name"))},
          {"lastName", nullable(row.optional_text("last_name"))},
          {"name", full_name(row)},
          {"email", row.text("email")}};
}

// The documents array always starts empty here, because the row carries no documents.
json::object requirement_json(const db::Row& row) {
  return {{"id", row.text("id")},
          {"complianceDocumentTypeId", row.text("compliance_document_type_id")},
          {"isRequired", row.boolean("is_required")},
          {"name", row.text("name")},
          {"description", nullable(row.optional_text("description"))},
          {"category", row.text("category")},
          {"frequency", row.text("frequency")},
          {"dateCreated", row.text("created_at")},
          {"documents", json::array()}};
}

// fileSize comes from content_length and storageKey from file_key. uploadedBy is built from the
// same row's name and email columns, and its name is empty when neither name part is set.
json::object compliance_document_json(const db::Row& row) {
  return {{"id", row.text("id")},
          {"requirementId", row.text("requirement_id")},
          {"documentId", row.text("document_id")},
          {"fileName", row.text("file_name")},
          {"fileSize", row.integer("content_length")},
          {"storageKey", row.text("file_key")},
          {"contentType", row.text("content_type")},
          {"reference", nullable(row.optional_text("reference"))},
          {"expiryDate", nullable(row.optional_text("expiry_date"))},
          {"notes", nullable(row.optional_text("notes"))},
          {"uploadedAt", row.text("created_at")},
          {"uploadedBy", {{"name", full_name(row)}, {"email", nullable(row.optional_text("email"))}}},
          {"verifiedAt", nullable(row.optional_text("verified_at"))}};
}

json::object type_json(const db::Row& row) { return kit::to_json(row, kTypeShape); }

// A style outside the six listed ones is sent as "default". Only this top-level key is normalised;
// contract_json and register_row_json pass status_style through unchanged.
json::object status_json(const db::Row& row) {
  auto o = kit::to_json(row, kStatusShape);
  static const std::set<std::string> kStyles{"default", "secondary", "destructive", "warning", "success", "outline"};
  if (!kStyles.count(row.text("style"))) o["contractStatusStyle"] = "default";
  return o;
}

json::object tax_rate_json(const db::Row& row) {
  auto o = kit::to_json(row, kTaxRateShape);
  // The rate is stored in hundredths and formatted with kit::money_text, like money.
  o["rate"] = kit::money_text(row.integer("rate_hundredths"));
  return o;
}

// The flat RowShape output is followed by three nested summaries built from the joined type_*,
// status_* and contracted_organisation_name columns; logoUrl is always null.
json::object contract_json(const db::Row& row) {
  auto o = kit::to_json(row, kContractShape);
  o["contractType"] = {{"id", row.text("contract_type_id")}, {"name", row.text("type_name")}, {"prefix", row.text("type_prefix")}};
  o["contractStatus"] = {{"id", row.text("contract_status_id")}, {"name", row.text("status_name")}, {"style", row.text("status_style")}};
  o["contractedOrganisation"] = {{"id", row.text("contracted_organisation_id")},
                                 {"name", row.text("contracted_organisation_name")}, {"logoUrl", nullptr}};
  return o;
}

json::object register_row_json(const db::Row& row) {
  // A null contract value is shown as zero money text rather than null.
  auto total = row.is_null("total_contract_value_cents") ? std::int64_t(0) : row.integer("total_contract_value_cents");
  json::object o{
      {"id", row.text("id")},
      {"contractNumber", row.text("contract_number")},
      {"contractName", row.text("title")},
      {"contractType", {{"id", row.text("contract_type_id")}, {"name", row.text("type_name")}, {"prefix", row.text("type_prefix")}}},
      {"contractStatus", {{"id", row.text("contract_status_id")}, {"name", row.text("status_name")}, {"style", row.text("status_style")}}},
      {"contractedOrganisation", {{"id", row.text("contracted_organisation_id")}, {"name", row.text("contracted_organisation_name")}, {"logoUrl", nullptr}}},
      {"contractClassification", row.text("contract_classification")},
      {"totalScheduleOfValues", kit::money_text(total)},
      // Claims come with progress claims; until then nothing is approved or claimed.
      {"approvedAmount", "0.00"},
      {"progressPercentage", 0},
      {"claimsCount", 0},
      {"contractCurrency", row.text("contract_currency")},
      {"startDate", nullable(row.optional_text("start_date"))},
      {"contractExecutionDate", nullable(row.optional_text("contract_execution_date"))},
      {"estimatedCompletionDate", nullable(row.optional_text("estimated_completion_date"))},
      {"actualCompletionDate", nullable(row.optional_text("actual_completion_date"))},
      {"dateCreated", row.text("created_at")},
      {"dateModified", row.text("updated_at")},
      {"organisationId", row.text("organisation_id")},
      {"projectId", row.text("project_id")},
  };
  // createdBy is an object of the creator_* columns when a creator is recorded, otherwise null;
  // the key is present either way.
  if (!row.is_null("created_by_user_id"))
    o["createdBy"] = {{"id", row.text("created_by_user_id")}, {"firstName", nullable(row.optional_text("creator_first_name"))},
                      {"lastName", nullable(row.optional_text("creator_last_name"))}, {"email", nullable(row.optional_text("creator_email"))}};
  else
    o["createdBy"] = nullptr;
  return o;
}

json::object schedule_item_json(const db::Row& row) {
  // Only rows of type "item" expose a budget code; other types send null even when the column is
  // set. The order key is read as a real number from sort_order.
  bool item = row.text("type") == "item";
  return {
      {"id", row.text("id")},
      {"contractId", row.text("contract_id")},
      {"type", row.text("type")},
      {"parentId", nullable(row.optional_text("parent_id"))},
      {"itemNumber", row.text("item_number")},
      {"level", row.integer("level")},
      {"description", row.text("description")},
      {"budgetCode", item ? nullable(row.optional_text("budget_code")) : json::value(nullptr)},
      {"quantity", nullable_scaled(row, "quantity_e4", kQuantityPlaces)},
      {"rate", nullable_scaled(row, "rate_e4", kQuantityPlaces)},
      {"unitOfMeasure", nullable(row.optional_text("unit_of_measure"))},
      {"totalValue", row.is_null("total_cents") ? json::value(nullptr) : json::value(kit::money_text(row.integer("total_cents")))},
      {"taxRateId", nullable(row.optional_text("tax_rate_id"))},
      {"order", row.real("sort_order")},
      {"dateCreated", row.text("created_at")},
      {"dateModified", row.text("updated_at")},
  };
}

// A payload that fails to parse is replaced by an empty object, so the event is still returned.
// performedBy.name is joined the same way full_name does.
json::object event_json(const db::Row& row) {
  json::value payload;
  try {
    payload = json::parse(row.text("payload"));
  } catch (const std::exception&) {
    payload = json::object{};
  }
  auto first = row.optional_text("first_name").value_or(""), last = row.optional_text("last_name").value_or("");
  auto name = first.empty() ? last : last.empty() ? first : first + " " + last;
  return {{"id", row.text("id")},
          {"eventType", row.text("event_type")},
          {"payload", std::move(payload)},
          {"dateCreated", row.text("created_at")},
          {"performedBy", {{"name", name}, {"email", nullable(row.optional_text("email"))}}}};
}

// A missing organisation name becomes the empty string, not null.
boost::json::object policy_json(const db::Row& row) {
  return {{"id", row.text("id")},
          {"organisationId", row.text("organisation_id")},
          {"organisationName", row.optional_text("organisation_name").value_or("")},
          {"canSubmitClaims", row.boolean("can_submit_claims")},
          {"canSubmitVariations", row.boolean("can_submit_variations")},
          {"canViewFinancials", row.boolean("can_view_financials")},
          {"canManageAttachments", row.boolean("can_manage_attachments")},
          {"emailNotifications", row.boolean("email_notifications")},
          {"inAppNotifications", row.boolean("in_app_notifications")}};
}

}  // namespace vanoku::contracts

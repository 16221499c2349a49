// Inspection records as JSON and the location tree's breadcrumbs.
#include "site/inspections/records.hpp"

#include <algorithm>
#include <ctime>
#include <functional>

#include "context/json_fields.hpp"
#include "kit/rows.hpp"
#include "site/inspections/schedule.hpp"
#include "site/inspections/sql.hpp"

namespace vanoku::inspections {

namespace json = boost::json;
using context::nullable;

namespace {

// Response shape for location rows; location_json adds the breadcrumb to it.
const kit::RowShape kLocationShape{
    {"id", "id"},
    {"organisationId", "organisation_id"},
    {"projectId", "project_id"},
    {"parentId", "parent_id", kit::nullable},
    {"name", "name"},
    {"sortOrder", "sort_order"},
    {"createdAt", "created_at"},
    {"updatedAt", "updated_at"},
};

const kit::RowShape kCategoryShape{
    {"id", "id"},
    {"organisationId", "organisation_id"},
    {"projectId", "project_id", kit::nullable},
    {"name", "name"},
    {"description", "description", kit::nullable},
    {"colour", "colour", kit::nullable},
    {"templateCount", "template_count", kit::integer},
    {"createdAt", "created_at"},
    {"updatedAt", "updated_at"},
};

const kit::RowShape kTemplateShape{
    {"id", "id"},
    {"organisationId", "organisation_id"},
    {"projectId", "project_id", kit::nullable},
    {"name", "name"},
    {"categoryId", "category_id"},
    {"categoryName", "category_name"},
    {"categoryColour", "category_colour", kit::nullable},
    {"description", "description", kit::nullable},
    {"version", "version", kit::integer},
    {"sourceTemplateId", "source_template_id", kit::nullable},
    {"itemCount", "item_count", kit::integer},
    {"createdAt", "created_at"},
    {"updatedAt", "updated_at"},
};

// Response shape for inspection rows; inspection_json adds the names, overdue flag and open
// observations to it.
const kit::RowShape kInspectionShape{
    {"id", "id"},
    {"organisationId", "organisation_id"},
    {"projectId", "project_id"},
    {"planId", "plan_id", kit::nullable},
    {"planName", "plan_name", kit::nullable},
    {"templateId", "template_id"},
    {"templateVersion", "template_version", kit::integer},
    {"templateName", "template_name"},
    {"locationId", "location_id", kit::nullable},
    {"name", "name", kit::nullable},
    {"status", "status"},
    {"inspectorId", "inspector_id", kit::nullable},
    {"dueDate", "due_date", kit::nullable},
    {"completedAt", "completed_at", kit::nullable},
    {"completedById", "completed_by_id", kit::nullable},
    {"closedAt", "closed_at", kit::nullable},
    {"closedById", "closed_by_id", kit::nullable},
    {"notes", "notes", kit::nullable},
    {"itemsTotal", "items_total", kit::integer},
    {"itemsCompleted", "items_completed", kit::integer},
    {"createdAt", "created_at"},
    {"updatedAt", "updated_at"},
};

// Response shape for inspection items; item_json adds options, photos, attachments and linked
// observations to it.
const kit::RowShape kItemShape{
    {"id", "id"},
    {"inspectionId", "inspection_id"},
    {"templateItemId", "template_item_id", kit::nullable},
    {"sectionId", "section_id", kit::nullable},
    {"label", "label"},
    {"type", "type"},
    {"result", "result", kit::nullable},
    {"value", "value", kit::nullable},
    {"notes", "notes", kit::nullable},
    {"responsibleOrgId", "responsible_org_id", kit::nullable},
    {"responsibleOrgName", "responsible_org_name", kit::nullable},
    {"isCustom", "is_custom", kit::boolean},
    {"isRequired", "is_required", kit::boolean},
    {"photoRequired", "photo_required", kit::boolean},
    {"sortOrder", "sort_order", kit::integer},
    {"completedAt", "completed_at", kit::nullable},
    {"updatedAt", "updated_at"},
};

const kit::RowShape kPhotoShape{
    {"id", "id"},
    {"inspectionItemId", "inspection_item_id"},
    {"documentId", "document_id"},
    {"fileKey", "file_key"},
    {"thumbnailStorageKey", "thumbnail_storage_key", kit::nullable},
    {"fileName", "file_name"},
    {"fileSize", "file_size", kit::nullable_integer},
    {"contentType", "content_type", kit::nullable},
    {"sortOrder", "sort_order", kit::integer},
    {"createdAt", "created_at"},
};

const kit::RowShape kAttachmentShape{
    {"id", "id"},
    {"inspectionItemId", "inspection_item_id"},
    {"referenceType", "reference_type"},
    {"referenceId", "reference_id", kit::nullable},
    {"fileKey", "file_key", kit::nullable},
    {"fileName", "file_name"},
    {"fileSize", "file_size", kit::nullable_integer},
    {"contentType", "content_type", kit::nullable},
    {"sortOrder", "sort_order", kit::integer},
    {"createdAt", "created_at"},
};

// Options are stored as a JSON array of strings.
json::value options_json(const std::optional<std::string>& text) {
  // A missing or empty options column yields JSON null. So does unparsable text, instead of an
  // error.
  if (!text || text->empty()) return nullptr;
  boost::system::error_code ec;
  auto v = json::parse(*text, ec);
  return ec ? json::value(nullptr) : v;
}

}  // namespace

// Loads the project's locations once. nodes_ indexes each location's name and parent by id for the
// lookups below, and rows_ keeps the raw rows.
LocationTree::LocationTree(db::Connection& db, const std::string& project_id)
    : rows_(db.query(sql::kProjectLocations, {project_id})) {
  for (const auto& r : rows_) nodes_[r.text("id")] = {r.text("name"), r.optional_text("parent_id")};
}

std::string LocationTree::breadcrumb(const std::optional<std::string>& id) const {
  std::vector<std::string> names;
  auto at = id;
  // Walks up through parent links, stopping at an unknown id or after 100 names, so a cycle in the
  // parents cannot loop forever.
  while (at && names.size() < 100) {
    auto it = nodes_.find(*at);
    if (it == nodes_.end()) break;
    names.push_back(it->second.name);
    at = it->second.parent;
  }
  std::string out;
  // Names were collected leaf first, so they are joined in reverse to put the root first. For
  // example, a Room under a Floor under a Building gives "Building / Floor / Room". A null or
  // unknown id gives "".
  for (auto n = names.rbegin(); n != names.rend(); ++n) out += (out.empty() ? "" : " / ") + *n;
  return out;
}

// Returns "" for a null id or one not in the project.
std::string LocationTree::name(const std::optional<std::string>& id) const {
  if (!id) return "";
  auto it = nodes_.find(*id);
  return it == nodes_.end() ? "" : it->second.name;
}

// Breadth-first: out grows while it is being scanned, and each entry scans every node for
// children. The result starts with id itself, even when id is not in the tree.
std::vector<std::string> LocationTree::subtree(const std::string& id) const {
  std::vector<std::string> out{id};
  for (std::size_t i = 0; i < out.size(); ++i)
    for (const auto& [child, node] : nodes_)
      if (node.parent == out[i]) out.push_back(child);
  return out;
}

json::array tier_names(db::Connection& db, const std::string& project_id) {
  auto row = db.query_one(sql::kProjectTierNames, {project_id});
  auto text = row ? row->optional_text("location_tier_names") : std::nullopt;
  // The result is an empty array when the project row is missing, the column is null, or the text
  // does not parse to a JSON array.
  if (!text) return {};
  boost::system::error_code ec;
  auto parsed = json::parse(*text, ec);
  return !ec && parsed.is_array() ? parsed.as_array() : json::array();
}

json::object location_json(const db::Row& row, const LocationTree& tree) {
  auto o = kit::to_json(row, kLocationShape);
  o["breadcrumb"] = tree.breadcrumb(row.text("id"));
  return o;
}

json::object category_json(const db::Row& row) {
  auto o = kit::to_json(row, kCategoryShape);
  const auto& columns = row.columns();
  // isActive is added only when the query that produced the row selected an is_active column.
  if (std::find(columns.begin(), columns.end(), "is_active") != columns.end()) o["isActive"] = row.boolean("is_active");
  return o;
}

json::object template_json(const db::Row& row) { return kit::to_json(row, kTemplateShape); }

json::array template_sections_json(db::Connection& db, const std::string& template_id) {
  json::array sections;
  std::map<std::string, std::size_t> index;
  // index records each section's position in the array, so items can be attached in one pass over
  // the item query.
  for (const auto& s : db.query(sql::kTemplateSections, {template_id})) {
    index[s.text("id")] = sections.size();
    sections.push_back({{"id", s.text("id")}, {"name", s.text("name")}, {"sortOrder", s.integer("sort_order")},
                        {"items", json::array()}});
  }
  for (const auto& i : db.query(sql::kTemplateItems, {template_id})) {
    auto at = index.find(i.text("section_id"));
    // Items whose section is not among the template's sections are dropped.
    if (at == index.end()) continue;
    sections[at->second].as_object()["items"].as_array().push_back(
        {{"id", i.text("id")},
         {"label", i.text("label")},
         {"type", i.text("type")},
         {"options", options_json(i.optional_text("options"))},
         {"responsibleOrgId", nullable(i.optional_text("responsible_org_id"))},
         {"isRequired", i.boolean("is_required")},
         {"sortOrder", i.integer("sort_order")}});
  }
  return sections;
}

// Returns "" for a null id or an unknown user.
std::string user_name(db::Connection& db, const std::optional<std::string>& user_id) {
  if (!user_id) return "";
  auto row = db.query_one(sql::kUser, {*user_id});
  return row ? context::display_name(*row) : "";
}

std::string project_zone(db::Connection& db, const std::string& project_id) {
  auto row = db.query_one(sql::kProjectZone, {project_id});
  // Returns "" when the project or its time zone is missing; that value is passed on to
  // local_date.
  return row ? row->optional_text("project_time_zone").value_or("") : "";
}

// The project's local calendar date right now. The plan routes use this value as "today" for every
// due and overdue judgement.
std::string project_today(db::Connection& db, const std::string& project_id) {
  return local_date(static_cast<long long>(std::time(nullptr)), project_zone(db, project_id));
}

json::object inspection_json(db::Connection& db, const db::Row& row, const LocationTree& tree, const std::string& today) {
  auto o = kit::to_json(row, kInspectionShape);
  auto location = row.optional_text("location_id");
  auto name = row.optional_text("name");
  // An unnamed inspection is displayed under its template's name.
  o["displayName"] = name ? *name : row.text("template_name");
  o["locationName"] = tree.name(location);
  o["locationBreadcrumb"] = tree.breadcrumb(location);
  o["inspectorName"] = user_name(db, row.optional_text("inspector_id"));
  o["completedByName"] = user_name(db, row.optional_text("completed_by_id"));
  o["closedByName"] = user_name(db, row.optional_text("closed_by_id"));
  // Only in-progress inspections can be overdue; finished ones never are.
  o["isOverdue"] = row.text("status") == "in_progress" && is_overdue(row.optional_text("due_date"), today);
  json::array open;
  for (auto& [item, list] : inspection_observations(db, row.text("id")))
    for (auto& obs : list)
      if (obs.at("status") != "closed") open.push_back(obs);
  o["openObservationCount"] = static_cast<std::int64_t>(open.size());
  o["openObservations"] = std::move(open);
  return o;
}

bool answered(const db::Row& item) {
  // Pass/fail items count as answered by their result column; every other item type counts as
  // answered by its value column.
  return item.text("type") == "pass_fail" ? !item.is_null("result") : !item.is_null("value");
}

namespace {
json::object observation_json(const db::Row& r) {
  return {{"id", r.text("id")}, {"observationNumber", r.integer("observation_number")}, {"status", r.text("status")},
          {"description", r.text("description")}, {"priority", r.text("priority")}};
}
}  // namespace

ItemObservations inspection_observations(db::Connection& db, const std::string& inspection_id) {
  ItemObservations out;
  // Observations are grouped under their source_id, which item_json looks up by item id.
  for (const auto& r : db.query(sql::kInspectionObservations, {inspection_id})) out[r.text("source_id")].push_back(observation_json(r));
  return out;
}

// Loads photos, attachments and observations for a whole inspection in a few queries, so item_json
// can render many items without a query per item.
ItemParts inspection_item_parts(db::Connection& db, const std::string& inspection_id) {
  ItemParts out;
  for (const auto& p : db.query(sql::kInspectionPhotos, {inspection_id}))
    out.photos[p.text("inspection_item_id")].push_back(kit::to_json(p, kPhotoShape));
  for (const auto& a : db.query(sql::kInspectionAttachments, {inspection_id}))
    out.attachments[a.text("inspection_item_id")].push_back(kit::to_json(a, kAttachmentShape));
  out.observations = inspection_observations(db, inspection_id);
  return out;
}

// With parts given, the lists come from the preloaded maps, and an item missing from a map gets an
// empty array. Without parts, three queries run for this item alone.
json::object item_json(db::Connection& db, const db::Row& item, const ItemParts* parts) {
  auto o = kit::to_json(item, kItemShape);
  o["options"] = options_json(item.optional_text("options"));
  const auto id = item.text("id");
  auto listed = [&](const std::map<std::string, json::array>& by_item) {
    auto it = by_item.find(id);
    return it == by_item.end() ? json::array() : it->second;
  };
  json::array photos, attachments, linked;
  if (parts) {
    photos = listed(parts->photos);
    attachments = listed(parts->attachments);
    linked = listed(parts->observations);
  } else {
    for (const auto& p : db.query(sql::kItemPhotos, {id})) photos.push_back(kit::to_json(p, kPhotoShape));
    for (const auto& a : db.query(sql::kItemAttachments, {id})) attachments.push_back(kit::to_json(a, kAttachmentShape));
    for (const auto& r : db.query(sql::kItemObservations, {id})) linked.push_back(observation_json(r));
  }
  o["photos"] = std::move(photos);
  o["attachments"] = std::move(attachments);
  o["linkedObservations"] = std::move(linked);
  return o;
}

}  // namespace vanoku::inspections

/*
 * Holds every SQL statement of the inspections module as constants with positional $n parameters
 * that callers bind in order. Shared column lists are kept as C strings and concatenated into
 * std::string queries, so each statement reading locations, categories, templates, inspections,
 * items or plans returns the same columns. Most reads are scoped by project or organisation in
 * their WHERE clause. Several updates carry their own status guard, so one statement both checks
 * and changes. Nullable project ids are compared through COALESCE(..., ''), so '' stands for an
 * organisation-level row.
 */
#pragma once
// Every statement of the inspections module, in one place.
#include <string>

#include "context/json_fields.hpp"

namespace vanoku::inspections::sql {

// ---- Locations
inline constexpr const char* kLocationColumns =
    "id, organisation_id, project_id, parent_id, name, sort_order, created_at, updated_at";
// Reads every level of project $1's tree in one query. The id breaks ties between equal names, so
// siblings with the same name keep a stable order.
inline const std::string kProjectLocations =
    std::string("SELECT ") + kLocationColumns + " FROM inspection_locations WHERE project_id = $1 ORDER BY name, id";
// $1 = the location, $2 = its project.
inline const std::string kLocationInProject =
    std::string("SELECT ") + kLocationColumns + " FROM inspection_locations WHERE id = $1 AND project_id = $2";
// Counts the existing siblings under parent $2. Top-level locations pass '' because COALESCE turns
// their NULL parent into ''. With 3 siblings at positions 0 to 2, the count 3 is the next free
// zero-based position.
inline constexpr const char* kLastLocationSort =
    "SELECT COUNT(*) AS n FROM inspection_locations WHERE project_id = $1 AND COALESCE(parent_id, '') = $2";
// $7 fills both created_at and updated_at, so a new row starts with equal timestamps.
inline constexpr const char* kInsertLocation =
    "INSERT INTO inspection_locations (id, organisation_id, project_id, parent_id, name, sort_order, created_at, "
    "updated_at) VALUES ($1, $2, $3, $4, $5, $6, $7, $7)";
// Changes only the name and timestamp. Parent and sort order stay as they are.
inline constexpr const char* kRenameLocation = "UPDATE inspection_locations SET name = $1, updated_at = $2 WHERE id = $3";
// Checks the three places that can name a location: inspections, plan location lists and a plan's
// own single location. plan_id is aliased to id so the UNION ALL columns line up. Any row returned
// means the location is in use.
inline constexpr const char* kLocationInUse =
    "SELECT id FROM inspections WHERE location_id = $1 UNION ALL SELECT plan_id AS id FROM inspection_plan_locations "
    "WHERE location_id = $1 UNION ALL SELECT id FROM inspection_plans WHERE location_id = $1";
// Matches by id alone with no project filter, so the id should come from a row already read within
// its project.
inline constexpr const char* kDeleteLocation = "DELETE FROM inspection_locations WHERE id = $1";
// Whether any of the project's locations is used by an inspection or a plan (an import that replaces
// the tree keeps those).
inline constexpr const char* kProjectLocationsInUse =
    "SELECT l.name FROM inspection_locations l WHERE l.project_id = $1 AND (EXISTS (SELECT 1 FROM inspections i "
    "WHERE i.location_id = l.id) OR EXISTS (SELECT 1 FROM inspection_plan_locations p WHERE p.location_id = l.id) "
    "OR EXISTS (SELECT 1 FROM inspection_plans p WHERE p.location_id = l.id)) ORDER BY l.name";
// Children before their parents can go: the tree is unlinked first, then removed.
inline constexpr const char* kUnlinkProjectLocations = "UPDATE inspection_locations SET parent_id = NULL WHERE project_id = $1";
// Removes every level of project $1's tree in one statement.
inline constexpr const char* kDeleteProjectLocations = "DELETE FROM inspection_locations WHERE project_id = $1";
// One column of the project row holds all the tier names together.
inline constexpr const char* kProjectTierNames = "SELECT location_tier_names FROM projects WHERE id = $1";
// Replaces the whole stored value at once. $1 is the new value and $2 the project.
inline constexpr const char* kSetProjectTierNames = "UPDATE projects SET location_tier_names = $1 WHERE id = $2";

// ---- Categories
inline constexpr const char* kCategoryColumns =
    "c.id, c.organisation_id, c.project_id, c.name, c.description, c.colour, c.created_at, c.updated_at";
// The organisation's own categories with how many templates use each.
inline const std::string kOrganisationCategories =
    std::string("SELECT ") + kCategoryColumns +
    ", (SELECT COUNT(*) FROM inspection_templates t WHERE t.category_id = c.id) AS template_count "
    "FROM inspection_categories c WHERE c.organisation_id = $1 AND c.project_id IS NULL ORDER BY c.name";
// The organisation's categories with whether project $1 switched each on; $2 = the organisation.
inline const std::string kOrganisationCategoriesForProject =
    std::string("SELECT ") + kCategoryColumns +
    ", CASE WHEN a.id IS NULL THEN 0 ELSE 1 END AS is_active, "
    "(SELECT COUNT(*) FROM inspection_templates t WHERE t.category_id = c.id) AS template_count "
    "FROM inspection_categories c LEFT JOIN inspection_category_activations a ON a.category_id = c.id "
    "AND a.project_id = $1 WHERE c.organisation_id = $2 AND c.project_id IS NULL ORDER BY c.name";
// is_active is a constant 1 because a project's own categories need no switching on. This keeps
// the same columns as kOrganisationCategoriesForProject.
inline const std::string kProjectCategories =
    std::string("SELECT ") + kCategoryColumns +
    ", 1 AS is_active, (SELECT COUNT(*) FROM inspection_templates t WHERE t.category_id = c.id) AS template_count "
    "FROM inspection_categories c WHERE c.project_id = $1 ORDER BY c.name";
// $1 = the category, $2 = its organisation, $3 = its project or '' for an organisation's.
inline const std::string kCategoryInPlace =
    std::string("SELECT ") + kCategoryColumns +
    ", 0 AS template_count FROM inspection_categories c WHERE c.id = $1 AND c.organisation_id = $2 "
    "AND COALESCE(c.project_id, '') = $3";
// A category a template of project $2 (organisation $3) may use: the project's own or an organisation
// category switched on; for an organisation template ($2 = '') only the organisation's.
inline constexpr const char* kUsableCategory =
    "SELECT c.id FROM inspection_categories c WHERE c.id = $1 AND c.organisation_id = $3 AND "
    "(COALESCE(c.project_id, '') = $2 OR (c.project_id IS NULL AND $2 <> ''))";
// $3 is the project id, or NULL for an organisation category. $7 fills both timestamps.
inline constexpr const char* kInsertCategory =
    "INSERT INTO inspection_categories (id, organisation_id, project_id, name, description, colour, created_at, "
    "updated_at) VALUES ($1, $2, $3, $4, $5, $6, $7, $7)";
// Organisation and project are not among the columns set, so an update cannot move a category
// elsewhere.
inline constexpr const char* kUpdateCategory =
    "UPDATE inspection_categories SET name = $1, description = $2, colour = $3, updated_at = $4 WHERE id = $5";
// LIMIT 1 because only the existence of one template matters.
inline constexpr const char* kCategoryInUse = "SELECT id FROM inspection_templates WHERE category_id = $1 LIMIT 1";
// Clears every project's switch for the category, leaving no activation row that names it once
// kDeleteCategory runs.
inline constexpr const char* kDeleteCategoryActivations = "DELETE FROM inspection_category_activations WHERE category_id = $1";
// Matches by id alone.
inline constexpr const char* kDeleteCategory = "DELETE FROM inspection_categories WHERE id = $1";
// Compares names case-insensitively among organisation-level categories only, so "Fire" finds
// "FIRE". Project categories are never matched.
inline constexpr const char* kCategoryNamed =
    "SELECT id FROM inspection_categories WHERE organisation_id = $1 AND project_id IS NULL AND LOWER(name) = LOWER($2)";
// The conflict target needs a unique constraint on (category_id, project_id). Switching the same
// category on twice leaves the single existing row.
inline constexpr const char* kActivateCategory =
    "INSERT INTO inspection_category_activations (id, category_id, project_id, date_created) VALUES ($1, $2, $3, $4) "
    "ON CONFLICT (category_id, project_id) DO NOTHING";
// Removing a switch that is not there changes no row.
inline constexpr const char* kDeactivateCategory =
    "DELETE FROM inspection_category_activations WHERE category_id = $1 AND project_id = $2";
// Switching the organisation's templates on for project $1 switches on every category of organisation $2.
inline constexpr const char* kActivateAllCategories =
    "INSERT INTO inspection_category_activations (id, category_id, project_id, date_created) "
    "SELECT c.id || ':' || $1, c.id, $1, $3 FROM inspection_categories c WHERE c.organisation_id = $2 "
    "AND c.project_id IS NULL ON CONFLICT (category_id, project_id) DO NOTHING";

// ---- Templates
inline constexpr const char* kTemplateColumns =
    "t.id, t.organisation_id, t.project_id, t.name, t.category_id, t.description, t.version, t.source_template_id, "
    "t.created_at, t.updated_at, c.name AS category_name, c.colour AS category_colour, "
    "(SELECT COUNT(*) FROM inspection_template_items i WHERE i.template_id = t.id) AS item_count";
// The inner join to categories returns only templates whose category row exists. item_count counts
// items across all sections.
inline const std::string kOrganisationTemplates =
    std::string("SELECT ") + kTemplateColumns +
    " FROM inspection_templates t JOIN inspection_categories c ON c.id = t.category_id "
    "WHERE t.organisation_id = $1 AND t.project_id IS NULL ORDER BY t.name";
// The project's own templates and the organisation's whose category the project switched on;
// $1 = the project, $2 = its host organisation.
inline const std::string kProjectTemplates =
    std::string("SELECT ") + kTemplateColumns +
    " FROM inspection_templates t JOIN inspection_categories c ON c.id = t.category_id "
    "WHERE t.project_id = $1 OR (t.project_id IS NULL AND t.organisation_id = $2 AND EXISTS (SELECT 1 FROM "
    "inspection_category_activations a WHERE a.category_id = t.category_id AND a.project_id = $1)) ORDER BY t.name";
// $1 = the template, $2 = its organisation, $3 = its project or '' for an organisation's.
inline const std::string kTemplateInPlace =
    std::string("SELECT ") + kTemplateColumns +
    " FROM inspection_templates t JOIN inspection_categories c ON c.id = t.category_id "
    "WHERE t.id = $1 AND t.organisation_id = $2 AND COALESCE(t.project_id, '') = $3";
// A template project $2 may run: its own, or one of organisation $3 whose category is switched on.
inline const std::string kRunnableTemplate =
    std::string("SELECT ") + kTemplateColumns +
    " FROM inspection_templates t JOIN inspection_categories c ON c.id = t.category_id WHERE t.id = $1 AND "
    "(t.project_id = $2 OR (t.project_id IS NULL AND t.organisation_id = $3 AND EXISTS (SELECT 1 FROM "
    "inspection_category_activations a WHERE a.category_id = t.category_id AND a.project_id = $2)))";
// version always starts at 1. $7 is the template this one was copied from, and $8 fills both
// timestamps.
inline constexpr const char* kInsertTemplate =
    "INSERT INTO inspection_templates (id, organisation_id, project_id, name, category_id, description, version, "
    "source_template_id, created_at, updated_at) VALUES ($1, $2, $3, $4, $5, $6, 1, $7, $8, $8)";
// Every edit raises version by one. Inspections store template_version when they start, so an
// inspection started before an edit keeps the older number.
inline constexpr const char* kUpdateTemplate =
    "UPDATE inspection_templates SET name = $1, category_id = $2, description = $3, version = version + 1, "
    "updated_at = $4 WHERE id = $5";
// Sections in display order, with id breaking ties in sort_order.
inline constexpr const char* kTemplateSections =
    "SELECT id, name, sort_order FROM inspection_template_sections WHERE template_id = $1 ORDER BY sort_order, id";
// Reads the items of every section in one query. Each row carries section_id so it can be placed
// under the sections from kTemplateSections.
inline constexpr const char* kTemplateItems =
    "SELECT id, section_id, label, type, options, responsible_org_id, is_required, sort_order "
    "FROM inspection_template_items WHERE template_id = $1 ORDER BY sort_order, id";
// Called once per section, with the sort_order the caller passes in $4.
inline constexpr const char* kInsertTemplateSection =
    "INSERT INTO inspection_template_sections (id, template_id, name, sort_order) VALUES ($1, $2, $3, $4)";
// Each item carries template_id as well as section_id, which lets the template-wide reads and
// deletes work without joining sections.
inline constexpr const char* kInsertTemplateItem =
    "INSERT INTO inspection_template_items (id, section_id, template_id, label, type, options, responsible_org_id, "
    "is_required, sort_order) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9)";
// Items go before sections, since each item row names its section_id.
inline constexpr const char* kDeleteTemplateItems = "DELETE FROM inspection_template_items WHERE template_id = $1";
// Runs after kDeleteTemplateItems so no item still names a removed section.
inline constexpr const char* kDeleteTemplateSections = "DELETE FROM inspection_template_sections WHERE template_id = $1";
// Both inspections and plans refer to a template; any row returned means it is in use.
inline constexpr const char* kTemplateInUse =
    "SELECT id FROM inspections WHERE template_id = $1 UNION ALL SELECT id FROM inspection_plans WHERE template_id = $1";
// Matches by id alone.
inline constexpr const char* kDeleteTemplate = "DELETE FROM inspection_templates WHERE id = $1";

// ---- Inspections
inline constexpr const char* kInspectionColumns =
    "i.id, i.organisation_id, i.project_id, i.plan_id, i.template_id, i.template_version, i.template_name, "
    "i.location_id, i.name, i.status, i.inspector_id, i.due_date, i.completed_at, i.completed_by_id, i.closed_at, "
    "i.closed_by_id, i.notes, i.created_at, i.updated_at, p.name AS plan_name, "
    "(SELECT COUNT(*) FROM inspection_items x WHERE x.inspection_id = i.id) AS items_total, "
    "(SELECT COUNT(*) FROM inspection_items x WHERE x.inspection_id = i.id AND "
    "((x.type = 'pass_fail' AND x.result IS NOT NULL) OR (x.type <> 'pass_fail' AND x.value IS NOT NULL))) "
    "AS items_completed";
// LEFT JOIN because plan_id may be NULL, which gives a NULL plan_name. items_completed applies the
// same rule as answered(): a pass_fail item needs a result, and any other type needs a value.
inline const std::string kProjectInspections =
    std::string("SELECT ") + kInspectionColumns +
    " FROM inspections i LEFT JOIN inspection_plans p ON p.id = i.plan_id WHERE i.project_id = $1 "
    "ORDER BY i.created_at DESC, i.id";
// The project's inspections at a location, with their failed items and open observations (the
// locations screen); $2 narrows them to one template ('' for all).
inline const std::string kLocatedInspections =
    std::string("SELECT ") + kInspectionColumns +
    ", (SELECT COUNT(*) FROM inspection_items x WHERE x.inspection_id = i.id AND x.result = 'fail') AS items_failed, "
    "(SELECT COUNT(*) FROM observations o JOIN inspection_items x ON x.id = o.source_id WHERE "
    "o.source_type = 'inspection_item' AND x.inspection_id = i.id AND o.status <> 'closed') AS open_observations "
    "FROM inspections i LEFT JOIN inspection_plans p ON p.id = i.plan_id WHERE i.project_id = $1 AND "
    "i.location_id IS NOT NULL AND ($2 = '' OR i.template_id = $2) ORDER BY i.created_at DESC, i.id";
// $1 = the inspection, $2 = its project.
inline const std::string kInspectionInProject =
    std::string("SELECT ") + kInspectionColumns +
    " FROM inspections i LEFT JOIN inspection_plans p ON p.id = i.plan_id WHERE i.id = $1 AND i.project_id = $2";
// Status is always 'in_progress' at the start. $10 fills both inspector_id and created_by_id, so
// the starter is the first inspector. Template name and version are copied, so later template
// edits leave the record unchanged. $12 fills both timestamps.
inline constexpr const char* kInsertInspection =
    "INSERT INTO inspections (id, organisation_id, project_id, plan_id, template_id, template_version, template_name, "
    "location_id, name, status, inspector_id, due_date, created_by_id, created_at, updated_at) "
    "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, 'in_progress', $10, $11, $10, $12, $12)";
// Each inspection gets its own copy of the template's sections.
inline constexpr const char* kInsertSection =
    "INSERT INTO inspection_sections (id, inspection_id, name, sort_order) VALUES ($1, $2, $3, $4)";
// Label, type, options and required flag are copied from the template item, and template_item_id
// links back to it. Result, value and completed_at are left unset, so the item counts as
// unanswered.
inline constexpr const char* kInsertItem =
    "INSERT INTO inspection_items (id, inspection_id, template_item_id, section_id, label, type, options, "
    "responsible_org_id, is_required, sort_order, updated_at) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11)";
// Same ordering as kTemplateSections: sort_order first, then id.
inline constexpr const char* kSections =
    "SELECT id, name, sort_order FROM inspection_sections WHERE inspection_id = $1 ORDER BY sort_order, id";
// Here the o alias is the responsible organisation, not an observation as in kObservationColumns.
inline constexpr const char* kItemColumns =
    "x.id, x.inspection_id, x.template_item_id, x.section_id, x.label, x.type, x.options, x.result, x.value, x.notes, "
    "x.responsible_org_id, x.is_custom, x.is_required, x.photo_required, x.sort_order, x.completed_at, x.updated_at, "
    "o.name AS responsible_org_name";
// The LEFT JOIN keeps items that have no responsible organisation, and their responsible_org_name
// is NULL.
inline const std::string kItems =
    std::string("SELECT ") + kItemColumns +
    " FROM inspection_items x LEFT JOIN organisations o ON o.id = x.responsible_org_id WHERE x.inspection_id = $1 "
    "ORDER BY x.sort_order, x.id";
// $2 matches only an item that belongs to the inspection addressed, so an item id from another
// inspection finds nothing.
inline const std::string kItemOfInspection =
    std::string("SELECT ") + kItemColumns +
    " FROM inspection_items x LEFT JOIN organisations o ON o.id = x.responsible_org_id "
    "WHERE x.id = $1 AND x.inspection_id = $2";
// Answers change one item each, and only while its inspection is in progress: a statement that
// finds the inspection closed changes nothing.
inline constexpr const char* kSetResult =
    "UPDATE inspection_items SET result = $1, completed_at = $2, updated_at = $3 WHERE id = $4 AND inspection_id IN "
    "(SELECT id FROM inspections WHERE id = $5 AND status = 'in_progress')";
// Same guard as kSetResult. A completed or closed inspection matches no row, so nothing changes.
inline constexpr const char* kSetValue =
    "UPDATE inspection_items SET value = $1, completed_at = $2, updated_at = $3 WHERE id = $4 AND inspection_id IN "
    "(SELECT id FROM inspections WHERE id = $5 AND status = 'in_progress')";
// Leaves completed_at alone, so writing notes does not count as answering the item.
inline constexpr const char* kSetNotes =
    "UPDATE inspection_items SET notes = $1, updated_at = $2 WHERE id = $3 AND inspection_id IN "
    "(SELECT id FROM inspections WHERE id = $4 AND status = 'in_progress')";
// Changes only the inspection's updated_at and has no status check.
inline constexpr const char* kTouchInspection = "UPDATE inspections SET updated_at = $1 WHERE id = $2";
// Stores both the previous and the new value next to the action, so each row records the change
// itself.
inline constexpr const char* kInsertActivity =
    "INSERT INTO inspection_item_activity (id, inspection_item_id, user_id, action, previous_value, new_value, comment, "
    "date_created) VALUES ($1, $2, $3, $4, $5, $6, $7, $8)";
// Oldest first. The LEFT JOIN keeps entries whose user row is gone, with NULL user columns.
inline const std::string kItemActivity =
    std::string("SELECT a.id, a.inspection_item_id, a.user_id, a.action, a.previous_value, a.new_value, a.comment, "
                "a.date_created, ") +
    context::kUserColumns +
    " FROM inspection_item_activity a LEFT JOIN users u ON u.id = a.user_id WHERE a.inspection_item_id = $1 "
    "ORDER BY a.date_created, a.id";
// Returns the same columns in the same order as kItemActivity, spanning every item of inspection
// $1.
inline const std::string kInspectionActivity =
    std::string("SELECT a.id, a.inspection_item_id, a.user_id, a.action, a.previous_value, a.new_value, a.comment, "
                "a.date_created, ") +
    context::kUserColumns +
    " FROM inspection_item_activity a JOIN inspection_items x ON x.id = a.inspection_item_id "
    "LEFT JOIN users u ON u.id = a.user_id WHERE x.inspection_id = $1 ORDER BY a.date_created, a.id";
// Items of project $1's inspections that organisation $2 is responsible for, newest inspection first.
inline constexpr const char* kOrganisationItems =
    "SELECT x.id, x.inspection_id, x.label, x.type, x.result, x.value, i.name AS inspection_name, i.template_name, "
    "i.status, i.location_id FROM inspection_items x JOIN inspections i ON i.id = x.inspection_id "
    "WHERE i.project_id = $1 AND x.responsible_org_id = $2 ORDER BY i.created_at DESC, x.sort_order, x.id";
// The required items still unanswered.
inline constexpr const char* kUnansweredRequired =
    "SELECT COUNT(*) AS n FROM inspection_items WHERE inspection_id = $1 AND is_required = 1 AND "
    "((type = 'pass_fail' AND result IS NULL) OR (type <> 'pass_fail' AND value IS NULL))";
// $1 = the new status, $2 = the status it must have now.
inline constexpr const char* kComplete =
    "UPDATE inspections SET status = 'completed', completed_at = $1, completed_by_id = $2, updated_at = $1 "
    "WHERE id = $3 AND status = 'in_progress'";
// Closing works only from 'completed'. A second close matches no row and leaves the first
// closed_at.
inline constexpr const char* kClose =
    "UPDATE inspections SET status = 'closed', closed_at = $1, closed_by_id = $2, updated_at = $1 "
    "WHERE id = $3 AND status = 'completed'";
// Returns a completed or closed inspection to 'in_progress'. The completed and closed fields keep
// their earlier values.
inline constexpr const char* kReopen =
    "UPDATE inspections SET status = 'in_progress', updated_at = $1 WHERE id = $2 AND status <> 'in_progress'";
// An inspector can be set only while the inspection is in progress.
inline constexpr const char* kSetInspector =
    "UPDATE inspections SET inspector_id = $1, updated_at = $2 WHERE id = $3 AND status = 'in_progress'";
// The signer's name and signature are stored with the transition they sign.
inline constexpr const char* kInsertStatusChange =
    "INSERT INTO inspection_status_changes (id, inspection_id, from_status, to_status, user_id, signer_name, signature, "
    "changed_at) VALUES ($1, $2, $3, $4, $5, $6, $7, $8)";
// Oldest change first, with id breaking ties on equal times.
inline const std::string kStatusChanges =
    std::string("SELECT s.id, s.from_status, s.to_status, s.user_id, s.signer_name, s.signature, s.changed_at, ") +
    context::kUserColumns +
    " FROM inspection_status_changes s LEFT JOIN users u ON u.id = s.user_id WHERE s.inspection_id = $1 "
    "ORDER BY s.changed_at, s.id";

// ---- Photos and attachments
inline constexpr const char* kProjectFile =
    "SELECT id, file_name, storage_key, content_type, content_length, thumbnail_storage_key FROM document_files "
    "WHERE id = $1 AND project_id = $2";
// Ordered by sort_order, with id breaking ties.
inline constexpr const char* kItemPhotos =
    "SELECT id, inspection_item_id, document_id, file_key, thumbnail_storage_key, file_name, file_size, content_type, "
    "sort_order, created_at FROM inspection_item_photos WHERE inspection_item_id = $1 ORDER BY sort_order, id";
// Those of every item of inspection $1.
inline constexpr const char* kInspectionPhotos =
    "SELECT p.id, p.inspection_item_id, p.document_id, p.file_key, p.thumbnail_storage_key, p.file_name, p.file_size, "
    "p.content_type, p.sort_order, p.created_at FROM inspection_item_photos p JOIN inspection_items x ON "
    "x.id = p.inspection_item_id WHERE x.inspection_id = $1 ORDER BY p.inspection_item_id, p.sort_order, p.id";
// The new photo's sort_order is the number of photos the item already has. With photos at 0 and 1,
// the new one gets 2. $9 is created_at.
inline constexpr const char* kInsertPhoto =
    "INSERT INTO inspection_item_photos (id, inspection_item_id, document_id, file_key, thumbnail_storage_key, "
    "file_name, file_size, content_type, sort_order, created_at) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, "
    "(SELECT COUNT(*) FROM inspection_item_photos WHERE inspection_item_id = $2), $9)";
// $2 must match the photo's item, so a photo id from another item deletes nothing.
inline constexpr const char* kDeletePhoto = "DELETE FROM inspection_item_photos WHERE id = $1 AND inspection_item_id = $2";
// Besides the file fields, each row carries a reference_type and reference_id pair.
inline constexpr const char* kItemAttachments =
    "SELECT id, inspection_item_id, reference_type, reference_id, file_key, file_name, file_size, content_type, "
    "sort_order, created_at FROM inspection_item_attachments WHERE inspection_item_id = $1 ORDER BY sort_order, id";
// Ordered by item first, so each item's rows arrive together and can be grouped by item id in one
// pass.
inline constexpr const char* kInspectionAttachments =
    "SELECT a.id, a.inspection_item_id, a.reference_type, a.reference_id, a.file_key, a.file_name, a.file_size, "
    "a.content_type, a.sort_order, a.created_at FROM inspection_item_attachments a JOIN inspection_items x ON "
    "x.id = a.inspection_item_id WHERE x.inspection_id = $1 ORDER BY a.inspection_item_id, a.sort_order, a.id";
// sort_order is counted the same way as for photos: the item's existing attachments.
inline constexpr const char* kInsertAttachment =
    "INSERT INTO inspection_item_attachments (id, inspection_item_id, reference_type, reference_id, file_key, "
    "file_name, file_size, content_type, sort_order, created_at) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, "
    "(SELECT COUNT(*) FROM inspection_item_attachments WHERE inspection_item_id = $2), $9)";
// Scoped by item exactly as kDeletePhoto is.
inline constexpr const char* kDeleteAttachment =
    "DELETE FROM inspection_item_attachments WHERE id = $1 AND inspection_item_id = $2";

// ---- Observations raised from items
inline constexpr const char* kObservationColumns =
    "o.id, o.observation_number, o.status, o.description, o.priority, o.source_id";
// Those raised from any item of inspection $1, by number.
inline const std::string kInspectionObservations =
    std::string("SELECT ") + kObservationColumns +
    " FROM observations o JOIN inspection_items x ON x.id = o.source_id WHERE o.source_type = 'inspection_item' AND "
    "x.inspection_id = $1 ORDER BY o.observation_number";
// Returns the same columns as kInspectionObservations, for one item ($1).
inline const std::string kItemObservations =
    std::string("SELECT ") + kObservationColumns +
    " FROM observations o WHERE o.source_type = 'inspection_item' AND o.source_id = $1 ORDER BY o.observation_number";
// Any status other than 'closed' counts as open.
inline constexpr const char* kOpenObservationCount =
    "SELECT COUNT(*) AS n FROM observations o JOIN inspection_items x ON x.id = o.source_id WHERE "
    "o.source_type = 'inspection_item' AND x.inspection_id = $1 AND o.status <> 'closed'";

// ---- People and places
inline const std::string kUser = std::string("SELECT ") + context::kUserColumns + " FROM users u WHERE u.id = $1";
// A row returned means user $2 belongs to project $1; no row means they do not.
inline constexpr const char* kProjectMember =
    "SELECT user_id FROM project_members WHERE project_id = $1 AND user_id = $2";
// Returns the project's zone name, which local_date reads as an IANA zone.
inline constexpr const char* kProjectZone = "SELECT project_time_zone FROM projects WHERE id = $1";
// The inner join returns the project's site address together with its organisation's name and
// address.
inline constexpr const char* kProjectHeader =
    "SELECT p.name, p.site_street1, p.site_city, p.site_state, p.site_postcode, o.name AS organisation_name, "
    "o.address_street, o.address_city, o.address_state, o.address_postcode FROM projects p JOIN organisations o "
    "ON o.id = p.organisation_id WHERE p.id = $1";

// ---- Plans
inline constexpr const char* kPlanColumns =
    "p.id, p.organisation_id, p.project_id, p.template_id, p.name, p.plan_type, p.frequency, p.day_of_week, "
    "p.start_date, p.end_date, p.location_id, p.inspector_org_id, p.default_inspector_id, p.submission_mode, "
    "p.is_active, p.owner_id, p.created_at, p.updated_at, t.name AS template_name, "
    "(SELECT COUNT(*) FROM inspection_plan_locations l WHERE l.plan_id = p.id) AS matching_location_count";
// The inner join to templates drops plans whose template row is missing. matching_location_count
// counts the plan's location list.
inline const std::string kProjectPlans =
    std::string("SELECT ") + kPlanColumns +
    " FROM inspection_plans p JOIN inspection_templates t ON t.id = p.template_id WHERE p.project_id = $1 "
    "ORDER BY p.name, p.id";
// $2 matches only a plan of the project addressed.
inline const std::string kPlanInProject =
    std::string("SELECT ") + kPlanColumns +
    " FROM inspection_plans p JOIN inspection_templates t ON t.id = p.template_id WHERE p.id = $1 AND p.project_id = $2";
// Sixteen values, with $17 filling both created_at and updated_at.
inline constexpr const char* kInsertPlan =
    "INSERT INTO inspection_plans (id, organisation_id, project_id, template_id, name, plan_type, frequency, "
    "day_of_week, start_date, end_date, location_id, inspector_org_id, default_inspector_id, submission_mode, "
    "is_active, owner_id, created_at, updated_at) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, "
    "$14, $15, $16, $17, $17)";
// Organisation, project and owner are not among the columns set, so an update keeps them.
inline constexpr const char* kUpdatePlan =
    "UPDATE inspection_plans SET template_id = $1, name = $2, plan_type = $3, frequency = $4, day_of_week = $5, "
    "start_date = $6, end_date = $7, location_id = $8, inspector_org_id = $9, default_inspector_id = $10, "
    "submission_mode = $11, is_active = $12, updated_at = $13 WHERE id = $14";
// Toggles a plan on or off without touching its other settings.
inline constexpr const char* kSetPlanActive = "UPDATE inspection_plans SET is_active = $1, updated_at = $2 WHERE id = $3";
// Returns only the location ids, ordered for stable output.
inline constexpr const char* kPlanLocations =
    "SELECT location_id FROM inspection_plan_locations WHERE plan_id = $1 ORDER BY location_id";
// Clears the plan's location list so kInsertPlanLocation can write it again from scratch.
inline constexpr const char* kClearPlanLocations = "DELETE FROM inspection_plan_locations WHERE plan_id = $1";
// One row per location. $3 is created_at.
inline constexpr const char* kInsertPlanLocation =
    "INSERT INTO inspection_plan_locations (plan_id, location_id, created_at) VALUES ($1, $2, $3)";
// Each row ties a due date to a location, with an optional program task and offset in days.
inline constexpr const char* kPlanDueDates =
    "SELECT id, plan_id, location_id, due_date, program_task_id, offset_days FROM inspection_plan_due_dates "
    "WHERE plan_id = $1 ORDER BY location_id";
// Clears the plan's due dates before kInsertPlanDueDate writes the new set.
inline constexpr const char* kClearPlanDueDates = "DELETE FROM inspection_plan_due_dates WHERE plan_id = $1";
// $7 fills both timestamps.
inline constexpr const char* kInsertPlanDueDate =
    "INSERT INTO inspection_plan_due_dates (id, plan_id, location_id, due_date, program_task_id, offset_days, "
    "created_at, updated_at) VALUES ($1, $2, $3, $4, $5, $6, $7, $7)";
// LIMIT 1 because one inspection is enough to show the plan is in use.
inline constexpr const char* kPlanInUse = "SELECT id FROM inspections WHERE plan_id = $1 LIMIT 1";
// Matches by id alone.
inline constexpr const char* kDeletePlan = "DELETE FROM inspection_plans WHERE id = $1";
// The inspections started for a plan, newest first.
inline constexpr const char* kPlanInspections =
    "SELECT id, location_id, status, due_date, inspector_id, created_at FROM inspections WHERE plan_id = $1 "
    "ORDER BY created_at DESC";

}  // namespace vanoku::inspections::sql

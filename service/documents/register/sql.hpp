/*
 * Holds the register's SQL as string constants with numbered $n parameters, joined from adjacent
 * string literals. VANOKU_REGISTER_SELECT gives every full-entry query the same columns, which
 * register_row_json and RegisterRowWriter read by name, and is undefined once those queries are
 * formed. The catalogue settings statements come from one macro per table, so the three catalogues
 * differ only in table, style handling and register column. Registration statements read and write
 * chain_position together with revision, which orders the registered entries of a number into a
 * chain.
 */
#pragma once
// Every statement of the document register, in one place.
namespace vanoku::documents::sql {

// File and author organisation are inner joins, so an entry lacking either is not listed. Member,
// user and status are left joins, so an entry without them still appears with null email and names
// and status_style 'default'. has_mail is 1 when a non-draft mail attaches the entry by its
// register id as a document reference. The trailing space lets a WHERE or JOIN be appended
// directly.
#define VANOKU_REGISTER_SELECT                                                                                          \
  "SELECT r.id AS register_id, r.document_id, r.project_id, r.document_number, r.title, r.revision, r.revision_date, " \
  "r.type_id, r.status_id, r.discipline_id, r.type, r.status, r.discipline, r.notes, r.registered, r.chain_position, " \
  "r.author_organisation_id, r.author_user_id, r.obsolete, r.date_modified, r.date_created, f.file_name, "           \
  "f.content_type, f.content_length, f.storage_key, f.has_thumbnail, f.thumbnail_storage_key, "                        \
  "f.thumbnail_generated_at, f.organisation_id, ao.name AS author_organisation_name, u.first_name, u.last_name, "     \
  "u.email, COALESCE(s.style, 'default') AS status_style, "                                                            \
  "CASE WHEN EXISTS (SELECT 1 FROM mail_attachments ma JOIN mails mm ON mm.id = ma.mail_id WHERE ma.reference_id = r.id " \
  "AND ma.attachment_type = 'document-reference' AND mm.is_draft = 0) THEN 1 ELSE 0 END AS has_mail "                  \
  "FROM document_register r JOIN document_files f ON f.id = r.document_id "                                           \
  "JOIN organisations ao ON ao.id = r.author_organisation_id "                                                        \
  "LEFT JOIN organisation_members om ON om.id = r.author_user_id LEFT JOIN users u ON u.id = om.user_id "             \
  "LEFT JOIN document_statuses s ON s.id = r.status_id "

// The entries of a project, registered ($2 = 1) or temporary ($2 = 0).
inline constexpr const char* kProjectEntries =
    VANOKU_REGISTER_SELECT "WHERE r.project_id = $1 AND r.registered = $2 ORDER BY r.document_number, r.chain_position";
// How many entries a project has, registered ($2 = 1) or temporary ($2 = 0).
inline constexpr const char* kProjectEntryCount =
    "SELECT COUNT(*) AS entries FROM document_register WHERE project_id = $1 AND registered = $2";
// One entry by its document id; its project_id names the project (kit::load_by_id).
inline constexpr const char* kEntryByDocument = VANOKU_REGISTER_SELECT "WHERE r.document_id = $1";
// The registered chain of a number, oldest first.
inline constexpr const char* kChain =
    VANOKU_REGISTER_SELECT
    "WHERE r.project_id = $1 AND r.document_number = $2 AND r.registered = 1 ORDER BY r.chain_position";
// The entries a public link shares, in the order they were chosen ($1 = the link).
inline constexpr const char* kLinkEntries =
    VANOKU_REGISTER_SELECT
    "JOIN public_document_link_documents ld ON ld.document_id = r.document_id WHERE ld.link_id = $1 ORDER BY ld.sort_order";
#undef VANOKU_REGISTER_SELECT

// The project's document file a new entry describes; its project_id names the project.
inline constexpr const char* kDocumentFile =
    "SELECT id, organisation_id, project_id, file_name, storage_key FROM document_files WHERE id = $1 AND project_id IS NOT NULL";

// A new entry is always temporary: registered 0, no chain place, not obsolete. $18 sets both
// date_modified and date_created, so the statement takes 18 parameters.
inline constexpr const char* kInsertEntry =
    "INSERT INTO document_register (id, document_id, project_id, document_number, title, revision, revision_date, "
    "type_id, status_id, discipline_id, type, status, discipline, notes, registered, chain_position, "
    "author_organisation_id, author_user_id, uploaded_by_user_id, obsolete, date_modified, date_created) "
    "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, 0, NULL, $15, $16, $17, 0, $18, $18)";
// Leaves registered, chain_position and obsolete alone, so an edit never moves an entry into or
// out of its chain; a changed number or revision is written as given.
inline constexpr const char* kUpdateEntry =
    "UPDATE document_register SET document_number = $1, title = $2, revision = $3, revision_date = $4, type_id = $5, "
    "status_id = $6, discipline_id = $7, type = $8, status = $9, discipline = $10, notes = $11, "
    "author_organisation_id = $12, date_modified = $13 WHERE document_id = $14";

// Registration: the next place in the number's chain, and the revisions the chain holds.
inline constexpr const char* kNextChainPosition =
    "SELECT COALESCE(MAX(chain_position), 0) + 1 AS position FROM document_register "
    "WHERE project_id = $1 AND document_number = $2";
// Only registered members count; the highest chain_position is the latest, and a chain with no
// registered member returns no row.
inline constexpr const char* kLatestInChain =
    "SELECT revision FROM document_register WHERE project_id = $1 AND document_number = $2 AND registered = 1 "
    "ORDER BY chain_position DESC LIMIT 1";
// A row means a registered member other than document $4 already holds revision $3; excluding $4
// lets an entry keep its own label.
inline constexpr const char* kRevisionTaken =
    "SELECT 1 AS taken FROM document_register WHERE project_id = $1 AND document_number = $2 AND registered = 1 "
    "AND revision = $3 AND document_id <> $4";
inline constexpr const char* kRegister =
    "UPDATE document_register SET registered = 1, chain_position = $1, revision = $2, date_modified = $3 "
    "WHERE document_id = $4";
// Clearing chain_position takes a parked entry out of kNextChainPosition's MAX, and registered 0
// takes it out of kChain and kLatestInChain.
inline constexpr const char* kPark =
    "UPDATE document_register SET registered = 0, chain_position = NULL, date_modified = $1 WHERE document_id = $2";
// Registered state and chain place stay as they were.
inline constexpr const char* kMarkObsolete =
    "UPDATE document_register SET obsolete = 1, date_modified = $1 WHERE document_id = $2";

// The latest registered document of a number in a project.
inline constexpr const char* kFindByNumber =
    "SELECT r.document_id, r.document_number, r.title, r.revision, r.revision_date, r.discipline, r.status, "
    "ao.name AS author_organisation_name FROM document_register r "
    "JOIN organisations ao ON ao.id = r.author_organisation_id "
    "WHERE r.project_id = $1 AND r.document_number = $2 AND r.registered = 1 "
    "ORDER BY r.chain_position DESC LIMIT 1";

// ---- the catalogue: {table} is one of three fixed names, never input (see catalogue.cpp)
// $1 = the project, $2 = its host organisation: the project's own entries and the organisation's
// entries switched on for it.
inline constexpr const char* kUsableTypes =
    "SELECT e.id, e.organisation_id, e.project_id, e.name, e.description, 'default' AS style FROM document_types e "
    "LEFT JOIN document_catalogue_activations a ON a.entry_id = e.id AND a.project_id = $1 "
    "WHERE e.project_id = $1 OR (e.project_id IS NULL AND e.organisation_id = $2 AND COALESCE(a.is_active, 1) = 1) "
    "ORDER BY e.name";
// Selects rows the same way as kUsableTypes: the project's own entries always, and
// organisation-wide entries unless an activation row for this project sets is_active to 0 (no row
// counts as active). Statuses return their stored style, while types and disciplines return
// 'default', so all three lists share one row layout.
inline constexpr const char* kUsableStatuses =
    "SELECT e.id, e.organisation_id, e.project_id, e.name, e.description, e.style FROM document_statuses e "
    "LEFT JOIN document_catalogue_activations a ON a.entry_id = e.id AND a.project_id = $1 "
    "WHERE e.project_id = $1 OR (e.project_id IS NULL AND e.organisation_id = $2 AND COALESCE(a.is_active, 1) = 1) "
    "ORDER BY e.name";
// Disciplines have no style column; the literal keeps the layout of the status list.
inline constexpr const char* kUsableDisciplines =
    "SELECT e.id, e.organisation_id, e.project_id, e.name, e.description, 'default' AS style FROM document_disciplines e "
    "LEFT JOIN document_catalogue_activations a ON a.entry_id = e.id AND a.project_id = $1 "
    "WHERE e.project_id = $1 OR (e.project_id IS NULL AND e.organisation_id = $2 AND COALESCE(a.is_active, 1) = 1) "
    "ORDER BY e.name";
// $6 fills both date_created and updated_at.
inline constexpr const char* kInsertType =
    "INSERT INTO document_types (id, organisation_id, project_id, name, description, date_created, updated_at) "
    "VALUES ($1, $2, $3, $4, $5, $6, $6)";
// Statuses take a style as $6, so the time moves to $7.
inline constexpr const char* kInsertStatus =
    "INSERT INTO document_statuses (id, organisation_id, project_id, name, description, style, date_created, updated_at) "
    "VALUES ($1, $2, $3, $4, $5, $6, $7, $7)";
inline constexpr const char* kInsertDiscipline =
    "INSERT INTO document_disciplines (id, organisation_id, project_id, name, description, date_created, updated_at) "
    "VALUES ($1, $2, $3, $4, $5, $6, $6)";
// One row of three counts of the project's own entries, organisation-wide ones excluded.
inline constexpr const char* kProjectOwnCount =
    "SELECT (SELECT COUNT(*) FROM document_types WHERE project_id = $1) AS types, "
    "(SELECT COUNT(*) FROM document_statuses WHERE project_id = $1) AS statuses, "
    "(SELECT COUNT(*) FROM document_disciplines WHERE project_id = $1) AS disciplines";
// A single number: organisation-wide types plus organisation-wide statuses, project entries
// excluded.
inline constexpr const char* kOrganisationEntryCount =
    "SELECT (SELECT COUNT(*) FROM document_types WHERE organisation_id = $1 AND project_id IS NULL) + "
    "(SELECT COUNT(*) FROM document_statuses WHERE organisation_id = $1 AND project_id IS NULL) AS entries";

}  // namespace vanoku::documents::sql

namespace vanoku::documents::sql {
// The organisations taking part in a project (the author organisation choices).
inline constexpr const char* kProjectOrganisations =
    "SELECT o.id, o.name FROM organisations o WHERE o.id IN (SELECT organisation_id FROM projects WHERE id = $1 "
    "UNION SELECT organisation_id FROM project_organisations WHERE project_id = $1) ORDER BY o.name";
}  // namespace vanoku::documents::sql

// ---- the catalogue settings pages: one set of statements per catalogue, the table and column
// names fixed here (never input).
namespace vanoku::documents::sql {

// Filled once per catalogue by VANOKU_CATALOGUE_STATEMENTS; every member is a string literal, so
// the three sets are compile-time constants.
struct CatalogueStatements {
  const char* organisation_entries;  // $1 = the organisation: its own entries
  // Unlike kUsableTypes, this also lists switched-off organisation entries, with is_active 0, so a
  // settings page can switch them back on.
  const char* project_entries;       // $1 = the project, $2 = its host organisation; with is_active
  const char* entry;                 // $1 = the entry
  const char* update;                // $1 name, $2 description, $3 updated, $4 entry (statuses: $5 style)
  // A row means some register entry, temporary or registered, refers to the entry through the
  // catalogue's id column.
  const char* in_use;                // $1 = the entry
  const char* remove;                // $1 = the entry
  // An upsert: a repeated call for the same entry and project only overwrites is_active and keeps
  // the first date_created.
  const char* set_active;            // $1 entry, $2 project, $3 active, $4 now
  // Switches every organisation-wide entry of the table on for the project, inserting missing
  // activation rows and setting existing ones to 1; the project's own entries get no rows.
  const char* activate_all;          // $1 project, $2 organisation, $3 now
};

// TABLE is the catalogue table. STYLE and E_STYLE are the style expression without and with the e.
// alias: a column for statuses, the literal 'default' otherwise. UPDATE_STYLE is appended to the
// SET list, and COLUMN is the document_register column that refers to the entry. The eight
// literals fill CatalogueStatements by position, so they must stay in its member order.
#define VANOKU_CATALOGUE_STATEMENTS(TABLE, STYLE, E_STYLE, UPDATE_STYLE, COLUMN)                                              \
  CatalogueStatements {                                                                                                \
    "SELECT id, organisation_id, project_id, name, description, " STYLE " AS style FROM " TABLE                       \
    " WHERE organisation_id = $1 AND project_id IS NULL ORDER BY name",                                                \
        "SELECT e.id, e.organisation_id, e.project_id, e.name, e.description, " E_STYLE " AS style, "                   \
        "COALESCE(a.is_active, 1) AS is_active FROM " TABLE " e "                                                      \
        "LEFT JOIN document_catalogue_activations a ON a.entry_id = e.id AND a.project_id = $1 "                       \
        "WHERE e.project_id = $1 OR (e.project_id IS NULL AND e.organisation_id = $2) ORDER BY e.name",                \
        "SELECT id, organisation_id, project_id, name, description, " STYLE " AS style FROM " TABLE " WHERE id = $1",  \
        "UPDATE " TABLE " SET name = $1, description = $2, updated_at = $3" UPDATE_STYLE " WHERE id = $4",              \
        "SELECT 1 AS used FROM document_register WHERE " COLUMN " = $1 LIMIT 1",                                         \
        "DELETE FROM " TABLE " WHERE id = $1",                                                                          \
        "INSERT INTO document_catalogue_activations (entry_id, project_id, is_active, date_created) "                   \
        "VALUES ($1, $2, $3, $4) ON CONFLICT (entry_id, project_id) DO UPDATE SET is_active = excluded.is_active",      \
        "INSERT INTO document_catalogue_activations (entry_id, project_id, is_active, date_created) "                   \
        "SELECT id, $1, 1, $3 FROM " TABLE " WHERE organisation_id = $2 AND project_id IS NULL "                       \
        "ON CONFLICT (entry_id, project_id) DO UPDATE SET is_active = 1"                                                \
  }

inline constexpr CatalogueStatements kTypeStatements =
    VANOKU_CATALOGUE_STATEMENTS("document_types", "'default'", "'default'", "", "type_id");
// Statuses pass ", style = $5", so their update takes five parameters while the other two
// catalogues take four.
inline constexpr CatalogueStatements kStatusStatements =
    VANOKU_CATALOGUE_STATEMENTS("document_statuses", "style", "e.style", ", style = $5", "status_id");
inline constexpr CatalogueStatements kDisciplineStatements =
    VANOKU_CATALOGUE_STATEMENTS("document_disciplines", "'default'", "'default'", "", "discipline_id");
#undef VANOKU_CATALOGUE_STATEMENTS

// An entry's activation rows go with it.
inline constexpr const char* kRemoveActivations = "DELETE FROM document_catalogue_activations WHERE entry_id = $1";

}  // namespace vanoku::documents::sql

namespace vanoku::documents::sql {
// The latest registered document of a number, its letters' case aside (the extraction's chain match).
inline constexpr const char* kChainOfNumber =
    "SELECT r.document_id, r.document_number, r.title, r.revision, r.type_id, r.status_id, r.discipline_id, r.type, "
    "r.status, r.discipline FROM document_register r "
    "WHERE r.project_id = $1 AND UPPER(r.document_number) = UPPER($2) AND r.registered = 1 "
    "ORDER BY r.chain_position DESC LIMIT 1";
}  // namespace vanoku::documents::sql

namespace vanoku::documents::sql {
// ---- public links: a token's hash finds its link; the link lists its documents.
inline constexpr const char* kInsertLink =
    "INSERT INTO public_document_links (id, token_hash, project_id, organisation_id, created_by_user_id, expires_at, "
    "access_count, date_created) VALUES ($1, $2, $3, $4, $5, $6, 0, $7)";
// sort_order sets the order in which kLinkEntries returns a link's documents.
inline constexpr const char* kInsertLinkDocument =
    "INSERT INTO public_document_link_documents (link_id, document_id, sort_order) VALUES ($1, $2, $3)";
// Finds a link by the hash of its token, never by the token itself. The creator is left-joined, so
// names and email are null when no user matches. Project and organisation are inner joins and must
// exist for any row to come back.
inline constexpr const char* kLinkByTokenHash =
    "SELECT l.id, l.project_id, l.expires_at, l.access_count, l.date_created, p.name AS project_name, "
    "o.name AS organisation_name, u.first_name, u.last_name, u.name AS user_name, u.email "
    "FROM public_document_links l JOIN projects p ON p.id = l.project_id "
    "JOIN organisations o ON o.id = l.organisation_id LEFT JOIN users u ON u.id = l.created_by_user_id "
    "WHERE l.token_hash = $1";
// Counts one access and stamps $1 as the latest.
inline constexpr const char* kCountLinkAccess =
    "UPDATE public_document_links SET access_count = access_count + 1, last_accessed_at = $1 WHERE id = $2";
inline constexpr const char* kProjectName = "SELECT name FROM projects WHERE id = $1";
// A row means document $2 is on link $1.
inline constexpr const char* kLinkHasDocument =
    "SELECT 1 AS shared FROM public_document_link_documents WHERE link_id = $1 AND document_id = $2";
}  // namespace vanoku::documents::sql

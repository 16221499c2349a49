#pragma once
// Every statement of the project mail module, in one place.
#include <string>

namespace vanoku::mail::sql {

// ---- catalogue: mail types, statuses and responses ('type', 'status', 'response')
#define VANOKU_MAIL_ENTRY_COLUMNS "e.id, e.kind, e.organisation_id, e.project_id, e.name, e.description, e.prefix, e.style, e.created_at"
// The entries of a kind a project may use: its own, and its organisation's that are switched on.
// $1 = the project, $2 = its host organisation, $3 = the kind.
inline constexpr const char* kUsableEntries =
    "SELECT " VANOKU_MAIL_ENTRY_COLUMNS " FROM mail_catalogue e "
    "LEFT JOIN mail_catalogue_activations a ON a.entry_id = e.id AND a.project_id = $1 "
    "WHERE e.kind = $3 AND (e.project_id = $1 OR (e.project_id IS NULL AND e.organisation_id = $2 AND "
    "COALESCE(a.is_active, 1) = 1)) ORDER BY e.name, e.id";
// Every entry of a kind of the project and of its organisation, with whether the project uses it.
inline constexpr const char* kProjectAndOrganisationEntries =
    "SELECT " VANOKU_MAIL_ENTRY_COLUMNS ", COALESCE(a.is_active, 1) AS is_active FROM mail_catalogue e "
    "LEFT JOIN mail_catalogue_activations a ON a.entry_id = e.id AND a.project_id = $1 "
    "WHERE e.kind = $3 AND (e.project_id = $1 OR (e.project_id IS NULL AND e.organisation_id = $2)) ORDER BY e.name, e.id";
// $1 = the organisation, $2 = the kind.
inline constexpr const char* kOrganisationEntries =
    "SELECT " VANOKU_MAIL_ENTRY_COLUMNS " FROM mail_catalogue e WHERE e.organisation_id = $1 AND e.project_id IS NULL "
    "AND e.kind = $2 ORDER BY e.name, e.id";
// $1 = the entry, $2 = its organisation, $3 = its project or '' for an organisation's entry, $4 = the kind.
inline constexpr const char* kEntryInPlace =
    "SELECT " VANOKU_MAIL_ENTRY_COLUMNS " FROM mail_catalogue e WHERE e.id = $1 AND e.organisation_id = $2 AND "
    "COALESCE(e.project_id, '') = $3 AND e.kind = $4";
inline constexpr const char* kEntryById = "SELECT " VANOKU_MAIL_ENTRY_COLUMNS " FROM mail_catalogue e WHERE e.id = $1";
inline constexpr const char* kInsertEntry =
    "INSERT INTO mail_catalogue (id, kind, organisation_id, project_id, name, description, prefix, style, created_at) "
    "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9)";
inline constexpr const char* kUpdateEntry =
    "UPDATE mail_catalogue SET name = $1, description = $2, prefix = $3, style = $4 WHERE id = $5";
inline constexpr const char* kEntryInUse =
    "SELECT id FROM mails WHERE mail_type_id = $1 OR status_id = $1 OR response_id = $1 LIMIT 1";
inline constexpr const char* kDeleteEntry = "DELETE FROM mail_catalogue WHERE id = $1";
// An entry name already used in the same place; $1 = organisation, $2 = project or '', $3 = kind, $4 = name.
inline constexpr const char* kEntryNamed =
    "SELECT id FROM mail_catalogue WHERE organisation_id = $1 AND COALESCE(project_id, '') = $2 AND kind = $3 "
    "AND LOWER(name) = LOWER($4)";
// $1 = the project, $2 = the entry, $3 = whether it is active.
inline constexpr const char* kSetEntryActive =
    "INSERT INTO mail_catalogue_activations (project_id, entry_id, is_active) VALUES ($1, $2, $3) "
    "ON CONFLICT (project_id, entry_id) DO UPDATE SET is_active = excluded.is_active";
// Switches every entry of the organisation on for the project.
inline constexpr const char* kActivateAll =
    "INSERT INTO mail_catalogue_activations (project_id, entry_id, is_active) "
    "SELECT $1, id, 1 FROM mail_catalogue WHERE organisation_id = $2 AND project_id IS NULL "
    "ON CONFLICT (project_id, entry_id) DO UPDATE SET is_active = 1";

inline constexpr const char* kTypeFields =
    "SELECT id, mail_type_id, name, field_type, required, sort_order FROM mail_type_fields WHERE mail_type_id = $1 "
    "ORDER BY sort_order, created_at, id";
inline constexpr const char* kFieldOfType =
    "SELECT id, mail_type_id, name, field_type, required, sort_order FROM mail_type_fields WHERE id = $1 AND mail_type_id = $2";
inline constexpr const char* kNextFieldOrder =
    "SELECT COALESCE(MAX(sort_order), 0) + 1 AS n FROM mail_type_fields WHERE mail_type_id = $1";
inline constexpr const char* kInsertField =
    "INSERT INTO mail_type_fields (id, mail_type_id, name, field_type, required, sort_order, created_at) "
    "VALUES ($1, $2, $3, $4, $5, $6, $7)";
inline constexpr const char* kUpdateField = "UPDATE mail_type_fields SET name = $1, field_type = $2, required = $3 WHERE id = $4";
inline constexpr const char* kDeleteField = "DELETE FROM mail_type_fields WHERE id = $1";

inline constexpr const char* kOrganisationPrefix = "SELECT mail_prefix, name FROM organisations WHERE id = $1";
inline constexpr const char* kSetOrganisationPrefix = "UPDATE organisations SET mail_prefix = $1 WHERE id = $2";

// ---- people
// The people of the project with their addresses; $1 = the project.
inline constexpr const char* kProjectPeople =
    "SELECT om.id AS org_user_id, u.id AS user_id, u.email, u.first_name, u.last_name, u.avatar_url, "
    "u.avatar_storage_key, om.organisation_id, o.name AS organisation_name FROM project_members pm "
    "JOIN organisation_members om ON om.id = pm.organisation_user_id "
    "JOIN organisations o ON o.id = om.organisation_id JOIN users u ON u.id = pm.user_id "
    "WHERE pm.project_id = $1 ORDER BY o.name, u.first_name, u.last_name, u.email";
inline constexpr const char* kOrganisationName = "SELECT name FROM organisations WHERE id = $1";
inline constexpr const char* kProjectName = "SELECT name FROM projects WHERE id = $1";

// ---- mails
#define VANOKU_MAIL_COLUMNS                                                                                          \
  "m.id, m.organisation_id, m.project_id, m.mail_type_id, m.mail_number, m.sequence_number, m.subject, m.body, "     \
  "m.is_draft, m.status_id, m.response_id, m.response_date, m.from_user_id, m.from_org_user_id, m.from_name, "       \
  "m.from_email, m.from_organisation_id, m.from_organisation, m.inbound_from_email, m.parent_id, m.thread_id, "     \
  "m.reply_token, m.created_at, m.sent_at, t.name AS type_name, t.prefix AS type_prefix, s.name AS status_name, "   \
  "s.style AS status_style, r.name AS response_name, u.avatar_url AS from_avatar_url, "                              \
  "u.avatar_storage_key AS from_avatar_storage_key, u.first_name AS from_first_name, u.last_name AS from_last_name"
#define VANOKU_MAIL_JOINS                                                                                            \
  " FROM mails m JOIN mail_catalogue t ON t.id = m.mail_type_id LEFT JOIN mail_catalogue s ON s.id = m.status_id "   \
  "LEFT JOIN mail_catalogue r ON r.id = m.response_id LEFT JOIN users u ON u.id = m.from_user_id "
// Who may read a mail: its author always; once sent, its sender's and its recipients' people and
// organisations. $3 = the user, $4 = the organisation the user reaches the project through.
#define VANOKU_MAIL_VISIBLE                                                                                          \
  "((m.is_draft = 1 AND m.from_user_id = $3) OR (m.is_draft = 0 AND (m.from_user_id = $3 OR "                        \
  "m.from_organisation_id = $4 OR EXISTS (SELECT 1 FROM mail_recipients x WHERE x.mail_id = m.id AND "             \
  "(x.user_id = $3 OR x.organisation_id = $4)))))"

// $1 = the mail, $2 = its project, $3 and $4 as for VANOKU_MAIL_VISIBLE.
inline constexpr const char* kVisibleMail =
    "SELECT " VANOKU_MAIL_COLUMNS VANOKU_MAIL_JOINS "WHERE m.id = $1 AND m.project_id = $2 AND " VANOKU_MAIL_VISIBLE;
// The sent mails of the project the user may read, newest first; $1 = the project, $2 = its host organisation.
inline constexpr const char* kInbox =
    "SELECT " VANOKU_MAIL_COLUMNS VANOKU_MAIL_JOINS "WHERE m.project_id = $1 AND m.organisation_id = $2 AND m.is_draft = 0 AND "
    VANOKU_MAIL_VISIBLE " ORDER BY m.sent_at DESC, m.id";
// The user's drafts; $1 = the project, $2 = the user.
inline constexpr const char* kDrafts =
    "SELECT " VANOKU_MAIL_COLUMNS VANOKU_MAIL_JOINS "WHERE m.project_id = $1 AND m.is_draft = 1 AND m.from_user_id = $2 "
    "ORDER BY m.created_at DESC, m.id";
// Every mail of a thread (readable or not: the page leaves out those the user may not read).
inline constexpr const char* kThread =
    "SELECT " VANOKU_MAIL_COLUMNS VANOKU_MAIL_JOINS "WHERE m.thread_id = $1 AND m.project_id = $2 AND " VANOKU_MAIL_VISIBLE
    " ORDER BY COALESCE(m.sent_at, m.created_at), m.id";
inline constexpr const char* kMailByToken =
    "SELECT m.id, m.organisation_id, m.project_id, m.mail_type_id, m.thread_id, m.subject, m.from_user_id, "
    "m.from_org_user_id, m.from_name, m.from_email, m.from_organisation_id, m.from_organisation "
    "FROM mails m WHERE m.reply_token = $1 AND m.is_draft = 0";

inline constexpr const char* kInsertMail =
    "INSERT INTO mails (id, organisation_id, project_id, mail_type_id, subject, body, is_draft, status_id, response_id, "
    "response_date, from_user_id, from_org_user_id, from_name, from_email, from_organisation_id, from_organisation, "
    "inbound_from_email, parent_id, thread_id, created_at) VALUES ($1, $2, $3, $4, $5, $6, 1, $7, $8, $9, $10, $11, "
    "$12, $13, $14, $15, $16, $17, $18, $19)";
inline constexpr const char* kUpdateDraft =
    "UPDATE mails SET mail_type_id = $1, subject = $2, body = $3, status_id = $4, response_id = $5, response_date = $6 "
    "WHERE id = $7 AND is_draft = 1";
// Sending: the number is given in the same transaction that raises the counter.
inline constexpr const char* kMarkSent =
    "UPDATE mails SET is_draft = 0, mail_number = $1, sequence_number = $2, sent_at = $3, reply_token = $4 "
    "WHERE id = $5 AND is_draft = 1";
inline constexpr const char* kDeleteDraft = "DELETE FROM mails WHERE id = $1 AND is_draft = 1";
inline constexpr const char* kSetStatus = "UPDATE mails SET status_id = $1 WHERE id = $2";
inline constexpr const char* kSetResponse = "UPDATE mails SET response_id = $1, response_date = $2 WHERE id = $3";
inline constexpr const char* kNextStatusChange =
    "SELECT COALESCE(MAX(position), 0) + 1 AS n FROM mail_status_changes WHERE mail_id = $1";
inline constexpr const char* kInsertStatusChange =
    "INSERT INTO mail_status_changes (id, mail_id, position, status_id, status_name, changed_by, changed_by_name, changed_at) "
    "VALUES ($1, $2, $3, $4, $5, $6, $7, $8)";
inline constexpr const char* kStatusChanges =
    "SELECT id, status_id, status_name, changed_by, changed_by_name, changed_at FROM mail_status_changes "
    "WHERE mail_id = $1 ORDER BY position DESC";
// Mails of the project whose response is due today or earlier and that nobody answered yet;
// $1 = the project, $2 = today (YYYY-MM-DD), $3 and $4 as for VANOKU_MAIL_VISIBLE.
inline constexpr const char* kOverdueCount =
    "SELECT COUNT(*) AS n FROM mails m WHERE m.project_id = $1 AND m.is_draft = 0 AND m.response_date IS NOT NULL "
    "AND SUBSTR(m.response_date, 1, 10) < $2 AND NOT EXISTS (SELECT 1 FROM mails c WHERE c.parent_id = m.id AND "
    "c.is_draft = 0) AND " VANOKU_MAIL_VISIBLE;

// The counter row is raised inside the sending transaction (see next_sequence).
inline constexpr const char* kStartCounter =
    "INSERT INTO mail_counters (project_id, mail_type_id, last_number) "
    "SELECT $1, $2, COALESCE(MAX(sequence_number), 0) FROM mails WHERE project_id = $1 AND mail_type_id = $2 "
    "ON CONFLICT (project_id, mail_type_id) DO NOTHING";
inline constexpr const char* kRaiseCounter =
    "UPDATE mail_counters SET last_number = last_number + 1 WHERE project_id = $1 AND mail_type_id = $2 "
    "RETURNING last_number";

inline constexpr const char* kRecipients =
    "SELECT position, kind, email, org_user_id, user_id, organisation_id, name, organisation FROM mail_recipients "
    "WHERE mail_id = $1 ORDER BY position";
// How the e-mails to a mail's outside recipients stand, newest last.
inline constexpr const char* kDeliveries =
    "SELECT to_address, delivery, attempts, last_error, sent_at FROM outbox WHERE mail_id = $1 ORDER BY created_at, id";
inline constexpr const char* kClearRecipients = "DELETE FROM mail_recipients WHERE mail_id = $1";
inline constexpr const char* kInsertRecipient =
    "INSERT INTO mail_recipients (mail_id, position, kind, email, org_user_id, user_id, organisation_id, name, "
    "organisation) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9)";

inline constexpr const char* kAttachments =
    "SELECT id, position, attachment_type, name, size, content_type, file_key, reference_id FROM mail_attachments "
    "WHERE mail_id = $1 ORDER BY position";
inline constexpr const char* kClearAttachments = "DELETE FROM mail_attachments WHERE mail_id = $1";
inline constexpr const char* kInsertAttachment =
    "INSERT INTO mail_attachments (id, mail_id, position, attachment_type, name, size, content_type, file_key, "
    "reference_id) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9)";

inline constexpr const char* kFieldValues =
    "SELECT v.field_id, v.value, f.name, f.field_type FROM mail_field_values v "
    "LEFT JOIN mail_type_fields f ON f.id = v.field_id WHERE v.mail_id = $1 ORDER BY f.sort_order, f.name";
inline constexpr const char* kClearFieldValues = "DELETE FROM mail_field_values WHERE mail_id = $1";
inline constexpr const char* kInsertFieldValue = "INSERT INTO mail_field_values (mail_id, field_id, value) VALUES ($1, $2, $3)";

// ---- registered documents sent as attachments
inline constexpr const char* kDocumentsOfMailsInProject =
    "SELECT DISTINCT a.reference_id FROM mail_attachments a JOIN mails m ON m.id = a.mail_id "
    "WHERE m.project_id = $1 AND m.is_draft = 0 AND a.attachment_type = 'document-reference'";

// ---- signatures and text templates
inline constexpr const char* kSignatures =
    "SELECT id, name, description, content, is_default_new, is_default_reply, is_default_forward, created_at "
    "FROM mail_signatures WHERE user_id = $1 ORDER BY name, id";
inline constexpr const char* kSignatureOfUser =
    "SELECT id FROM mail_signatures WHERE id = $1 AND user_id = $2";
inline constexpr const char* kInsertSignature =
    "INSERT INTO mail_signatures (id, user_id, name, description, content, is_default_new, is_default_reply, "
    "is_default_forward, created_at) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9)";
inline constexpr const char* kUpdateSignature =
    "UPDATE mail_signatures SET name = $1, description = $2, content = $3, is_default_new = $4, is_default_reply = $5, "
    "is_default_forward = $6 WHERE id = $7";
inline constexpr const char* kDeleteSignature = "DELETE FROM mail_signatures WHERE id = $1";
inline constexpr const char* kClearDefaultNew = "UPDATE mail_signatures SET is_default_new = 0 WHERE user_id = $1 AND id <> $2";
inline constexpr const char* kClearDefaultReply = "UPDATE mail_signatures SET is_default_reply = 0 WHERE user_id = $1 AND id <> $2";
inline constexpr const char* kClearDefaultForward =
    "UPDATE mail_signatures SET is_default_forward = 0 WHERE user_id = $1 AND id <> $2";

// The templates a user may use in a project: their own, the project's and the organisation's.
// $1 = the user, $2 = the project, $3 = the project's host organisation.
inline constexpr const char* kUsableTextTemplates =
    "SELECT id, user_id, organisation_id, project_id, name, description, content, mail_type_ids FROM mail_text_templates "
    "WHERE user_id = $1 OR project_id = $2 OR (organisation_id = $3 AND project_id IS NULL AND user_id IS NULL) "
    "ORDER BY name, id";
inline constexpr const char* kUserTextTemplates =
    "SELECT id, user_id, organisation_id, project_id, name, description, content, mail_type_ids FROM mail_text_templates "
    "WHERE user_id = $1 ORDER BY name, id";
inline constexpr const char* kInsertTextTemplate =
    "INSERT INTO mail_text_templates (id, user_id, organisation_id, project_id, name, description, content, "
    "mail_type_ids, created_at) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9)";
inline constexpr const char* kUserTextTemplate = "SELECT id FROM mail_text_templates WHERE id = $1 AND user_id = $2";
inline constexpr const char* kUpdateTextTemplate =
    "UPDATE mail_text_templates SET name = $1, description = $2, content = $3, mail_type_ids = $4 WHERE id = $5";
inline constexpr const char* kDeleteTextTemplate = "DELETE FROM mail_text_templates WHERE id = $1";
// Whether a user's mail notification e-mails carry the attachments; $1 = the user.
inline constexpr const char* kIncludeAttachments =
    "SELECT include_attachments FROM mail_notification_settings WHERE user_id = $1";
// $1 = the user, $2 = whether to include them, $3 = now.
inline constexpr const char* kSetIncludeAttachments =
    "INSERT INTO mail_notification_settings (user_id, include_attachments, updated_at) VALUES ($1, $2, $3) "
    "ON CONFLICT (user_id) DO UPDATE SET include_attachments = excluded.include_attachments, updated_at = excluded.updated_at";
// The templates an organisation keeps for all its projects; $1 = the organisation.
inline constexpr const char* kOrganisationTextTemplates =
    "SELECT id, user_id, organisation_id, project_id, name, description, content, mail_type_ids FROM mail_text_templates "
    "WHERE organisation_id = $1 AND project_id IS NULL AND user_id IS NULL ORDER BY name, id";
// The templates a project keeps; $1 = the project.
inline constexpr const char* kProjectTextTemplates =
    "SELECT id, user_id, organisation_id, project_id, name, description, content, mail_type_ids FROM mail_text_templates "
    "WHERE project_id = $1 AND user_id IS NULL ORDER BY name, id";
// A template kept by the place; $1 = the template, $2 = the organisation, $3 = the project or ''.
inline constexpr const char* kPlaceTextTemplate =
    "SELECT id FROM mail_text_templates WHERE id = $1 AND user_id IS NULL AND organisation_id = $2 "
    "AND COALESCE(project_id, '') = $3";

}  // namespace vanoku::mail::sql

namespace vanoku::mail::sql {
// A registered document of the project, named for an attachment; $1 = the register row or its file
// (the attachment picker lists files), $2 = the project.
inline constexpr const char* kRegisterDocument =
    "SELECT r.id, r.document_number, r.title, r.revision, f.content_length, f.storage_key, f.file_name, f.content_type "
    "FROM document_register r JOIN document_files f ON f.id = r.document_id WHERE (r.id = $1 OR r.document_id = $1) "
    "AND r.project_id = $2";
// A file stored for the project under this key; $1 = the key, $2 = the project.
inline constexpr const char* kStoredFile =
    "SELECT file_name, content_type, content_length FROM document_files WHERE storage_key = $1 AND project_id = $2";
}  // namespace vanoku::mail::sql

namespace vanoku::mail::sql {
// The stored file behind an attachment: an upload by its key, a register document by its row.
inline constexpr const char* kAttachmentFiles =
    "SELECT a.name, a.attachment_type, COALESCE(a.file_key, f.storage_key) AS storage_key, "
    "COALESCE(a.content_type, f.content_type) AS content_type, f.file_name FROM mail_attachments a "
    "LEFT JOIN document_register r ON r.id = a.reference_id AND a.attachment_type = 'document-reference' "
    "LEFT JOIN document_files f ON f.id = r.document_id "
    "WHERE a.mail_id = $1 AND (a.attachment_type = 'local' OR a.attachment_type = 'document-reference') ORDER BY a.position";
inline constexpr const char* kOutsideRecipients =
    "SELECT email, kind FROM mail_recipients WHERE mail_id = $1 AND user_id IS NULL ORDER BY position";
inline constexpr const char* kSentMail =
    "SELECT m.id, m.subject, m.body, m.mail_number, m.reply_token, m.from_name, m.from_organisation, p.name AS project_name "
    "FROM mails m JOIN projects p ON p.id = m.project_id WHERE m.id = $1 AND m.is_draft = 0";
}  // namespace vanoku::mail::sql

namespace vanoku::mail::sql {
// A reply that came in by e-mail: sent from outside, answering the mail of the token.
inline constexpr const char* kInsertInboundMail =
    "INSERT INTO mails (id, organisation_id, project_id, mail_type_id, subject, body, is_draft, from_name, from_email, "
    "from_organisation, inbound_from_email, parent_id, thread_id, created_at) "
    "VALUES ($1, $2, $3, $4, $5, $6, 1, $7, $8, 'External', $8, $9, $10, $11)";
inline constexpr const char* kInsertUploadedFile =
    "INSERT INTO document_files (id, organisation_id, project_id, file_name, storage_key, content_type, "
    "content_length, uploaded_by, date_created) VALUES ($1, $2, $3, $4, $5, $6, $7, NULL, $8)";
}  // namespace vanoku::mail::sql

#pragma once
// Every statement of the files module, in one place.
namespace vanoku::files::sql {

// Document file records (document_json reads these columns).
inline constexpr const char* kDocumentById =
    "SELECT id, organisation_id, project_id, file_name, storage_key, content_type, content_length, thumbnail_storage_key,"
    " has_thumbnail, thumbnail_generated_at, date_created FROM document_files WHERE id = $1";
inline constexpr const char* kProjectDocuments =
    "SELECT id, organisation_id, project_id, file_name, storage_key, content_type, content_length, thumbnail_storage_key,"
    " has_thumbnail, thumbnail_generated_at, date_created FROM document_files WHERE project_id = $1"
    " ORDER BY date_created DESC, id";
// The files kept for the organisation itself, in none of its projects.
inline constexpr const char* kOrganisationDocuments =
    "SELECT id, organisation_id, project_id, file_name, storage_key, content_type, content_length, thumbnail_storage_key,"
    " has_thumbnail, thumbnail_generated_at, date_created FROM document_files"
    " WHERE organisation_id = $1 AND project_id IS NULL ORDER BY date_created DESC, id";
// A stored file or the thumbnail of one, to serve; $1 = the key asked for.
inline constexpr const char* kFileOrThumbnail =
    "SELECT organisation_id, project_id, file_name, content_type, storage_key FROM document_files"
    " WHERE storage_key = $1 OR thumbnail_storage_key = $1";
// The record holding a key, to delete (delete_document reads these columns).
inline constexpr const char* kDocumentByKey =
    "SELECT id, organisation_id, project_id, storage_key, thumbnail_storage_key FROM document_files WHERE storage_key = $1";
inline constexpr const char* kKeyTaken =
    "SELECT 1 AS taken FROM document_files WHERE storage_key = $1 OR thumbnail_storage_key = $1";
inline constexpr const char* kInsertDocument =
    "INSERT INTO document_files (id, organisation_id, project_id, file_name, storage_key, content_type,"
    " content_length, uploaded_by, date_created) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9)";
inline constexpr const char* kSetLength = "UPDATE document_files SET content_length = $1 WHERE id = $2";
inline constexpr const char* kDeleteDocument = "DELETE FROM document_files WHERE id = $1";

// Thumbnails.
inline constexpr const char* kThumbnailSource = "SELECT storage_key, content_type FROM document_files WHERE id = $1";
inline constexpr const char* kSetThumbnail =
    "UPDATE document_files SET thumbnail_storage_key = $1, has_thumbnail = 1, thumbnail_generated_at = $2"
    " WHERE id = $3";

// The organisation's storage limit: the bytes kept and those of uploads in progress ($2 = an
// upload left out of the count, or '').
inline constexpr const char* kStorageLimit = "SELECT storage_limit_bytes FROM organisations WHERE id = $1";
inline constexpr const char* kBytesKept =
    "SELECT CAST(COALESCE(SUM(content_length), 0) AS BIGINT) AS n FROM document_files WHERE organisation_id = $1";
inline constexpr const char* kBytesPending =
    "SELECT CAST(COALESCE(SUM(file_size), 0) AS BIGINT) AS n FROM multipart_uploads WHERE organisation_id = $1 AND id <> $2";

// Uploads in parts.
inline constexpr const char* kInsertUpload =
    "INSERT INTO multipart_uploads (id, storage_key, organisation_id, project_id, user_id, content_type, file_size,"
    " part_count, expires_at, created_at) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10)";
inline constexpr const char* kExpiredUploads = "SELECT id, part_count FROM multipart_uploads WHERE expires_at < $1";
inline constexpr const char* kDeleteUpload = "DELETE FROM multipart_uploads WHERE id = $1";
inline constexpr const char* kUploadLife = "SELECT part_count, expires_at FROM multipart_uploads WHERE id = $1";
// $1 = the upload, $2 = the user who started it.
inline constexpr const char* kOwnUpload =
    "SELECT id, storage_key, organisation_id, project_id, content_type, file_size, part_count FROM multipart_uploads"
    " WHERE id = $1 AND user_id = $2";
// Whether the upload still lives when a part arrives; on PostgreSQL the row is held until commit.
inline constexpr const char* kUploadLive = "SELECT 1 AS live FROM multipart_uploads WHERE id = $1";
inline constexpr const char* kUploadLiveHeld = "SELECT 1 AS live FROM multipart_uploads WHERE id = $1 FOR SHARE";
inline constexpr const char* kDeletePart = "DELETE FROM multipart_upload_parts WHERE upload_id = $1 AND part_number = $2";
inline constexpr const char* kInsertPart =
    "INSERT INTO multipart_upload_parts (upload_id, part_number, etag, size) VALUES ($1, $2, $3, $4)";
inline constexpr const char* kUploadParts = "SELECT part_number, etag, size FROM multipart_upload_parts WHERE upload_id = $1";

// A meeting's attachment naming the key, $1 = the key, $2 = the project.
inline constexpr const char* kMeetingAttachmentKey =
    "SELECT 1 AS attached FROM meeting_attachments a JOIN meetings m ON m.id = a.meeting_id"
    " WHERE a.file_key = $1 AND m.project_id = $2";

inline constexpr const char* kContractDocumentKey =
    "SELECT 1 AS attached FROM contract_compliance_documents d JOIN contracts c ON c.id = d.contract_id"
    " WHERE d.file_key = $1 AND c.project_id = $2";

}  // namespace vanoku::files::sql

#pragma once
// Every statement of the meetings module that more than one handler runs, in one place.
namespace vanoku::meetings::sql {

inline constexpr const char* kMeetingSelect =
    "SELECT m.id, m.project_id, m.meeting_type_id, m.meeting_number, m.title, m.meeting_date, m.start_time, m.end_time, "
    "m.location, m.overview, m.is_recurring, m.recurrence_frequency, m.status, m.author_name, m.issued_at, "
    "m.previous_meeting_id, m.created_at, t.name AS type_name, t.prefix AS type_prefix "
    "FROM meetings m JOIN meeting_types t ON t.id = m.meeting_type_id";
// $1 = the meeting, $2 = its project.
inline constexpr const char* kMeetingInProject =
    "SELECT m.id, m.project_id, m.meeting_type_id, m.meeting_number, m.title, m.meeting_date, m.start_time, m.end_time, "
    "m.location, m.overview, m.is_recurring, m.recurrence_frequency, m.status, m.author_name, m.issued_at, "
    "m.previous_meeting_id, m.created_at, t.name AS type_name, t.prefix AS type_prefix "
    "FROM meetings m JOIN meeting_types t ON t.id = m.meeting_type_id WHERE m.id = $1 AND m.project_id = $2";
inline constexpr const char* kProjectMeetings =
    "SELECT m.id, m.project_id, m.meeting_type_id, m.meeting_number, m.title, m.meeting_date, m.start_time, m.end_time, "
    "m.location, m.overview, m.is_recurring, m.recurrence_frequency, m.status, m.author_name, m.issued_at, "
    "m.previous_meeting_id, m.created_at, t.name AS type_name, t.prefix AS type_prefix "
    "FROM meetings m JOIN meeting_types t ON t.id = m.meeting_type_id "
    "WHERE m.project_id = $1 ORDER BY m.meeting_date DESC, m.meeting_number DESC";
inline constexpr const char* kInsertMeeting =
    "INSERT INTO meetings (id, organisation_id, project_id, meeting_type_id, meeting_number, title, meeting_date, "
    "start_time, end_time, location, overview, is_recurring, recurrence_frequency, status, author_id, author_name, "
    "previous_meeting_id, created_at) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, "
    "'awaiting_minutes', $14, $15, $16, $17)";
inline constexpr const char* kUpdateMeeting =
    "UPDATE meetings SET title = $1, meeting_date = $2, start_time = $3, end_time = $4, location = $5, "
    "overview = $6, is_recurring = $7, recurrence_frequency = $8 WHERE id = $9";
inline constexpr const char* kIssueMinutes =
    "UPDATE meetings SET status = 'minutes', issued_at = $1 WHERE id = $2 AND status = 'awaiting_minutes'";
// The counter row is raised inside the caller's transaction (see next_number).
inline constexpr const char* kStartCounter =
    "INSERT INTO meeting_counters (project_id, meeting_type_id, last_number) "
    "SELECT $1, $2, COALESCE(MAX(meeting_number), 0) FROM meetings WHERE project_id = $1 AND meeting_type_id = $2 "
    "ON CONFLICT (project_id, meeting_type_id) DO NOTHING";
inline constexpr const char* kRaiseCounter =
    "UPDATE meeting_counters SET last_number = last_number + 1 WHERE project_id = $1 AND meeting_type_id = $2 "
    "RETURNING last_number";
inline constexpr const char* kLatestNumber =
    "SELECT COALESCE(MAX(meeting_number), 0) AS n FROM meetings WHERE project_id = $1 AND meeting_type_id = $2";

inline constexpr const char* kAttendees =
    "SELECT org_user_id, attendance_status FROM meeting_attendees WHERE meeting_id = $1 ORDER BY org_user_id";
// The invited people with their e-mail addresses, for calendar files.
inline constexpr const char* kAttendeeAddresses =
    "SELECT a.attendance_status, u.email, u.first_name, u.last_name FROM meeting_attendees a "
    "JOIN organisation_members om ON om.id = a.org_user_id JOIN users u ON u.id = om.user_id "
    "WHERE a.meeting_id = $1 ORDER BY u.email";
// The zone the user chose (account settings, else preferences).
inline constexpr const char* kUserZone =
    "SELECT COALESCE(u.timezone, p.timezone) AS zone FROM users u LEFT JOIN user_preferences p ON p.user_id = u.id "
    "WHERE u.id = $1";
inline constexpr const char* kClearAttendees = "DELETE FROM meeting_attendees WHERE meeting_id = $1";
inline constexpr const char* kInsertAttendee =
    "INSERT INTO meeting_attendees (meeting_id, org_user_id, attendance_status) VALUES ($1, $2, $3)";
inline constexpr const char* kCopyAttendees =
    "INSERT INTO meeting_attendees (meeting_id, org_user_id, attendance_status) "
    "SELECT $1, org_user_id, attendance_status FROM meeting_attendees WHERE meeting_id = $2";

inline constexpr const char* kSections = "SELECT id, name, parent_id, sort_order FROM meeting_sections WHERE meeting_id = $1";
inline constexpr const char* kInsertSection =
    "INSERT INTO meeting_sections (id, meeting_id, name, parent_id, sort_order) VALUES ($1, $2, $3, $4, $5)";

inline constexpr const char* kTypeColumns =
    "id, organisation_id, project_id, name, description, prefix, template_name, template_sections, created_at";
inline constexpr const char* kTypeById =
    "SELECT id, organisation_id, project_id, name, description, prefix, template_name, template_sections, created_at "
    "FROM meeting_types WHERE id = $1";
// $1 = the project, $2 = its host organisation.
inline constexpr const char* kAvailableTypes =
    "SELECT t.id, t.organisation_id, t.project_id, t.name, t.description, t.prefix, t.template_name, "
    "t.template_sections, t.created_at FROM meeting_types t "
    "LEFT JOIN meeting_type_activations a ON a.meeting_type_id = t.id AND a.project_id = $1 "
    "WHERE t.project_id = $1 OR (t.project_id IS NULL AND t.organisation_id = $2 AND COALESCE(a.is_active, 1) = 1) "
    "ORDER BY t.name";
// Switches every type of the organisation on for the project.
inline constexpr const char* kActivateTypes =
    "INSERT INTO meeting_type_activations (project_id, meeting_type_id, is_active) "
    "SELECT $1, id, 1 FROM meeting_types WHERE organisation_id = $2 AND project_id IS NULL "
    "ON CONFLICT (project_id, meeting_type_id) DO UPDATE SET is_active = 1";

inline constexpr const char* kItemColumns =
    "id, meeting_id, section_id, description, responsibility, responsibility_user_id, due_date, priority, status, "
    "sort_order, source_item_id, previous_description, origin_meeting_number, created_at";
inline constexpr const char* kMeetingItems =
    "SELECT id, meeting_id, section_id, description, responsibility, responsibility_user_id, due_date, priority, status, "
    "sort_order, source_item_id, previous_description, origin_meeting_number, created_at FROM meeting_items "
    "WHERE meeting_id = $1";
inline constexpr const char* kInsertItem =
    "INSERT INTO meeting_items (id, meeting_id, section_id, description, responsibility, responsibility_user_id, "
    "due_date, priority, status, sort_order, source_item_id, origin_meeting_number, created_at) "
    "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13)";
inline constexpr const char* kProjectActions =
    "SELECT i.id, i.meeting_id, i.section_id, i.description, i.responsibility, i.responsibility_user_id, i.due_date, "
    "i.priority, i.status, i.sort_order, i.source_item_id, i.previous_description, i.origin_meeting_number, "
    "i.created_at, m.meeting_number, t.prefix AS type_prefix, t.name AS type_name, s.name AS section_title, "
    "u.first_name, u.last_name "
    "FROM meeting_items i JOIN meetings m ON m.id = i.meeting_id JOIN meeting_types t ON t.id = m.meeting_type_id "
    "LEFT JOIN meeting_sections s ON s.id = i.section_id "
    "LEFT JOIN organisation_members om ON om.id = i.responsibility_user_id LEFT JOIN users u ON u.id = om.user_id "
    "WHERE m.project_id = $1 "
    "ORDER BY m.meeting_date DESC, m.meeting_number DESC";

inline constexpr const char* kAttachmentColumns =
    "id, meeting_id, kind, item_id, comment_id, reference_type, reference_id, file_key, file_name, file_size, "
    "content_type, sort_order, carry_forward, created_at";
inline constexpr const char* kItemComments =
    "SELECT id, author_name, content, created_at FROM meeting_item_comments WHERE item_id = $1 ORDER BY created_at, id";

inline constexpr const char* kSearch =
    "SELECT m.id, m.project_id, m.meeting_type_id, m.meeting_number, m.title, m.meeting_date, m.start_time, m.end_time, "
    "m.location, m.overview, m.is_recurring, m.recurrence_frequency, m.status, m.author_name, m.issued_at, "
    "m.previous_meeting_id, m.created_at, t.name AS type_name, t.prefix AS type_prefix "
    "FROM meetings m JOIN meeting_types t ON t.id = m.meeting_type_id "
    "WHERE m.project_id = $1 AND (LOWER(m.title) LIKE $2 ESCAPE '\\' OR "
    "LOWER(COALESCE(t.prefix, '') || '-' || CAST(m.meeting_number AS TEXT)) LIKE $2 ESCAPE '\\') "
    "ORDER BY m.meeting_date DESC LIMIT 8";
// Attachment references to meetings: those of the project among the ids, $1 = the project.
inline constexpr const char* kMeetingsOfProject =
    "SELECT m.id, m.meeting_number, m.title, m.status, t.prefix AS type_prefix FROM meetings m "
    "JOIN meeting_types t ON t.id = m.meeting_type_id WHERE m.project_id = $1";

}  // namespace vanoku::meetings::sql

/*
 * Holds every SQL statement the meetings code runs, as constants with positional parameters that
 * callers pass in $1, $2 order. Meeting reads join meeting_types so type_name and type_prefix
 * reach display_number and the JSON shapes. Numbers come from meeting_counters: kStartCounter
 * seeds a row from the highest existing number, then kRaiseCounter raises and returns it inside
 * the caller's transaction. A type either belongs to an organisation (project_id NULL) or to one
 * project, and meeting_type_activations switches organisation types per project, a missing row
 * counting as active.
 */
#pragma once
// Every statement of the meetings module, in one place.
#include <string>

#include "context/json_fields.hpp"

namespace vanoku::meetings::sql {

// $1 = the meeting, $2 = its project.
inline constexpr const char* kMeetingInProject =
    "SELECT m.id, m.project_id, m.meeting_type_id, m.meeting_number, m.title, m.meeting_date, m.start_time, m.end_time, "
    "m.location, m.overview, m.is_recurring, m.recurrence_frequency, m.status, m.author_name, m.issued_at, "
    "m.previous_meeting_id, m.created_at, t.name AS type_name, t.prefix AS type_prefix "
    "FROM meetings m JOIN meeting_types t ON t.id = m.meeting_type_id WHERE m.id = $1 AND m.project_id = $2";
// The register, with the latest number of each meeting's type beside it (one statement however
// many meetings there are). The rows are read in the order of meetings_project_date, newest first,
// so the database sorts nothing but the few types' latest numbers.
inline constexpr const char* kProjectMeetings =
    "SELECT m.id, m.project_id, m.meeting_type_id, m.meeting_number, m.title, m.meeting_date, m.start_time, m.end_time, "
    "m.location, m.overview, m.is_recurring, m.recurrence_frequency, m.status, m.author_name, m.issued_at, "
    "m.previous_meeting_id, m.created_at, t.name AS type_name, t.prefix AS type_prefix, l.latest_of_type "
    "FROM meetings m JOIN meeting_types t ON t.id = m.meeting_type_id "
    "JOIN (SELECT meeting_type_id, MAX(meeting_number) AS latest_of_type FROM meetings WHERE project_id = $1 "
    "GROUP BY meeting_type_id) l ON l.meeting_type_id = m.meeting_type_id "
    "WHERE m.project_id = $1 ORDER BY m.meeting_date DESC, m.meeting_number DESC";
// Seventeen parameters. The status is fixed to 'awaiting_minutes', so a new meeting starts in the
// one state that kIssueMinutes and sign-in accept.
inline constexpr const char* kInsertMeeting =
    "INSERT INTO meetings (id, organisation_id, project_id, meeting_type_id, meeting_number, title, meeting_date, "
    "start_time, end_time, location, overview, is_recurring, recurrence_frequency, status, author_id, author_name, "
    "previous_meeting_id, created_at) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, "
    "'awaiting_minutes', $14, $15, $16, $17)";
// Leaves number, type, status and author unchanged. It has no project condition, so the id alone
// picks the row.
inline constexpr const char* kUpdateMeeting =
    "UPDATE meetings SET title = $1, meeting_date = $2, start_time = $3, end_time = $4, location = $5, "
    "overview = $6, is_recurring = $7, recurrence_frequency = $8 WHERE id = $9";
// Deleting the latest meeting of a series: the next one points back past it, then its business goes.
inline constexpr const char* kRelinkFollowUps = "UPDATE meetings SET previous_meeting_id = $1 WHERE previous_meeting_id = $2";
// Finds comments through the meeting's items, so it has to run before kDeleteMeetingItems; once
// the items are gone, the subquery matches nothing and the comments would stay.
inline constexpr const char* kDeleteMeetingComments =
    "DELETE FROM meeting_item_comments WHERE item_id IN (SELECT id FROM meeting_items WHERE meeting_id = $1)";
inline constexpr const char* kDeleteMeetingItems = "DELETE FROM meeting_items WHERE meeting_id = $1";
inline constexpr const char* kDeleteMeeting = "DELETE FROM meetings WHERE id = $1";
// The status condition makes a second issue change no row, so the first issued_at is kept.
inline constexpr const char* kIssueMinutes =
    "UPDATE meetings SET status = 'minutes', issued_at = $1 WHERE id = $2 AND status = 'awaiting_minutes'";
// The counter row is raised inside the caller's transaction (see next_number).
inline constexpr const char* kStartCounter =
    "INSERT INTO meeting_counters (project_id, meeting_type_id, last_number) "
    "SELECT $1, $2, COALESCE(MAX(meeting_number), 0) FROM meetings WHERE project_id = $1 AND meeting_type_id = $2 "
    "ON CONFLICT (project_id, meeting_type_id) DO NOTHING";
// Raises and returns the counter in one statement. Example: with meetings numbered up to 4 and no
// counter row, kStartCounter stores 4 and this returns 5. Because the counter never falls,
// deleting meeting 5 still leaves the next number at 6.
inline constexpr const char* kRaiseCounter =
    "UPDATE meeting_counters SET last_number = last_number + 1 WHERE project_id = $1 AND meeting_type_id = $2 "
    "RETURNING last_number";
// Reads the meetings themselves, not the counter, so deleting the latest meeting lowers it; 0 when
// the type has none.
inline constexpr const char* kLatestNumber =
    "SELECT COALESCE(MAX(meeting_number), 0) AS n FROM meetings WHERE project_id = $1 AND meeting_type_id = $2";

// Sign-in by the meeting's code: the meeting by its id alone, then the scanning person's place in
// its project ($1 = the project, $2 = the user).
inline constexpr const char* kMeetingById =
    "SELECT m.id, m.project_id, m.meeting_type_id, m.meeting_number, m.title, m.meeting_date, m.start_time, m.end_time, "
    "m.location, m.overview, m.is_recurring, m.recurrence_frequency, m.status, m.author_name, m.issued_at, "
    "m.previous_meeting_id, m.created_at, t.name AS type_name, t.prefix AS type_prefix "
    "FROM meetings m JOIN meeting_types t ON t.id = m.meeting_type_id WHERE m.id = $1";
// Joins the user's project membership to the organisation membership and the project, giving the
// attendee key, the organisation, and the project's name and archived_at for sign-in.
inline constexpr const char* kProjectPerson =
    "SELECT pm.organisation_user_id, om.organisation_id, p.name, p.archived_at FROM project_members pm "
    "JOIN organisation_members om ON om.id = pm.organisation_user_id JOIN projects p ON p.id = pm.project_id "
    "WHERE pm.project_id = $1 AND pm.user_id = $2";
// Looks up one meeting and member pair, the same pair that kMarkPresent's ON CONFLICT treats as
// unique.
inline constexpr const char* kAttendance =
    "SELECT attendance_status FROM meeting_attendees WHERE meeting_id = $1 AND org_user_id = $2";
// Inserts a new attendee as present, or turns any existing status into present.
inline constexpr const char* kMarkPresent =
    "INSERT INTO meeting_attendees (meeting_id, org_user_id, attendance_status) VALUES ($1, $2, 'present') "
    "ON CONFLICT (meeting_id, org_user_id) DO UPDATE SET attendance_status = 'present'";
// Ordered by member id so the list comes back in a stable order.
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
// The user named as a meeting's or a comment's author (context::display_name reads the row).
inline const std::string kAuthor = std::string("SELECT ") + context::kUserColumns + " FROM users u WHERE u.id = $1";
inline constexpr const char* kProjectName = "SELECT name FROM projects WHERE id = $1";
inline constexpr const char* kProjectZone = "SELECT project_time_zone FROM projects WHERE id = $1";
// Together with kInsertAttendee, replaces a meeting's attendee list wholesale.
inline constexpr const char* kClearAttendees = "DELETE FROM meeting_attendees WHERE meeting_id = $1";
inline constexpr const char* kInsertAttendee =
    "INSERT INTO meeting_attendees (meeting_id, org_user_id, attendance_status) VALUES ($1, $2, $3)";
// $1 is the new meeting and $2 the one copied from; statuses are copied as they stand.
inline constexpr const char* kCopyAttendees =
    "INSERT INTO meeting_attendees (meeting_id, org_user_id, attendance_status) "
    "SELECT $1, org_user_id, attendance_status FROM meeting_attendees WHERE meeting_id = $2";

// Returns the sections unordered, with sort_order as stored.
inline constexpr const char* kSections = "SELECT id, name, parent_id, sort_order FROM meeting_sections WHERE meeting_id = $1";
// The agenda of every meeting of the project, $1 = the project.
inline constexpr const char* kProjectSections =
    "SELECT s.id, s.meeting_id, s.name, s.parent_id, s.sort_order FROM meeting_sections s "
    "JOIN meetings m ON m.id = s.meeting_id WHERE m.project_id = $1";
// Finds a row only when the section belongs to that meeting, so a section id from another meeting
// matches nothing.
inline constexpr const char* kSectionOfMeeting = "SELECT id FROM meeting_sections WHERE id = $1 AND meeting_id = $2";
inline constexpr const char* kInsertSection =
    "INSERT INTO meeting_sections (id, meeting_id, name, parent_id, sort_order) VALUES ($1, $2, $3, $4, $5)";

// Looks a type up by id alone, with no organisation or project condition.
inline constexpr const char* kTypeById =
    "SELECT id, organisation_id, project_id, name, description, prefix, template_name, template_sections, created_at "
    "FROM meeting_types WHERE id = $1";
// $1 = the type, $2 = its organisation, $3 = its project or '' for an organisation's type.
inline constexpr const char* kTypeInPlace =
    "SELECT id, organisation_id, project_id, name, description, prefix, template_name, template_sections, created_at "
    "FROM meeting_types WHERE id = $1 AND organisation_id = $2 AND COALESCE(project_id, '') = $3";
// Returns only organisation-wide types, not those of its projects, sorted by name.
inline constexpr const char* kOrganisationTypes =
    "SELECT id, organisation_id, project_id, name, description, prefix, template_name, template_sections, created_at "
    "FROM meeting_types WHERE organisation_id = $1 AND project_id IS NULL ORDER BY name";
// The project's own types and every type of its organisation with whether the project uses it;
// $1 = the project, $2 = its host organisation.
inline constexpr const char* kProjectAndOrganisationTypes =
    "SELECT t.id, t.organisation_id, t.project_id, t.name, t.description, t.prefix, t.template_name, "
    "t.template_sections, t.created_at, COALESCE(a.is_active, 1) AS is_active FROM meeting_types t "
    "LEFT JOIN meeting_type_activations a ON a.meeting_type_id = t.id AND a.project_id = $1 "
    "WHERE t.project_id = $1 OR (t.project_id IS NULL AND t.organisation_id = $2) ORDER BY t.name";
// Matches only when the id is an organisation-wide type of that organisation.
inline constexpr const char* kOrganisationTypeId =
    "SELECT id FROM meeting_types WHERE id = $1 AND organisation_id = $2 AND project_id IS NULL";
// A null project_id marks an organisation-wide type.
inline constexpr const char* kTypeProject = "SELECT project_id FROM meeting_types WHERE id = $1";
// The template columns are not written here; kUpdateTemplate sets them later.
inline constexpr const char* kInsertType =
    "INSERT INTO meeting_types (id, organisation_id, project_id, name, description, prefix, created_at) "
    "VALUES ($1, $2, $3, $4, $5, $6, $7)";
// Leaves the template, organisation and project unchanged.
inline constexpr const char* kUpdateType = "UPDATE meeting_types SET name = $1, description = $2, prefix = $3 WHERE id = $4";
// LIMIT 1 because only whether any meeting uses the type matters.
inline constexpr const char* kTypeInUse = "SELECT id FROM meetings WHERE meeting_type_id = $1 LIMIT 1";
// Checks nothing itself; kTypeInUse is the statement that tells whether meetings still use the
// type.
inline constexpr const char* kDeleteType = "DELETE FROM meeting_types WHERE id = $1";
// $2 is the JSON array text that template_sections later parses.
inline constexpr const char* kUpdateTemplate =
    "UPDATE meeting_types SET template_name = $1, template_sections = $2 WHERE id = $3";
// $1 = the project, $2 = the type, $3 = whether it is active.
inline constexpr const char* kSetTypeActive =
    "INSERT INTO meeting_type_activations (project_id, meeting_type_id, is_active) VALUES ($1, $2, $3) "
    "ON CONFLICT (project_id, meeting_type_id) DO UPDATE SET is_active = excluded.is_active";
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

// Returns the items unordered, with sort_order as text, as kLastSortOrder's CAST implies.
inline constexpr const char* kMeetingItems =
    "SELECT id, meeting_id, section_id, description, responsibility, responsibility_user_id, due_date, priority, status, "
    "sort_order, source_item_id, previous_description, origin_meeting_number, created_at FROM meeting_items "
    "WHERE meeting_id = $1";
// $1 = the item, $2 = its meeting.
inline constexpr const char* kItemOfMeeting =
    "SELECT id, meeting_id, section_id, description, responsibility, responsibility_user_id, due_date, priority, status, "
    "sort_order, source_item_id, previous_description, origin_meeting_number, created_at FROM meeting_items "
    "WHERE id = $1 AND meeting_id = $2";
// The items a follow-up carries: those of the meeting not closed.
inline constexpr const char* kOpenMeetingItems =
    "SELECT id, meeting_id, section_id, description, responsibility, responsibility_user_id, due_date, priority, status, "
    "sort_order, source_item_id, previous_description, origin_meeting_number, created_at FROM meeting_items "
    "WHERE meeting_id = $1 AND status <> 'closed'";
inline constexpr const char* kItemDescription = "SELECT description FROM meeting_items WHERE id = $1";
// One past the highest sort key of a section of the meeting; $2 = the section or '' for none.
inline constexpr const char* kLastSortOrder =
    "SELECT COALESCE(MAX(CAST(sort_order AS INTEGER)), 0) AS n FROM meeting_items WHERE meeting_id = $1 AND "
    "COALESCE(section_id, '') = $2";
// Section and sort order are not changed. $7 stores a previous description next to the new one.
inline constexpr const char* kUpdateItem =
    "UPDATE meeting_items SET description = $1, responsibility = $2, responsibility_user_id = $3, due_date = $4, "
    "priority = $5, status = $6, previous_description = $7 WHERE id = $8";
// Removes only the item row; kDeleteItemAttachments clears attachments by item_id.
inline constexpr const char* kDeleteItem = "DELETE FROM meeting_items WHERE id = $1";
// Parameter order matches the argument list in insert_item.
inline constexpr const char* kInsertItem =
    "INSERT INTO meeting_items (id, meeting_id, section_id, description, responsibility, responsibility_user_id, "
    "due_date, priority, status, sort_order, source_item_id, origin_meeting_number, created_at) "
    "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13)";
// Every item of every meeting in the project, with its meeting number, type prefix and name,
// section title and the responsible member's names. The LEFT JOINs keep items without a section or
// responsible member, leaving those columns null.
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

inline constexpr const char* kAttachmentById =
    "SELECT id, meeting_id, kind, item_id, comment_id, reference_type, reference_id, file_key, file_name, file_size, "
    "content_type, sort_order, carry_forward, created_at FROM meeting_attachments WHERE id = $1";
// Includes both item-level and comment attachments, since both carry item_id; item_json splits
// them by kind and comment_id.
inline constexpr const char* kItemAttachments =
    "SELECT id, meeting_id, kind, item_id, comment_id, reference_type, reference_id, file_key, file_name, file_size, "
    "content_type, sort_order, carry_forward, created_at FROM meeting_attachments WHERE item_id = $1 "
    "ORDER BY sort_order, created_at";
// The meeting's own attachments, attendance attachments and sign-in photos.
inline constexpr const char* kMeetingAttachments =
    "SELECT id, meeting_id, kind, item_id, comment_id, reference_type, reference_id, file_key, file_name, file_size, "
    "content_type, sort_order, carry_forward, created_at FROM meeting_attachments "
    "WHERE meeting_id = $1 AND kind IN ('meeting', 'attendance', 'photo') ORDER BY sort_order, created_at";
// The meeting attachments a follow-up carries forward.
inline constexpr const char* kCarriedAttachments =
    "SELECT id, meeting_id, kind, item_id, comment_id, reference_type, reference_id, file_key, file_name, file_size, "
    "content_type, sort_order, carry_forward, created_at FROM meeting_attachments "
    "WHERE meeting_id = $1 AND kind = 'meeting' AND carry_forward = 1";
// The copy is fixed to kind 'meeting' with carry_forward 1, so kCarriedAttachments picks it up
// again at the next follow-up. It sets no item or comment.
inline constexpr const char* kCarryAttachment =
    "INSERT INTO meeting_attachments (id, meeting_id, kind, reference_type, reference_id, file_key, file_name, "
    "file_size, content_type, sort_order, carry_forward, created_at) "
    "VALUES ($1, $2, 'meeting', $3, $4, $5, $6, $7, $8, $9, 1, $10)";
// Counts attachments of every kind for the meeting.
inline constexpr const char* kAttachmentCount = "SELECT COUNT(*) AS n FROM meeting_attachments WHERE meeting_id = $1";
// carry_forward always starts at 0; kSetCarryForward is what turns it on.
inline constexpr const char* kInsertAttachment =
    "INSERT INTO meeting_attachments (id, meeting_id, kind, item_id, comment_id, reference_type, reference_id, "
    "file_key, file_name, file_size, content_type, sort_order, carry_forward, created_at) "
    "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, 0, $13)";
// Removing an attachment of one of the kinds a route handles; $1 = the attachment, $2 = its meeting.
inline constexpr const char* kDeleteItemAttachment =
    "DELETE FROM meeting_attachments WHERE id = $1 AND meeting_id = $2 AND kind IN ('item')";
// Both the attachment id and the meeting must match, so an id from another meeting or of another
// kind deletes nothing.
inline constexpr const char* kDeleteMeetingAttachment =
    "DELETE FROM meeting_attachments WHERE id = $1 AND meeting_id = $2 AND kind IN ('meeting', 'attendance')";
inline constexpr const char* kDeletePhoto =
    "DELETE FROM meeting_attachments WHERE id = $1 AND meeting_id = $2 AND kind IN ('photo')";
// Removes every attachment with that item_id, including those of the item's comments.
inline constexpr const char* kDeleteItemAttachments = "DELETE FROM meeting_attachments WHERE item_id = $1";
// $1 = whether it carries forward, $2 = the attachment, $3 = its meeting.
inline constexpr const char* kSetCarryForward =
    "UPDATE meeting_attachments SET carry_forward = $1 WHERE id = $2 AND meeting_id = $3 AND kind = 'meeting'";
// A stored file of the project, to attach; $1 = the file record, $2 = the project.
inline constexpr const char* kProjectFile =
    "SELECT id, file_name, storage_key, content_type, content_length FROM document_files "
    "WHERE id = $1 AND project_id = $2";
inline constexpr const char* kInsertComment =
    "INSERT INTO meeting_item_comments (id, item_id, author_id, author_name, content, created_at) "
    "VALUES ($1, $2, $3, $4, $5, $6)";
// $1 is the comment and $2 its item; requiring both makes a comment id under another item delete
// nothing.
inline constexpr const char* kDeleteCommentAttachments =
    "DELETE FROM meeting_attachments WHERE comment_id = $1 AND item_id = $2";
inline constexpr const char* kDeleteComment = "DELETE FROM meeting_item_comments WHERE id = $1 AND item_id = $2";
// Ties on created_at are broken by id, so the order stays stable.
inline constexpr const char* kItemComments =
    "SELECT id, author_name, content, created_at FROM meeting_item_comments WHERE item_id = $1 ORDER BY created_at, id";

// $2 is a lower-case LIKE pattern that escapes with backslash. It matches the title or
// "prefix-number", e.g. prefix BM and number 12 compare as "bm-12", and a null prefix gives "-12".
// At most eight rows come back, newest meeting date first.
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

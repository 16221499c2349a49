#pragma once
// Mails and catalogue entries as JSON, and the reads the mail pages share.
#include <map>
#include <optional>
#include <string>

#include <boost/json.hpp>

#include "db/database.hpp"
#include "http/message.hpp"
#include "kit/access.hpp"
#include "permissions/permissions.hpp"

namespace vanoku {
struct App;
}

namespace vanoku::mail {

// The three catalogues, as their rows name them ('type', 'status', 'response').
enum class Kind { type, status, response };
const char* kind_text(Kind k);

// The entries of a kind the project may use: its own and its organisation's switched on.
db::Rows usable_entries(db::Connection& db, const permissions::ProjectAccess& access, Kind kind);
std::optional<db::Row> usable_entry(db::Connection& db, const permissions::ProjectAccess& access, Kind kind,
                                    const std::string& id);
// {id, name, description, mailTypePrefix (types), mailStatusStyle (statuses), organisationId, projectId}
boost::json::object entry_json(const db::Row& entry);
boost::json::array entries_json(db::Connection& db, const permissions::ProjectAccess& access, Kind kind);
// The custom fields of a type: [{id, name, fieldType, required}].
boost::json::array type_fields_json(db::Connection& db, const std::string& type_id);

// A person of the project who can receive mail.
struct Person {
  std::string org_user_id, user_id, email, name, organisation_id, organisation;
  std::optional<std::string> avatar_url, avatar_storage_key;
};
// The project's people by organisation user id.
std::map<std::string, Person> project_people(db::Connection& db, const std::string& project_id);

// The mail addressed by {mailId} under the project, if the user may read it (404 otherwise).
kit::Loaded load_mail(App& app, const http::Request& req, const std::string& mail_id);

// The mail as the pages show it: every member of the item with its recipients, attachments and
// custom field values; `type` tells whether it came in to or went out from the reader's organisation.
boost::json::object mail_json(db::Connection& db, const db::Row& mail, const permissions::ProjectAccess& reader);
// The recipients [{type: to|cc, email, name, organisation, user}].
boost::json::array recipients_json(db::Connection& db, const std::string& mail_id);
boost::json::array attachments_json(db::Connection& db, const std::string& mail_id);

// A text template as its forms send it (personal.cpp): the content sanitised, the mail types it is
// limited to joined by commas (none: every type).
struct TemplateForm {
  std::string name, content;
  std::optional<std::string> description, type_ids;
};
TemplateForm checked_text_template(const boost::json::object& body);
// [{id, name, description, content, mailTypeIds (null: every type)}]
boost::json::array text_templates_json(const db::Rows& rows);

// The file name an attachment row of kAttachmentFiles goes out under: its name, with the extension of
// the stored file for a register document (named "S-101 (C) Slab plan" in the mail).
std::string attachment_file_name(const db::Row& attachment);

// Whether the user's mail notification e-mails carry the attachments (their personal setting).
bool includes_attachments(db::Connection& db, const std::string& user_id);

// "RFI-0001" style display when a mail has no number yet: "Draft".
std::string display_number(const db::Row& mail);

}  // namespace vanoku::mail

#pragma once
// The compose form: checking it, keeping it as a draft, sending it (with its number), and handing
// the e-mails for outside recipients to the mailer.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <boost/json.hpp>

#include "core/settings.hpp"
#include "db/database.hpp"
#include "documents/mail/records.hpp"

namespace vanoku {
struct App;
}

namespace vanoku::mail {

inline constexpr std::size_t kMaxSubject = 200;

struct Recipient {
  std::string kind;  // "to" or "cc"
  std::string email;
  std::optional<Person> person;  // none for an outside address
};

struct Attachment {
  std::string attachment_type;  // "local" or "<module>-reference"
  std::string name;
  std::optional<std::int64_t> size;
  std::optional<std::string> content_type, key, reference_id;
};

struct ComposeForm {
  std::string type_id;
  std::vector<std::string> to, cc;  // recipient strings as sent
  std::optional<std::string> response_id, response_date, status_id, parent_id;
  std::string subject, body;  // body sanitised
  std::vector<Attachment> attachments;
  std::map<std::string, std::string> custom_fields;
};

// The form of a body, checked for sending (every rule) or for a draft (a type is enough).
ComposeForm checked_compose(const boost::json::object& body, bool sending);

// A recipient string: "{email}|{organisationUserId}" for a person of the project, or an address.
// Answers the recipient, or throws a 400 naming the field.
Recipient resolve_recipient(const std::string& text, const std::string& kind, const std::map<std::string, Person>& people);

// Who sends: the user as a person of the project.
struct Sender {
  std::string user_id, org_user_id, name, email, organisation_id, organisation;
};

// Saves the form as a new draft or over `draft_id`, and sends it when `send`; answers the mail's id.
// Sending gives the number and the reply token in the same transaction.
std::string save_mail(App& app, const permissions::ProjectAccess& access, const Sender& sender, const ComposeForm& form,
                      const std::optional<std::string>& draft_id, bool send);

// "{organisation prefix}-{type prefix}-{sequence}" (the organisation part left out when it has no
// prefix); the sequence has at least four digits.
std::string mail_number(const std::optional<std::string>& organisation_prefix, const std::string& type_prefix,
                        std::int64_t sequence);

// The Reply-To address of a mail's e-mails: the reply address (or the sending address) with
// "+{token}" after its local part.
std::string reply_address(const core::Settings& settings, const std::string& token);

// The next number of a mail of `type` in the project, with the prefix of `organisation_id`: the
// counter is raised in the caller's transaction (the one that marks the mail sent).
struct Number {
  std::string text;
  std::int64_t sequence = 0;
};
Number next_number(db::Connection& tx, const std::string& project_id, const db::Row& type,
                   const std::string& organisation_id);

// E-mails the sent mail to its outside recipients (a failure is logged; the mail stays sent).
void deliver_outside(App& app, const std::string& mail_id);

}  // namespace vanoku::mail

#pragma once
// Accounts the directory makes for other people, and the invitations that hand them over.
//
// A person added by e-mail who has no account gets one without a password, and a mail with a link
// (public web address /auth/invitation?token=...) where they choose their password. The link works
// once and expires after kInvitationSeconds; only the SHA-256 of its token is kept, and a newer
// invitation of the same person voids the earlier ones.
#include <optional>
#include <string>

#include <boost/json/object.hpp>

#include "db/database.hpp"
#include "kit/validate.hpp"

namespace vanoku {
struct App;
}

namespace vanoku::directory {

inline constexpr long long kInvitationSeconds = 7LL * 24 * 3600;

// A person as the account forms give them: e-mail (lower-cased), first name, last name and job title.
struct PersonForm {
  std::string email;
  std::string first_name;
  std::optional<std::string> last_name, job_title;
};

// Reads the person's members (named by the keys given) into `form`; faults use the forms' words
// ("Email is required", "First name must be less than 100 characters"...). `email_required` and
// `first_name_required` are the messages of a missing e-mail and first name.
PersonForm read_person(kit::Form& form, const char* email_key = "email", const char* first_name_key = "firstName",
                       const char* last_name_key = "lastName", const char* job_title_key = "jobTitle",
                       const std::string& email_required = "Email is required",
                       const std::string& first_name_required = "First name is required");

struct Account {
  std::string user_id;
  bool needs_invitation = false;  // made now, or made earlier and never taken up
};

// The account of the e-mail address, made (without a password) when there is none.
Account find_or_create_account(db::Connection& tx, const PersonForm& person);

// Makes sure the user is an active member of the organisation (role 'member' when new; an
// organisation template when given) and returns the membership id; a first organisation becomes
// the user's active one.
std::string join_organisation(db::Connection& tx, const std::string& organisation_id, const std::string& user_id,
                              const std::optional<std::string>& template_id, const std::string& role = "member");

// Issues a new invitation and mails its link. Call after the transaction that made the account.
void send_invitation(App& app, const std::string& user_id, const std::string& email, const std::string& organisation_id,
                     const std::optional<std::string>& project_id, const std::string& invited_by);

void register_invitation_routes(App& app);

}  // namespace vanoku::directory

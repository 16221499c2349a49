#pragma once
// Outgoing mail: SMTP through libcurl when --smtp-url is set (smtp://user:pass@host:587 upgrades
// with STARTTLS when offered, smtps:// is TLS from the start); otherwise each mail is kept in the
// outbox table and announced by a log line without its body.
#include <memory>
#include <string>
#include <vector>

#include "core/settings.hpp"
#include "db/database.hpp"

namespace vanoku::mail {

struct MailAttachment {
  std::string name;          // any text; encoded in the headers when it is not plain ASCII
  std::string content_type;  // a checked media type
  std::string bytes;
};

struct Mail {
  std::string to;
  std::string subject;
  std::string text;
  std::string html;  // optional
  std::string reply_to{};     // optional address the recipient's answer goes to
  std::string from_name{};    // optional display name shown with the service's sending address
  std::vector<MailAttachment> attachments{};
  std::string mail_id{};      // optional: the project mail this e-mail delivers (kept with it in the outbox)
};

// The mail as an RFC 5322 message from `from`: text, or text and HTML as multipart/alternative,
// inside multipart/mixed when it has attachments; non-ASCII header text as RFC 2047 encoded words,
// attachment names as RFC 2231 parameters, bodies in quoted-printable or base64.
std::string compose_message(const std::string& from, const Mail& mail);
// "=?UTF-8?B?...?=" words for text that is not plain printable ASCII; the text itself otherwise.
std::string encode_header_text(const std::string& text);

class Mailer {
 public:
  virtual ~Mailer() = default;
  // Throws std::runtime_error when the mail cannot be handed over.
  virtual void send(const Mail& mail) = 0;
};

// Hands each mail to SMTP at once when --smtp-url is set, else keeps it in the outbox table.
std::unique_ptr<Mailer> make_mailer(const core::Settings& settings, db::Database& db);

// Checks the mail's addresses and subject; throws std::runtime_error for one that could forge headers.
void check_headers(const Mail& mail);
// Hands a composed message to the SMTP server at `url` for `to`, from `from`'s address; throws
// std::runtime_error with the server's or the connection's failure.
void smtp_send(const std::string& url, const std::string& from, const std::string& to, const std::string& message);

}  // namespace vanoku::mail

#pragma once
// Outgoing mail: SMTP through libcurl when --smtp-url is set (smtp://user:pass@host:587 upgrades
// with STARTTLS when offered, smtps:// is TLS from the start); otherwise each mail is kept in the
// outbox table and announced by a log line without its body.
#include <memory>
#include <string>

#include "core/settings.hpp"
#include "db/database.hpp"

namespace vanoku::mail {

struct Mail {
  std::string to;
  std::string subject;
  std::string text;
  std::string html;  // optional
};

class Mailer {
 public:
  virtual ~Mailer() = default;
  // Throws std::runtime_error when the mail cannot be handed over.
  virtual void send(const Mail& mail) = 0;
};

std::unique_ptr<Mailer> make_mailer(const core::Settings& settings, db::Database& db);

}  // namespace vanoku::mail

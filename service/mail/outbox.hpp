#pragma once
// Mail through SMTP as background jobs: each message becomes an outbox row and a "mail.send" job
// in one transaction; whichever instance's runner claims the job hands the message to SMTP and
// marks the row sent. A failed attempt leaves the row "retrying" with the error, tried again with
// the runner's growing pause, and "failed" once its attempts are used up.
#include <functional>
#include <memory>
#include <string>

#include "core/settings.hpp"
#include "db/database.hpp"
#include "jobs/jobs.hpp"
#include "mail/mailer.hpp"

namespace vanoku::mail {

inline constexpr const char* kSendJob = "mail.send";
// How often a message is offered to the SMTP server before it counts as failed.
inline constexpr std::int64_t kSendAttempts = 8;

// The mailer of a service with SMTP set: queues each mail; `wake` tells the runner (no-op allowed).
std::unique_ptr<Mailer> make_queued_mailer(const core::Settings& settings, db::Database& db, std::function<void()> wake);

// Registers the "mail.send" kind with the runner: SMTP at `settings.smtp_url`.
void handle_send_jobs(jobs::Runner& runner, db::Database& db, const core::Settings& settings);

}  // namespace vanoku::mail

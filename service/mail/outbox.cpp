#include "mail/outbox.hpp"

#include <iostream>

#include "core/clock.hpp"
#include "core/random.hpp"

namespace vanoku::mail {
namespace {

constexpr const char* kInsertQueued =
    "INSERT INTO outbox (id, to_address, subject, text_body, html_body, created_at, raw_message, mail_id, delivery)"
    " VALUES ($1, $2, $3, $4, $5, $6, $7, $8, 'queued')";
constexpr const char* kMessage = "SELECT to_address, subject, raw_message, delivery FROM outbox WHERE id = $1";
constexpr const char* kMarkSent =
    "UPDATE outbox SET delivery = 'sent', sent_at = $2, attempts = $3, last_error = NULL WHERE id = $1";
constexpr const char* kMarkUnsent = "UPDATE outbox SET delivery = $2, attempts = $3, last_error = $4 WHERE id = $1";

class QueuedMailer final : public Mailer {
 public:
  QueuedMailer(db::Database& db, std::string from, std::function<void()> wake)
      : db_(db), from_(std::move(from)), wake_(std::move(wake)) {}
  void send(const Mail& m) override {
    check_headers(m);
    std::string id = core::new_id();
    auto message = compose_message(from_, m);
    db_.transaction([&](db::Connection& tx) {
      tx.exec(kInsertQueued, {id, m.to, m.subject, m.text, m.html.empty() ? db::Value() : db::Value(m.html), core::now_text(),
                              message, m.mail_id.empty() ? db::Value() : db::Value(m.mail_id)});
      jobs::enqueue(tx, kSendJob, id, "", kSendAttempts);
    });
    if (wake_) wake_();
  }

 private:
  db::Database& db_;
  std::string from_;
  std::function<void()> wake_;
};

}  // namespace

std::unique_ptr<Mailer> make_queued_mailer(const core::Settings& settings, db::Database& db, std::function<void()> wake) {
  return std::make_unique<QueuedMailer>(db, settings.mail_from, std::move(wake));
}

void handle_send_jobs(jobs::Runner& runner, db::Database& db, const core::Settings& settings) {
  jobs::Kind send;
  // The SMTP exchange holds no transaction; a row already sent (by an instance that took the job
  // over) is not sent again.
  send.outside = [&db, url = settings.smtp_url, from = settings.mail_from](const jobs::Job& job) {
    auto row = db.query_one(kMessage, {job.payload});
    if (!row || row->text("delivery") == "sent") return;
    smtp_send(url, from, row->text("to_address"), row->text("raw_message"));
    std::cerr << "mail to " << row->text("to_address") << " sent: " << row->text("subject") << std::endl;
  };
  send.done = [](db::Connection& tx, const jobs::Job& job) {
    tx.exec(kMarkSent, {job.payload, core::now_text(), job.attempts});
  };
  send.failed = [](db::Connection& tx, const jobs::Job& job, const std::string& error) {
    tx.exec(kMarkUnsent, {job.payload, job.last_attempt() ? "failed" : "retrying", job.attempts, error});
  };
  runner.handle(kSendJob, std::move(send));
}

}  // namespace vanoku::mail

#include "mail/mailer.hpp"

#include <curl/curl.h>

#include <iostream>
#include <mutex>
#include <stdexcept>

#include "core/clock.hpp"
#include "core/random.hpp"

namespace vanoku::mail {
namespace {

bool has_line_break(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

std::string address_only(const std::string& from) {
  auto lt = from.find('<'), gt = from.find('>');
  if (lt != std::string::npos && gt != std::string::npos && gt > lt) return from.substr(lt, gt - lt + 1);
  return "<" + from + ">";
}

}  // namespace

void check_headers(const Mail& m) {
  if (m.to.empty() || has_line_break(m.to) || has_line_break(m.subject) || m.to.find('@') == std::string::npos ||
      has_line_break(m.reply_to) || has_line_break(m.from_name) ||
      (!m.reply_to.empty() && m.reply_to.find_first_of("<>\", ;") != std::string::npos))
    throw std::runtime_error("invalid mail address or subject");
  for (const auto& a : m.attachments)
    if (has_line_break(a.content_type) || a.content_type.find_first_of("\"") != std::string::npos)
      throw std::runtime_error("invalid attachment type");
}

void smtp_send(const std::string& url, const std::string& from, const std::string& to, const std::string& message) {
  static std::once_flag curl_ready;
  std::call_once(curl_ready, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  struct Reader {
    std::string_view left;
  } reader{message};
  CURL* curl = curl_easy_init();
  if (!curl) throw std::runtime_error("cannot start an SMTP transfer");
  curl_slist* rcpt = curl_slist_append(nullptr, address_only(to).c_str());
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_TRY));
  curl_easy_setopt(curl, CURLOPT_MAIL_FROM, address_only(from).c_str());
  curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, rcpt);
  curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_READDATA, &reader);
  curl_easy_setopt(curl, CURLOPT_READFUNCTION, +[](char* buf, size_t size, size_t n, void* userp) -> size_t {
    auto* r = static_cast<Reader*>(userp);
    size_t len = std::min(size * n, r->left.size());
    std::copy_n(r->left.data(), len, buf);
    r->left.remove_prefix(len);
    return len;
  });
  CURLcode rc = curl_easy_perform(curl);
  curl_slist_free_all(rcpt);
  curl_easy_cleanup(curl);
  if (rc != CURLE_OK) throw std::runtime_error(std::string("SMTP delivery failed: ") + curl_easy_strerror(rc));
}

namespace {

class OutboxMailer final : public Mailer {
 public:
  OutboxMailer(db::Database& db, std::string from) : db_(db), from_(std::move(from)) {}
  void send(const Mail& m) override {
    check_headers(m);
    std::string id = core::new_id();
    db_.exec("INSERT INTO outbox (id, to_address, subject, text_body, html_body, created_at, raw_message, mail_id)"
             " VALUES ($1, $2, $3, $4, $5, $6, $7, $8)",
             {id, m.to, m.subject, m.text, m.html.empty() ? db::Value() : db::Value(m.html), core::now_text(),
              compose_message(from_, m), m.mail_id.empty() ? db::Value() : db::Value(m.mail_id)});
    std::cerr << "mail " << id << " to " << m.to << " kept in the outbox: " << m.subject << std::endl;
  }

 private:
  db::Database& db_;
  std::string from_;
};

class SmtpMailer final : public Mailer {
 public:
  SmtpMailer(std::string url, std::string from) : url_(std::move(url)), from_(std::move(from)) {}
  void send(const Mail& m) override {
    check_headers(m);
    smtp_send(url_, from_, m.to, compose_message(from_, m));
    std::cerr << "mail to " << m.to << " sent: " << m.subject << std::endl;
  }

 private:
  std::string url_, from_;
};

}  // namespace

std::unique_ptr<Mailer> make_mailer(const core::Settings& settings, db::Database& db) {
  if (!settings.smtp_url.empty()) return std::make_unique<SmtpMailer>(settings.smtp_url, settings.mail_from);
  return std::make_unique<OutboxMailer>(db, settings.mail_from);
}

}  // namespace vanoku::mail

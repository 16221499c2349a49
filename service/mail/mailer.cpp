#include "mail/mailer.hpp"

#include <curl/curl.h>

#include <iostream>
#include <stdexcept>

#include "core/clock.hpp"
#include "core/random.hpp"

namespace vanoku::mail {
namespace {

bool has_line_break(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

void check_headers(const Mail& m) {
  if (m.to.empty() || has_line_break(m.to) || has_line_break(m.subject) || m.to.find('@') == std::string::npos)
    throw std::runtime_error("invalid mail address or subject");
}

class OutboxMailer final : public Mailer {
 public:
  explicit OutboxMailer(db::Database& db) : db_(db) {}
  void send(const Mail& m) override {
    check_headers(m);
    std::string id = core::new_id();
    db_.exec("INSERT INTO outbox (id, to_address, subject, text_body, html_body, created_at)"
             " VALUES ($1, $2, $3, $4, $5, $6)",
             {id, m.to, m.subject, m.text, m.html.empty() ? db::Value() : db::Value(m.html), core::now_text()});
    std::cerr << "mail " << id << " to " << m.to << " kept in the outbox: " << m.subject << std::endl;
  }

 private:
  db::Database& db_;
};

// The mail as an RFC 5322 message (text, or text and HTML as multipart/alternative).
std::string compose(const std::string& from, const Mail& m) {
  std::string boundary = "vanoku-" + core::random_token(12);
  std::string msg = "From: " + from + "\r\nTo: " + m.to + "\r\nSubject: " + m.subject +
                    "\r\nMIME-Version: 1.0\r\nMessage-ID: <" + core::new_id() + "@vanoku>\r\n";
  auto crlf = [](const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
      if (s[i] == '\n' && (i == 0 || s[i - 1] != '\r')) out += '\r';
      out += s[i];
    }
    return out;
  };
  if (m.html.empty()) return msg + "Content-Type: text/plain; charset=utf-8\r\n\r\n" + crlf(m.text) + "\r\n";
  return msg + "Content-Type: multipart/alternative; boundary=\"" + boundary + "\"\r\n\r\n--" + boundary +
         "\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" + crlf(m.text) + "\r\n--" + boundary +
         "\r\nContent-Type: text/html; charset=utf-8\r\n\r\n" + crlf(m.html) + "\r\n--" + boundary + "--\r\n";
}

std::string address_only(const std::string& from) {
  auto lt = from.find('<'), gt = from.find('>');
  if (lt != std::string::npos && gt != std::string::npos && gt > lt) return from.substr(lt, gt - lt + 1);
  return "<" + from + ">";
}

class SmtpMailer final : public Mailer {
 public:
  SmtpMailer(std::string url, std::string from) : url_(std::move(url)), from_(std::move(from)) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
  }
  void send(const Mail& m) override {
    check_headers(m);
    std::string message = compose(from_, m);
    struct Reader {
      std::string_view left;
    } reader{message};
    CURL* curl = curl_easy_init();
    if (!curl) throw std::runtime_error("cannot start an SMTP transfer");
    curl_slist* rcpt = curl_slist_append(nullptr, address_only(m.to).c_str());
    curl_easy_setopt(curl, CURLOPT_URL, url_.c_str());
    curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_TRY));
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, address_only(from_).c_str());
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
    std::cerr << "mail to " << m.to << " sent: " << m.subject << std::endl;
  }

 private:
  std::string url_, from_;
};

}  // namespace

std::unique_ptr<Mailer> make_mailer(const core::Settings& settings, db::Database& db) {
  if (!settings.smtp_url.empty()) return std::make_unique<SmtpMailer>(settings.smtp_url, settings.mail_from);
  return std::make_unique<OutboxMailer>(db);
}

}  // namespace vanoku::mail

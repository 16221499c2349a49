// E-mail to the outside recipients of a sent mail: the HTML body with a plain-text alternative and
// the attached files, from the sender's name, with a Reply-To that carries the mail's reply token
// so that an answer comes back into the thread (inbound.cpp).
#include <iostream>

#include "app.hpp"
#include "core/html.hpp"
#include "documents/mail/compose.hpp"
#include "documents/mail/records.hpp"
#include "documents/mail/sql.hpp"
#include "files/media_types.hpp"
#include "files/storage.hpp"
#include "mail/mailer.hpp"

namespace vanoku::mail {

namespace {

// Attachments larger than this together are left out of the e-mail; the message lists them.
constexpr std::uint64_t kMaxEmailAttachmentBytes = 20ull << 20;

// Reads the whole stored object into memory in 64 KiB chunks until read returns 0. Gives nullopt
// when the size is unknown or the object cannot be opened.
std::optional<std::string> read_stored(files::Storage& storage, const std::string& key) {
  auto size = storage.size(key);
  if (!size) return std::nullopt;
  auto source = storage.open(key, 0, *size);
  if (!source) return std::nullopt;
  std::string bytes;
  bytes.reserve(*size);
  char buffer[64 * 1024];
  while (auto n = source->read(buffer, sizeof buffer)) bytes.append(buffer, n);
  return bytes;
}

std::string address_part(const std::string& from) {
  auto lt = from.find('<'), gt = from.find('>');
  if (lt != std::string::npos && gt != std::string::npos && gt > lt) return from.substr(lt + 1, gt - lt - 1);
  return from;
}

}  // namespace

std::string reply_address(const core::Settings& settings, const std::string& token) {
  auto base = address_part(settings.mail_reply_address.empty() ? settings.mail_from : settings.mail_reply_address);
  auto at = base.find('@');
  if (at == std::string::npos) return base;
  auto local = base.substr(0, at);
  if (auto plus = local.find('+'); plus != std::string::npos) local.resize(plus);
  // Checks whole files against a running total in query order, so one large file does not stop
  // later smaller ones. For example, files of 15, 8 and 3 MiB: the first makes the total 15, the
  // second would reach 23 and is left out, and the third makes it 18. A file with no storage key,
  // or whose stored bytes cannot be read, is listed as left out in the same way.
  return local + "+" + token + base.substr(at);
}

// Does nothing when the sent mail row is missing or the mail has no outside recipients. Otherwise
// it builds one message and sends it to each recipient in turn.
void deliver_outside(App& app, const std::string& mail_id) {
  auto db = app.db->acquire();
  auto mail = db->query_one(sql::kSentMail, {mail_id});
  if (!mail) return;
  auto outside = db->query(sql::kOutsideRecipients, {mail_id});
  if (outside.empty()) return;

  std::vector<MailAttachment> files;
  std::vector<std::string> left_out;
  std::uint64_t total = 0;
  for (const auto& a : db->query(sql::kAttachmentFiles, {mail_id})) {
    auto key = a.optional_text("storage_key");
    auto bytes = key ? read_stored(*app.storage, *key) : std::nullopt;
    if (!bytes || total + bytes->size() > kMaxEmailAttachmentBytes) {
      left_out.push_back(attachment_file_name(a));
      continue;
    }
    total += bytes->size();
    auto type = files::valid_media_type(a.optional_text("content_type").value_or("")).value_or("application/octet-stream");
    files.push_back({attachment_file_name(a), files::media_type_essence(type), std::move(*bytes)});
  }

  auto number = mail->optional_text("mail_number").value_or("");
  // Gives "Name (Organisation)", or just the name when the organisation is empty.
  auto sender = mail->text("from_name") + (mail->text("from_organisation").empty() ? "" : " (" + mail->text("from_organisation") + ")");
  std::string intro = "<p>" + sender + " sent you " + number + " on the project " + mail->text("project_name") +
                      ". Reply to this e-mail to answer in the thread.</p><hr>";
  std::string html = intro + mail->text("body");
  if (!left_out.empty()) {
    html += "<hr><p>Attachments too large for e-mail:</p><ul>";
    for (const auto& n : left_out) html += "<li>" + n + "</li>";
    html += "</ul>";
  }
  // Sanitises the assembled page as a whole, so the intro, the body and the left-out list all pass
  // through it. The plain-text alternative is then taken from the sanitised HTML.
  html = core::sanitise_html(html);
  // The message is shared by all recipients. Only its to field is overwritten for each one in the
  // loop below.
  Mail out{.to = "",
           .subject = "[" + number + "] " + mail->text("subject"),
           .text = core::html_to_text(html),
           .html = html,
           .reply_to = reply_address(app.settings, mail->text("reply_token")),
           .from_name = sender,
           .attachments = std::move(files),
           .mail_id = mail_id};
  for (const auto& r : outside) {
    out.to = r.text("email");
    try {
      app.mailer->send(out);
    } catch (const std::exception& e) {
      std::cerr << "mail " << mail_id << " to " << out.to << " not delivered: " << e.what() << std::endl;
    }
  }
}

}  // namespace vanoku::mail

// Replies by e-mail: parsing (GMime), matching the reply token, filing the reply in its thread,
// the authenticated hand-over endpoint and the IMAP mailbox poll (libcurl).
#include "documents/mail/inbound.hpp"

#include <curl/curl.h>
#include <gmime/gmime.h>

#include <iostream>
#include <mutex>
#include <regex>
#include <sstream>

#include "app.hpp"
#include "core/clock.hpp"
#include "core/html.hpp"
#include "core/random.hpp"
#include "documents/mail/compose.hpp"
#include "documents/mail/routes.hpp"
#include "documents/mail/sql.hpp"
#include "files/media_types.hpp"
#include "kit/validate.hpp"

namespace vanoku::mail {

namespace {

// Limit for the hand-over endpoint, checked against the request's declared body size before any of
// it is read.
constexpr std::uint64_t kMaxMessageBytes = 50ull << 20;

// GMime is initialised once per process. call_once makes concurrent first calls wait for a single
// g_mime_init.
void start_gmime() {
  static std::once_flag once;
  std::call_once(once, [] { g_mime_init(); });
}

// Releases one GObject reference when it leaves scope, and accepts null. Each GMime object below
// is held by one of these, so early throws do not leak.
template <typename T>
struct Unref {
  T* p;
  ~Unref() {
    if (p) g_object_unref(p);
  }
};

// Owns a string that must be released with g_free. str() maps null to "".
struct GFreeText {
  char* p;
  ~GFreeText() { g_free(p); }
  std::string str() const { return p ? p : ""; }
};

// Appends (address, name) pairs, using "" for missing parts. A group is walked recursively, so its
// members appear in place, and a null list adds nothing.
void add_addresses(InternetAddressList* list, std::vector<std::pair<std::string, std::string>>& out) {
  if (!list) return;
  for (int i = 0; i < internet_address_list_length(list); ++i) {
    auto* a = internet_address_list_get_address(list, i);
    if (INTERNET_ADDRESS_IS_MAILBOX(a)) {
      const char* addr = internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(a));
      const char* name = internet_address_get_name(a);
      out.emplace_back(addr ? addr : "", name ? name : "");
    } else if (INTERNET_ADDRESS_IS_GROUP(a)) {
      add_addresses(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(a)), out);
    }
  }
}

// Converts plain text to HTML. It escapes &, < and >, turns each newline into <br> and drops
// carriage returns, so "a<b\r\nc" becomes "a&lt;b<br>c".
std::string escape_text(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else if (c == '\n') out += "<br>";
    else if (c != '\r') out += c;
  }
  return out;
}

// Shared by every visit_part call of one message. Only the first HTML body and the first
// plain-text body found are kept.
struct Walk {
  ParsedMessage* out;
  std::optional<std::string> html, text;
};

// Skips container parts. A leaf counts as an attachment when its disposition says so or it has a
// non-empty file name. Other text parts feed the body, while other non-attachment parts are
// ignored. Attachment content is copied into a memory stream, and a nameless attachment is called
// "attachment".
void visit_part(GMimeObject*, GMimeObject* part, gpointer data) {
  auto* walk = static_cast<Walk*>(data);
  if (!GMIME_IS_PART(part)) return;
  auto* ct = g_mime_object_get_content_type(part);
  GFreeText type{g_mime_content_type_get_mime_type(ct)};
  auto* disposition = g_mime_object_get_content_disposition(part);
  const char* filename = g_mime_part_get_filename(GMIME_PART(part));
  bool attachment = (disposition && g_mime_content_disposition_is_attachment(disposition)) || (filename && *filename);
  if (!attachment && GMIME_IS_TEXT_PART(part)) {
    GFreeText text{g_mime_text_part_get_text(GMIME_TEXT_PART(part))};
    if (g_mime_content_type_is_type(ct, "text", "html") && !walk->html) walk->html = text.str();
    else if (g_mime_content_type_is_type(ct, "text", "plain") && !walk->text) walk->text = text.str();
    return;
  }
  if (!attachment) return;
  auto* content = g_mime_part_get_content(GMIME_PART(part));
  if (!content) return;
  Unref<GMimeStream> mem{g_mime_stream_mem_new()};
  g_mime_data_wrapper_write_to_stream(content, mem.p);
  auto* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(mem.p));
  std::string name = filename && *filename ? filename : "attachment";
  walk->out->attachments.push_back({name, type.str(), std::string(reinterpret_cast<const char*>(bytes->data), bytes->len)});
}

}  // namespace

// Throws runtime_error when the bytes do not form a message or when From names no mailbox. The
// first From mailbox is the sender. Recipients are gathered in the order To, Cc, Delivered-To,
// X-Original-To, so the addresses in the delivery headers are searched for a token as well.
ParsedMessage parse_message(std::string_view raw) {
  start_gmime();
  Unref<GMimeStream> stream{g_mime_stream_mem_new_with_buffer(raw.data(), raw.size())};
  Unref<GMimeParser> parser{g_mime_parser_new_with_stream(stream.p)};
  Unref<GMimeMessage> message{g_mime_parser_construct_message(parser.p, nullptr)};
  if (!message.p) throw std::runtime_error("not a mail message");
  ParsedMessage out;
  std::vector<std::pair<std::string, std::string>> from, to;
  add_addresses(g_mime_message_get_from(message.p), from);
  if (from.empty()) throw std::runtime_error("the message names no sender");
  out.from_email = from[0].first;
  out.from_name = from[0].second;
  add_addresses(g_mime_message_get_addresses(message.p, GMIME_ADDRESS_TYPE_TO), to);
  add_addresses(g_mime_message_get_addresses(message.p, GMIME_ADDRESS_TYPE_CC), to);
  for (const char* header : {"Delivered-To", "X-Original-To"})
    if (const char* v = g_mime_object_get_header(GMIME_OBJECT(message.p), header)) {
      Unref<InternetAddressList> list{internet_address_list_parse(nullptr, v)};
      add_addresses(list.p, to);
    }
  for (auto& [addr, _] : to) out.recipients.push_back(addr);
  const char* subject = g_mime_message_get_subject(message.p);
  out.subject = subject ? subject : "";
  Walk walk{&out, std::nullopt, std::nullopt};
  g_mime_message_foreach(message.p, visit_part, &walk);
  // An HTML part wins. Otherwise the plain text is escaped and wrapped in one paragraph, and a
  // message with neither gets an empty body.
  out.html = walk.html ? *walk.html : walk.text ? "<p>" + escape_text(*walk.text) + "</p>" : "";
  return out;
}

// Searches recipients in the order parse_message gathered them and returns the first match. The
// match is 20 to 64 letters, digits, '_' or '-' between a '+' and an '@', so "replies+" followed
// by 24 such characters and "@x.example" yields those 24. A 19-character suffix yields nothing.
std::optional<std::string> reply_token(const ParsedMessage& message) {
  static const std::regex token(R"(\+([A-Za-z0-9_-]{20,64})@)");
  for (const auto& r : message.recipients) {
    std::smatch m;
    if (std::regex_search(r, m, token)) return m[1].str();
  }
  return std::nullopt;
}

namespace {

// Lowercases byte by byte. The unsigned char cast keeps bytes above 127 valid input for tolower.
std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The subject within its limit, in whole characters.
std::string fitted_subject(std::string subject) {
  // An empty subject is stored as "(no subject)".
  if (subject.empty()) subject = "(no subject)";
  // Trims from the end while the subject is over kMaxSubject characters, removing continuation
  // bytes and then a lead byte. For a trailing "é" (bytes C3 A9), A9 is popped first and then C3,
  // because C3 is at least 0xC0, so no half character is left.
  while (kit::characters(subject) > kMaxSubject) {
    subject.pop_back();
    while (!subject.empty() && (static_cast<unsigned char>(subject.back()) & 0xC0) == 0x80) subject.pop_back();
    if (!subject.empty() && static_cast<unsigned char>(subject.back()) >= 0xC0) subject.pop_back();
  }
  return subject;
}

// "report.pdf" -> ".pdf", only letters and digits after the dot.
std::string extension(const std::string& name) {
  // Accepts a final dot followed by at most nine letters or digits, and lowercases the result.
  // "Report.PDF" gives ".pdf" and "archive.tar.gz" gives ".gz". "notes" and "a.b-c" both give "".
  auto dot = name.rfind('.');
  if (dot == std::string::npos || name.size() - dot > 10) return "";
  for (std::size_t i = dot + 1; i < name.size(); ++i)
    if (!std::isalnum(static_cast<unsigned char>(name[i]))) return "";
  return lower(name.substr(dot));
}

}  // namespace

// Unreadable messages, messages without a token and tokens with no matching mail all become
// http::HttpError 422. On success it logs the filing and returns the new mail's id and project.
Filed file_reply(App& app, std::string_view raw) {
  ParsedMessage message;
  try {
    message = parse_message(raw);
  } catch (const std::exception& e) {
    throw http::HttpError(422, std::string("The message could not be read: ") + e.what());
  }
  auto token = reply_token(message);
  if (!token) throw http::HttpError(422, "The message carries no reply token.");
  auto parent = app.db->query_one(sql::kMailByToken, {*token});
  if (!parent) throw http::HttpError(422, "The reply token matches no mail.");

  const auto id = core::new_id();
  const auto project_id = parent->text("project_id");
  // The files are stored first; a failure below removes them again.
  std::vector<std::pair<std::string, const ParsedAttachment*>> stored;
  auto remove_stored = [&] {
    for (const auto& [key, _] : stored) app.storage->remove(key);
  };
  try {
    for (const auto& a : message.attachments) {
      // The key is a fresh id plus the checked extension under the project's mail folder, never
      // the sender's file name, so two attachments with the same name do not collide.
      auto key = "projects/" + project_id + "/mail/" + core::new_id() + extension(a.name);
      app.storage->put(key, a.bytes);
      // Keeps a pointer into message.attachments. This stays valid because message lives until the
      // function returns and the vector is not changed after parsing.
      stored.emplace_back(key, &a);
    }
    // The mail, its recipient, the file and attachment rows and its number are written together,
    // so a failure leaves none of them.
    app.db->transaction([&](db::Connection& tx) {
      auto type = tx.query_one(sql::kEntryById, {parent->text("mail_type_id")});
      auto now = core::now_text();
      // The sender address is stored lowercased. When the sender gave no display name, the address
      // doubles as the name.
      auto from = lower(message.from_email);
      tx.exec(sql::kInsertInboundMail,
              {id, parent->text("organisation_id"), project_id, parent->text("mail_type_id"), fitted_subject(message.subject),
               core::sanitise_html(message.html), message.from_name.empty() ? from : message.from_name, from,
               parent->text("id"), parent->text("thread_id"), now});
      // Addressed to whoever sent the answered mail.
      tx.exec(sql::kInsertRecipient, {id, 0, "to", parent->text("from_email"), parent->optional_text("from_org_user_id"),
                                      parent->optional_text("from_user_id"), parent->optional_text("from_organisation_id"),
                                      parent->text("from_name"), parent->text("from_organisation")});
      // Attachment positions follow the order the parts appeared in the message, starting at 0.
      int position = 0;
      for (const auto& [key, a] : stored) {
        auto type_text = files::valid_media_type(a->content_type).value_or("application/octet-stream");
        tx.exec(sql::kInsertUploadedFile, {core::new_id(), parent->text("organisation_id"), project_id, a->name, key, type_text,
                                           static_cast<std::int64_t>(a->bytes.size()), now});
        tx.exec(sql::kInsertAttachment, {core::new_id(), id, position++, "local", a->name,
                                         static_cast<std::int64_t>(a->bytes.size()), type_text, key, nullptr});
      }
      // The reply is numbered with next_number inside the same transaction as its rows, the same
      // way as sent mail of the parent's type.
      auto number = next_number(tx, project_id, *type, parent->text("organisation_id"));
      tx.exec(sql::kMarkSent, {number.text, number.sequence, now, core::random_token(18), id});
    });
  } catch (...) {
    // Runs for any exception, including one thrown while storing a later file or while the
    // transaction commits. It removes every file stored so far and then rethrows.
    remove_stored();
    throw;
  }
  std::cerr << "mail " << id << " filed from " << message.from_email << " in reply to " << parent->text("id") << std::endl;
  return {id, project_id};
}

namespace {

// libcurl's write callback appends each chunk to the string passed through WRITEDATA. Returning
// the full byte count lets the transfer continue.
size_t collect(char* data, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

// One IMAP request through libcurl; answers what the server sent back (the command's untagged
// lines for a custom request, the message for a fetch).
std::string imap(const std::string& url, const std::string& command) {
  // Each call uses a new easy handle. TLS is used when the server offers it, signals are disabled
  // for use outside the main thread, and a transfer is capped at 60 seconds. A curl error throws
  // with libcurl's message.
  CURL* curl = curl_easy_init();
  if (!curl) throw std::runtime_error("cannot start an IMAP transfer");
  std::string out;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  if (!command.empty()) curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, command.c_str());
  curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_TRY));
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &out);
  auto rc = curl_easy_perform(curl);
  curl_easy_cleanup(curl);
  if (rc != CURLE_OK) throw std::runtime_error(std::string("IMAP: ") + curl_easy_strerror(rc));
  return out;
}

}  // namespace

int poll_mailbox(App& app) {
  auto base = app.settings.imap_url;
  if (base.empty()) return 0;
  while (!base.empty() && base.back() == '/') base.pop_back();
  auto found = imap(base, "UID SEARCH UNSEEN");
  std::vector<std::string> uids;
  std::istringstream lines(found);
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("* SEARCH")) continue;
    // Skips the eight characters of "* SEARCH". Only all-digit words are kept as UIDs.
    std::istringstream words(line.substr(8));
    for (std::string uid; words >> uid;)
      if (std::all_of(uid.begin(), uid.end(), ::isdigit)) uids.push_back(uid);
  }
  int filed = 0;
  for (const auto& uid : uids) {
    // Fetching marks the message seen: a refused one is not read again.
    auto raw = imap(base + "/;UID=" + uid, "");
    try {
      file_reply(app, raw);
      ++filed;
    } catch (const std::exception& e) {
      std::cerr << "mailbox message " << uid << " not filed: " << e.what() << std::endl;
    }
  }
  return filed;
}

// Only registers the poll kind when IMAP is configured. Its work catches every exception, so a
// failed poll never reaches the job layer as a failure. done always queues the next poll
// imap_poll_seconds ahead, and failed does so only on the job's last attempt.
void handle_mailbox_jobs(App& app) {
  if (app.settings.imap_url.empty()) return;
  jobs::Kind poll;
  poll.outside = [&app](const jobs::Job&) {
    try {
      poll_mailbox(app);
    } catch (const std::exception& e) {
      std::cerr << "mailbox poll failed: " << e.what() << std::endl;
    }
  };
  auto next = [&app](db::Connection& tx) {
    jobs::enqueue_once(tx, kPollJob, kPollJob, "", core::text_after_seconds(app.settings.imap_poll_seconds));
  };
  poll.done = [next](db::Connection& tx, const jobs::Job&) { next(tx); };
  poll.failed = [next](db::Connection& tx, const jobs::Job& job, const std::string&) {
    if (job.last_attempt()) next(tx);
  };
  app.jobs->handle(kPollJob, std::move(poll));
}

// Queues the first poll, and only when an IMAP URL is set. Each later poll is queued by the
// handlers above.
void schedule_mailbox_poll(App& app) {
  if (app.settings.imap_url.empty()) return;
  auto lease = app.db->acquire();
  jobs::enqueue_once(*lease, kPollJob, kPollJob, "");
}

void register_inbound_routes(App& app) {
  handle_mailbox_jobs(app);
  // The mail server's hand-over of a message (message/rfc822 bytes), authorised by the inbound
  // secret as a bearer token; without a secret configured the address answers nothing.
  app.router.upload(http::Method::post, "/api/mail/inbound", [&app](http::Request& req) {
    // Without a configured secret the route behaves as if absent and answers 404.
    const auto& secret = app.settings.mail_inbound_secret;
    if (secret.empty()) return http::fail(404, "Not found");
    auto given = req.header("Authorization");
    // Needs the "Bearer " prefix. It then compares the SHA-256 hex digests of the given and the
    // configured secret rather than the raw texts.
    if (!given.starts_with("Bearer ") || core::sha256_hex(given.substr(7)) != core::sha256_hex(secret))
      return http::fail(401, "Unauthorized");
    // Decided from the declared body size, before any of the body is read into memory.
    if (req.body_size > kMaxMessageBytes) return http::fail(413, "The message is too large.");
    std::string raw;
    req.read_body([&](std::string_view chunk) { raw.append(chunk); });
    // http::HttpError 422 from file_reply leaves the handler uncaught. On success the answer
    // carries the new mail's id.
    auto filed = file_reply(app, raw);
    return http::ok({{"id", filed.mail_id}});
  });
}

}  // namespace vanoku::mail

#pragma once
// Replies to project mail coming back by e-mail: a raw RFC 5322 message is parsed (MIME through
// GMime), matched to its mail by the reply token in the address it was sent to, and filed in the
// thread with its attachments. A message without a valid token is refused.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vanoku {
struct App;
}

namespace vanoku::mail {

struct ParsedAttachment {
  std::string name, content_type, bytes;
};

struct ParsedMessage {
  std::string from_email, from_name, subject;
  std::vector<std::string> recipients;  // To, Cc, Delivered-To and X-Original-To addresses
  std::string html;                     // the HTML body, or the text body as HTML
  std::vector<ParsedAttachment> attachments;
};

// Throws std::runtime_error when the bytes are no message.
ParsedMessage parse_message(std::string_view raw);

// The reply token in "local+{token}@domain" among the recipients, if any.
std::optional<std::string> reply_token(const ParsedMessage& message);

struct Filed {
  std::string mail_id, project_id;
};
// Files the message as a reply; throws http::HttpError(422) when it carries no valid token.
Filed file_reply(App& app, std::string_view raw);

// Polls the IMAP mailbox of the settings for unseen messages and files each (a refused message is
// logged and left read). Answers how many were filed.
int poll_mailbox(App& app);

// The poll as a recurring background job, so that of several instances one reads the mailbox at a
// time: each run (a failed read is logged, not retried) schedules the next imap_poll_seconds later.
inline constexpr const char* kPollJob = "mail.poll-mailbox";
// Registers the kind with the app's runner (when an IMAP mailbox is set).
void handle_mailbox_jobs(App& app);
// Schedules a poll now unless one is pending or running; every serving instance calls it as it starts.
void schedule_mailbox_poll(App& app);

}  // namespace vanoku::mail

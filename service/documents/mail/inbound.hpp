#pragma once
// Replies to project mail coming back by e-mail: a raw RFC 5322 message is parsed (MIME through
// GMime), matched to its mail by the reply token in the address it was sent to, and filed in the
// thread with its attachments. A message without a valid token is refused.
#include <optional>
#include <stop_token>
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
// Polls every imap_poll_seconds until asked to stop (the service runs it beside the server).
void poll_mailbox_until(App& app, std::stop_token stop);

}  // namespace vanoku::mail

#pragma once
// Reading a JSON body into checked values. Every fault of the body is collected and reported at
// once as a 400 with `form.errors` (field -> messages); a member of the wrong JSON type is a fault
// that names its field, never silently ignored. Text lengths count characters (Unicode code points),
// as the UI's `maxlength` does, never bytes; each message states the number its check uses.
//
//   auto body = req.json();                                // the form reads it in place: keep it alive
//   kit::Form form(body, "Please fill in all required fields.");
//   auto title = form.required_text("title", kTitle);     // kTitle = {.label = "Title", .max = 500, .end = "."}
//   auto date = form.date("meetingDate", {.label = "Meeting date", .end = "."}, /*required=*/true);
//   auto starts = form.time("startTime", {.label = "Start time", .end = "."});
//   auto status = form.choice("status", {.label = "Status"}, {"open", "closed"}).value_or("open");
//   auto amount = form.cents("amount", {.label = "Amount"});  // "1234.50" or 1234 -> 123450 cents
//   auto people = form.list("attendees", {.label = "Attendees"});  // nullptr when absent
//   auto password = form.exact_text("password", {.label = "Password"});  // as typed, never trimmed
//   kit::Form address(*given_address);                      // a nested object: its own form...
//   form.include("address", address);                     // ...its faults named "address.city"
//   form.done();                                           // throws the collected faults, if any
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include <boost/json.hpp>

#include "http/message.hpp"

namespace vanoku::kit {

// The number of characters (code points) of UTF-8 text.
std::size_t characters(std::string_view utf8);
// A real calendar date written YYYY-MM-DD.
bool is_date(std::string_view text);
// A clock time written HH:MM (00:00 to 23:59).
bool is_time(std::string_view text);
// Decimal text ("1234", "-12.5", "0.05") as integer cents; none when it is not such text or has
// more than two decimals. Never goes through binary floating point.
std::optional<std::int64_t> parse_cents(std::string_view text);

// How a field is named in its messages, and its limits.
struct Rule {
  std::string label{};     // "Title"
  std::size_t max = 0;     // most characters allowed; 0 for no limit
  std::size_t min = 0;     // fewest characters when given
  bool less_than = false;  // word the limit as "less than max + 1 characters"
  std::string end{};       // how the field's messages end ("." or nothing)
};

class Form {
 public:
  explicit Form(const boost::json::object& body, std::string message = "Please correct the highlighted fields.")
      : body_(body), message_(std::move(message)) {}

  // Text, trimmed. A member that is absent, null or blank is not given.
  std::optional<std::string> text(std::string_view key, const Rule& rule);
  std::string required_text(std::string_view key, const Rule& rule);
  // Text exactly as sent, not trimmed (passwords, codes, storage keys); "" when absent or null.
  std::string exact_text(std::string_view key, const Rule& rule);
  std::optional<std::string> date(std::string_view key, const Rule& rule, bool required = false);
  std::optional<std::string> time(std::string_view key, const Rule& rule);
  // One of `allowed`.
  std::optional<std::string> choice(std::string_view key, const Rule& rule, std::initializer_list<std::string_view> allowed);
  // A record id (text of at most 100 characters).
  std::optional<std::string> id(std::string_view key, const Rule& rule);
  std::optional<bool> boolean(std::string_view key, const Rule& rule);
  // A whole number (a JSON number without a fraction, within 2^62 either way).
  std::optional<std::int64_t> whole_number(std::string_view key, const Rule& rule);
  // Money: decimal text or a whole number, as cents. A JSON number with a fraction is refused.
  std::optional<std::int64_t> cents(std::string_view key, const Rule& rule);
  // A list; nullptr when absent or null.
  const boost::json::array* list(std::string_view key, const Rule& rule);
  // Whether the member is present (even null).
  bool has(std::string_view key) const { return body_.contains(key); }

  // Adds a fault found by the caller's own checks.
  void fault(std::string_view key, std::string message) { errors_[std::string(key)].push_back(std::move(message)); }
  // Adds the faults of a form over a nested object, each named "<prefix>.<member>" ("address.city").
  void include(std::string_view prefix, const Form& nested);
  bool ok() const { return errors_.empty(); }
  bool faulted(std::string_view key) const { return errors_.count(std::string(key)) > 0; }
  // Throws the collected faults as one ValidationError.
  void done() const;

 private:
  // The member when it is present and not null; a fault when it is not of the wanted kind.
  const boost::json::value* member(std::string_view key) const;
  void wrong_type(std::string_view key, const Rule& rule, std::string_view kind);
  // The member's text trimmed, "" when absent or null; nullopt (and a fault) when it is not text.
  std::optional<std::string> trimmed_text(std::string_view key, const Rule& rule, std::string_view kind);

  const boost::json::object& body_;
  std::string message_;
  http::ValidationError::Errors errors_;
};

}  // namespace vanoku::kit

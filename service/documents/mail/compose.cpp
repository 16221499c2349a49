// Keeping and sending mail. Numbers are given per project and type without gaps (next_sequence).
#include "documents/mail/compose.hpp"

#include <cctype>
#include <charconv>
#include <regex>
#include <set>

#include "app.hpp"
#include "core/clock.hpp"
#include "core/html.hpp"
#include "core/random.hpp"
#include "documents/mail/sql.hpp"
#include "kit/rows.hpp"
#include "kit/validate.hpp"

namespace vanoku::mail {

namespace json = boost::json;

namespace {

// Shared by every validation error thrown here, so a failed check gives the same headline text
// whichever check fails.
constexpr const char* kFormMessage = "Please fill in all required fields.";
constexpr std::size_t kMaxBody = 1000000, kMaxRecipients = 500, kMaxAttachments = 200, kMaxFieldValue = 1000;

const std::set<std::string> kReferenceTypes{
    "document-reference",   "whiteboard-reference", "mail-reference",        "contract-reference",
    "meeting-reference",    "observation-reference", "submittal-reference",  "incident-reference",
    "inspection-reference", "permit-reference",      "method-statement-reference", "induction-reference",
    "sds-reference",        "equipment-reference",   "site-diary-reference", "site-message-reference",
    "booking-reference",    "photo-reference",       "procurement-reference", "program-reference"};

// The 400-byte buffer leaves room for any double in fixed notation. If to_chars still fails, the
// answer is an empty string, and the caller then keeps no value for that field.
std::string plain_decimal(double d) {
  char out[400];
  auto [end, ec] = std::to_chars(out, out + sizeof out, d, std::chars_format::fixed);
  return ec == std::errc() ? std::string(out, end) : std::string();
}

bool valid_address(const std::string& text) {
  // Needs one '@' with no whitespace or '@' in the local part or the domain, and a dot somewhere
  // after the '@'. The regex is built once on the first call. Addresses longer than 320 characters
  // are refused before the regex runs.
  static const std::regex address(R"(^[^\s@]+@[^\s@]+\.[^\s@]+$)");
  return text.size() <= 320 && std::regex_match(text, address);
}

// YYYY-MM-DD, or an ISO 8601 timestamp of that day.
bool valid_due_date(const std::string& text) {
  static const std::regex stamp(R"(^\d{4}-\d{2}-\d{2}(T\d{2}:\d{2}(:\d{2}(\.\d{1,9})?)?(Z|[+-]\d{2}:?\d{2})?)?$)");
  // The regex only fixes the shape, so the first ten characters must also pass kit::is_date before
  // the text counts as a real day.
  return std::regex_match(text, stamp) && kit::is_date(text.substr(0, 10));
}

std::string lower(std::string s) {
  // Each char goes through unsigned char because std::tolower is undefined for negative values
  // other than EOF. Only single bytes are folded, so non-ASCII letters stay as they are.
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Reads one recipient list, such as "to" or "cc". A missing list gives an empty vector, and an
// over-long list is faulted but still checked entry by entry.
std::vector<std::string> recipient_list(kit::Form& form, const json::object& body, const char* key) {
  std::vector<std::string> out;
  auto list = form.list(key, {.label = key});
  if (!list) return out;
  if (list->size() > kMaxRecipients) form.fault(key, "Too many recipients");
  for (const auto& v : *list) {
    if (!v.is_string()) {
      form.fault(key, "Each recipient must be a valid email address");
      // Stopping at the first bad entry gives the list a single fault message, and the later
      // entries are not kept.
      break;
    }
    std::string text(v.as_string());
    auto bar = text.find('|');
    if (!valid_address(text.substr(0, bar))) {
      form.fault(key, "Each recipient must be a valid email address");
      break;
    }
    out.push_back(text);
  }
  (void)body;
  return out;
}

std::vector<Attachment> attachment_list(kit::Form& form) {
  std::vector<Attachment> out;
  auto list = form.list("attachments", {.label = "Attachments"});
  if (!list) return out;
  if (list->size() > kMaxAttachments) form.fault("attachments", "Too many attachments");
  for (const auto& v : *list) {
    if (!v.is_object()) {
      form.fault("attachments", "Each attachment must name its type");
      continue;
    }
    kit::Form a(v.as_object());
    Attachment x;
    x.attachment_type = a.text("attachmentType", {.label = "Attachment type"}).value_or("");
    x.name = a.text("name", {.label = "Name", .max = 500}).value_or("");
    // A "size" that is present but JSON null counts the same as no size at all.
    if (a.has("size") && !v.as_object().at("size").is_null()) x.size = a.whole_number("size", {.label = "Size"});
    // An uploaded file needs its storage key. A reference type from kReferenceTypes needs a record
    // id instead. Any other type is faulted and left out of the result.
    if (x.attachment_type == "local") {
      x.key = a.exact_text("key", {.label = "Storage key"});
      x.content_type = a.text("type", {.label = "Type", .max = 200});
      if (x.key->empty()) form.fault("attachments", "Storage key is missing");
    } else if (kReferenceTypes.count(x.attachment_type)) {
      x.reference_id = a.id("referenceId", {.label = "Reference"});
      if (!x.reference_id) form.fault("attachments", "A reference names its record");
    } else {
      form.fault("attachments", "Unknown attachment type");
      continue;
    }
    if (!a.ok()) form.fault("attachments", "An attachment is not complete");
    out.push_back(std::move(x));
  }
  return out;
}

}  // namespace

// The draft and send modes differ only in these rules: a draft still needs a mail type, while "to"
// and the subject are required only when sending. Every other check applies to both.
ComposeForm checked_compose(const json::object& body, bool sending) {
  kit::Form form(body, kFormMessage);
  ComposeForm f;
  f.type_id = form.id("mailType", {.label = "Mail type"}).value_or("");
  // The extra fault is added only when form.id left none, so a malformed id does not get a second
  // message.
  if (f.type_id.empty() && !form.faulted("mailType")) form.fault("mailType", "Please select a mail type");
  f.to = recipient_list(form, body, "to");
  f.cc = recipient_list(form, body, "cc");
  // The faulted("to") test keeps a recipient that failed the address check from also being told
  // that none were given.
  if (sending && f.to.empty() && !form.faulted("to")) form.fault("to", "At least one recipient is required");
  f.response_id = form.id("response", {.label = "Response"});
  f.status_id = form.id("status", {.label = "Status"});
  f.parent_id = form.id("parentId", {.label = "Replied mail"});
  if (auto due = form.text("responseDate", {.label = "Due date"})) {
    if (valid_due_date(*due)) f.response_date = *due;
    else form.fault("responseDate", "Invalid date format. Must be YYYY-MM-DD or ISO8601");
  }
  auto subject = form.text("subject", {.label = "Subject"});
  // The limit is counted in characters, not bytes, so a subject in a multibyte script can be
  // longer than 200 bytes.
  if (subject && kit::characters(*subject) > kMaxSubject) form.fault("subject", "Subject cannot exceed 200 characters");
  else if (subject) f.subject = *subject;
  else if (sending && !form.faulted("subject")) form.fault("subject", "Subject is required");
  // The HTML is cleaned with core::sanitise_html before it is stored, so drafts and sent mail keep
  // only the cleaned body.
  auto html = form.exact_text("body", {.label = "Message", .max = kMaxBody});
  f.body = core::sanitise_html(html);
  f.attachments = attachment_list(form);
  // customFields may be missing or null. Anything else must be an object keyed by field id. A
  // non-object is faulted and all of its values are ignored.
  if (auto fields = body.if_contains("customFields"); fields && !fields->is_null()) {
    if (!fields->is_object()) form.fault("customFields", "Custom fields are values by field id");
    else
      for (const auto& [id, v] : fields->as_object()) {
        // A number field's input sends a JSON number: kept in plain decimal notation ("1250.5", never
        // the "1.2505E3" a serialiser may write), the shortest that reads back as the same number.
        std::string value = v.is_string() ? std::string(v.as_string())
                            : v.is_int64() ? std::to_string(v.as_int64())
                            : v.is_double() ? plain_decimal(v.as_double())
                            : v.is_null()  ? std::string()
                                           : json::serialize(v);
        // Text that comes out empty, from a null or an empty string, is not kept. A field sent
        // empty therefore counts as absent when required fields are checked later.
        if (kit::characters(value) > kMaxFieldValue) form.fault("customFields", "A custom field value is too long");
        if (!value.empty()) f.custom_fields[std::string(id)] = value;
      }
  }
  // done() runs only after every field has been read, so faults from all fields are gathered
  // before it.
  form.done();
  return f;
}

Recipient resolve_recipient(const std::string& text, const std::string& kind, const std::map<std::string, Person>& people) {
  auto bar = text.find('|');
  auto email = lower(text.substr(0, bar));
  if (bar != std::string::npos) {
    auto it = people.find(text.substr(bar + 1));
    // A '|' id that is not among the people refuses the whole save, unlike an unknown plain
    // address, which is kept as an outside recipient.
    if (it == people.end()) throw http::ValidationError({{kind, {"A recipient is not a person of this project"}}}, kFormMessage);
    return {kind, lower(it->second.email), it->second};
  }
  // A linear scan over all people. The first person whose lower-cased email matches wins.
  for (const auto& [_, p] : people)
    if (lower(p.email) == email) return {kind, email, p};
  return {kind, email, std::nullopt};
}

std::string mail_number(const std::optional<std::string>& organisation_prefix, const std::string& type_prefix,
                        std::int64_t sequence) {
  auto seq = std::to_string(sequence);
  // The number is padded to four digits. With prefixes "ABC" and "RFI", sequence 7 gives
  // "ABC-RFI-0007", and 12345 keeps all five digits as "ABC-RFI-12345".
  if (seq.size() < 4) seq.insert(0, 4 - seq.size(), '0');
  std::string out;
  if (organisation_prefix && !organisation_prefix->empty()) out = *organisation_prefix + "-";
  // A type without a prefix falls back to "MAIL", so sequence 3 with no organisation prefix gives
  // "MAIL-0003".
  return out + (type_prefix.empty() ? "MAIL" : type_prefix) + "-" + seq;
}

namespace {

// The next sequence of the type in the project: the counter row is raised inside the sending
// transaction, so concurrent sends queue on it and never share or skip a number. The first mail
// of a type starts the counter; when two start it at once, one insert waits for the other and then
// leaves the row alone.
std::int64_t next_sequence(db::Connection& tx, const std::string& project_id, const std::string& type_id) {
  tx.exec(sql::kStartCounter, {project_id, type_id});
  return tx.query_one(sql::kRaiseCounter, {project_id, type_id})->integer("last_number");
}

}  // namespace

Number next_number(db::Connection& tx, const std::string& project_id, const db::Row& type,
                   const std::string& organisation_id) {
  auto sequence = next_sequence(tx, project_id, type.text("id"));
  // When the organisation has no row or no mail_prefix, the number is built without the
  // organisation part.
  auto org = tx.query_one(sql::kOrganisationPrefix, {organisation_id});
  return {mail_number(org ? org->optional_text("mail_prefix") : std::nullopt, type.optional_text("prefix").value_or(""),
                      sequence),
          sequence};
}

namespace {

// The custom field values as they are kept: each checked against its field's kind, amounts of
// currency fields as decimal text with two places ("1250.50" however the number was sent).
std::map<std::string, std::string> checked_custom_fields(db::Connection& tx, const ComposeForm& f, bool send) {
  http::ValidationError::Errors errors;
  // The copy starts from every value as sent. Only currency values are rewritten, while number and
  // date values are kept as sent once they pass their check.
  auto kept = f.custom_fields;
  std::set<std::string> known;
  // Only fields defined for the chosen type are visited, and each one is recorded in known so that
  // values for other ids can be caught afterwards.
  for (const auto& field : tx.query(sql::kTypeFields, {f.type_id})) {
    auto id = field.text("id");
    known.insert(id);
    auto it = f.custom_fields.find(id);
    auto key = "customFields." + id;
    if (it == f.custom_fields.end()) {
      // Required fields are enforced only when sending, so a draft may leave them empty.
      if (send && field.boolean("required")) errors[key].push_back(field.text("name") + " is required");
      continue;
    }
    auto type = field.text("field_type");
    auto cents = type == "number" || type == "currency" ? kit::parse_cents(it->second) : std::nullopt;
    if ((type == "number" || type == "currency") && !cents)
      errors[key].push_back(field.text("name") + " must be a number with at most two decimals");
    if (type == "currency" && cents) kept[id] = kit::money_text(*cents);
    if (type == "date" && !kit::is_date(it->second)) errors[key].push_back(field.text("name") + " must be a date");
  }
  for (const auto& [id, _] : f.custom_fields)
    if (!known.count(id)) errors["customFields"].push_back("A custom field does not belong to this mail type");
  if (!errors.empty()) throw http::ValidationError(std::move(errors), kFormMessage);
  return kept;
}

// The attachments as they are kept: uploaded files of this project, and references to records the
// sender can see. A register document is named by the register with the revision that goes out;
// records of modules the service cannot check are refused.
std::vector<Attachment> checked_attachments(App& app, db::Connection& tx, const permissions::ProjectAccess& access,
                                            const std::string& user_id, const std::vector<Attachment>& given) {
  std::vector<Attachment> out;
  auto refuse = [](const std::string& why) { throw http::ValidationError({{"attachments", {why}}}, kFormMessage); };
  // Each attachment is taken by value, so filling in its name or size here leaves the caller's
  // list unchanged.
  for (auto a : given) {
    if (a.attachment_type == "local") {
      auto file = tx.query_one(sql::kStoredFile, {*a.key, access.project_id});
      if (!file) refuse("An attached file is not stored for this project");
      if (a.name.empty()) a.name = file->text("file_name");
      // Size and content type always come from the stored file, overriding what the client sent. A
      // name given by the client is kept.
      a.size = file->integer("content_length");
      a.content_type = file->text("content_type");
    } else if (a.attachment_type == "document-reference") {
      auto doc = tx.query_one(sql::kRegisterDocument, {*a.reference_id, access.project_id});
      if (!doc || !access.can("can_view_documents")) refuse("An attached document is not in this project's register");
      a.reference_id = doc->text("id");
      // The document's name is always rebuilt as "number (revision) title", whatever name was
      // sent.
      a.name = doc->text("document_number") + " (" + doc->text("revision") + ") " + doc->text("title");
      a.size = doc->integer("content_length");
    } else if (a.attachment_type == "mail-reference") {
      auto mail = tx.query_one(sql::kVisibleMail, {*a.reference_id, access.project_id, user_id, access.organisation_id});
      // Draft mails are refused as attachments even when the query finds them.
      if (!mail || mail->integer("is_draft")) refuse("An attached mail is not one you can see in this project");
      if (a.name.empty()) a.name = "Mail: " + mail->text("mail_number") + " " + mail->text("subject");
    } else {
      // Removes the "-reference" suffix, so "photo-reference" becomes the resolver key "photo".
      // Every type reaching this branch already ended in that suffix, because attachment_list let
      // through only kReferenceTypes.
      auto module = a.attachment_type.substr(0, a.attachment_type.size() - std::string("-reference").size());
      if (auto it = app.reference_resolvers.find(module); it != app.reference_resolvers.end()) {
        auto found = it->second(tx, access, {*a.reference_id});
        if (!found.count(*a.reference_id)) refuse("An attached record is not in this project");
        if (a.name.empty()) a.name = found[*a.reference_id].display_number + " " + found[*a.reference_id].display_name;
      } else {
        refuse("Records of this kind cannot be attached to mail");
      }
      // This check only applies to resolver-backed records, since their display number and name
      // may both be empty.
      if (a.name.empty()) refuse("An attached record has no name");
    }
    out.push_back(std::move(a));
  }
  return out;
}

}  // namespace

std::string save_mail(App& app, const permissions::ProjectAccess& access, const Sender& sender, const ComposeForm& f,
                      const std::optional<std::string>& draft_id, bool send) {
  // Every row written below uses this id. A new mail gets a fresh id, and a saved draft keeps its
  // own.
  std::string id = draft_id.value_or(core::new_id());
  app.db->transaction([&](db::Connection& tx) {
    // All lookups and checks happen before the first write, so a refusal rolls back nothing but
    // reads.
    auto type = usable_entry(tx, access, Kind::type, f.type_id);
    if (!type) throw http::ValidationError({{"mailType", {"Please select a mail type"}}}, kFormMessage);
    if (f.status_id && !usable_entry(tx, access, Kind::status, *f.status_id))
      throw http::ValidationError({{"status", {"Unknown status"}}}, kFormMessage);
    if (f.response_id && !usable_entry(tx, access, Kind::response, *f.response_id))
      throw http::ValidationError({{"response", {"Unknown response"}}}, kFormMessage);
    const auto field_values = checked_custom_fields(tx, f, send);
    auto people = project_people(tx, access.project_id);
    std::vector<Recipient> recipients;
    std::set<std::string> seen;
    // To is read before cc, and duplicates are dropped by the lower-cased email. An address in
    // both lists therefore stays only in "to", in the place it first appeared.
    for (const auto* list : {&f.to, &f.cc})
      for (const auto& text : *list) {
        auto r = resolve_recipient(text, list == &f.to ? "to" : "cc", people);
        if (seen.insert(r.email).second) recipients.push_back(std::move(r));
      }
    auto attachments = checked_attachments(app, tx, access, sender.user_id, f.attachments);

    if (draft_id) {
      auto n = tx.exec(sql::kUpdateDraft, {f.type_id, f.subject, f.body, f.status_id, f.response_id, f.response_date, id});
      // No row changed means the draft could not be updated, and this is answered as already sent.
      // Recipients and attachments are left untouched because the throw ends the transaction.
      if (n == 0) throw http::HttpError(409, "This mail has been sent already.");
    } else {
      // A new thread takes the mail's own id as its thread id. A reply joins the thread of the
      // mail it answers, which must be visible to the sender and not a draft.
      std::optional<std::string> thread = id, parent = f.parent_id;
      if (parent) {
        auto p = tx.query_one(sql::kVisibleMail, {*parent, access.project_id, sender.user_id, access.organisation_id});
        if (!p || p->boolean("is_draft")) throw http::ValidationError({{"parentId", {"The replied mail was not found"}}}, kFormMessage);
        thread = p->text("thread_id");
      }
      tx.exec(sql::kInsertMail, {id, access.host_organisation_id, access.project_id, f.type_id, f.subject, f.body,
                                 f.status_id, f.response_id, f.response_date, sender.user_id, sender.org_user_id,
                                 sender.name, sender.email, sender.organisation_id, sender.organisation, nullptr, parent,
                                 *thread, core::now_text()});
    }
    // Recipients, attachments and field values are each cleared and then written again with
    // positions counted from 0. Saving over a draft replaces its lists rather than adding to them.
    tx.exec(sql::kClearRecipients, {id});
    int position = 0;
    for (const auto& r : recipients) {
      std::optional<std::string> org_user, user, org;
      // An outside recipient is stored with its address as the name and "External" as its
      // organisation.
      std::string name = r.email, organisation = "External";
      if (r.person) {
        org_user = r.person->org_user_id, user = r.person->user_id, org = r.person->organisation_id;
        name = r.person->name, organisation = r.person->organisation;
      }
      tx.exec(sql::kInsertRecipient, {id, position++, r.kind, r.email, org_user, user, org, name, organisation});
    }
    tx.exec(sql::kClearAttachments, {id});
    position = 0;
    for (const auto& a : attachments)
      tx.exec(sql::kInsertAttachment, {core::new_id(), id, position++, a.attachment_type, a.name, a.size, a.content_type,
                                       a.key, a.reference_id});
    tx.exec(sql::kClearFieldValues, {id});
    for (const auto& [field, value] : field_values) tx.exec(sql::kInsertFieldValue, {id, field, value});
    if (send) {
      // The number is taken only when sending and inside this same transaction. A refusal earlier
      // in the lambda therefore uses up no sequence value.
      auto number = next_number(tx, access.project_id, *type, sender.organisation_id);
      tx.exec(sql::kMarkSent, {number.text, number.sequence, core::now_text(), core::random_token(18), id});
      if (f.status_id)
        tx.exec(sql::kInsertStatusChange, {core::new_id(), id, std::int64_t{1}, *f.status_id,
                                           usable_entry(tx, access, Kind::status, *f.status_id)->text("name"),
                                           sender.user_id, sender.name, core::now_text()});
    }
  });
  return id;
}

}  // namespace vanoku::mail

// Register entries as JSON, the next revision label and registration into a chain.
#include "documents/register/records.hpp"

#include <cctype>

#include "directory/people.hpp"
#include "documents/register/sql.hpp"
#include "http/message.hpp"
#include "kit/rows.hpp"

namespace vanoku::documents {

namespace json = boost::json;

namespace {

// Column-to-member map used by both register_row_json and RegisterRowWriter, so both emit these
// members in this order. "id" and "documentId" both carry document_id, and the author and mail
// members are appended after these.
const kit::RowShape kRowShape{
    {"id", "document_id"},
    {"registerId", "register_id"},
    {"documentId", "document_id"},
    {"documentNumber", "document_number"},
    {"documentName", "title"},
    {"fileName", "file_name"},
    {"revision", "revision"},
    {"revisionDate", "revision_date", kit::nullable},
    {"status", "status", kit::nullable},
    {"statusStyle", "status_style"},
    {"discipline", "discipline", kit::nullable},
    {"type", "type", kit::nullable},
    {"typeId", "type_id", kit::nullable},
    {"statusId", "status_id", kit::nullable},
    {"disciplineId", "discipline_id", kit::nullable},
    {"notes", "notes"},
    {"registered", "registered", kit::integer},
    {"obsolete", "obsolete", kit::integer},
    {"dateModified", "date_modified"},
    {"dateCreated", "date_created"},
    {"size", "content_length", kit::integer},
    {"contentType", "content_type"},
    {"storageKey", "storage_key"},
    {"hasThumbnail", "has_thumbnail", kit::boolean},
    {"thumbnailStorageKey", "thumbnail_storage_key", kit::nullable},
    {"thumbnailGeneratedAt", "thumbnail_generated_at", kit::nullable},
    {"organisation", "author_organisation_name"},
    {"organisationId", "organisation_id"},
    {"authorOrganisationId", "author_organisation_id"},
    {"projectId", "project_id"},
};

const kit::RowShape kDetailsShape{
    {"id", "document_id"},
    {"documentId", "document_id"},
    {"documentNumber", "document_number"},
    {"title", "title"},
    {"typeId", "type_id", kit::nullable},
    {"revision", "revision"},
    {"revisionDate", "revision_date", kit::nullable},
    {"statusId", "status_id", kit::nullable},
    {"disciplineId", "discipline_id", kit::nullable},
    {"authorOrganisationId", "author_organisation_id"},
    {"notes", "notes"},
    {"fileName", "file_name"},
    {"hasThumbnail", "has_thumbnail", kit::boolean},
    {"registered", "registered", kit::integer},
};

// True only when [from, to) is non-empty and every character passes `is`; an empty range gives
// false, so an empty digit prefix or letter tail never matches.
bool all_of(const std::string& s, std::size_t from, std::size_t to, int (*is)(int)) {
  for (std::size_t i = from; i < to; ++i)
    if (!is(static_cast<unsigned char>(s[i]))) return false;
  return from < to;
}
int is_upper(int c) { return c >= 'A' && c <= 'Z'; }
int is_digit(int c) { return c >= '0' && c <= '9'; }

// "09" -> "10", keeping the width where it fits.
std::string increment_digits(const std::string& digits) {
  std::string out = digits;
  // Carries from the right, turning each trailing 9 into 0 until a digit can rise, so "199" gives
  // "200". When every digit was 9, the loop leaves all zeros and a 1 is prefixed: "99" gives
  // "100".
  for (std::size_t i = out.size(); i-- > 0;) {
    if (out[i] != '9') {
      ++out[i];
      return out;
    }
    out[i] = '0';
  }
  return "1" + out;
}

// Spreadsheet column letters: "Z" -> "AA", "AZ" -> "BA".
std::string increment_letters(const std::string& letters) {
  std::string out = letters;
  // Same carry, with Z wrapping to A: "AZ" turns the Z into A and raises the A, giving "BA"; "ZZ"
  // wraps entirely and an A is prefixed, giving "AAA".
  for (std::size_t i = out.size(); i-- > 0;) {
    if (out[i] != 'Z') {
      ++out[i];
      return out;
    }
    out[i] = 'A';
  }
  return "A" + out;
}

}  // namespace

// When email is null, the author is named "Unknown" and gets no email member; createdBy repeats
// whichever name the author got.
json::object register_row_json(const db::Row& row) {
  auto o = kit::to_json(row, kRowShape);
  std::string name = directory::person_name(row);
  json::object author{{"name", row.is_null("email") ? "Unknown" : name}};
  if (!row.is_null("email")) author["email"] = row.text("email");
  author["organisation"] = row.text("author_organisation_name");
  if (!row.is_null("author_user_id")) author["organisationUserId"] = row.text("author_user_id");
  o["createdBy"] = author.at("name");
  o["author"] = std::move(author);
  o["hasMail"] = row.integer("has_mail") != 0;  // sent in a project mail
  return o;
}

RegisterRowWriter::RegisterRowWriter() : shape_(kRowShape) {}

// Streams the same members in register_row_json's order: the shape's columns, createdBy, the
// author object, then hasMail. A member added to one of the two must be added to the other.
http::JsonWriter& RegisterRowWriter::write(http::JsonWriter& out, const db::Row& row) {
  shape_.write(out, row);
  const bool known = !row.is_null("email");
  const std::string name = known ? directory::person_name(row) : "Unknown";
  out.key("createdBy").string(name).key("author").begin_object().key("name").string(name);
  if (known) out.key("email").string(row.text("email"));
  out.key("organisation").string(row.text("author_organisation_name"));
  if (!row.is_null("author_user_id")) out.key("organisationUserId").string(row.text("author_user_id"));
  return out.end_object().member("hasMail", row.integer("has_mail") != 0);
}

json::object details_json(const db::Row& row) { return kit::to_json(row, kDetailsShape); }

std::optional<std::string> next_revision_label(const std::string& label) {
  const std::size_t n = label.size();
  if (n == 0) return "A";
  if (all_of(label, 0, n, is_digit)) return increment_digits(label);
  if (all_of(label, 0, n, is_upper)) return increment_letters(label);
  // split counts the leading digits. "1Z" has split 1 and a single Z, giving "2A"; "2AB" gives
  // "2AC"; "2AZ" has no successor; "P1" has split 0 and falls through to "P1A".
  std::size_t split = 0;
  while (split < n && is_digit(static_cast<unsigned char>(label[split]))) ++split;
  if (split > 0 && all_of(label, split, n, is_upper)) {
    if (n - split == 1 && label[split] == 'Z') return increment_digits(label.substr(0, split)) + "A";
    if (label.back() == 'Z') return std::nullopt;
    std::string out = label;
    ++out.back();
    return out;
  }
  return label + "A";
}

void register_in_chain(db::Connection& tx, const std::string& document_id, const std::string& now) {
  auto entry = tx.query_one("SELECT project_id, document_number, revision FROM document_register WHERE document_id = $1",
                            {document_id});
  if (!entry) throw http::HttpError(404, "Document not found");
  const auto project = entry->text("project_id"), number = entry->text("document_number");
  std::string revision = entry->text("revision");
  // kRevisionTaken ignores this document's own row, so the label changes only when another
  // registered member holds it. The search starts from the chain's latest label, or from the
  // entry's own when no latest exists.
  if (tx.query_one(sql::kRevisionTaken, {project, number, revision, document_id})) {
    auto latest = tx.query_one(sql::kLatestInChain, {project, number});
    std::string candidate = latest ? latest->text("revision") : revision;
    do {
      // A label without a successor (2AZ) is followed by itself with "-1" appended.
      auto next = next_revision_label(candidate);
      // With "2AZ" taken, the candidate becomes "2AZ-1"; its tail "AZ-1" is not all capitals, so
      // the next round gives "2AZ-1A".
      candidate = next ? *next : candidate + "-1";
    } while (tx.query_one(sql::kRevisionTaken, {project, number, candidate, document_id}));
    revision = candidate;
  }
  // The aggregate always yields one row, so the dereference holds. Parked entries have a null
  // chain_position, which MAX skips, and an empty chain gives position 1.
  auto position = tx.query_one(sql::kNextChainPosition, {project, number})->integer("position");
  tx.exec(sql::kRegister, {position, revision, now, document_id});
}

void with_chain_retry(db::Database& db, const std::function<void(db::Connection&)>& change) {
  constexpr int kAttempts = 8;
  // Each attempt runs `change` in a fresh transaction. Only a unique violation is retried; any
  // other exception leaves at once, and the eighth clash becomes a 409.
  for (int attempt = 1;; ++attempt) {
    try {
      db.transaction([&](db::Connection& tx) { change(tx); });
      return;
    } catch (const db::UniqueViolation&) {
      if (attempt == kAttempts) throw http::HttpError(409, "The register changed at the same time. Please try again.");
    }
  }
}

}  // namespace vanoku::documents

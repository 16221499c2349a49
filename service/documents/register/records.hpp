#pragma once
// Register entries as JSON, revision labels and registration into a revision chain.
#include <functional>
#include <optional>
#include <string>

#include <boost/json.hpp>

#include "db/database.hpp"
#include "http/json_writer.hpp"
#include "kit/rows.hpp"

namespace vanoku::documents {

// The register row the lists deliver (a row of the register select in sql.hpp).
boost::json::object register_row_json(const db::Row& row);
// The same row written as text into an open JSON object, with the members and values of
// register_row_json in the same order (the register of a large project is written this way).
class RegisterRowWriter {
 public:
  RegisterRowWriter();
  http::JsonWriter& write(http::JsonWriter& out, const db::Row& row);

 private:
  kit::RowWriter shape_;
};
// The editable fields and file name (GET /api/documents/{id}).
boost::json::object details_json(const db::Row& row);

// The label after `label`: digits count on (09 -> 10); capital letters count like spreadsheet
// columns (Z -> AA, AZ -> BA); digits then Z give the next number then A (1Z -> 2A); digits then
// letters not ending in Z take the next last letter (2AB -> 2AC); anything else gets A appended
// (P1 -> P1A, "" -> A). Digits followed by letters ending in Z (2AZ) have no next label: nothing.
std::optional<std::string> next_revision_label(const std::string& label);

// Puts the document's entry into the register as the latest member of its number's chain, inside
// the caller's transaction. When the chain already holds the entry's revision label, the entry
// takes the label after the chain's latest one, so the members of a chain keep distinct
// revisions. Throws db::UniqueViolation when another registration took the same place at once
// (the caller retries).
void register_in_chain(db::Connection& tx, const std::string& document_id, const std::string& now);

// Runs `change` in a transaction, again when a concurrent registration took the chain place it
// chose (a few times, then the clash is reported).
void with_chain_retry(db::Database& db, const std::function<void(db::Connection&)>& change);

}  // namespace vanoku::documents

/*
 * Reads the budget template CSV from a multipart upload, checks every row against the project's
 * active cost codes and types, and writes the rows only when the whole file is free of errors.
 * parse_csv turns the text into cells, check_import turns the cells into an ImportPlan of rows and
 * row-numbered errors, and import_budget runs both and then writes inside one transaction. Each
 * imported row becomes one 'original' line item on its budget code, creating the code when it is
 * new and updating its description when it exists. The lock is checked before parsing and again
 * inside the transaction.
 */
#include "commercial/budget/import.hpp"

#include <algorithm>
#include <map>
#include <set>

#include "app.hpp"
#include "commercial/budget/rollup.hpp"
#include "commercial/budget/routes.hpp"
#include "commercial/budget/sql.hpp"
#include "commercial/contracts/records.hpp"
#include "core/clock.hpp"
#include "core/random.hpp"
#include "http/multipart.hpp"
#include "kit/rows.hpp"

namespace vanoku::budget {

namespace json = boost::json;

std::vector<std::vector<std::string>> parse_csv(std::string_view text) {
  // A UTF-8 byte-order mark, as some spreadsheet exports write, would otherwise stick to the first
  // header name and stop it matching "Budget Code".
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> row;
  std::string cell;
  bool quoted = false, any = false;
  // Closes the current cell and row. It clears `any` so that a following line end on its own does
  // not make an extra row.
  auto end_row = [&] {
    row.push_back(std::move(cell));
    cell.clear();
    rows.push_back(std::move(row));
    row.clear();
    any = false;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    char ch = text[i];
    if (quoted) {
      // Inside quotes a doubled quote is a literal quote, and commas and line ends are kept as
      // text. For example, "a,""b""" gives the cell a,"b.
      if (ch == '"' && i + 1 < text.size() && text[i + 1] == '"') cell += '"', ++i;
      else if (ch == '"') quoted = false;
      else cell += ch;
      continue;
    }
    // A quote starts quoting wherever it falls in the cell, not only at its start.
    if (ch == '"') quoted = true, any = true;
    else if (ch == ',') row.push_back(std::move(cell)), cell.clear(), any = true;
    else if (ch == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    else if (ch == '\n' || ch == '\r') end_row();
    else cell += ch, any = true;
  }
  // Keeps a last row that has no line end after it. A file ending in a newline adds no empty row,
  // because end_row has cleared both `any` and `row`.
  if (any || !row.empty()) end_row();
  return rows;
}

namespace {

// Strips only spaces and tabs. A cell of nothing but those becomes empty.
std::string trimmed(std::string_view s) {
  auto b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos) return "";
  auto e = s.find_last_not_of(" \t");
  return std::string(s.substr(b, e - b + 1));
}

std::string lower(std::string s) {
  // The cast to unsigned char keeps std::tolower defined for bytes above 127. Only ASCII letters
  // change.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return s;
}

// A cell as a decimal to four places: "$" and thousands separators dropped; none when it is not a number.
std::optional<std::int64_t> amount(const std::string& cell) {
  std::string text;
  for (char ch : cell)
    if (ch != '$' && ch != ',' && ch != ' ') text += ch;
  return contracts::parse_scaled(text, contracts::kQuantityPlaces);
}

// The order fixes the index k used in check_import: 0 code, 1 description, 2 quantity, 3 unit, 4
// rate.
constexpr const char* kColumns[] = {"Budget Code", "Description", "Quantity", "Unit", "Rate"};

}  // namespace

ImportPlan check_import(const std::vector<std::vector<std::string>>& table, const Catalogue& catalogue) {
  ImportPlan plan;
  if (table.empty()) {
    plan.errors.push_back("The file is empty: the first row must be the header " "Budget Code,Description,Quantity,Unit,Rate.");
    return plan;
  }
  std::map<std::string, std::size_t> at;
  // Header names are matched trimmed and without regard to case, in any order. If a name repeats,
  // emplace keeps its first column.
  for (std::size_t c = 0; c < table[0].size(); ++c) at.emplace(lower(trimmed(table[0][c])), c);
  std::size_t index[5];
  // Every missing column is reported at once. The rows are not read until all five are present, so
  // index is never used unset.
  for (int k = 0; k < 5; ++k) {
    auto it = at.find(lower(kColumns[k]));
    if (it == at.end()) plan.errors.push_back(std::string("Missing column: ") + kColumns[k]);
    else index[k] = it->second;
  }
  if (!plan.errors.empty()) return plan;
  std::map<std::string, std::size_t> seen;
  for (std::size_t r = 1; r < table.size(); ++r) {
    const auto& cells = table[r];
    // A row shorter than the header reads its missing cells as empty, which then fails the
    // required checks rather than going out of range.
    auto cell = [&](int k) { return index[k] < cells.size() ? trimmed(cells[index[k]]) : std::string(); };
    // Rows whose cells are all blank are skipped without an error, and the rows after them keep
    // their sheet numbers.
    if (std::all_of(cells.begin(), cells.end(), [](const std::string& s) { return trimmed(s).empty(); })) continue;
    // The sheet row number: table index 1 is sheet row 2, because the header is row 1.
    const auto number = r + 1;
    const auto row_name = "Row " + std::to_string(number) + ": ";
    ImportRow row;
    row.row_number = number;
    row.budget_code = cell(0);
    bool sound = true;
    if (row.budget_code.empty()) {
      plan.errors.push_back(row_name + "Budget Code is required.");
      sound = false;
    } else if (auto resolved = resolve(catalogue, row.budget_code)) {
      row.code = *resolved;
    } else {
      plan.errors.push_back(row_name + "unknown budget code \"" + row.budget_code + "\".");
      sound = false;
    }
    if (!row.budget_code.empty()) {
      // Repeats are caught even when the code is unknown. The error names the first row that used
      // the code.
      auto [first, fresh] = seen.emplace(row.budget_code, number);
      if (!fresh) {
        plan.errors.push_back(row_name + "budget code \"" + row.budget_code + "\" repeats row " + std::to_string(first->second) + ".");
        sound = false;
      }
    }
    row.description = cell(1);
    if (kit::characters(row.description) > kMaxDescription) {
      plan.errors.push_back(row_name + "Description must be at most " + std::to_string(kMaxDescription) + " characters.");
      sound = false;
    }
    // A default description is made only while the row is sound, because the cost code and cost
    // type names come from a resolved code.
    if (row.description.empty() && sound) row.description = row.code.cost_code_name + " - " + row.code.cost_type_name;
    auto unit = cell(3);
    if (!unit.empty()) row.unit = unit;
    // Quantity and rate share the same checks: both are required, and both must parse to four
    // decimal places.
    for (int k : {2, 4}) {
      auto text = cell(k);
      auto value = amount(text);
      if (text.empty()) {
        plan.errors.push_back(row_name + kColumns[k] + " is required.");
        sound = false;
      } else if (!value) {
        plan.errors.push_back(row_name + kColumns[k] + " must be a number, not \"" + text + "\".");
        sound = false;
      } else {
        (k == 2 ? row.quantity_e4 : row.rate_e4) = *value;
      }
    }
    // The line total is worked out only for a row with no errors yet. An overflow adds an error
    // but leaves the row in the plan.
    if (sound) {
      auto total = contracts::line_total_cents(row.quantity_e4, row.rate_e4);
      if (!total) plan.errors.push_back(row_name + "Quantity × Rate is too large.");
      else row.total_cents = *total;
    }
    // Rows with errors are kept in the plan as well. Callers must check errors before writing
    // anything.
    plan.rows.push_back(std::move(row));
  }
  // A header with no data rows below it, or only blank ones, is an error rather than an empty
  // import.
  if (plan.rows.empty() && plan.errors.empty()) plan.errors.push_back("The file has no rows below its header.");
  return plan;
}

namespace {

// Every refusal has the same shape: the message in both "error" and "message", the per-row list in
// "errors", and zero counts.
http::Response refused(int status, const std::string& message, const std::vector<std::string>& errors) {
  json::array list;
  for (const auto& e : errors) list.emplace_back(e);
  return http::Response::json(status, json::object{{"success", false}, {"error", message}, {"message", message},
                                                   {"errors", std::move(list)}, {"inserted", 0}, {"updated", 0}});
}

// Only the project's host may import. The file is fully parsed and checked before any write, so
// the import lands whole or not at all.
http::Response import_budget(App& app, http::Request& req) {
  auto access = kit::project(app, req);
  require_host(access);
  const auto& user = req.require_user();
  auto boundary = http::multipart_boundary(req.header("Content-Type"));
  if (!boundary) return refused(400, "Send the file as multipart form data.", {});
  std::string text;
  bool in_file = false, seen = false;
  std::string file_name;
  try {
    http::MultipartParser parser(*boundary, {
        .on_part = [&](const http::MultipartPart& p) {
          // Only the first part named "file" is collected. Later parts of that name and all other
          // parts are ignored.
          in_file = p.name == "file" && !seen;
          if (in_file) seen = true, file_name = p.filename;
        },
        .on_data = [&](std::string_view bytes) {
          if (in_file) text.append(bytes);
        },
        .on_part_end = [&] { in_file = false; },
    });
    // The body is fed to the parser in chunks as it is read, and finish() then checks that the
    // form ended properly.
    req.read_body([&](std::string_view chunk) { parser.feed(chunk); });
    parser.finish();
  } catch (const http::MultipartError&) {
    return refused(400, "The upload was not a well-formed form.", {});
  }
  if (!seen) return refused(400, "Please choose a CSV or Excel file first.", {});
  auto name = lower(file_name);
  // A missing file name is accepted. A name is otherwise accepted only if it ends in .csv, in any
  // case.
  if (!name.empty() && !name.ends_with(".csv"))
    return refused(400, "The service reads the budget template as CSV; send a .csv file.", {});
  {
    // The connection is scoped to this block, so it is released before the parse and the write
    // take their own.
    auto db = app.db->acquire();
    if (locked(*db, access.project_id)) return refused(409, "Budget is locked. Unlock the budget to import.", {});
  }
  ImportPlan plan;
  {
    auto db = app.db->acquire();
    // The check runs against only the cost codes and types active for this project.
    plan = check_import(parse_csv(text), active_catalogue(*db, access));
  }
  // One or more errors refuse the whole file with status 400 and list each problem. Nothing has
  // been written at this point.
  if (!plan.errors.empty()) {
    auto n = plan.errors.size();
    return refused(400, "Nothing was imported: " + std::to_string(n) + (n == 1 ? " problem was" : " problems were") +
                            " found in the file.", plan.errors);
  }
  std::int64_t inserted = 0, updated = 0;
  app.db->transaction([&](db::Connection& tx) {
    // Checked again inside the transaction: a lock set meanwhile wins.
    if (locked(tx, access.project_id)) throw http::HttpError(409, "Budget is locked. Unlock the budget to import.");
    auto now = core::now_text();
    std::set<std::string> touched;
    for (const auto& r : plan.rows) {
      // A budget code already in the project is matched by its full code. It keeps its id, and
      // only its description and original lines change.
      auto existing = tx.query_one(sql::kBudgetByCode, {access.project_id, r.budget_code});
      std::string id = existing ? existing->text("id") : core::new_id();
      if (existing) {
        tx.exec(sql::kUpdateBudgetDescription, {r.description, user.id, now, id});
        ++updated;
      } else {
        // A new budget row is created in AUD under the host organisation, with its cost code and
        // cost type ids taken from the resolved code.
        tx.exec(sql::kInsertBudget, {id, access.host_organisation_id, access.project_id, r.budget_code, r.code.cost_code_id,
                                     r.code.cost_type_id, r.description, std::string("AUD"), user.id, now});
        ++inserted;
      }
      // Each sheet row becomes exactly one original line with a fresh id. write_items first
      // deletes the row's earlier original lines, so importing again replaces them rather than
      // adding to them.
      LineItem line{core::new_id(), r.description, r.unit, std::nullopt, r.quantity_e4, r.rate_e4, r.total_cents};
      write_items(tx, id, "original", {line}, user.id);
      touched.insert(id);
    }
    // Recorded against the project with no budget id, since one event covers every row in the
    // file.
    add_event(tx, std::nullopt, access.project_id, "budget.imported",
              {{"inserted", inserted}, {"updated", updated}, {"fileName", file_name}}, user.id);
    // Runs once, after all rows are written, with the id of each row the file touched.
    store_totals(tx, access.project_id, touched);
  });
  // total is used only to choose between "item" and "items" in the message.
  auto total = inserted + updated;
  return http::ok({{"inserted", inserted},
                   {"updated", updated},
                   {"errors", json::array()},
                   {"message", "Imported " + std::to_string(inserted) + " new and updated " + std::to_string(updated) +
                                   " budget " + (total == 1 ? "item" : "items")}});
}

}  // namespace

void register_import_routes(App& app) {
  // Requires the can_manage_budget permission on top of the host check made inside the handler.
  app.router.post(kChanges + "/import", http::permission("can_manage_budget"),
                  [&app](http::Request& req) { return import_budget(app, req); });
}

}  // namespace vanoku::budget

namespace vanoku {

// The one entry point that registers every budget route group, with the import last.
void register_budget_routes(App& app) {
  budget::register_catalogue_routes(app);
  budget::register_page_routes(app);
  budget::register_action_routes(app);
  budget::register_import_routes(app);
}

}  // namespace vanoku

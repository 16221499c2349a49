/*
 * Totals each budget code of a project from several per-code source queries and stores them on the
 * budget rows. It also writes rows as JSON for the budget screen, either live or from a snapshot.
 * read_rollup runs each source's statement once for the whole project, giving a Rollup keyed by
 * budget code. Rollup::of then fixes a row's forecast setting. RowsWriter loads the roll-up, line
 * items, transfers and latest notes up front, keyed by budget id, then writes rows one by one.
 * store_totals reuses the same roll-up to persist the totals through kStoreTotals.
 */
#include "commercial/budget/rollup.hpp"

#include "commercial/budget/sql.hpp"
#include "commercial/contracts/records.hpp"
#include "kit/rows.hpp"

namespace vanoku::budget {

namespace json = boost::json;

namespace {

// A source of the roll-up: a statement giving `code` and `cents` per budget code of the project ($1).
// Sources recorded by modules still to come read nothing and give zero; each gets its statement here.
struct Source {
  // Used only in messages or reading; read_rollup does not use it.
  const char* name;
  const char* statement;
  // Pointer to the Totals member this source adds into, so one loop can fill different fields.
  std::int64_t Totals::*field;
};
// Entries with a null statement are skipped by read_rollup, so their fields stay zero. The
// committed totals come from kCommittedByContract separately, because each of its rows also feeds
// a breakdown.
constexpr Source kSources[] = {
    {"original line items", sql::kOriginalTotals, &Totals::original},
    {"transfers", sql::kTransferTotals, &Totals::modifications},
    {"approved head contract variations", nullptr, &Totals::approved_hcvs},
    {"approved progress claims", nullptr, &Totals::actual},
    {"pending variations", nullptr, &Totals::pending},
    {"direct costs", nullptr, &Totals::direct},
    {"forecast items", sql::kForecastItemTotals, &Totals::forecast_items},
};

// The same five members that write_snapshot_rows writes by hand. Both id and persistedId read the
// id column.
const kit::RowShape kRowShape{
    {"id", "id"}, {"persistedId", "id"}, {"budgetCode", "budget_code"}, {"description", "description"},
    {"contractCurrency", "currency"},
};

std::string money(std::int64_t cents) { return kit::money_text(cents); }

// The stored totals; `auto_badge` says whether the forecast is shown as automatic.
void write_money_members(http::JsonWriter& out, const Totals& t, bool auto_badge) {
  // forecastToComplete comes from t.forecast(), which follows t.forecast_auto. The separate
  // auto_badge only sets forecastAuto, so a snapshot can show its stored forecast with the badge
  // it had then.
  out.member("originalBudgetAmount", money(t.original))
      .member("budgetModifications", money(t.modifications))
      .member("approvedHcvs", money(t.approved_hcvs))
      .member("committedCosts", money(t.committed))
      .member("actualCostsToDate", money(t.actual))
      .member("pendingVariations", money(t.pending))
      .member("directCostsTotal", money(t.direct))
      .member("forecastToComplete", money(t.forecast()))
      .member("forecastAuto", auto_badge);
}

void write_empty(http::JsonWriter& out, std::initializer_list<const char*> keys) {
  // Each key gets an empty array, so the screen always finds the member.
  for (const char* k : keys) out.key(k).begin_array().end_array();
}

}  // namespace

// A code with no source rows gets all-zero totals. forecast_auto is overwritten because by_code
// entries are default-constructed with true. For example, original 10000, transfers -2000 and
// committed 5000 give a forecast of 3000 when automatic. When not automatic, the forecast is
// simply the forecast_items sum.
Totals Rollup::of(const std::string& code, bool forecast_auto) const {
  auto it = by_code.find(code);
  Totals t = it == by_code.end() ? Totals{} : it->second;
  t.forecast_auto = forecast_auto;
  return t;
}

// Every source adds with +=, so several result rows for one code would sum. Null sums, which arise
// from groups with no non-null totals, are skipped instead of adding zero.
Rollup read_rollup(db::Connection& db, const std::string& project_id) {
  Rollup r;
  for (const auto& source : kSources) {
    if (!source.statement) continue;
    db.each(source.statement, {project_id}, [&](const db::Row& row) {
      if (!row.is_null("cents")) r.by_code[row.text("code")].*source.field += row.integer("cents");
    });
  }
  // The statement filters out null totals, so cents is read without a null check. Rows come
  // ordered by contract number, which fixes the breakdown order per code.
  db.each(sql::kCommittedByContract, {project_id}, [&](const db::Row& row) {
    auto code = row.text("code");
    auto cents = row.integer("cents");
    r.by_code[code].committed += cents;
    // Both id and contract_id take the contract id, and the description slot takes the contract
    // number.
    r.committed[code].push_back({row.text("contract_id"), row.text("contract_id"), row.text("title"),
                                 row.text("contract_number"), row.text("status_name"),
                                 row.optional_text("contract_execution_date"), cents});
  });
  return r;
}

void store_totals(db::Connection& tx, const std::string& project_id, const std::set<std::string>& budget_ids) {
  // Returning early avoids running every roll-up query when there is nothing to store.
  if (budget_ids.empty()) return;
  // The roll-up is read once and shared by all the given rows.
  auto rollup = read_rollup(tx, project_id);
  for (const auto& id : budget_ids) {
    auto row = tx.query_one(sql::kBudgetInProject, {id, project_id});
    // Ids that are not in this project are skipped without error.
    if (!row) continue;
    auto t = rollup.of(row->text("budget_code"), row->boolean("is_forecast_auto"));
    // The order must match kStoreTotals' placeholders, with forecast as $7 before direct as $8.
    // For example, revised 8000, committed 5000, automatic forecast 3000 and direct 0 give
    // forecast_final 8000 and gain_loss 0.
    tx.exec(sql::kStoreTotals, {t.original, t.modifications, t.approved_hcvs, t.committed, t.actual, t.pending, t.forecast(),
                                t.direct, t.forecast_final(), t.gain_loss(), id});
  }
}

RowsWriter::RowsWriter(db::Connection& db, const std::string& project_id)
    : db_(db), project_id_(project_id), rollup_(read_rollup(db, project_id)), base_(kRowShape) {
  db.each(sql::kLineItems, {project_id}, [&](const db::Row& r) {
    Item item{r.text("id"), r.text("description"), r.optional_text("unit"), r.optional_text("linked_contract_id"),
              r.integer("quantity_e4"), r.integer("rate_e4"), r.integer("total_cents")};
    (r.text("line_type") == "original" ? originals_ : forecasts_)[r.text("budget_id")].push_back(std::move(item));
  });
  db.each(sql::kModificationHistory, {project_id}, [&](const db::Row& r) {
    Move m{r.integer("amount_cents"), r.text("transfer_date"), r.text("from_code"), r.text("to_code"),
           r.optional_text("note"), r.optional_text("transfer_reference")};
    // The source sees the amount leave, the destination sees it arrive.
    moves_[r.text("source_id")].push_back({-m.cents, m.date, m.from, m.to, m.note, m.reference});
    moves_[r.text("destination_id")].push_back(std::move(m));
  });
  // The latest note of each row (rows list notes oldest first).
  db.each(sql::kLatestNotes, {project_id}, [&](const db::Row& r) { notes_[r.text("budget_id")] = r.text("note"); });
}

void RowsWriter::write_row(http::JsonWriter& out, const db::Row& row) {
  base_.write(out.begin_object(), row);
  const auto id = row.text("id");
  const auto code = row.text("budget_code");
  // Totals are found by code, so rows sharing a code show the same totals.
  auto t = rollup_.of(code, row.boolean("is_forecast_auto"));
  auto note = notes_.find(id);
  if (note == notes_.end()) out.key("notes").null();
  else out.member("notes", note->second);
  write_money_members(out, t, t.forecast_auto);
  // A null items pointer still writes an empty array. contractId is written only for original
  // items.
  auto write_items = [&](const char* key, const std::vector<Item>* items, bool original) {
    out.key(key).begin_array();
    if (items)
      for (const auto& i : *items) {
        out.begin_object()
            .member("id", i.id)
            .member("description", i.description)
            .member("quantity", contracts::scaled_text(i.quantity, contracts::kQuantityPlaces));
        if (i.unit) out.member("unit", *i.unit);
        else out.key("unit").null();
        out.member("rate", contracts::scaled_text(i.rate, contracts::kQuantityPlaces)).member("total", money(i.total));
        if (original) {
          if (i.contract_id) out.member("contractId", *i.contract_id);
          else out.key("contractId").null();
        }
        out.end_object();
      }
    out.end_array();
  };
  auto originals = originals_.find(id);
  auto forecasts = forecasts_.find(id);
  write_items("originalLineItems", originals == originals_.end() ? nullptr : &originals->second, true);
  write_items("forecastItems", forecasts == forecasts_.end() ? nullptr : &forecasts->second, false);
  out.key("modificationHistory").begin_array();
  if (auto m = moves_.find(id); m != moves_.end())
    for (const auto& move : m->second) {
      out.begin_object()
          .member("amount", money(move.cents))
          .member("date", move.date)
          .member("fromBudgetCode", move.from)
          .member("toBudgetCode", move.to);
      if (move.note) out.member("note", *move.note);
      else out.key("note").null();
      if (move.reference) out.member("reference", *move.reference);
      else out.key("reference").null();
      out.end_object();
    }
  out.end_array();
  // Gives one id per committed breakdown entry, in the same order as committedCostBreakdown.
  out.key("contractIds").begin_array();
  auto committed = rollup_.committed.find(code);
  if (committed != rollup_.committed.end())
    for (const auto& e : committed->second) out.string(e.contract_id);
  out.end_array();
  out.key("committedCostBreakdown").begin_array();
  if (committed != rollup_.committed.end())
    for (const auto& e : committed->second) {
      out.begin_object()
          .member("id", e.id)
          .member("contractId", e.contract_id)
          .member("contractTitle", e.contract_title)
          .member("description", e.description);
      if (e.date) out.member("date", *e.date);
      else out.key("date").null();
      out.member("status", e.status).member("amount", money(e.cents)).end_object();
    }
  out.end_array();
  // These sources have no breakdown yet, so their arrays are always empty.
  write_empty(out, {"actualCostBreakdown", "pendingVariationBreakdown", "approvedHcvBreakdown", "directCostBreakdown"});
  out.end_object();
}

void RowsWriter::write_all(http::JsonWriter& out) {
  out.begin_array();
  // Rows come in kBudgetRows order, by budget code then id.
  db_.each(sql::kBudgetRows, {project_id_}, [&](const db::Row& r) { write_row(out, r); });
  out.end_array();
}

// Ids that are not in the project are ignored. The result follows kBudgetRows order, not the set's
// order. The rows are written as text and parsed back into values.
json::array RowsWriter::rows(const std::set<std::string>& ids) {
  http::JsonWriter out;
  out.begin_array();
  db_.each(sql::kBudgetRows, {project_id_}, [&](const db::Row& r) {
    if (ids.count(r.text("id"))) write_row(out, r);
  });
  out.end_array();
  return json::parse(out.text()).as_array();
}

void write_snapshot_rows(http::JsonWriter& out, db::Connection& db, const std::string& snapshot_id) {
  out.begin_array();
  db.each(sql::kSnapshotEntries, {snapshot_id}, [&](const db::Row& r) {
    // Fields are filled in declaration order, so forecast_cents lands in forecast_items. Setting
    // forecast_auto false makes forecast() return that stored value unchanged.
    Totals t{r.integer("original_cents"), r.integer("modifications_cents"), r.integer("approved_hcvs_cents"),
             r.integer("committed_cents"), r.integer("actual_cents"), r.integer("pending_cents"), r.integer("direct_cents"),
             r.integer("forecast_cents"), false};
    out.begin_object()
        .member("id", r.text("budget_id"))
        .member("persistedId", r.text("budget_id"))
        .member("budgetCode", r.text("budget_code"))
        .member("description", r.text("description"))
        .member("contractCurrency", r.text("currency"))
        .key("notes").null();
    // The stored forecast is shown as it was; the badge says whether it was automatic then.
    write_money_members(out, t, r.boolean("is_forecast_auto"));
    // Snapshots keep only totals, so every list member is an empty array.
    write_empty(out, {"contractIds", "originalLineItems", "forecastItems", "modificationHistory", "committedCostBreakdown",
                      "actualCostBreakdown", "pendingVariationBreakdown", "approvedHcvBreakdown", "directCostBreakdown"});
    out.end_object();
  });
  out.end_array();
}

}  // namespace vanoku::budget

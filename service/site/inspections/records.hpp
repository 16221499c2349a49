#pragma once
// Inspection records as JSON, the location tree's breadcrumbs, template sections and the checks
// shared by the catalogue, inspection and plan endpoints.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <boost/json.hpp>

#include "db/database.hpp"

namespace vanoku::inspections {

// The item types an inspection template offers, with their labels.
inline const std::vector<std::string> kItemTypes = {"pass_fail", "text", "number", "date", "select"};
inline const std::vector<std::string> kResults = {"pass", "fail", "na"};

// The project's locations by id: names and parents, for breadcrumbs.
class LocationTree {
 public:
  LocationTree(db::Connection& db, const std::string& project_id);
  bool has(const std::string& id) const { return nodes_.count(id) > 0; }
  // "Building A / Level 1 / Unit 101"; empty for no location.
  std::string breadcrumb(const std::optional<std::string>& id) const;
  std::string name(const std::optional<std::string>& id) const;
  // The location and every location under it.
  std::vector<std::string> subtree(const std::string& id) const;
  const db::Rows& rows() const { return rows_; }

 private:
  struct Node {
    std::string name;
    std::optional<std::string> parent;
  };
  db::Rows rows_;
  std::map<std::string, Node> nodes_;
};

boost::json::object location_json(const db::Row& row, const LocationTree& tree);
boost::json::object category_json(const db::Row& row);
// The template's fields and, with `db`, its sections each holding its items.
boost::json::object template_json(const db::Row& row);
boost::json::array template_sections_json(db::Connection& db, const std::string& template_id);

// "First Last" of a user id, or "" when there is none.
std::string user_name(db::Connection& db, const std::optional<std::string>& user_id);
// The project's zone name ("" when it has none).
std::string project_zone(db::Connection& db, const std::string& project_id);
// The project's names of the location tiers, one per depth (empty when it has none).
boost::json::array tier_names(db::Connection& db, const std::string& project_id);
// Today in the project's zone.
std::string project_today(db::Connection& db, const std::string& project_id);

// A register row: the inspection's fields with its names, breadcrumb and progress.
boost::json::object inspection_json(db::Connection& db, const db::Row& row, const LocationTree& tree,
                                    const std::string& today);
// The observations raised from each item (item id -> {id, observationNumber, status, description}).
using ItemObservations = std::map<std::string, boost::json::array>;
ItemObservations inspection_observations(db::Connection& db, const std::string& inspection_id);
// The photos, attachments and observations of every item of an inspection, by item id: read in one
// query each, so that opening a long checklist costs the same few queries as a short one.
struct ItemParts {
  std::map<std::string, boost::json::array> photos, attachments;
  ItemObservations observations;
};
ItemParts inspection_item_parts(db::Connection& db, const std::string& inspection_id);
// An item with its photos, attachments and observations (read for the item alone without `parts`).
boost::json::object item_json(db::Connection& db, const db::Row& item, const ItemParts* parts = nullptr);
// Whether the item is answered (pass/fail: a result; every other type: a value).
bool answered(const db::Row& item);

}  // namespace vanoku::inspections

namespace vanoku::inspections {
struct Recurrence;
// A plan's work not yet done (plans.cpp).
struct Due {
  std::string plan_id, plan_name, template_name;
  std::optional<std::string> location_id, due_date;
  std::int64_t item_count = 0;
};
// For a frequency plan the earliest period due up to the upcoming window that has no inspection; for
// the others each location without one.
std::vector<Due> plan_due_work(db::Connection& db, const db::Row& plan, const std::string& today);
// The schedule a frequency plan keeps.
Recurrence plan_recurrence(const db::Row& plan);
// The due date an inspection started now for the plan at the location answers (plans.cpp): the
// earliest period not yet inspected, none when the plan sets no date.
std::optional<std::string> current_due_date(db::Connection& db, const db::Row& plan,
                                            const std::optional<std::string>& location_id, const std::string& today);
}  // namespace vanoku::inspections

#pragma once
// Workflow templates: an ordered list of steps, each with its reviewers (organisation memberships).
// An organisation's templates carry no reviewers and are switched on per project; a project's own
// templates name at least one reviewer per step.
#include <optional>
#include <string>
#include <vector>

#include <boost/json.hpp>

#include "db/database.hpp"

namespace vanoku::workflows {

struct TemplateReviewer {
  std::string id, user_id;  // user_id: the organisation membership
  bool required = true;
};
struct TemplateStep {
  std::string id, name;
  std::optional<std::string> description;
  std::int64_t order = 1;
  bool required = true, parallel = false;
  std::vector<TemplateReviewer> reviewers;
};

// The steps as stored (checked when the template was saved), in order.
std::vector<TemplateStep> stored_steps(const db::Row& template_row);
boost::json::array steps_json(const std::vector<TemplateStep>& steps);
boost::json::object template_json(const db::Row& template_row);

}  // namespace vanoku::workflows

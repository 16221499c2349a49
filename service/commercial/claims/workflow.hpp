#pragma once
// Claims and variations go through the review workflow their contract names (none: approved by hand).
#include <functional>
#include <optional>
#include <string>

#include <boost/json.hpp>

#include "kit/access.hpp"

namespace vanoku {
struct App;
}

namespace vanoku::claims {

// The record's workflow for its page: the progress model with `userCanAct`; null when none.
boost::json::value workflow_json(db::Connection& db, const kit::Loaded& c, const char* record_type, const std::string& record_id);

struct Decision {
  std::string status;  // approved / rejected
  std::optional<std::string> comments, revert_to_step;
};
// Reads {decision, comments, revertToStep} (or {action, stepId...} for variations' names).
Decision checked_decision(const boost::json::object& body, const char* decision_key);

// Answers the viewer's step of the record's running workflow. When the workflow completes
// `approved` runs inside its transaction; a rejection either sends it back to the chosen step or
// calls `rejected`.
void answer(App& app, const kit::Loaded& c, const std::string& user_id, const char* record_type, const std::string& record_id, const Decision& d,
            const std::function<void(db::Connection&)>& approved, const std::function<void(db::Connection&)>& rejected);

}  // namespace vanoku::claims

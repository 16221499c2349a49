#pragma once
// The review workflow's state machine, free of storage: which moves a workflow accepts in each
// state (one table, kTransitions), who may answer a step, and when a step is complete.
//
//   draft --start--> in_progress --(last step passed, or a step decided against)--> completed
//   draft, in_progress --cancel--> cancelled
//   completed and cancelled accept nothing.
//
// Steps run one at a time, in order. A step completes
//   - when it allows parallel answers: once every required approver of it has answered;
//   - otherwise: at the first decisive answer (anything but `commented`) of one of its approvers, or
//     once every required approver has answered when all of them only commented.
// The deciding answer of a completed step is the one of highest weight, `commented` never deciding
// (a step answered only with comments has no outcome and passes). A step decided `rejected` or
// `revise_resubmit` ends the workflow: it completes with that outcome and the later steps are
// skipped. Otherwise the next step starts; after the last one the workflow completes with the
// heaviest outcome of its steps.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vanoku::workflows {

enum class State { draft, in_progress, completed, cancelled };
enum class Move { start, respond, cancel };

// Where a move leads from a state; `refusal` says why it is refused (empty when allowed).
struct Transition {
  State from;
  Move move;
  State to;
  std::string_view refusal;
};
extern const std::vector<Transition> kTransitions;
// The table's entry for the move in the state (every pair has one).
const Transition& transition(State from, Move move);

std::optional<State> parse_state(std::string_view text);  // "active" reads as in progress
std::string_view state_name(State s);

// Response statuses and their weights (the heaviest decides a step; `commented` never does).
inline constexpr std::string_view kResponseStatuses[] = {"rejected", "revise_resubmit", "approved_as_noted",
                                                          "approved", "for_information_only", "commented"};
int weight(std::string_view status);  // 0 for an unknown status
std::string_view status_label(std::string_view status);  // "Revise & Resubmit"; "Pending" otherwise
bool decides_against(std::string_view status);          // rejected, revise_resubmit

struct Reviewer {
  std::string id;  // the person's organisation membership
  bool approver = true;  // reviewers and approvers count; others are only shown
  bool required = true;
};
struct Answer {
  std::string reviewer_id, status;
};
struct Step {
  std::string id, status;  // pending, in_progress, completed, skipped
  bool allow_parallel = false;
  std::vector<Reviewer> reviewers;
  std::vector<Answer> answers;
};

// Why a person may not answer: the HTTP status and the message the service sends.
struct Refusal {
  int status;
  std::string message;
};
// Checked in this order: the workflow's state, the step being the current one, the person being an
// approver of it, and not having answered it already.
std::optional<Refusal> refuse_answer(State workflow, const Step& step, std::string_view reviewer_id);

struct StepResult {
  bool complete = false;
  std::optional<std::string> outcome;  // the deciding status, none when only comments came
  std::optional<std::string> decided_by;  // the reviewer whose answer decided
};
// Whether the step (with its answers so far) is complete, and its outcome.
StepResult evaluate(const Step& step);

}  // namespace vanoku::workflows

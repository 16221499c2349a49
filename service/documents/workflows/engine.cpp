// The workflow state machine: the table of moves and the rules of a step.
#include "documents/workflows/engine.hpp"

#include <algorithm>
#include <stdexcept>

namespace vanoku::workflows {

namespace {
constexpr std::string_view kNotStarted = "This workflow has not been started";
constexpr std::string_view kCompleted = "This workflow is completed and can no longer change";
constexpr std::string_view kCancelled = "This workflow was cancelled and can no longer change";
}  // namespace

// One entry for each of the 12 state and move pairs. An empty refusal means the move is allowed,
// and "to" is the state it leads to; finished states map to themselves with a refusal.
const std::vector<Transition> kTransitions{
    {State::draft, Move::start, State::in_progress, ""},
    {State::draft, Move::respond, State::draft, kNotStarted},
    {State::draft, Move::cancel, State::cancelled, ""},
    {State::in_progress, Move::start, State::in_progress, "This workflow has already been started"},
    // Whether an answer completes the workflow is the step's business (evaluate).
    {State::in_progress, Move::respond, State::in_progress, ""},
    {State::in_progress, Move::cancel, State::cancelled, ""},
    {State::completed, Move::start, State::completed, kCompleted},
    {State::completed, Move::respond, State::completed, kCompleted},
    {State::completed, Move::cancel, State::completed, kCompleted},
    {State::cancelled, Move::start, State::cancelled, kCancelled},
    {State::cancelled, Move::respond, State::cancelled, kCancelled},
    {State::cancelled, Move::cancel, State::cancelled, kCancelled},
};

// Linear search of the table. The logic_error can only come from a pair that has no entry.
const Transition& transition(State from, Move move) {
  for (const auto& t : kTransitions)
    if (t.from == from && t.move == move) return t;
  throw std::logic_error("workflow transition table misses a move");
}

std::optional<State> parse_state(std::string_view text) {
  if (text == "draft") return State::draft;
  // Both spellings read as in progress; unknown text gives nullopt, which callers turn into draft.
  if (text == "in_progress" || text == "active") return State::in_progress;
  if (text == "completed") return State::completed;
  if (text == "cancelled") return State::cancelled;
  return std::nullopt;
}

std::string_view state_name(State s) {
  switch (s) {
    case State::draft: return "draft";
    case State::in_progress: return "in_progress";
    case State::completed: return "completed";
    case State::cancelled: return "cancelled";
  }
  // Reached only for a value outside the four enumerators.
  return "draft";
}

// Rejected is the heaviest at 6 and commented the lightest at 1. The ranking serves both the
// decisive answer of a step and the workflow's outcome across steps.
int weight(std::string_view status) {
  if (status == "rejected") return 6;
  if (status == "revise_resubmit") return 5;
  if (status == "approved_as_noted") return 4;
  if (status == "approved") return 3;
  if (status == "for_information_only") return 2;
  if (status == "commented") return 1;
  return 0;
}

std::string_view status_label(std::string_view status) {
  if (status == "rejected") return "Rejected";
  if (status == "revise_resubmit") return "Revise & Resubmit";
  if (status == "approved_as_noted") return "Approved as Noted";
  if (status == "approved") return "Approved";
  if (status == "for_information_only") return "For Information";
  if (status == "commented") return "Commented";
  return "Pending";
}

bool decides_against(std::string_view status) { return status == "rejected" || status == "revise_resubmit"; }

// The state is checked first, so on a completed workflow even a non-reviewer gets 409 rather than
// 403. Only a reviewer flagged as approver may answer, and only once per step.
std::optional<Refusal> refuse_answer(State workflow, const Step& step, std::string_view reviewer_id) {
  const auto& t = transition(workflow, Move::respond);
  if (!t.refusal.empty()) return Refusal{409, std::string(t.refusal)};
  if (step.status != "in_progress") return Refusal{409, "This step is not the current step of the workflow"};
  auto me = std::find_if(step.reviewers.begin(), step.reviewers.end(),
                         [&](const Reviewer& r) { return r.id == reviewer_id && r.approver; });
  if (me == step.reviewers.end()) return Refusal{403, "You are not a reviewer of this step"};
  for (const auto& a : step.answers)
    if (a.reviewer_id == reviewer_id) return Refusal{409, "You have already responded to this step"};
  return std::nullopt;
}

StepResult evaluate(const Step& step) {
  auto answered = [&](const std::string& id) {
    return std::any_of(step.answers.begin(), step.answers.end(), [&](const Answer& a) { return a.reviewer_id == id; });
  };
  auto approver = [&](const std::string& id) {
    return std::any_of(step.reviewers.begin(), step.reviewers.end(),
                       [&](const Reviewer& r) { return r.id == id && r.approver; });
  };
  // Answers from people who are not approvers, and "commented" answers, never decide. On equal
  // weights the earlier answer stays decisive, because the comparison is strict.
  const Answer* decisive = nullptr;
  for (const auto& a : step.answers) {
    if (!approver(a.reviewer_id) || a.status == "commented") continue;
    if (!decisive || weight(a.status) > weight(decisive->status)) decisive = &a;
  }
  // True when no required approver is still waiting. Optional reviewers and non-approvers never
  // hold a step back, and with no required approvers it is true from the start.
  bool everyone = std::all_of(step.reviewers.begin(), step.reviewers.end(),
                              [&](const Reviewer& r) { return !r.approver || !r.required || answered(r.id); });
  StepResult result;
  // Example with two required approvers X and Y. If X answers "approved" on a non-parallel step,
  // that answer is decisive and the step completes with outcome approved. On a parallel step the
  // same answer leaves it open until Y answers too.
  result.complete = step.allow_parallel ? everyone : (decisive != nullptr || everyone);
  // A step nobody is asked to answer never completes by itself.
  if (step.answers.empty()) result.complete = false;
  // A step completed only by comments keeps outcome and decided_by empty.
  if (result.complete && decisive) {
    result.outcome = decisive->status;
    result.decided_by = decisive->reviewer_id;
  }
  return result;
}

}  // namespace vanoku::workflows

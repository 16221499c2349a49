// The review workflow's state machine as tables of moves: every state and move, who may answer a
// step, and when a step completes with which outcome.
#include "documents/workflows/engine.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vanoku::workflows;

namespace {

// Four states and three moves make twelve pairs; each pair must appear in the table exactly once.
TEST(WorkflowEngine, EveryStateAndMoveHasOneEntry) {
  struct Case {
    State from;
    Move move;
    bool allowed;
    State to;
  };
  const std::vector<Case> cases{
      {State::draft, Move::start, true, State::in_progress},
      {State::draft, Move::respond, false, State::draft},
      {State::draft, Move::cancel, true, State::cancelled},
      {State::in_progress, Move::start, false, State::in_progress},
      {State::in_progress, Move::respond, true, State::in_progress},
      {State::in_progress, Move::cancel, true, State::cancelled},
      {State::completed, Move::start, false, State::completed},
      {State::completed, Move::respond, false, State::completed},
      {State::completed, Move::cancel, false, State::completed},
      {State::cancelled, Move::start, false, State::cancelled},
      {State::cancelled, Move::respond, false, State::cancelled},
      {State::cancelled, Move::cancel, false, State::cancelled},
  };
  // Equal sizes together with the per-case checks mean kTransitions holds no entry beyond these
  // twelve.
  ASSERT_EQ(kTransitions.size(), cases.size());
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(state_name(c.from)) + " move " + std::to_string(int(c.move)));
    const auto& t = transition(c.from, c.move);
    // A move is allowed exactly when its refusal text is empty. A refused move reports its own
    // state as the target, so the state stays unchanged.
    EXPECT_EQ(t.refusal.empty(), c.allowed);
    EXPECT_EQ(t.to, c.to);
  }
  EXPECT_EQ(transition(State::completed, Move::respond).refusal, "This workflow is completed and can no longer change");
  EXPECT_EQ(transition(State::cancelled, Move::cancel).refusal, "This workflow was cancelled and can no longer change");
  // parse_state accepts "active" as a spelling of in_progress, and an unknown name yields an empty
  // result.
  EXPECT_EQ(parse_state("active"), State::in_progress);
  EXPECT_FALSE(parse_state("finished"));
}

// Builds step "s1" with four people. Per the cases below, ann and bob must both answer, cc is
// refused as no reviewer, and opt may answer but is not waited for.
Step step(std::string status, bool parallel, std::vector<Answer> answers = {}) {
  return Step{"s1", std::move(status), parallel,
              {{"ann", true, true}, {"bob", true, true}, {"cc", false, true}, {"opt", true, false}},
              std::move(answers)};
}

TEST(WorkflowEngine, OnlyAnApproverOfTheCurrentStepAnswersItOnce) {
  struct Case {
    const char* name;
    State workflow;
    Step step;
    const char* who;
    int status;  // 0 when the answer is taken
    const char* message;
  };
  const std::vector<Case> cases{
      {"approver of the current step", State::in_progress, step("in_progress", true), "ann", 0, ""},
      {"optional approver", State::in_progress, step("in_progress", true), "opt", 0, ""},
      {"draft workflow", State::draft, step("in_progress", true), "ann", 409, "This workflow has not been started"},
      {"completed workflow", State::completed, step("in_progress", true), "ann", 409,
       "This workflow is completed and can no longer change"},
      {"cancelled workflow", State::cancelled, step("in_progress", true), "ann", 409,
       "This workflow was cancelled and can no longer change"},
      {"step not yet current", State::in_progress, step("pending", true), "ann", 409,
       "This step is not the current step of the workflow"},
      {"step already completed", State::in_progress, step("completed", true), "ann", 409,
       "This step is not the current step of the workflow"},
      {"person outside the step", State::in_progress, step("in_progress", true), "eve", 403, "You are not a reviewer of this step"},
      {"copied person, not an approver", State::in_progress, step("in_progress", true), "cc", 403,
       "You are not a reviewer of this step"},
      {"second answer", State::in_progress, step("in_progress", true, {{"ann", "commented"}}), "ann", 409,
       "You have already responded to this step"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // refuse_answer returns nothing when the answer may be taken, and otherwise an HTTP status
    // with a message. Wrong workflow or step states give 409, an outsider gives 403 and a repeat
    // answer gives 409.
    auto refusal = refuse_answer(c.workflow, c.step, c.who);
    if (c.status == 0) {
      EXPECT_FALSE(refusal) << refusal->message;
    } else {
      ASSERT_TRUE(refusal);
      EXPECT_EQ(refusal->status, c.status);
      EXPECT_EQ(refusal->message, c.message);
    }
  }
}

// A parallel step completes only when both ann and bob have answered, whatever they said. A
// sequential step completes on its first answer above a comment. In either case the highest-weight
// answer decides the outcome.
TEST(WorkflowEngine, AStepCompletesByItsRuleWithTheHeaviestAnswerDeciding) {
  struct Case {
    const char* name;
    bool parallel;
    std::vector<Answer> answers;
    bool complete;
    const char* outcome;  // "" for none
    const char* decided_by;
  };
  // For example, ann approved (weight 3) and bob rejected (weight 6): both required approvers have
  // answered, so the step completes, and rejected outweighs approved, so bob decides.
  const std::vector<Case> cases{
      {"no answers", true, {}, false, "", ""},
      {"parallel: one of two required answered", true, {{"ann", "approved"}}, false, "", ""},
      {"parallel: a rejection alone does not end it early", true, {{"bob", "rejected"}}, false, "", ""},
      {"parallel: both answered, rejection decides", true, {{"ann", "approved"}, {"bob", "rejected"}}, true, "rejected", "bob"},
      {"parallel: as noted outweighs approved", true, {{"ann", "approved_as_noted"}, {"bob", "approved"}}, true,
       "approved_as_noted", "ann"},
      {"parallel: only comments", true, {{"ann", "commented"}, {"bob", "commented"}}, true, "", ""},
      {"parallel: a comment and an approval", true, {{"ann", "commented"}, {"bob", "for_information_only"}}, true,
       "for_information_only", "bob"},
      {"sequential: first decisive answer", false, {{"bob", "revise_resubmit"}}, true, "revise_resubmit", "bob"},
      {"sequential: a comment waits", false, {{"ann", "commented"}}, false, "", ""},
      {"sequential: comments from everyone", false, {{"ann", "commented"}, {"bob", "commented"}}, true, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = evaluate(step("in_progress", c.parallel, c.answers));
    EXPECT_EQ(r.complete, c.complete);
    // Comments carry no outcome, so a step answered only with comments completes with neither
    // outcome nor decider.
    EXPECT_EQ(r.outcome.value_or(""), c.outcome);
    EXPECT_EQ(r.decided_by.value_or(""), c.decided_by);
  }
}

// Weights rank the outcomes from 6 for rejected down to 1 for commented. An unknown status weighs
// 0 and reads as "Pending". Only rejected and revise_resubmit decide against the document.
TEST(WorkflowEngine, StatusesWeighAndReadAsTheirLabels) {
  struct Case {
    const char* status;
    int weight;
    const char* label;
    bool against;
  };
  const std::vector<Case> cases{{"rejected", 6, "Rejected", true},
                                {"revise_resubmit", 5, "Revise & Resubmit", true},
                                {"approved_as_noted", 4, "Approved as Noted", false},
                                {"approved", 3, "Approved", false},
                                {"for_information_only", 2, "For Information", false},
                                {"commented", 1, "Commented", false},
                                {"maybe", 0, "Pending", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    EXPECT_EQ(weight(c.status), c.weight);
    EXPECT_EQ(status_label(c.status), c.label);
    EXPECT_EQ(decides_against(c.status), c.against);
  }
}

}  // namespace

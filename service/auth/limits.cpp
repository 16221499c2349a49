/*
 * Counts attempts per scope and subject in the database over a sliding window that starts at now
 * minus the limit's window. limit_reached and attempts only read the count. count_attempt records
 * an attempt and reads the new count in one statement. clear_attempts drops the subject's count
 * for that scope.
 */
#include "auth/limits.hpp"

#include "app.hpp"
#include "auth/sql.hpp"
#include "core/clock.hpp"

namespace vanoku::auth {

bool limit_reached(App& app, const Limit& limit, const std::string& subject) {
  auto row = app.db->query_one(sql::kAttempts, {limit.scope, subject, core::text_after_seconds(-limit.window)});
  // The limit is reached at count >= max, so a limit of 10 blocks once 10 attempts are counted. No
  // row means not reached.
  return row && row->integer("count") >= limit.max;
}

long long attempts(App& app, const Limit& limit, const std::string& subject) {
  auto row = app.db->query_one(sql::kAttempts, {limit.scope, subject, core::text_after_seconds(-limit.window)});
  return row ? row->integer("count") : 0;
}

bool count_attempt(App& app, const Limit& limit, const std::string& subject) {
  // One statement, so that concurrent attempts on several instances all count.
  auto row = app.db->query_one(sql::kCountAttempt,
                               {limit.scope, subject, core::now_text(), core::text_after_seconds(-limit.window)});
  // The count here includes this attempt, so up to max passes: with max 10, the 10th attempt
  // returns true and the 11th false. A missing row returns false.
  return row && row->integer("count") <= limit.max;
}

void clear_attempts(App& app, const Limit& limit, const std::string& subject) {
  app.db->exec(sql::kClearAttempts, {limit.scope, subject});
}

}  // namespace vanoku::auth

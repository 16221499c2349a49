#include "auth/limits.hpp"

#include "app.hpp"
#include "core/clock.hpp"

namespace vanoku::auth {

bool limit_reached(App& app, const Limit& limit, const std::string& subject) {
  auto row = app.db->query_one("SELECT count FROM auth_attempts WHERE scope = $1 AND subject = $2 AND window_start >= $3",
                               {limit.scope, subject, core::text_after_seconds(-limit.window)});
  return row && row->integer("count") >= limit.max;
}

long long attempts(App& app, const Limit& limit, const std::string& subject) {
  auto row = app.db->query_one("SELECT count FROM auth_attempts WHERE scope = $1 AND subject = $2 AND window_start >= $3",
                               {limit.scope, subject, core::text_after_seconds(-limit.window)});
  return row ? row->integer("count") : 0;
}

bool count_attempt(App& app, const Limit& limit, const std::string& subject) {
  // One statement, so that concurrent attempts on several instances all count.
  auto row = app.db->query_one(
      "INSERT INTO auth_attempts (scope, subject, window_start, count) VALUES ($1, $2, $3, 1)"
      " ON CONFLICT (scope, subject) DO UPDATE SET"
      "  count = CASE WHEN auth_attempts.window_start < $4 THEN 1 ELSE auth_attempts.count + 1 END,"
      "  window_start = CASE WHEN auth_attempts.window_start < $4 THEN $3 ELSE auth_attempts.window_start END"
      " RETURNING count",
      {limit.scope, subject, core::now_text(), core::text_after_seconds(-limit.window)});
  return row && row->integer("count") <= limit.max;
}

void clear_attempts(App& app, const Limit& limit, const std::string& subject) {
  app.db->exec("DELETE FROM auth_attempts WHERE scope = $1 AND subject = $2", {limit.scope, subject});
}

}  // namespace vanoku::auth

#pragma once
// Limits on repeated attempts, per account and per address, counted in the database so that every
// instance of the service sees the same counts. Guesses (passwords, codes, tokens) count only when
// they fail; mail sends count each time.
#include <string>

namespace vanoku {
struct App;
}

namespace vanoku::auth {

struct Limit {
  const char* scope;  // what is counted and per what
  int max;            // allowed in the window
  long long window;   // seconds
};

// Wrong passwords lock the pair of account and client, never the account for everyone: past
// kLoginFailuresPerAccount from all clients together, each further sign-in to the account is
// slowed down instead (kLoginSlowDownStepMs more per failure, at most kLoginSlowDownMaxMs).
inline constexpr Limit kLoginFailuresPerAccountAndClient{"login:account+client", 10, 15 * 60};
inline constexpr Limit kLoginFailuresPerAccount{"login:account", 10, 15 * 60};
inline constexpr int kLoginSlowDownStepMs = 200;
inline constexpr int kLoginSlowDownMaxMs = 3000;
inline constexpr Limit kLoginFailuresPerAddress{"login:address", 100, 15 * 60};
inline constexpr Limit kWrongCodesPerAddress{"code:address", 50, 15 * 60};
inline constexpr Limit kBadTokensPerAddress{"token:address", 50, 15 * 60};
inline constexpr Limit kMailsPerAccount{"mail:account", 5, 60 * 60};
inline constexpr Limit kMailsPerAddress{"mail:address", 100, 60 * 60};
// Support, feedback and referral messages: per client address, and per account (or, signed out,
// per e-mail address given).
inline constexpr Limit kMessagesPerAddress{"message:address", 20, 60 * 60};
inline constexpr Limit kMessagesPerAccount{"message:account", 5, 60 * 60};

inline constexpr const char* kTooManyAttempts = "Too many attempts. Please try again later.";

// True when the subject has used up its allowance in the current window.
bool limit_reached(App& app, const Limit& limit, const std::string& subject);
// The attempts counted for the subject in the current window.
long long attempts(App& app, const Limit& limit, const std::string& subject);
// Counts one attempt; returns false when it goes over the allowance.
bool count_attempt(App& app, const Limit& limit, const std::string& subject);
// Starts the subject's count afresh (after a successful sign-in).
void clear_attempts(App& app, const Limit& limit, const std::string& subject);

}  // namespace vanoku::auth

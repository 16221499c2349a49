#pragma once
// Mailed codes, reset links and one-time tokens. Each is random, kept only as its SHA-256,
// expires, and is used at most once.
#include <optional>
#include <string>

namespace vanoku {
struct App;
}

namespace vanoku::auth {

inline constexpr long long kCodeSeconds = 15 * 60;        // six-digit codes
inline constexpr long long kResetLinkSeconds = 60 * 60;   // password reset links
inline constexpr long long kHandOffSeconds = 5 * 60;      // browser sign-in hand-off, link start
inline constexpr int kCodeAttempts = 5;                   // wrong entries before a code is void

// A new six-digit code for the purpose ("verify_email", "change_password"); the previous one is void.
std::string issue_code(App& app, const std::string& user_id, const std::string& purpose);

enum class CodeCheck { ok, wrong, expired, missing };
// Compares in constant time. A correct code is used up; a wrong one counts against the code,
// which becomes void after kCodeAttempts wrong entries.
CodeCheck check_code(App& app, const std::string& user_id, const std::string& purpose, const std::string& code);

// A password reset link's token; the previous link of the user is void.
std::string issue_reset_token(App& app, const std::string& user_id);
struct ResetUse {
  std::string user_id;
  bool expired = false;
};
// Uses the token up; nothing when it is unknown or already used.
std::optional<ResetUse> use_reset_token(App& app, const std::string& token);

// Single-use tokens of a kind ("sign_in", "link") carrying a user and a return path.
std::string issue_token(App& app, const std::string& kind, const std::string& user_id, const std::string& return_to);
struct TokenUse {
  std::string user_id;
  std::string return_to;
};
// Uses the token up; nothing when it is unknown, already used, of another kind or expired.
std::optional<TokenUse> use_token(App& app, const std::string& kind, const std::string& token);

}  // namespace vanoku::auth

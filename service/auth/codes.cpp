#include "auth/codes.hpp"

#include "app.hpp"
#include "auth/secrets.hpp"
#include "core/clock.hpp"
#include "core/random.hpp"

namespace vanoku::auth {

namespace {
void store_code(App& app, const std::string& user_id, const std::string& purpose, const std::string& secret, long long ttl) {
  app.db->transaction([&](db::Connection& tx) {
    tx.exec("DELETE FROM auth_codes WHERE user_id = $1 AND purpose = $2", {user_id, purpose});
    tx.exec("INSERT INTO auth_codes (user_id, purpose, code_hash, attempts, created_at, expires_at)"
            " VALUES ($1, $2, $3, 0, $4, $5)",
            {user_id, purpose, core::sha256_hex(secret), core::now_text(), core::text_after_seconds(ttl)});
  });
}
}  // namespace

std::string issue_code(App& app, const std::string& user_id, const std::string& purpose) {
  std::string code = six_digit_code();
  store_code(app, user_id, purpose, code, kCodeSeconds);
  return code;
}

CodeCheck check_code(App& app, const std::string& user_id, const std::string& purpose, const std::string& code) {
  auto row = app.db->query_one("SELECT code_hash, expires_at, attempts FROM auth_codes WHERE user_id = $1 AND purpose = $2",
                               {user_id, purpose});
  if (!row) return CodeCheck::missing;
  if (row->text("expires_at") <= core::now_text()) {
    app.db->exec("DELETE FROM auth_codes WHERE user_id = $1 AND purpose = $2", {user_id, purpose});
    return CodeCheck::expired;
  }
  const std::string stored = row->text("code_hash");
  if (!equal_in_constant_time(core::sha256_hex(code), stored)) {
    app.db->exec("UPDATE auth_codes SET attempts = attempts + 1 WHERE user_id = $1 AND purpose = $2", {user_id, purpose});
    app.db->exec("DELETE FROM auth_codes WHERE user_id = $1 AND purpose = $2 AND CAST(attempts AS INTEGER) >= CAST($3 AS INTEGER)",
                 {user_id, purpose, kCodeAttempts});
    return CodeCheck::wrong;
  }
  // Used once: of two requests racing with the same code only the one that deletes the row wins.
  auto used = app.db->exec("DELETE FROM auth_codes WHERE user_id = $1 AND purpose = $2 AND code_hash = $3",
                           {user_id, purpose, stored});
  return used == 1 ? CodeCheck::ok : CodeCheck::missing;
}

std::string issue_reset_token(App& app, const std::string& user_id) {
  std::string token = core::random_token(32);
  store_code(app, user_id, "reset_password", token, kResetLinkSeconds);
  return token;
}

std::optional<ResetUse> use_reset_token(App& app, const std::string& token) {
  if (token.empty() || token.size() > 128) return std::nullopt;
  auto row = app.db->query_one(
      "DELETE FROM auth_codes WHERE code_hash = $1 AND purpose = 'reset_password' RETURNING user_id, expires_at",
      {core::sha256_hex(token)});
  if (!row) return std::nullopt;
  return ResetUse{row->text("user_id"), row->text("expires_at") <= core::now_text()};
}

std::string issue_token(App& app, const std::string& kind, const std::string& user_id, const std::string& return_to) {
  std::string token = core::random_token(32);
  app.db->exec("DELETE FROM auth_tokens WHERE expires_at < $1", {core::now_text()});
  app.db->exec("INSERT INTO auth_tokens (id, kind, user_id, return_to, created_at, expires_at) VALUES ($1, $2, $3, $4, $5, $6)",
               {core::sha256_hex(token), kind, user_id, return_to, core::now_text(), core::text_after_seconds(kHandOffSeconds)});
  return token;
}

std::optional<TokenUse> use_token(App& app, const std::string& kind, const std::string& token) {
  if (token.empty() || token.size() > 128) return std::nullopt;
  auto row = app.db->query_one("DELETE FROM auth_tokens WHERE id = $1 AND kind = $2 RETURNING user_id, return_to, expires_at",
                               {core::sha256_hex(token), kind});
  if (!row || row->text("expires_at") <= core::now_text()) return std::nullopt;
  return TokenUse{row->text("user_id"), row->text("return_to")};
}

}  // namespace vanoku::auth

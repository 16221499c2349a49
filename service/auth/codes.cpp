/*
 * Issues and checks one-time secrets: six-digit codes, password reset tokens, and hand-off tokens
 * of a kind. Only the SHA-256 of each secret is stored, with its expiry, so the plain value exists
 * only in what the issuing function returns. Codes and reset tokens share storage keyed by user
 * and purpose. Hand-off tokens are looked up by hash and kind.
 */
#include "auth/codes.hpp"

#include "app.hpp"
#include "auth/secrets.hpp"
#include "auth/sql.hpp"
#include "core/clock.hpp"
#include "core/random.hpp"

namespace vanoku::auth {

namespace {
// Delete and insert run in one transaction, so a new secret replaces the user's previous one for
// that purpose as a single step.
void store_code(App& app, const std::string& user_id, const std::string& purpose, const std::string& secret, long long ttl) {
  app.db->transaction([&](db::Connection& tx) {
    tx.exec(sql::kDeleteCode, {user_id, purpose});
    tx.exec(sql::kInsertCode,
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
  auto row = app.db->query_one(sql::kCode, {user_id, purpose});
  if (!row) return CodeCheck::missing;
  // Expiry is compared as text, which relies on now_text and text_after_seconds producing text
  // that sorts in time order. An expired row is deleted, so the next check reports missing.
  if (row->text("expires_at") <= core::now_text()) {
    app.db->exec(sql::kDeleteCode, {user_id, purpose});
    return CodeCheck::expired;
  }
  const std::string stored = row->text("code_hash");
  if (!equal_in_constant_time(core::sha256_hex(code), stored)) {
    // The wrong entry is counted first, and then the row is deleted with kCodeAttempts given as
    // the limit. So the count must already include this entry when the limit is checked.
    app.db->exec(sql::kCountWrongCode, {user_id, purpose});
    app.db->exec(sql::kDeleteGuessedCode, {user_id, purpose, kCodeAttempts});
    return CodeCheck::wrong;
  }
  // Used once: of two requests racing with the same code only the one that deletes the row wins.
  auto used = app.db->exec(sql::kUseCode, {user_id, purpose, stored});
  // If a concurrent request used the row first, no row is affected and the caller sees missing
  // rather than ok.
  return used == 1 ? CodeCheck::ok : CodeCheck::missing;
}

std::string issue_reset_token(App& app, const std::string& user_id) {
  std::string token = core::random_token(32);
  // Reset tokens reuse the code storage under the purpose "reset_password", so a new link voids
  // the previous one.
  store_code(app, user_id, "reset_password", token, kResetLinkSeconds);
  return token;
}

std::optional<ResetUse> use_reset_token(App& app, const std::string& token) {
  // Empty tokens and tokens over 128 characters are refused before any hashing or query.
  if (token.empty() || token.size() > 128) return std::nullopt;
  auto row = app.db->query_one(sql::kUseResetToken, {core::sha256_hex(token)});
  if (!row) return std::nullopt;
  // An expired token is still reported, with expired set, so the caller can tell an old link from
  // an unknown one.
  return ResetUse{row->text("user_id"), row->text("expires_at") <= core::now_text()};
}

std::string issue_token(App& app, const std::string& kind, const std::string& user_id, const std::string& return_to) {
  std::string token = core::random_token(32);
  // Expired tokens of every kind are pruned each time a token is issued.
  app.db->exec(sql::kDeleteExpiredTokens, {core::now_text()});
  app.db->exec(sql::kInsertToken,
               {core::sha256_hex(token), kind, user_id, return_to, core::now_text(), core::text_after_seconds(kHandOffSeconds)});
  return token;
}

std::optional<TokenUse> use_token(App& app, const std::string& kind, const std::string& token) {
  if (token.empty() || token.size() > 128) return std::nullopt;
  auto row = app.db->query_one(sql::kUseToken, {core::sha256_hex(token), kind});
  // Unlike a reset token, an expired hand-off token yields nothing at all.
  if (!row || row->text("expires_at") <= core::now_text()) return std::nullopt;
  return TokenUse{row->text("user_id"), row->text("return_to")};
}

}  // namespace vanoku::auth

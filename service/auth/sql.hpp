#pragma once
// Every statement of the sign-in module, in one place. Secrets are stored only as their hashes.
namespace vanoku::auth::sql {

// Accounts.
inline constexpr const char* kUserByEmail = "SELECT id FROM users WHERE email = $1";
inline constexpr const char* kUnverifiedUserByEmail = "SELECT id FROM users WHERE email = $1 AND email_verified_at IS NULL";
inline constexpr const char* kLoginUser = "SELECT id, password_hash, email_verified_at FROM users WHERE email = $1";
inline constexpr const char* kInsertUser =
    "INSERT INTO users (id, email, name, password_hash, signup_return_to, created_at) VALUES ($1, $2, '', $3, $4, $5)";
inline constexpr const char* kVerifyEmail =
    "UPDATE users SET email_verified_at = $1 WHERE id = $2 AND email_verified_at IS NULL";
// A new password from a reset link: the mailbox proved the address as well.
inline constexpr const char* kResetPassword =
    "UPDATE users SET password_hash = $1, email_verified_at = COALESCE(email_verified_at, $2) WHERE id = $3";
inline constexpr const char* kSetPassword = "UPDATE users SET password_hash = $1 WHERE id = $2";
inline constexpr const char* kSetTimeZone = "UPDATE users SET timezone = $1 WHERE id = $2";
// Whether a sign-in lands in onboarding: no organisation and onboarding not finished.
inline constexpr const char* kLanding =
    "SELECT onboarding, organisation_id, "
    "(SELECT COUNT(*) FROM organisation_members m WHERE m.user_id = users.id) AS memberships "
    "FROM users WHERE id = $1";
// The account security page: the address, and the ways the user can sign in.
inline constexpr const char* kSecurity =
    "SELECT email, CASE WHEN password_hash IS NULL THEN 0 ELSE 1 END AS has_password, "
    "CASE WHEN google_id IS NULL THEN 0 ELSE 1 END AS google, "
    "CASE WHEN microsoft_id IS NULL THEN 0 ELSE 1 END AS microsoft, "
    "CASE WHEN apple_id IS NULL THEN 0 ELSE 1 END AS apple FROM users WHERE id = $1";
inline constexpr const char* kLinkedEmails = "SELECT name, google_email, microsoft_email, apple_email FROM users WHERE id = $1";
inline constexpr const char* kSignInWays = "SELECT password_hash, google_id, microsoft_id, apple_id FROM users WHERE id = $1";

// Sessions.
inline constexpr const char* kDeleteExpiredSessions = "DELETE FROM sessions WHERE expires_at < $1";
inline constexpr const char* kInsertSession =
    "INSERT INTO sessions (token_hash, user_id, created_at, expires_at) VALUES ($1, $2, $3, $4)";
inline constexpr const char* kDeleteSession = "DELETE FROM sessions WHERE token_hash = $1";
inline constexpr const char* kDeleteSessions = "DELETE FROM sessions WHERE user_id = $1";
// Every session of the user but the one asking ($2 = its hash).
inline constexpr const char* kDeleteOtherSessions = "DELETE FROM sessions WHERE user_id = $1 AND token_hash <> $2";
inline constexpr const char* kSessionUser =
    "SELECT u.id, u.email, u.name FROM sessions s JOIN users u ON u.id = s.user_id"
    " WHERE s.token_hash = $1 AND s.expires_at > $2";

// Mailed codes and reset links ($1 = the user, $2 = the purpose).
inline constexpr const char* kDeleteCode = "DELETE FROM auth_codes WHERE user_id = $1 AND purpose = $2";
inline constexpr const char* kInsertCode =
    "INSERT INTO auth_codes (user_id, purpose, code_hash, attempts, created_at, expires_at)"
    " VALUES ($1, $2, $3, 0, $4, $5)";
inline constexpr const char* kCode = "SELECT code_hash, expires_at, attempts FROM auth_codes WHERE user_id = $1 AND purpose = $2";
inline constexpr const char* kCountWrongCode = "UPDATE auth_codes SET attempts = attempts + 1 WHERE user_id = $1 AND purpose = $2";
// A code guessed wrong $3 times is gone.
inline constexpr const char* kDeleteGuessedCode =
    "DELETE FROM auth_codes WHERE user_id = $1 AND purpose = $2 AND CAST(attempts AS INTEGER) >= CAST($3 AS INTEGER)";
inline constexpr const char* kUseCode = "DELETE FROM auth_codes WHERE user_id = $1 AND purpose = $2 AND code_hash = $3";
inline constexpr const char* kUseResetToken =
    "DELETE FROM auth_codes WHERE code_hash = $1 AND purpose = 'reset_password' RETURNING user_id, expires_at";
inline constexpr const char* kDeleteCodes = "DELETE FROM auth_codes WHERE user_id = $1";

// Single-use tokens handed to the program or to a link start address.
inline constexpr const char* kDeleteExpiredTokens = "DELETE FROM auth_tokens WHERE expires_at < $1";
inline constexpr const char* kInsertToken =
    "INSERT INTO auth_tokens (id, kind, user_id, return_to, created_at, expires_at) VALUES ($1, $2, $3, $4, $5, $6)";
inline constexpr const char* kUseToken =
    "DELETE FROM auth_tokens WHERE id = $1 AND kind = $2 RETURNING user_id, return_to, expires_at";
inline constexpr const char* kDeleteTokens = "DELETE FROM auth_tokens WHERE user_id = $1";

// Allowances of attempts ($1 = the scope, $2 = the subject, $3 = the start of the window).
inline constexpr const char* kAttempts =
    "SELECT count FROM auth_attempts WHERE scope = $1 AND subject = $2 AND window_start >= $3";
// One statement, so that concurrent attempts on several instances all count; $3 = now, $4 = the
// oldest start of a window still running.
inline constexpr const char* kCountAttempt =
    "INSERT INTO auth_attempts (scope, subject, window_start, count) VALUES ($1, $2, $3, 1)"
    " ON CONFLICT (scope, subject) DO UPDATE SET"
    "  count = CASE WHEN auth_attempts.window_start < $4 THEN 1 ELSE auth_attempts.count + 1 END,"
    "  window_start = CASE WHEN auth_attempts.window_start < $4 THEN $3 ELSE auth_attempts.window_start END"
    " RETURNING count";
inline constexpr const char* kClearAttempts = "DELETE FROM auth_attempts WHERE scope = $1 AND subject = $2";

// Sign-in providers: fixed statements per provider, column names never come from input.
inline constexpr const char* kUserByGoogle = "SELECT id FROM users WHERE google_id = $1";
inline constexpr const char* kLinkGoogle = "UPDATE users SET google_id = $1, google_email = $2 WHERE id = $3";
inline constexpr const char* kUnlinkGoogle = "UPDATE users SET google_id = NULL, google_email = NULL WHERE id = $1";
inline constexpr const char* kUserByMicrosoft = "SELECT id FROM users WHERE microsoft_id = $1";
inline constexpr const char* kLinkMicrosoft = "UPDATE users SET microsoft_id = $1, microsoft_email = $2 WHERE id = $3";
inline constexpr const char* kUnlinkMicrosoft = "UPDATE users SET microsoft_id = NULL, microsoft_email = NULL WHERE id = $1";
inline constexpr const char* kUserByApple = "SELECT id FROM users WHERE apple_id = $1";
inline constexpr const char* kLinkApple = "UPDATE users SET apple_id = $1, apple_email = $2 WHERE id = $3";
inline constexpr const char* kUnlinkApple = "UPDATE users SET apple_id = NULL, apple_email = NULL WHERE id = $1";
inline constexpr const char* kUserForProviderEmail = "SELECT id, email_verified_at FROM users WHERE email = $1";
// Whoever signed up with an address a provider has now proved never owned it: the password goes.
inline constexpr const char* kDropUnprovenPassword =
    "UPDATE users SET password_hash = NULL WHERE id = $1 AND email_verified_at IS NULL";
inline constexpr const char* kMarkVerified = "UPDATE users SET email_verified_at = COALESCE(email_verified_at, $1) WHERE id = $2";
inline constexpr const char* kInsertProviderUser =
    "INSERT INTO users (id, email, name, email_verified_at, created_at) VALUES ($1, $2, $3, $4, $4)";
inline constexpr const char* kDeleteExpiredGrants = "DELETE FROM provider_link_grants WHERE expires_at < $1";
inline constexpr const char* kInsertGrant =
    "INSERT INTO provider_link_grants (id, user_id, provider, subject, email, return_to, expires_at)"
    " VALUES ($1, $2, $3, $4, $5, $6, $7)";
inline constexpr const char* kUseGrant =
    "DELETE FROM provider_link_grants WHERE id = $1 RETURNING user_id, provider, subject, email, return_to, expires_at";
inline constexpr const char* kDeleteExpiredStates = "DELETE FROM oauth_states WHERE expires_at < $1";
inline constexpr const char* kInsertState =
    "INSERT INTO oauth_states (id, provider, code_verifier, nonce, return_to, is_native, platform, link_user_id, created_at, expires_at)"
    " VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10)";
inline constexpr const char* kUseState =
    "DELETE FROM oauth_states WHERE id = $1 RETURNING provider, code_verifier, nonce, return_to, is_native, platform, link_user_id, expires_at";

}  // namespace vanoku::auth::sql

-- Sign-in: accounts linked at Google, Microsoft and Apple, the address a new account came from,
-- the user's time zone, mailed codes and reset links, provider sign-in attempts, one-time
-- tokens and the counters that limit repeated attempts.
ALTER TABLE users ADD COLUMN google_id TEXT;
ALTER TABLE users ADD COLUMN google_email TEXT;
ALTER TABLE users ADD COLUMN microsoft_id TEXT;
ALTER TABLE users ADD COLUMN microsoft_email TEXT;
ALTER TABLE users ADD COLUMN apple_id TEXT;
ALTER TABLE users ADD COLUMN apple_email TEXT;
ALTER TABLE users ADD COLUMN signup_return_to TEXT;
ALTER TABLE users ADD COLUMN timezone TEXT;
CREATE UNIQUE INDEX users_google_id ON users(google_id);
CREATE UNIQUE INDEX users_microsoft_id ON users(microsoft_id);
CREATE UNIQUE INDEX users_apple_id ON users(apple_id);

-- Six-digit codes (verify_email, change_password) and reset links (reset_password). Only the
-- SHA-256 is kept; a new code of a purpose replaces the previous one.
CREATE TABLE auth_codes (
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  purpose TEXT NOT NULL,
  code_hash TEXT NOT NULL,
  attempts INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL,
  expires_at TEXT NOT NULL,
  PRIMARY KEY (user_id, purpose)
);
CREATE INDEX auth_codes_hash ON auth_codes(code_hash);

-- One sign-in attempt with a provider, keyed by the SHA-256 of the state sent through the browser.
CREATE TABLE oauth_states (
  id TEXT PRIMARY KEY,
  provider TEXT NOT NULL,
  code_verifier TEXT NOT NULL,
  nonce TEXT NOT NULL,
  return_to TEXT NOT NULL,
  is_native INTEGER NOT NULL DEFAULT 0,
  platform TEXT,
  link_user_id TEXT REFERENCES users(id) ON DELETE CASCADE,
  created_at TEXT NOT NULL,
  expires_at TEXT NOT NULL
);
CREATE INDEX oauth_states_expiry ON oauth_states(expires_at);

-- Single-use tokens, keyed by their SHA-256: `sign_in` carries a browser sign-in into the
-- program, `link` starts linking a provider account to a signed-in user.
CREATE TABLE auth_tokens (
  id TEXT PRIMARY KEY,
  kind TEXT NOT NULL,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  return_to TEXT NOT NULL,
  created_at TEXT NOT NULL,
  expires_at TEXT NOT NULL
);
CREATE INDEX auth_tokens_expiry ON auth_tokens(expires_at);

-- Attempts per account or per address within a window (failed sign-ins, mailed codes).
CREATE TABLE auth_attempts (
  scope TEXT NOT NULL,
  subject TEXT NOT NULL,
  window_start TEXT NOT NULL,
  count INTEGER NOT NULL,
  PRIMARY KEY (scope, subject)
);

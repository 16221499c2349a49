-- Whether the mail notification e-mails a user receives carry the mail's attachments (no row: they
-- do not).
CREATE TABLE mail_notification_settings (
  user_id TEXT PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,
  include_attachments INTEGER NOT NULL DEFAULT 0,
  updated_at TEXT NOT NULL
);

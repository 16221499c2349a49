-- Each user's preferences: language, time zone, the e-mail subscriptions and the notification
-- choices per module ({category: {event: true|false}}, a missing event counting as on).
CREATE TABLE user_preferences (
  user_id TEXT PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,
  language TEXT NOT NULL DEFAULT 'en',
  timezone TEXT NOT NULL DEFAULT 'Australia/Sydney',
  transactional_emails INTEGER NOT NULL DEFAULT 1,
  marketing_emails INTEGER NOT NULL DEFAULT 0,
  newsletter_emails INTEGER NOT NULL DEFAULT 0,
  security_emails INTEGER NOT NULL DEFAULT 1,
  product_updates INTEGER NOT NULL DEFAULT 0,
  notification_preferences JSONB,
  dismissed_profile_card INTEGER NOT NULL DEFAULT 0,
  dashboard_view_mode TEXT NOT NULL DEFAULT 'list',
  date_created TEXT NOT NULL,
  date_updated TEXT NOT NULL
);

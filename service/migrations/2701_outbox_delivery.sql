-- Mail handed to SMTP by a background job, one per message: the outbox row says how its delivery
-- stands ('kept': no SMTP server is configured, the row is the mail; 'queued', 'retrying' after a
-- failed attempt, 'sent', or 'failed' once every attempt failed), which project mail it belongs to,
-- and the last error.
ALTER TABLE outbox ADD COLUMN delivery TEXT NOT NULL DEFAULT 'kept';
ALTER TABLE outbox ADD COLUMN attempts INTEGER NOT NULL DEFAULT 0;
ALTER TABLE outbox ADD COLUMN last_error TEXT;
ALTER TABLE outbox ADD COLUMN sent_at TEXT;
ALTER TABLE outbox ADD COLUMN mail_id TEXT;
CREATE INDEX outbox_mail ON outbox (mail_id);

-- A recurring job (the mailbox poll) is held by one row at a time: every instance schedules it as
-- it starts, and the index keeps all but the first out.
ALTER TABLE background_jobs ADD COLUMN singleton TEXT;
CREATE UNIQUE INDEX background_jobs_singleton ON background_jobs (singleton) WHERE status IN ('pending', 'running');

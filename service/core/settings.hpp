#pragma once
// The service's settings: command-line flags, each with an environment fallback; no file is read.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace vanoku::core {

// An OpenID Connect client registration at a sign-in provider.
struct OidcClient {
  std::string issuer;  // empty: the provider's public issuer
  std::string client_id;
  std::string client_secret;  // never logged
};

struct Settings {
  std::string listen_host = "127.0.0.1";      // --listen HOST:PORT      VANOKU_LISTEN
  unsigned short listen_port = 8787;
  std::filesystem::path data_dir;             // --data-dir DIR          VANOKU_DATA_DIR
  std::string database;                       // --database PATH|URL     VANOKU_DATABASE
  std::string public_web_url;                 // --public-web-url URL    VANOKU_PUBLIC_WEB_URL
  std::string smtp_url;                       // --smtp-url URL          VANOKU_SMTP_URL
  std::string mail_from = "Vanoku <no-reply@vanoku.local>";  // --mail-from   VANOKU_MAIL_FROM
  // Replies to project mail by e-mail: the address whose "+token" form goes in Reply-To (default
  // the sending address), the secret an inbound hand-over must present as a bearer token, and an
  // IMAP mailbox polled for replies (imap://user:pass@host:port/INBOX) every `imap_poll_seconds`.
  std::string mail_reply_address;             // --mail-reply-address ADDRESS  VANOKU_MAIL_REPLY_ADDRESS
  std::string mail_inbound_secret;            // --mail-inbound-secret TEXT    VANOKU_MAIL_INBOUND_SECRET
  std::string imap_url;                       // --imap-url URL                VANOKU_IMAP_URL
  unsigned imap_poll_seconds = 60;            // --imap-poll-seconds N         VANOKU_IMAP_POLL_SECONDS
  std::filesystem::path ui_dir;               // --ui-dir DIR            VANOKU_UI_DIR
  std::string support_email = "support@vanoku.local";  // --support-email ADDRESS  VANOKU_SUPPORT_EMAIL
  std::string business_register_url;          // --business-register-url URL  VANOKU_BUSINESS_REGISTER_URL
  std::string business_register_key;          // --business-register-key KEY  VANOKU_BUSINESS_REGISTER_KEY (sent as a bearer token)
  std::filesystem::path releases;             // --releases-dir DIR      VANOKU_RELEASES_DIR
  // Where files are kept: a directory (default <data-dir>/files) or s3://bucket/prefix in an
  // S3-compatible object store reached at s3_endpoint.
  std::string storage;                        // --storage DIR|s3://BUCKET/PREFIX  VANOKU_STORAGE
  std::string s3_endpoint;                    // --s3-endpoint URL       VANOKU_S3_ENDPOINT
  std::string s3_region = "us-east-1";        // --s3-region NAME        VANOKU_S3_REGION
  std::string s3_access_key;                  // --s3-access-key ID      VANOKU_S3_ACCESS_KEY
  std::string s3_secret_key;                  // --s3-secret-key SECRET  VANOKU_S3_SECRET_KEY (never logged)
  // "path" (endpoint/bucket/key) or "virtual" (bucket.endpoint/key); empty: path with an endpoint
  // given, virtual on the default one.
  std::string s3_addressing;                  // --s3-addressing path|virtual  VANOKU_S3_ADDRESSING
  // The key that signs upload addresses (64 hex digits); instances behind one load balancer share
  // it. Unset: a key made once under <data-dir>/secrets.
  std::string signing_key;                    // --signing-key HEX       VANOKU_SIGNING_KEY (never logged)
  std::size_t io_threads = 2;                 // --io-threads N          VANOKU_IO_THREADS
  std::size_t workers = 16;                   // --workers N             VANOKU_WORKERS
  std::size_t db_connections = 16;            // --db-connections N      VANOKU_DB_CONNECTIONS
  // Requests using the database at once; 0: two per processor core (at least 4) on PostgreSQL,
  // no bound on SQLite (see db::Database).
  std::size_t db_concurrency = 0;             // --db-concurrency N      VANOKU_DB_CONCURRENCY
  std::uint64_t max_json_body = 10ull << 20;  // --max-body-bytes N      VANOKU_MAX_BODY_BYTES
  std::uint64_t max_upload_body = 600ull << 20;  // --max-upload-bytes N VANOKU_MAX_UPLOAD_BYTES
  // Reverse proxies in front of the service (--trusted-proxy ADDRESS[,ADDRESS...], repeatable;
  // VANOKU_TRUSTED_PROXY): only from these is X-Forwarded-For believed for the client's address.
  std::vector<std::string> trusted_proxies;
  // Request bodies spooled to disk at once: per client address and in total.
  std::size_t max_spooled_per_client = 4;   // --max-spooled-per-client N  VANOKU_MAX_SPOOLED_PER_CLIENT
  std::size_t max_spooled_total = 64;       // --max-spooled-total N       VANOKU_MAX_SPOOLED_TOTAL
  // Sign-in providers by id (google, microsoft, apple): --oidc-<id>-issuer URL, --oidc-<id>-client-id,
  // --oidc-<id>-client-secret; VANOKU_OIDC_<ID>_ISSUER, _CLIENT_ID, _CLIENT_SECRET.
  std::map<std::string, OidcClient> oidc;

  // The origin (scheme://host[:port]) of the public web address, used by the cross-site check.
  std::string public_origin() const;
  bool public_is_https() const;
  std::filesystem::path storage_dir() const { return storage.empty() ? data_dir / "files" : std::filesystem::path(storage); }
  bool storage_is_s3() const { return storage.starts_with("s3://"); }
  std::filesystem::path spool_dir() const { return data_dir / "spool"; }
  // Published desktop releases (archives, signatures, notes).
  std::filesystem::path releases_dir() const { return releases.empty() ? data_dir / "releases" : releases; }
};

// Parses the flags (without the program name and subcommand) over the environment's fallbacks.
// Throws std::invalid_argument with a readable message on an unknown flag or a bad value.
Settings parse_settings(const std::vector<std::string>& args);
std::string settings_usage();

}  // namespace vanoku::core

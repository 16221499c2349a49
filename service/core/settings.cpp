/*
 * Builds the service's Settings from environment variables first and then from command-line
 * arguments, so a flag given on the command line overrides its variable. parse_settings holds one
 * table mapping each flag to its variable name and a setter. The same setter serves both sources,
 * so checks and error messages are shared. Setters that check their value throw
 * std::invalid_argument naming the flag, which stops parsing. Once both sources are read, paths
 * and the public address left unset are derived from the other settings.
 */
#include "core/settings.hpp"

#include <cstdlib>
#include <functional>
#include <map>
#include <stdexcept>

namespace vanoku::core {
namespace {
// An unset variable and an empty one both read as empty, and parse_settings ignores empty values.
std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}
std::uint64_t to_number(const std::string& flag, const std::string& v) {
  try {
    std::size_t used = 0;
    auto n = std::stoull(v, &used);
    // The whole text must be a number above zero: 30 gives 30, while 30s, 0 and an empty string
    // are refused.
    if (used != v.size() || n == 0) throw std::invalid_argument(v);
    return n;
  } catch (...) {
    // Every failure, out of range included, becomes one message naming the flag.
    throw std::invalid_argument(flag + " needs a positive number, not '" + v + "'");
  }
}
void set_listen(Settings& s, const std::string& v) {
  // The last colon splits host from port, so IPv6 hosts work: [::1]:8080 gives host ::1 once the
  // brackets are stripped, and port 8080.
  auto colon = v.rfind(':');
  if (colon == std::string::npos) throw std::invalid_argument("--listen needs HOST:PORT, not '" + v + "'");
  s.listen_host = v.substr(0, colon);
  if (s.listen_host.size() > 2 && s.listen_host.front() == '[') s.listen_host = s.listen_host.substr(1, s.listen_host.size() - 2);
  auto port = v.substr(colon + 1);
  // Port 0 is accepted here even though to_number refuses zero; 65536 and above are refused.
  std::uint64_t n = port == "0" ? 0 : to_number("--listen", port);
  if (n > 65535) throw std::invalid_argument("--listen port out of range");
  // The checks above ensure the value fits an unsigned short.
  s.listen_port = static_cast<unsigned short>(n);
}
// Addresses as written, checked to be IP addresses (no names: a name could change its address).
void add_trusted_proxies(Settings& s, const std::string& v) {
  std::size_t start = 0;
  while (start <= v.size()) {
    auto comma = v.find(',', start);
    std::string item = v.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    while (!item.empty() && item.front() == ' ') item.erase(0, 1);
    while (!item.empty() && item.back() == ' ') item.pop_back();
    if (!item.empty()) {
      // Only hex digits, dots and colons are allowed, with at least one dot or colon, so a host
      // name such as localhost is refused.
      if (item.find_first_not_of("0123456789abcdefABCDEF.:") != std::string::npos || item.find_first_of(".:") == std::string::npos)
        throw std::invalid_argument("--trusted-proxy needs IP addresses, not '" + item + "'");
      // Entries are appended, so values from the variable and from each --trusted-proxy flag
      // accumulate.
      s.trusted_proxies.push_back(item);
    }
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
}
void set_addressing(Settings& s, const std::string& v) {
  // Only the exact lower-case words path and virtual are accepted.
  if (v != "path" && v != "virtual") throw std::invalid_argument("--s3-addressing needs path or virtual, not '" + v + "'");
  s.s3_addressing = v;
}
// The value itself is never repeated in a message.
void set_signing_key(Settings& s, const std::string& v) {
  // The key must be exactly 64 hexadecimal digits in either case, which is 32 bytes of key.
  if (v.size() != 64 || v.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
    throw std::invalid_argument("--signing-key needs 64 hexadecimal digits");
  s.signing_key = v;
}
}  // namespace

std::string Settings::public_origin() const {
  auto scheme_end = public_web_url.find("://");
  if (scheme_end == std::string::npos) return public_web_url;
  auto path = public_web_url.find('/', scheme_end + 3);
  return public_web_url.substr(0, path);
}

bool Settings::public_is_https() const { return public_web_url.starts_with("https://"); }

Settings parse_settings(const std::vector<std::string>& args) {
  using Setter = std::function<void(Settings&, const std::string&)>;
  // Each entry pairs the variable read first with the setter both sources share; any flag not in
  // this table is refused.
  std::map<std::string, std::pair<const char*, Setter>> flags = {
      {"--listen", {"VANOKU_LISTEN", set_listen}},
      {"--data-dir", {"VANOKU_DATA_DIR", [](Settings& s, const std::string& v) { s.data_dir = v; }}},
      {"--database", {"VANOKU_DATABASE", [](Settings& s, const std::string& v) { s.database = v; }}},
      {"--public-web-url", {"VANOKU_PUBLIC_WEB_URL", [](Settings& s, const std::string& v) { s.public_web_url = v; }}},
      {"--smtp-url", {"VANOKU_SMTP_URL", [](Settings& s, const std::string& v) { s.smtp_url = v; }}},
      {"--mail-from", {"VANOKU_MAIL_FROM", [](Settings& s, const std::string& v) { s.mail_from = v; }}},
      {"--mail-reply-address", {"VANOKU_MAIL_REPLY_ADDRESS", [](Settings& s, const std::string& v) { s.mail_reply_address = v; }}},
      {"--mail-inbound-secret", {"VANOKU_MAIL_INBOUND_SECRET", [](Settings& s, const std::string& v) { s.mail_inbound_secret = v; }}},
      {"--imap-url", {"VANOKU_IMAP_URL", [](Settings& s, const std::string& v) { s.imap_url = v; }}},
      {"--imap-poll-seconds", {"VANOKU_IMAP_POLL_SECONDS", [](Settings& s, const std::string& v) { s.imap_poll_seconds = static_cast<unsigned>(to_number("--imap-poll-seconds", v)); }}},
      {"--ui-dir", {"VANOKU_UI_DIR", [](Settings& s, const std::string& v) { s.ui_dir = v; }}},
      {"--support-email", {"VANOKU_SUPPORT_EMAIL", [](Settings& s, const std::string& v) { s.support_email = v; }}},
      {"--business-register-url", {"VANOKU_BUSINESS_REGISTER_URL", [](Settings& s, const std::string& v) { s.business_register_url = v; }}},
      {"--business-register-key", {"VANOKU_BUSINESS_REGISTER_KEY", [](Settings& s, const std::string& v) { s.business_register_key = v; }}},
      {"--releases-dir", {"VANOKU_RELEASES_DIR", [](Settings& s, const std::string& v) { s.releases = v; }}},
      {"--storage", {"VANOKU_STORAGE", [](Settings& s, const std::string& v) { s.storage = v; }}},
      {"--s3-endpoint", {"VANOKU_S3_ENDPOINT", [](Settings& s, const std::string& v) { s.s3_endpoint = v; }}},
      {"--s3-region", {"VANOKU_S3_REGION", [](Settings& s, const std::string& v) { s.s3_region = v; }}},
      {"--s3-access-key", {"VANOKU_S3_ACCESS_KEY", [](Settings& s, const std::string& v) { s.s3_access_key = v; }}},
      {"--s3-secret-key", {"VANOKU_S3_SECRET_KEY", [](Settings& s, const std::string& v) { s.s3_secret_key = v; }}},
      {"--s3-addressing", {"VANOKU_S3_ADDRESSING", set_addressing}},
      {"--signing-key", {"VANOKU_SIGNING_KEY", set_signing_key}},
      {"--io-threads", {"VANOKU_IO_THREADS", [](Settings& s, const std::string& v) { s.io_threads = to_number("--io-threads", v); }}},
      {"--workers", {"VANOKU_WORKERS", [](Settings& s, const std::string& v) { s.workers = to_number("--workers", v); }}},
      {"--db-connections", {"VANOKU_DB_CONNECTIONS", [](Settings& s, const std::string& v) { s.db_connections = to_number("--db-connections", v); }}},
      {"--db-concurrency", {"VANOKU_DB_CONCURRENCY", [](Settings& s, const std::string& v) { s.db_concurrency = to_number("--db-concurrency", v); }}},
      {"--max-body-bytes", {"VANOKU_MAX_BODY_BYTES", [](Settings& s, const std::string& v) { s.max_json_body = to_number("--max-body-bytes", v); }}},
      {"--max-upload-bytes", {"VANOKU_MAX_UPLOAD_BYTES", [](Settings& s, const std::string& v) { s.max_upload_body = to_number("--max-upload-bytes", v); }}},
      {"--trusted-proxy", {"VANOKU_TRUSTED_PROXY", add_trusted_proxies}},
      {"--max-spooled-per-client", {"VANOKU_MAX_SPOOLED_PER_CLIENT", [](Settings& s, const std::string& v) { s.max_spooled_per_client = to_number("--max-spooled-per-client", v); }}},
      {"--max-spooled-total", {"VANOKU_MAX_SPOOLED_TOTAL", [](Settings& s, const std::string& v) { s.max_spooled_total = to_number("--max-spooled-total", v); }}},
  };
  // Environment names are kept alive for the map's const char* entries.
  static const std::vector<std::string> oidc_env = [] {
    // Names are built in provider-then-part order, the same order the loop below takes them in, so
    // next_env matches each name to its flag.
    std::vector<std::string> names;
    for (const char* id : {"GOOGLE", "MICROSOFT", "APPLE"})
      for (const char* part : {"ISSUER", "CLIENT_ID", "CLIENT_SECRET"})
        names.push_back(std::string("VANOKU_OIDC_") + id + "_" + part);
    return names;
  }();
  std::size_t next_env = 0;
  for (const char* id : {"google", "microsoft", "apple"}) {
    const std::string p = id;
    // p is captured by value, so each setter keeps its own provider name after the loop moves on.
    flags["--oidc-" + p + "-issuer"] = {oidc_env[next_env++].c_str(), [p](Settings& s, const std::string& v) { s.oidc[p].issuer = v; }};
    flags["--oidc-" + p + "-client-id"] = {oidc_env[next_env++].c_str(), [p](Settings& s, const std::string& v) { s.oidc[p].client_id = v; }};
    flags["--oidc-" + p + "-client-secret"] = {oidc_env[next_env++].c_str(), [p](Settings& s, const std::string& v) { s.oidc[p].client_secret = v; }};
  }
  Settings s;
  // Variables are applied first, so the command line below can override them.
  for (const auto& [flag, entry] : flags)
    if (auto v = env(entry.first); !v.empty()) entry.second(s, v);
  for (std::size_t i = 0; i < args.size(); ++i) {
    // Accepts --flag=value or --flag value. With =, everything after the first = is the value, so
    // --mail-from=a=b sets a=b.
    std::string flag = args[i], value;
    auto eq = flag.find('=');
    if (eq != std::string::npos) {
      value = flag.substr(eq + 1);
      flag = flag.substr(0, eq);
    } else {
      // A flag without = at the end of the list has no value, and parsing stops.
      if (i + 1 >= args.size()) throw std::invalid_argument(flag + " needs a value");
      value = args[++i];
    }
    auto it = flags.find(flag);
    // Any word not in the table, a bare value included, is refused.
    if (it == flags.end()) throw std::invalid_argument("unknown setting " + flag);
    it->second.second(s, value);
  }
  // Defaults are filled only after both sources, so they see the final values. data_dir comes
  // first because the database path is built from it.
  if (s.data_dir.empty()) {
    std::string base = env("XDG_DATA_HOME");
    // Uses XDG_DATA_HOME, else HOME/.local/share, else the working directory; vanoku-service is
    // then appended to whichever is used.
    if (base.empty()) base = env("HOME").empty() ? "." : env("HOME") + "/.local/share";
    s.data_dir = std::filesystem::path(base) / "vanoku-service";
  }
  if (s.database.empty()) s.database = (s.data_dir / "vanoku.db").string();
  // Built from the final listen host and port, so --listen alone changes it.
  if (s.public_web_url.empty()) s.public_web_url = "http://" + s.listen_host + ":" + std::to_string(s.listen_port);
  while (s.public_web_url.size() > 1 && s.public_web_url.back() == '/') s.public_web_url.pop_back();
  return s;
}

// Help text only: this function applies none of the defaults it lists, so it must be kept in step
// with the table and with parse_settings.
std::string settings_usage() {
  return "usage: vanoku-service [serve] [settings]\n"
         "       vanoku-service seed-demo --data-dir DIR [--database PATH|URL]\n"
         "settings (each also read from the environment variable shown):\n"
         "  --listen HOST:PORT        VANOKU_LISTEN          (127.0.0.1:8787)\n"
         "  --data-dir DIR            VANOKU_DATA_DIR        ($XDG_DATA_HOME/vanoku-service)\n"
         "  --database PATH|URL       VANOKU_DATABASE        (<data-dir>/vanoku.db, or postgres://...)\n"
         "  --public-web-url URL      VANOKU_PUBLIC_WEB_URL  (http://<listen>)\n"
         "  --smtp-url URL            VANOKU_SMTP_URL        (unset: mail goes to the outbox table)\n"
         "  --mail-from ADDRESS       VANOKU_MAIL_FROM\n"
         "  --mail-reply-address ADDRESS  VANOKU_MAIL_REPLY_ADDRESS  (the mail-from address: replies go to its +token form)\n"
         "  --mail-inbound-secret TEXT    VANOKU_MAIL_INBOUND_SECRET (unset: replies are not taken by POST /api/mail/inbound)\n"
         "  --imap-url URL            VANOKU_IMAP_URL        (unset: no mailbox is polled for replies)\n"
         "  --imap-poll-seconds N     VANOKU_IMAP_POLL_SECONDS  (60)\n"
         "  --ui-dir DIR              VANOKU_UI_DIR          (the UI build served to browsers)\n"
         "  --support-email ADDRESS   VANOKU_SUPPORT_EMAIL   (support@vanoku.local: support, feedback and referrals)\n"
         "  --business-register-url URL  VANOKU_BUSINESS_REGISTER_URL  (unset: business numbers are checked by format only)\n"
         "  --business-register-key KEY  VANOKU_BUSINESS_REGISTER_KEY  (sent to the register as a bearer token)\n"
         "  --releases-dir DIR        VANOKU_RELEASES_DIR    (<data-dir>/releases: desktop updates offered)\n"
         "  --storage DIR|s3://BUCKET/PREFIX  VANOKU_STORAGE  (<data-dir>/files; s3:// keeps files in an object store)\n"
         "  --s3-endpoint URL         VANOKU_S3_ENDPOINT     (https://s3.<region>.amazonaws.com)\n"
         "  --s3-region NAME          VANOKU_S3_REGION       (us-east-1)\n"
         "  --s3-access-key ID --s3-secret-key SECRET  VANOKU_S3_ACCESS_KEY, VANOKU_S3_SECRET_KEY\n"
         "  --s3-addressing path|virtual  VANOKU_S3_ADDRESSING  (path with --s3-endpoint, else virtual)\n"
         "  --signing-key HEX         VANOKU_SIGNING_KEY     (64 hex digits signing upload addresses; the same on\n"
         "                            every instance; unset: a key kept under <data-dir>/secrets)\n"
         "  --trusted-proxy ADDRESS[,ADDRESS]  VANOKU_TRUSTED_PROXY  (unset: the client is the connection's peer;\n"
         "                            set: X-Forwarded-For from these proxies names the client)\n"
         "  --io-threads N --workers N --db-connections N --max-body-bytes N --max-upload-bytes N\n"
         "  --db-concurrency N        VANOKU_DB_CONCURRENCY  (requests using the database at once; default on\n"
         "                            PostgreSQL two per processor core, at least 4; on SQLite no bound)\n"
         "  --max-spooled-per-client N --max-spooled-total N  (uploads received at once: 4 per client, 64 in all)\n"
         "  --oidc-<google|microsoft|apple>-issuer URL, -client-id ID, -client-secret SECRET\n"
         "                            VANOKU_OIDC_<PROVIDER>_ISSUER, _CLIENT_ID, _CLIENT_SECRET (sign-in providers)\n";
}

}  // namespace vanoku::core

/*
 * Normalises and checks what the sign-in forms send. Addresses are trimmed and lower-cased, then
 * shape-checked. Passwords are tested rule by rule and yield the first broken rule's message.
 * Return paths fall back to "/" unless they are a plain in-app path. Zone names are limited to a
 * small character set. The functions share no state, but is_valid_email refuses any space, so an
 * address with surrounding blanks passes only after normalise_email.
 */
#include "auth/rules.hpp"

#include <algorithm>
#include <cctype>

namespace vanoku::auth {

namespace {
// The six characters std::isspace accepts in the C locale, checked without depending on the
// current locale.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
}  // namespace

std::string normalise_email(std::string_view email) {
  while (!email.empty() && is_space(email.front())) email.remove_prefix(1);
  while (!email.empty() && is_space(email.back())) email.remove_suffix(1);
  std::string out(email);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool is_valid_email(std::string_view email) {
  if (email.size() > 254) return false;
  auto at = email.find('@');
  if (at == std::string_view::npos || at == 0 || email.find('@', at + 1) != std::string_view::npos) return false;
  auto domain = email.substr(at + 1);
  auto dot = domain.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 >= domain.size()) return false;
  // Spaces, control bytes and DEL are refused, but bytes above 0x7f pass.
  return std::none_of(email.begin(), email.end(), [](unsigned char c) { return c <= ' ' || c == 0x7f; });
}

std::optional<std::string> password_problem(std::string_view password, bool require_special) {
  auto any = [&](auto pred) { return std::any_of(password.begin(), password.end(), pred); };
  // Length is checked first and the 128 cap last. A 200-character all-lowercase text therefore
  // reports the missing uppercase letter, not the length.
  if (password.size() < 8) return "Password must be at least 8 characters";
  if (!any([](char c) { return c >= 'A' && c <= 'Z'; })) return "Password must contain at least one uppercase letter";
  if (!any([](char c) { return c >= 'a' && c <= 'z'; })) return "Password must contain at least one lowercase letter";
  if (!any([](char c) { return c >= '0' && c <= '9'; })) return "Password must contain at least one number";
  // Any byte that is not a letter or digit counts, a space included.
  if (require_special && !any([](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }))
    return "Password must contain at least one special character";
  if (password.size() > 128) return "Password must be at most 128 characters";
  return std::nullopt;
}

std::string clean_return_to(std::string_view return_to) {
  // "//host" and "/\host" would leave the origin in a browser, so both become "/".
  if (return_to.empty() || return_to.front() != '/' || return_to.starts_with("//") || return_to.starts_with("/\\"))
    return "/";
  auto rest = return_to;
  while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  // Eleven characters is the length of "javascript:". "/JavaScript:x" lower-cases to "javascript:"
  // and becomes "/".
  std::string lower(rest.substr(0, 11));
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (std::string_view scheme : {"javascript:", "data:", "vbscript:"})
    if (lower.starts_with(scheme)) return "/";
  // A control byte anywhere also becomes "/". Otherwise the original text is returned unchanged.
  if (std::any_of(return_to.begin(), return_to.end(), [](unsigned char c) { return c < ' ' || c == 0x7f; })) return "/";
  return std::string(return_to);
}

bool is_valid_time_zone_name(std::string_view zone) {
  // A leading '/' or any ".." is refused, so the name cannot be absolute or climb out of a
  // directory.
  if (zone.empty() || zone.size() > 64 || zone.front() == '/' || zone.find("..") != std::string_view::npos) return false;
  return std::all_of(zone.begin(), zone.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '/' || c == '_' || c == '-' || c == '+';
  });
}

}  // namespace vanoku::auth

#include "kit/validate.hpp"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>

namespace vanoku::kit {

namespace json = boost::json;

namespace {
std::string trim(std::string_view s) {
  auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return {};
  auto e = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(b, e - b + 1));
}
constexpr std::size_t kMaxId = 100;
}  // namespace

std::size_t characters(std::string_view utf8) {
  std::size_t n = 0;
  for (unsigned char c : utf8)
    if ((c & 0xC0) != 0x80) ++n;  // every byte but the continuation bytes starts a character
  return n;
}

bool is_date(std::string_view s) {
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (s[i] < '0' || s[i] > '9') return false;
  int y = (s[0] - '0') * 1000 + (s[1] - '0') * 100 + (s[2] - '0') * 10 + (s[3] - '0');
  unsigned m = unsigned((s[5] - '0') * 10 + (s[6] - '0')), d = unsigned((s[8] - '0') * 10 + (s[9] - '0'));
  return std::chrono::year_month_day{std::chrono::year{y} / std::chrono::month{m} / std::chrono::day{d}}.ok();
}

bool is_time(std::string_view s) {
  if (s.size() != 5 || s[2] != ':') return false;
  for (std::size_t i : {0, 1, 3, 4})
    if (s[i] < '0' || s[i] > '9') return false;
  return (s[0] - '0') * 10 + (s[1] - '0') < 24 && (s[3] - '0') * 10 + (s[4] - '0') < 60;
}

std::optional<std::int64_t> parse_cents(std::string_view s) {
  bool negative = !s.empty() && s.front() == '-';
  if (negative) s.remove_prefix(1);
  auto dot = s.find('.');
  auto whole = s.substr(0, dot);
  auto fraction = dot == std::string_view::npos ? std::string_view{} : s.substr(dot + 1);
  if (whole.empty() || fraction.size() > 2 || (dot != std::string_view::npos && fraction.empty())) return std::nullopt;
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max() / 100 - 1;
  std::int64_t units = 0;
  for (char c : whole) {
    if (c < '0' || c > '9') return std::nullopt;
    units = units * 10 + (c - '0');
    if (units > kMax) return std::nullopt;
  }
  std::int64_t cents = 0;
  for (std::size_t i = 0; i < 2; ++i) {
    char c = i < fraction.size() ? fraction[i] : '0';
    if (c < '0' || c > '9') return std::nullopt;
    cents = cents * 10 + (c - '0');
  }
  auto total = units * 100 + cents;
  return negative ? -total : total;
}

const json::value* Form::member(std::string_view key) const {
  auto v = body_.if_contains(key);
  return v && !v->is_null() ? v : nullptr;
}

void Form::wrong_type(std::string_view key, const Rule& rule, std::string_view kind) {
  fault(key, rule.label + " must be " + std::string(kind) + rule.end);
}

std::optional<std::string> Form::text(std::string_view key, const Rule& rule) {
  auto v = member(key);
  if (!v) return std::nullopt;
  if (!v->is_string()) {
    wrong_type(key, rule, "text");
    return std::nullopt;
  }
  auto t = trim(v->as_string());
  if (t.empty()) return std::nullopt;
  auto n = characters(t);
  if (rule.max && n > rule.max)
    fault(key, rule.less_than ? rule.label + " must be less than " + std::to_string(rule.max + 1) + " characters" + rule.end
                              : rule.label + " must be at most " + std::to_string(rule.max) + " characters" + rule.end);
  else if (rule.min && n < rule.min)
    fault(key, rule.label + " must be at least " + std::to_string(rule.min) + " characters" + rule.end);
  return t;
}

std::string Form::required_text(std::string_view key, const Rule& rule) {
  bool wrong = member(key) && !member(key)->is_string();
  auto t = text(key, rule);
  if (!t && !wrong) fault(key, rule.label + " is required" + rule.end);
  return t.value_or("");
}

std::string Form::exact_text(std::string_view key, const Rule& rule) {
  auto v = member(key);
  if (!v) return {};
  if (!v->is_string()) {
    wrong_type(key, rule, "text");
    return {};
  }
  std::string t(v->as_string());
  if (rule.max && characters(t) > rule.max)
    fault(key, rule.label + " must be at most " + std::to_string(rule.max) + " characters" + rule.end);
  return t;
}

std::optional<std::string> Form::trimmed_text(std::string_view key, const Rule& rule, std::string_view kind) {
  auto v = member(key);
  if (!v) return std::string();
  if (!v->is_string()) {
    wrong_type(key, rule, kind);
    return std::nullopt;
  }
  return trim(v->as_string());
}

std::optional<std::string> Form::date(std::string_view key, const Rule& rule, bool required) {
  auto text = trimmed_text(key, rule, "a date");
  if (!text) return std::nullopt;
  auto t = std::move(*text);
  if (t.empty()) {
    if (required) fault(key, rule.label + " is required" + rule.end);
    return std::nullopt;
  }
  if (!is_date(t)) {
    fault(key, "Please select a valid date" + rule.end);
    return std::nullopt;
  }
  return t;
}

std::optional<std::string> Form::time(std::string_view key, const Rule& rule) {
  auto text = trimmed_text(key, rule, "a time");
  if (!text) return std::nullopt;
  auto t = std::move(*text);
  if (t.empty()) return std::nullopt;
  if (!is_time(t)) {
    fault(key, "Please enter a valid time" + rule.end);
    return std::nullopt;
  }
  return t;
}

std::optional<std::string> Form::choice(std::string_view key, const Rule& rule,
                                        std::initializer_list<std::string_view> allowed) {
  auto text = trimmed_text(key, rule, "text");
  if (!text) return std::nullopt;
  auto t = std::move(*text);
  if (t.empty()) return std::nullopt;
  for (auto a : allowed)
    if (a == t) return t;
  std::string lower = rule.label;
  if (!lower.empty()) lower[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(lower[0])));
  fault(key, "Choose a " + lower + rule.end);
  return std::nullopt;
}

std::optional<std::string> Form::id(std::string_view key, const Rule& rule) {
  auto text = trimmed_text(key, rule, "text");
  if (!text) return std::nullopt;
  auto t = std::move(*text);
  if (t.empty()) return std::nullopt;
  if (characters(t) > kMaxId) {
    fault(key, rule.label + " is not a known record" + rule.end);
    return std::nullopt;
  }
  return t;
}

std::optional<bool> Form::boolean(std::string_view key, const Rule& rule) {
  auto v = member(key);
  if (!v) return std::nullopt;
  if (!v->is_bool()) {
    wrong_type(key, rule, "true or false");
    return std::nullopt;
  }
  return v->as_bool();
}

std::optional<std::int64_t> Form::whole_number(std::string_view key, const Rule& rule) {
  constexpr std::int64_t kLimit = std::int64_t{1} << 62;
  auto v = member(key);
  if (!v) return std::nullopt;
  if (v->is_int64() && v->as_int64() > -kLimit && v->as_int64() < kLimit) return v->as_int64();
  if (v->is_uint64() && v->as_uint64() < static_cast<std::uint64_t>(kLimit))
    return static_cast<std::int64_t>(v->as_uint64());
  // 3.0 is a whole number as well
  if (v->is_double() && std::abs(v->as_double()) < static_cast<double>(kLimit) &&
      v->as_double() == static_cast<double>(static_cast<std::int64_t>(v->as_double())))
    return static_cast<std::int64_t>(v->as_double());
  wrong_type(key, rule, "a whole number");
  return std::nullopt;
}

std::optional<std::int64_t> Form::cents(std::string_view key, const Rule& rule) {
  auto v = member(key);
  if (!v) return std::nullopt;
  std::optional<std::int64_t> out;
  if (v->is_string()) {
    auto t = trim(v->as_string());
    if (t.empty()) return std::nullopt;
    out = parse_cents(t);
  } else if (v->is_int64() && v->as_int64() > std::numeric_limits<std::int64_t>::min() / 100 &&
             v->as_int64() < std::numeric_limits<std::int64_t>::max() / 100) {
    out = v->as_int64() * 100;
  }
  if (!out) fault(key, rule.label + " must be an amount with at most two decimals" + rule.end);
  return out;
}

const json::array* Form::list(std::string_view key, const Rule& rule) {
  auto v = member(key);
  if (!v) return nullptr;
  if (!v->is_array()) {
    wrong_type(key, rule, "a list");
    return nullptr;
  }
  return &v->as_array();
}

void Form::include(std::string_view prefix, const Form& nested) {
  for (const auto& [key, messages] : nested.errors_)
    for (const auto& m : messages) fault(std::string(prefix) + "." + key, m);
}

void Form::done() const {
  if (!errors_.empty()) throw http::ValidationError(errors_, message_);
}

}  // namespace vanoku::kit

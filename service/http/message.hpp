#pragma once
// The service's own request and reply types. Handlers see only these; the server translates them
// from and to the wire.
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <any>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vanoku::http {

enum class Method { get, head, post, put, patch, del, options, other };
std::string_view method_name(Method m);
Method method_from_name(std::string_view name);
inline bool is_state_changing(Method m) {
  return m == Method::post || m == Method::put || m == Method::patch || m == Method::del;
}

// Header fields in arrival order; names compare case-insensitively.
class Headers {
 public:
  std::string_view get(std::string_view name) const;  // empty when absent
  bool has(std::string_view name) const;
  void set(std::string_view name, std::string value);  // replaces
  void add(std::string name, std::string value);       // appends (Set-Cookie)
  const std::vector<std::pair<std::string, std::string>>& all() const { return fields_; }

 private:
  std::vector<std::pair<std::string, std::string>> fields_;
};

// The signed-in user, as the session middleware finds it.
struct CurrentUser {
  std::string id;
  std::string email;
  std::string name;
};

// Thrown from handlers: becomes a failure envelope with this status and text.
class HttpError : public std::runtime_error {
 public:
  HttpError(int status, const std::string& message) : std::runtime_error(message), status(status) {}
  int status;
};

// Thrown from handlers: becomes a failure envelope with `form.errors` (field -> messages).
class ValidationError : public std::runtime_error {
 public:
  using Errors = std::map<std::string, std::vector<std::string>>;
  // throw ValidationError({{"email", {"Enter an e-mail address"}}});
  ValidationError(std::initializer_list<Errors::value_type> errors,
                  const std::string& message = "Please correct the highlighted fields.")
      : std::runtime_error(message), errors(errors) {}
  explicit ValidationError(Errors errors, const std::string& message = "Please correct the highlighted fields.")
      : std::runtime_error(message), errors(std::move(errors)) {}
  std::map<std::string, std::vector<std::string>> errors;
};

struct Request {
  Method method = Method::get;
  std::string target;        // as sent: path and query, still encoded
  std::string path;          // the encoded path without the query
  std::vector<std::pair<std::string, std::string>> query_params;  // decoded
  Headers headers;
  std::string body;                    // small bodies are held in memory ...
  std::filesystem::path body_file;     // ... multipart and large bodies are spooled here
  std::uint64_t body_size = 0;
  std::string remote_address;
  std::string request_id;
  std::map<std::string, std::string, std::less<>> params;  // decoded path parameters

  std::string_view header(std::string_view name) const { return headers.get(name); }
  // The first value of a query parameter.
  std::optional<std::string> query(std::string_view name) const;
  // A query parameter that is "true" or "1".
  bool query_flag(std::string_view name) const;
  std::optional<std::string> cookie(std::string_view name) const;
  // A path parameter ({name} or {*name} in the route); throws when the route has none of that name.
  const std::string& param(std::string_view name) const;
  // The lower-case media type of the body without parameters ("application/json").
  std::string content_type() const;
  // The body parsed as a JSON object; a missing or malformed body is a 400 failure.
  boost::json::object json() const;
  // Streams the body (from memory or from its spool file) in chunks.
  void read_body(const std::function<void(std::string_view)>& sink) const;

  // The signed-in user, loaded on first use by the session middleware; null when signed out.
  const CurrentUser* user() const;
  // The signed-in user, or a 401 failure.
  const CurrentUser& require_user() const;
  std::function<std::optional<CurrentUser>()> load_user;  // installed by the session middleware

  // The access the route's guard worked out (kit/access.hpp keeps it here), so that the handler
  // asking for the same project or organisation again runs no further query.
  mutable std::any access;

 private:
  mutable bool user_loaded_ = false;
  mutable std::optional<CurrentUser> user_;
};

// A reply body produced piece by piece (files from storage), never held whole in memory.
class BodySource {
 public:
  // A size() of a body made while it is sent (an archive): the reply goes out chunked, and read()
  // runs on the worker pool, since making the body may take time (compressing).
  static constexpr std::uint64_t unknown_size = ~std::uint64_t{0};
  virtual ~BodySource() = default;
  virtual std::uint64_t size() const = 0;
  // Fills up to n bytes; returns how many were read (0 only at the end).
  virtual std::size_t read(char* buffer, std::size_t n) = 0;
};

struct Response {
  int status = 200;
  Headers headers;
  std::string body;
  std::shared_ptr<BodySource> stream;  // when set, replaces body

  static Response json(int status, const boost::json::value& value);
  static Response text(int status, std::string body, std::string content_type = "text/plain; charset=utf-8");
};

// Percent-decoding of a path segment or query component ("+" is a space only in queries).
std::optional<std::string> percent_decode(std::string_view in, bool plus_is_space = false);
std::vector<std::pair<std::string, std::string>> parse_query(std::string_view query);
std::vector<std::pair<std::string, std::string>> parse_cookies(std::string_view header);

}  // namespace vanoku::http

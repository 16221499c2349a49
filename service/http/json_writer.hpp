#pragma once
// JSON text written once, straight into the reply body: for replies too large to build as a tree
// first (a register of thousands of records). The text is the same, byte for byte, as
// boost::json::serialize gives for the same members in the same order.
//
//   http::JsonWriter out = http::ok_writer();   // {"success":true
//   out.key("meetings").begin_array();
//   for (...) out.begin_object().member("id", id).member("count", n).end_object();
//   out.end_array().member("canManage", true);
//   return http::ok_from(std::move(out));      // closes the object
//
// Commas are placed by the writer; a key is followed by exactly one value (or container).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/value.hpp>

namespace vanoku::http {

class JsonWriter {
 public:
  explicit JsonWriter(std::size_t reserve = 0) { room(reserve); }

  JsonWriter& begin_object() { return open('{'); }
  JsonWriter& end_object() { return close('}'); }
  JsonWriter& begin_array() { return open('['); }
  JsonWriter& end_array() { return close(']'); }
  JsonWriter& key(std::string_view k);

  JsonWriter& string(std::string_view s);
  JsonWriter& integer(std::int64_t i);
  JsonWriter& boolean(bool b);
  JsonWriter& null();
  // A small tree (the few members around a large list), serialized in place.
  JsonWriter& value(const boost::json::value& v);

  JsonWriter& member(std::string_view k, std::string_view s) { return key(k).string(s); }
  JsonWriter& member(std::string_view k, const char* s) { return key(k).string(s); }
  JsonWriter& member(std::string_view k, bool b) { return key(k).boolean(b); }
  JsonWriter& member(std::string_view k, std::int64_t i) { return key(k).integer(i); }
  JsonWriter& member(std::string_view k, int i) { return key(k).integer(i); }
  JsonWriter& member(std::string_view k, const boost::json::value& v) { return key(k).value(v); }

  // The text so far; complete once every container is closed.
  const std::string& text() const { return out_; }
  std::string take() && { return std::move(out_); }
  std::size_t depth() const { return open_.size(); }

 private:
  JsonWriter& open(char c);
  JsonWriter& close(char c);
  void before_value();
  // A large text keeps room for its next value, doubling its block itself; see json_writer.cpp.
  void make_room() {
    if (out_.size() >= kOwnGrowthFrom && out_.capacity() - out_.size() < kRoom) room(2 * out_.capacity());
  }
  void room(std::size_t capacity);
  static constexpr std::size_t kOwnGrowthFrom = 256 * 1024, kRoom = 64 * 1024;

  std::string out_;
  std::vector<char> open_;  // per open container: 1 once it holds a member
  bool after_key_ = false;
};

// `s` as a JSON string literal (quotes and escapes), appended to `out`.
void append_json_string(std::string& out, std::string_view s);

}  // namespace vanoku::http

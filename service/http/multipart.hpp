#pragma once
// A streaming multipart/form-data parser: bytes go in as they arrive, in pieces of any size, and
// each part's header and data come out without the body ever being held whole.
//
//   http::MultipartParser parser(*http::multipart_boundary(req.header("Content-Type")), {
//       .on_part = [&](const http::MultipartPart& p) { ... },       // p.name, p.filename, p.content_type
//       .on_data = [&](std::string_view bytes) { ... },             // the current part's bytes
//       .on_part_end = [&] { ... },
//   });
//   req.read_body([&](std::string_view chunk) { parser.feed(chunk); });
//   parser.finish();   // throws when the closing boundary never came
#include <cstddef>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vanoku::http {

class MultipartError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct MultipartPart {
  std::string name;          // form field name
  std::string filename;      // empty for plain fields
  std::string content_type;  // empty when the part names none
  std::vector<std::pair<std::string, std::string>> headers;
};

struct MultipartHandlers {
  std::function<void(const MultipartPart&)> on_part;
  std::function<void(std::string_view)> on_data;
  std::function<void()> on_part_end;
};

// The boundary parameter of a multipart/form-data Content-Type, if it is one.
std::optional<std::string> multipart_boundary(std::string_view content_type);

class MultipartParser {
 public:
  MultipartParser(std::string boundary, MultipartHandlers handlers, std::size_t max_parts = 1000,
                  std::size_t max_header_bytes = 16 * 1024);
  void feed(std::string_view bytes);  // throws MultipartError on malformed input
  void finish();                      // throws MultipartError unless the closing boundary was seen
  bool done() const { return state_ == State::epilogue; }

 private:
  enum class State { preamble, after_boundary, headers, data, epilogue };
  void run();
  void parse_headers(std::string_view block);

  std::string delimiter_;  // "\r\n--" + boundary
  MultipartHandlers handlers_;
  std::size_t max_parts_, max_header_bytes_, parts_ = 0;
  State state_ = State::preamble;
  std::string pending_;  // bytes not yet consumed
};

}  // namespace vanoku::http

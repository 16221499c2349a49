#include "http/json_writer.hpp"

#include <boost/json/serialize.hpp>

#ifdef __linux__
#include <sys/mman.h>
#endif

#include <charconv>
#include <cstdint>
#include <stdexcept>

namespace vanoku::http {

void append_json_string(std::string& out, std::string_view s) {
  static constexpr char hex[] = "0123456789abcdef";
  out.push_back('"');
  std::size_t run = 0;  // start of the bytes not yet copied
  for (std::size_t i = 0; i < s.size(); ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(s.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\b': out.append("\\b"); break;
      case '\f': out.append("\\f"); break;
      case '\n': out.append("\\n"); break;
      case '\r': out.append("\\r"); break;
      case '\t': out.append("\\t"); break;
      default: {
        char u[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
        out.append(u, sizeof u);
      }
    }
  }
  out.append(s.data() + run, s.size() - run);
  out.push_back('"');
}

// A reply of megabytes lives in a block of its own, mapped for it and handed back when it is sent (see
// main.cpp). Its pages are asked for as huge pages before anything is written into it: filled 4 KiB at
// a time, every page costs a fault, and on a virtual machine those faults took as long as writing the
// JSON itself (10 MB: 34 ms against 7 ms). The writer grows the block itself, doubling, so every block
// it fills is such a block.
void JsonWriter::room(std::size_t capacity) {
  if (capacity <= out_.capacity()) return;
  std::string bigger;
  bigger.reserve(capacity);
#ifdef __linux__
  constexpr std::size_t kHuge = 2 * 1024 * 1024;
  if (bigger.capacity() >= 2 * kHuge) {
    auto from = (reinterpret_cast<std::uintptr_t>(bigger.data()) + kHuge - 1) & ~(kHuge - 1);
    auto to = (reinterpret_cast<std::uintptr_t>(bigger.data()) + bigger.capacity()) & ~(kHuge - 1);
    if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
  }
#endif
  bigger.append(out_);
  out_.swap(bigger);
}

void JsonWriter::before_value() {
  make_room();
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (open_.empty()) {
    if (!out_.empty()) throw std::logic_error("JSON text already holds its one value");
    return;
  }
  if (open_.back() == '{' || open_.back() == '}') throw std::logic_error("a member of a JSON object needs its key first");
  if (open_.back() == ']') out_.push_back(',');  // an array that already holds a value
  else open_.back() = ']';
}

JsonWriter& JsonWriter::open(char c) {
  before_value();
  out_.push_back(c);
  // '{' / '[' while empty; '}' marks an object and ']' an array once they hold something.
  open_.push_back(c);
  return *this;
}

JsonWriter& JsonWriter::close(char c) {
  if (open_.empty() || after_key_) throw std::logic_error("unbalanced JSON container");
  char top = open_.back();
  bool object = top == '{' || top == '}';
  if (object != (c == '}')) throw std::logic_error("JSON container closed with the wrong bracket");
  open_.pop_back();
  out_.push_back(c);
  return *this;
}

JsonWriter& JsonWriter::key(std::string_view k) {
  if (open_.empty() || after_key_ || (open_.back() != '{' && open_.back() != '}'))
    throw std::logic_error("a JSON key outside an object");
  make_room();
  if (open_.back() == '}') out_.push_back(',');
  else open_.back() = '}';
  append_json_string(out_, k);
  out_.push_back(':');
  after_key_ = true;
  return *this;
}

JsonWriter& JsonWriter::string(std::string_view s) {
  before_value();
  append_json_string(out_, s);
  return *this;
}

JsonWriter& JsonWriter::integer(std::int64_t i) {
  before_value();
  char buf[24];
  auto end = std::to_chars(buf, buf + sizeof buf, i).ptr;
  out_.append(buf, end);
  return *this;
}

JsonWriter& JsonWriter::boolean(bool b) {
  before_value();
  out_.append(b ? "true" : "false");
  return *this;
}

JsonWriter& JsonWriter::null() {
  before_value();
  out_.append("null");
  return *this;
}

JsonWriter& JsonWriter::value(const boost::json::value& v) {
  before_value();
  out_.append(boost::json::serialize(v));
  return *this;
}

}  // namespace vanoku::http

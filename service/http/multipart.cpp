/*
 * Parses multipart/form-data incrementally: run() is a state machine that consumes pending_ from
 * the preamble through each boundary line, part headers and part data up to the closing boundary,
 * and everything after that is ignored. feed appends a piece and runs as far as the buffered bytes
 * allow, so a delimiter may be split across pieces anywhere, and only a tail that could start one
 * is held back. For each part, on_part comes before any on_data, and on_part_end comes when the
 * next delimiter is found. finish must follow the last feed to confirm that the closing boundary
 * arrived.
 */
#include "http/multipart.hpp"

#include <algorithm>

namespace vanoku::http {
namespace {
std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}
// The value of `key` among the "; key=value" and "; key=\"value\"" parameters of a header.
std::optional<std::string> header_param(std::string_view h, std::string_view key) {
  constexpr auto npos = std::string_view::npos;
  // Scanning starts after the first ';', so the media type or disposition type before it is never
  // taken for a parameter.
  std::size_t i = h.find(';');
  while (i != npos) {
    ++i;
    std::size_t eq = h.find('=', i), semi = h.find(';', i);
    // A segment with no '=' before the next ';' is skipped.
    if (eq == npos || (semi != npos && semi < eq)) {
      i = semi;
      continue;
    }
    // Names are lowercased before comparison, so `key` must be given in lower case.
    std::string name = lower(trim(h.substr(i, eq - i)));
    std::size_t j = eq + 1;
    while (j < h.size() && (h[j] == ' ' || h[j] == '\t')) ++j;
    std::string value;
    // Inside quotes, a backslash makes the next character literal. The value ends at the closing
    // quote or at the end of the header, and anything after the quote up to the next ';' is
    // dropped: `name="a\"b"` gives a"b.
    if (j < h.size() && h[j] == '"') {
      for (++j; j < h.size() && h[j] != '"'; ++j) {
        if (h[j] == '\\' && j + 1 < h.size()) ++j;
        value += h[j];
      }
      i = h.find(';', j);
    } else {
      std::size_t end = h.find(';', j);
      value = std::string(trim(h.substr(j, end == npos ? npos : end - j)));
      i = end;
    }
    // The first parameter with this name wins.
    if (name == key) return value;
  }
  return std::nullopt;
}
}  // namespace

std::optional<std::string> multipart_boundary(std::string_view content_type) {
  // The type compares case-insensitively. The 70-character limit on boundaries is the one RFC 2046
  // sets.
  if (lower(trim(content_type.substr(0, content_type.find(';')))) != "multipart/form-data") return std::nullopt;
  auto b = header_param(content_type, "boundary");
  if (!b || b->empty() || b->size() > 70) return std::nullopt;
  return b;
}

MultipartParser::MultipartParser(std::string boundary, MultipartHandlers handlers, std::size_t max_parts,
                                 std::size_t max_header_bytes)
    : delimiter_("\r\n--" + boundary),
      handlers_(std::move(handlers)),
      max_parts_(max_parts),
      max_header_bytes_(max_header_bytes),
      pending_("\r\n") {  // the first boundary may open the body without a line break before it
  // These are the same limits multipart_boundary applies, enforced here for any boundary passed
  // in.
  if (boundary.empty() || boundary.size() > 70) throw MultipartError("invalid multipart boundary");
}

void MultipartParser::feed(std::string_view bytes) {
  if (state_ == State::epilogue) return;  // anything after the closing boundary is ignored
  pending_.append(bytes);
  run();
}

void MultipartParser::finish() {
  // An empty body, or one cut off inside a part, fails here.
  if (state_ != State::epilogue) throw MultipartError("the multipart body ends before its closing boundary");
}

void MultipartParser::run() {
  for (;;) {
    switch (state_) {
      case State::preamble: {
        auto at = pending_.find(delimiter_);
        if (at == std::string::npos) {
          // keep only what could still start a delimiter
          if (pending_.size() > delimiter_.size()) pending_.erase(0, pending_.size() - delimiter_.size());
          return;
        }
        pending_.erase(0, at + delimiter_.size());
        state_ = State::after_boundary;
        break;
      }
      case State::after_boundary: {
        // "--" closes the body; otherwise optional white space and a line break open a part.
        if (pending_.size() < 2) return;
        if (pending_.compare(0, 2, "--") == 0) {
          state_ = State::epilogue;
          pending_.clear();
          return;
        }
        std::size_t i = 0;
        while (i < pending_.size() && (pending_[i] == ' ' || pending_[i] == '\t')) ++i;
        // Only up to 64 spaces or tabs may follow a boundary before its line break, which bounds
        // what is buffered while waiting.
        if (i > 64) throw MultipartError("malformed multipart boundary line");
        if (pending_.size() < i + 2) return;
        if (pending_.compare(i, 2, "\r\n") != 0) throw MultipartError("malformed multipart boundary line");
        pending_.erase(0, i + 2);
        state_ = State::headers;
        break;
      }
      case State::headers: {
        std::size_t end;
        // A part without headers starts directly with the CRLF of the blank line.
        if (pending_.compare(0, 2, "\r\n") == 0) {
          end = 0;  // a part without headers
        } else {
          end = pending_.find("\r\n\r\n");
          if (end == std::string::npos) {
            // Checked while waiting too, so a header block that never ends cannot grow pending_
            // without limit.
            if (pending_.size() > max_header_bytes_) throw MultipartError("multipart part headers are too large");
            return;
          }
          // For "A: b\r\n\r\nDATA", find gives 4 and end becomes 6, so the block keeps the last
          // header's CRLF, and the erase of end + 2 (8 bytes) leaves "DATA".
          end += 2;
        }
        if (end > max_header_bytes_) throw MultipartError("multipart part headers are too large");
        // Parts are counted as their headers complete, before on_part runs.
        if (++parts_ > max_parts_) throw MultipartError("too many multipart parts");
        parse_headers(std::string_view(pending_).substr(0, end));
        pending_.erase(0, end + 2);
        state_ = State::data;
        break;
      }
      case State::data: {
        auto at = pending_.find(delimiter_);
        if (at == std::string::npos) {
          // hand on everything except a tail that could be the start of the delimiter
          std::size_t keep = std::min(pending_.size(), delimiter_.size() - 1);
          std::size_t emit = pending_.size() - keep;
          if (emit > 0) {
            if (handlers_.on_data) handlers_.on_data(std::string_view(pending_).substr(0, emit));
            pending_.erase(0, emit);
          }
          return;
        }
        // The data before the delimiter goes out before on_part_end, and the delimiter itself,
        // with its leading CRLF, goes to no handler.
        if (at > 0 && handlers_.on_data) handlers_.on_data(std::string_view(pending_).substr(0, at));
        if (handlers_.on_part_end) handlers_.on_part_end();
        pending_.erase(0, at + delimiter_.size());
        state_ = State::after_boundary;
        break;
      }
      case State::epilogue:
        return;
    }
  }
}

void MultipartParser::parse_headers(std::string_view block) {
  MultipartPart part;
  while (!block.empty()) {
    auto eol = block.find("\r\n");
    std::string_view line = block.substr(0, eol);
    block = eol == std::string_view::npos ? std::string_view{} : block.substr(eol + 2);
    // Empty lines are skipped; a line without a name before ':' throws.
    if (line.empty()) continue;
    auto colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) throw MultipartError("malformed multipart part header");
    std::string name = lower(trim(line.substr(0, colon)));
    std::string value(trim(line.substr(colon + 1)));
    if (name == "content-disposition") {
      if (lower(trim(std::string_view(value).substr(0, value.find(';')))) != "form-data")
        throw MultipartError("a multipart part is not form data");
      // A missing name or filename parameter leaves an empty string. A later Content-Disposition
      // line overwrites an earlier one.
      part.name = header_param(value, "name").value_or("");
      part.filename = header_param(value, "filename").value_or("");
    } else if (name == "content-type") {
      part.content_type = value;
    }
    // Every line, including the two read above, is kept with its name lowercased.
    part.headers.emplace_back(std::move(name), std::move(value));
  }
  // on_part runs even when no Content-Disposition was present, with an empty name.
  if (handlers_.on_part) handlers_.on_part(part);
}

}  // namespace vanoku::http

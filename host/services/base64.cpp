/*
 * Converts bytes to and from Base64 text. Encoding works in whole three-byte groups plus a padded
 * tail, and decoding works six bits at a time.
 */
#include "services/base64.hpp"

namespace vanoku::services {

std::string base64_encode(std::string_view in) {
  static constexpr char table[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // The output length is fixed up front and filled with '=', so padding needs no extra step: 4
  // input bytes give (4+2)/3*4 = 8 characters.
  std::string out((in.size() + 2) / 3 * 4, '=');
  const auto* p = reinterpret_cast<const unsigned char*>(in.data());
  char* o = out.data();
  size_t i = 0;
  for (; i + 2 < in.size(); i += 3, o += 4) {
    const unsigned v = p[i] << 16 | p[i + 1] << 8 | p[i + 2];
    o[0] = table[v >> 18];
    o[1] = table[(v >> 12) & 63];
    o[2] = table[(v >> 6) & 63];
    o[3] = table[v & 63];
  }
  if (i < in.size()) {
    // One or two bytes remain. One byte, as in "M", fills two characters to give "TQ==", and two
    // bytes fill three characters, leaving one '='.
    const unsigned v = p[i] << 16 | (i + 1 < in.size() ? p[i + 1] << 8 : 0);
    o[0] = table[v >> 18];
    o[1] = table[(v >> 12) & 63];
    if (i + 1 < in.size()) o[2] = table[(v >> 6) & 63];
  }
  return out;
}

std::optional<std::string> base64_decode(std::string_view in, std::string_view skipped) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::string out;
  unsigned acc = 0;
  int bits = 0;
  int padding = 0;  // '=' seen: only more of them (at most two) may follow
  for (char c : in) {
    if (skipped.find(c) != std::string_view::npos) continue;
    if (c == '=') {
      if (++padding > 2) return std::nullopt;
      continue;
    }
    const int v = value(c);
    if (v < 0 || padding) return std::nullopt;
    // Each character adds six bits, and once eight are held a byte is taken from the top. So "TQ"
    // yields "M", and its four leftover bits are dropped.
    acc = acc << 6 | static_cast<unsigned>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xFF));
    }
  }
  return out;
}

}  // namespace vanoku::services

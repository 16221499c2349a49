// libFuzzer target for the multipart parser: arbitrary bytes, fed in arbitrary pieces, must end in
// data or a MultipartError, never a crash or a hang.
#include <cstdint>
#include <string_view>

#include "http/multipart.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  std::size_t piece = 1 + data[0] % 32;  // the first byte picks the read size
  std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
  std::size_t total = 0;
  try {
    vanoku::http::MultipartHandlers handlers;
    handlers.on_data = [&](std::string_view d) { total += d.size(); };
    vanoku::http::MultipartParser parser("b0undary", handlers, 64, 1024);
    for (std::size_t i = 0; i < input.size(); i += piece) parser.feed(input.substr(i, piece));
    parser.finish();
  } catch (const vanoku::http::MultipartError&) {
  }
  if (total > input.size()) __builtin_trap();  // a part can never hold more than was fed
  return 0;
}

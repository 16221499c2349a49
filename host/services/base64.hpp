// Base64 (the standard alphabet with padding): the page's byte values cross the bridge in it, and
// update signatures are written in it. The host's one encoder and decoder.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vanoku::services {

std::string base64_encode(std::string_view bytes);

// The bytes, or nullopt for text that is not Base64. Padding may be left out; characters listed in
// `skipped` (such as line breaks in a file) are passed over wherever they stand.
std::optional<std::string> base64_decode(std::string_view text, std::string_view skipped = {});

}  // namespace vanoku::services

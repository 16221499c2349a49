#pragma once
// Content types of stored files. A type is stored only when it is a well-formed MIME type
// (`type/subtype` with optional `; name=value` parameters, token characters only), so that no
// stored text can ever reach a reply header unchecked; and a file is shown inline only when its
// type is one a browser displays without running it.
#include <optional>
#include <string>
#include <string_view>

namespace vanoku::files {

// The type in its stored form (type and subtype lower-cased, spaces around parameters dropped),
// or nullopt when it is not a MIME type.
std::optional<std::string> valid_media_type(std::string_view text);

// The type and subtype only, lower-cased ("text/html" for " Text/HTML; charset=utf-8"); empty
// when the text is not a MIME type.
std::string media_type_essence(std::string_view text);

// Images (not SVG, which can run script), PDF, plain text, video and audio.
bool may_show_inline(std::string_view essence);

// A Content-Disposition value for a file name (RFC 6266): an ASCII fallback in quotes and the
// UTF-8 name percent-encoded (RFC 5987). No control character survives.
std::string content_disposition(bool inline_view, std::string_view file_name);

}  // namespace vanoku::files

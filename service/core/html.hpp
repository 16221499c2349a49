#pragma once
// Rich text (HTML written by users, or arriving by e-mail) made safe to keep and to show: only an
// allow-list of elements and attributes survives; scripts, styles, frames, event handlers and
// addresses other than http(s), mailto and the service's own paths are dropped.
#include <string>
#include <string_view>

namespace vanoku::core {

// The HTML with everything outside the allow-list removed (the text inside an unknown element is
// kept; the content of script, style and similar elements is not).
std::string sanitise_html(std::string_view html);

// The text of the HTML, with line breaks for paragraphs, list items and breaks (the plain-text
// alternative of an e-mail, and the text searched in a register).
std::string html_to_text(std::string_view html);

}  // namespace vanoku::core

/*
 * Cleans HTML by parsing the fragment with libxml2's HTML parser and re-emitting its body. parse
 * wraps the fragment in a whole document and hands back the body node, which lives inside the
 * returned document, so callers keep that document in scope while walking. write_clean rebuilds
 * markup from the allow-lists, unwrapping unknown elements and skipping dropped ones together with
 * their content. write_text flattens the same tree into lines of text. Both walk sibling lists,
 * recurse into children and compare names after lowering them.
 */
#include "core/html.hpp"

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>

namespace vanoku::core {
namespace {

// Names are matched after lowering, so <P> and <p> both survive. An element in neither this list
// nor the dropped list is unwrapped, and its children are kept.
constexpr std::array kKeptElements{"a",  "b",  "blockquote", "br",    "code",  "del",   "div",   "em",    "h1",
                                   "h2", "h3", "h4",         "h5",    "h6",    "hr",    "i",     "img",   "ins",
                                   "li", "mark", "ol",       "p",     "pre",   "s",     "span",  "strike", "strong",
                                   "sub", "sup", "table",    "tbody", "td",    "tfoot", "th",    "thead", "tr",
                                   "u",  "ul"};
// Dropped together with everything inside them.
constexpr std::array kDroppedElements{"script", "style", "iframe", "object", "embed", "noscript", "template", "head",
                                      "title",  "textarea", "select", "button", "svg", "math", "frameset", "frame",
                                      "applet", "base", "link", "meta", "form", "input"};
// These are written with no children and no closing tag.
constexpr std::array kVoidElements{"br", "hr", "img"};
// In plain text these begin and end on their own line.
constexpr std::array kBlockElements{"p", "div", "br", "li", "tr", "h1", "h2", "h3", "h4", "h5", "h6", "blockquote", "pre", "hr", "table"};

template <std::size_t N>
bool among(const std::array<const char*, N>& list, std::string_view name) {
  return std::any_of(list.begin(), list.end(), [&](const char* n) { return name == n; });
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view name_of(const xmlNode* n) { return n->name ? reinterpret_cast<const char*>(n->name) : ""; }

// Double quotes are escaped only in attributes, which write_clean always writes inside double
// quotes.
void escape_into(std::string& out, std::string_view text, bool attribute) {
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"':
        if (attribute) out += "&quot;";
        else out += c;
        break;
      default: out += c;
    }
  }
}

// An address a reader may follow: http(s), mailto, or a path of this service (not "//host").
bool safe_address(std::string_view value, bool image) {
  // Whitespace and control characters are removed before the scheme check, so java\tscript:
  // collapses to javascript: and is refused instead of passing a prefix test.
  std::string v;
  for (char c : value)
    if (!std::isspace(static_cast<unsigned char>(c)) && static_cast<unsigned char>(c) >= 0x20) v += c;
  auto l = lower(v);
  if (l.starts_with("https://") || l.starts_with("http://")) return true;
  if (!image && l.starts_with("mailto:")) return true;
  if (image && (l.starts_with("data:image/png;") || l.starts_with("data:image/jpeg;") || l.starts_with("data:image/gif;")))
    return true;
  // Local paths pass only from the root: /a passes, while //host, /\host and a bare a/b are
  // refused.
  return l.starts_with("/") && !l.starts_with("//") && !l.starts_with("/\\");
}

bool safe_class(std::string_view value) {
  return value.size() <= 200 && std::all_of(value.begin(), value.end(), [](char c) {
           return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == ' ';
         });
}

bool kept_attribute(std::string_view element, std::string_view name, std::string_view value) {
  if (name == "class") return safe_class(value);
  if (name == "title" || name == "alt") return true;
  if (element == "a" && name == "href") return safe_address(value, false);
  if (element == "img" && name == "src") return safe_address(value, true);
  // Spans may be 1 to 3 digits (up to 999); image sizes may be 1 to 5 digits.
  if ((element == "td" || element == "th") && (name == "colspan" || name == "rowspan"))
    return !value.empty() && value.size() < 4 && std::all_of(value.begin(), value.end(), ::isdigit);
  if (element == "img" && (name == "width" || name == "height"))
    return !value.empty() && value.size() < 6 && std::all_of(value.begin(), value.end(), ::isdigit);
  // Every other attribute, including event handlers and style, is dropped.
  return false;
}

std::string attribute_value(xmlAttr* a) {
  // The attribute's child nodes are joined into one string with entities substituted. The buffer
  // belongs to libxml2 and is freed here.
  xmlChar* v = xmlNodeListGetString(a->doc, a->children, 1);
  std::string out = v ? reinterpret_cast<const char*>(v) : "";
  xmlFree(v);
  return out;
}

void write_clean(std::string& out, const xmlNode* node) {
  for (auto* n = node; n; n = n->next) {
    if (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) {
      if (n->content) escape_into(out, reinterpret_cast<const char*>(n->content), false);
      continue;
    }
    if (n->type != XML_ELEMENT_NODE) continue;  // comments, processing instructions
    auto name = lower(name_of(n));
    if (among(kDroppedElements, name)) continue;
    if (!among(kKeptElements, name)) {
      write_clean(out, n->children);
      continue;
    }
    out += "<" + name;
    // Links always get this rel ahead of their own attributes; any rel in the input is dropped by
    // kept_attribute.
    if (name == "a") out += " rel=\"noopener noreferrer\"";
    for (auto* a = n->properties; a; a = a->next) {
      auto attr = lower(name_of(reinterpret_cast<const xmlNode*>(a)));
      auto value = attribute_value(a);
      if (!kept_attribute(name, attr, value)) continue;
      out += " " + attr + "=\"";
      escape_into(out, value, true);
      out += "\"";
    }
    out += ">";
    // Void elements end here, so any children the parser gave them are not emitted.
    if (among(kVoidElements, name)) continue;
    write_clean(out, n->children);
    out += "</" + name + ">";
  }
}

void write_text(std::string& out, const xmlNode* node) {
  for (auto* n = node; n; n = n->next) {
    if (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) {
      // Text is copied unescaped, since the result is not HTML.
      if (n->content) out += reinterpret_cast<const char*>(n->content);
      continue;
    }
    if (n->type != XML_ELEMENT_NODE) continue;
    auto name = lower(name_of(n));
    if (among(kDroppedElements, name)) continue;
    bool block = among(kBlockElements, name);
    // A block element gets a line break before and after it, and these breaks never double up:
    // <p>a</p><p>b</p> gives a, a newline, then b.
    if (block && !out.empty() && out.back() != '\n') out += '\n';
    if (name == "li") out += "- ";
    write_text(out, n->children);
    if (name == "a") {
      for (auto* a = n->properties; a; a = a->next)
        if (lower(name_of(reinterpret_cast<const xmlNode*>(a))) == "href") {
          auto href = attribute_value(a);
          // Only absolute http(s) addresses are appended; mailto and local paths pass safe_address
          // but contain no ://.
          if (safe_address(href, false) && href.find("://") != std::string::npos) out += " <" + href + ">";
        }
    }
    if (block && !out.empty() && out.back() != '\n') out += '\n';
  }
}

struct DocFree {
  void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};

// The body of the fragment parsed as an HTML document (null when it has none).
std::unique_ptr<xmlDoc, DocFree> parse(std::string_view html, const xmlNode** body) {
  // The meta charset makes the parser read the text as UTF-8, and the body wrapper lets parse find
  // the fragment's nodes under one element.
  std::string wrapped = "<html><head><meta charset=\"utf-8\"></head><body>" + std::string(html) + "</body></html>";
  std::unique_ptr<xmlDoc, DocFree> doc(htmlReadMemory(wrapped.data(), static_cast<int>(wrapped.size()), nullptr, "UTF-8",
                                                      HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET));
  *body = nullptr;
  if (!doc) return doc;
  // The body is looked for only among the root's direct children; if several match, the last one
  // wins.
  for (auto* n = xmlDocGetRootElement(doc.get()) ? xmlDocGetRootElement(doc.get())->children : nullptr; n; n = n->next)
    if (n->type == XML_ELEMENT_NODE && lower(name_of(n)) == "body") *body = n;
  return doc;
}

}  // namespace

std::string sanitise_html(std::string_view html) {
  // Blank input returns empty without parsing.
  if (html.find_first_not_of(" \t\r\n") == std::string_view::npos) return "";
  const xmlNode* body = nullptr;
  auto doc = parse(html, &body);
  std::string out;
  if (body) write_clean(out, body->children);
  return out;
}

std::string html_to_text(std::string_view html) {
  const xmlNode* body = nullptr;
  auto doc = parse(html, &body);
  std::string out;
  if (body) write_text(out, body->children);
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

}  // namespace vanoku::core

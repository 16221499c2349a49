// Writing outgoing mail as RFC 5322 / MIME messages.
#include <array>
#include <cctype>

#include "core/random.hpp"
#include "mail/mailer.hpp"

namespace vanoku::mail {
namespace {

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string base64(std::string_view in) {
  std::string out;
  out.reserve((in.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    unsigned v = (static_cast<unsigned char>(in[i]) << 16) | (static_cast<unsigned char>(in[i + 1]) << 8) |
                 static_cast<unsigned char>(in[i + 2]);
    out += kBase64[(v >> 18) & 63], out += kBase64[(v >> 12) & 63], out += kBase64[(v >> 6) & 63], out += kBase64[v & 63];
  }
  if (i < in.size()) {
    unsigned v = static_cast<unsigned char>(in[i]) << 16;
    if (i + 1 < in.size()) v |= static_cast<unsigned char>(in[i + 1]) << 8;
    out += kBase64[(v >> 18) & 63], out += kBase64[(v >> 12) & 63];
    out += i + 1 < in.size() ? kBase64[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// Base64 in lines of 76 characters.
std::string base64_lines(std::string_view in) {
  auto flat = base64(in);
  std::string out;
  for (std::size_t i = 0; i < flat.size(); i += 76) out += flat.substr(i, 76) + "\r\n";
  return out;
}

bool plain_ascii(std::string_view s) {
  for (unsigned char c : s)
    if (c < 0x20 || c > 0x7e) return false;
  return true;
}

// Quoted-printable (RFC 2045) with CRLF line ends and soft breaks before 76 characters.
std::string quoted_printable(std::string_view in) {
  std::string out, line;
  auto flush = [&](bool hard) {
    out += line;
    out += hard ? "\r\n" : "=\r\n";
    line.clear();
  };
  constexpr char hex[] = "0123456789ABCDEF";
  for (std::size_t i = 0; i < in.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(in[i]);
    if (c == '\r') continue;
    if (c == '\n') {
      // A space or tab at a line's end would be lost on the way.
      if (!line.empty() && (line.back() == ' ' || line.back() == '\t')) {
        char last = line.back();
        line.pop_back();
        line += std::string("=") + hex[last >> 4] + hex[last & 15];
      }
      flush(true);
      continue;
    }
    std::string piece;
    if ((c >= 33 && c <= 126 && c != '=') || c == ' ' || c == '\t') piece = std::string(1, static_cast<char>(c));
    else piece = std::string("=") + hex[c >> 4] + hex[c & 15];
    // A line that begins with "." could end the transfer; encode it.
    if (line.empty() && c == '.') piece = "=2E";
    if (line.size() + piece.size() > 75) flush(false);
    line += piece;
  }
  if (!line.empty()) flush(true);
  return out;
}

// RFC 2231 filename*= parameter for a name that is not plain ASCII, filename="..." otherwise.
std::string filename_parameter(const std::string& name) {
  bool simple = plain_ascii(name) && name.find_first_of("\"\\") == std::string::npos;
  if (simple) return "filename=\"" + name + "\"";
  std::string out = "filename*=UTF-8''";
  constexpr char hex[] = "0123456789ABCDEF";
  for (unsigned char c : name) {
    if (std::isalnum(c) || c == '.' || c == '-' || c == '_') out += static_cast<char>(c);
    else out += std::string("%") + hex[c >> 4] + hex[c & 15];
  }
  return out;
}

}  // namespace

std::string encode_header_text(const std::string& text) {
  if (plain_ascii(text)) return text;
  // Encoded words of at most 75 characters, never splitting a UTF-8 sequence.
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t end = i, taken = 0;
    while (end < text.size()) {
      std::size_t len = 1;
      unsigned char c = static_cast<unsigned char>(text[end]);
      if (c >= 0xF0) len = 4;
      else if (c >= 0xE0) len = 3;
      else if (c >= 0xC0) len = 2;
      if (taken + len > 45) break;
      taken += len, end += len;
    }
    if (!out.empty()) out += "\r\n ";
    out += "=?UTF-8?B?" + base64(std::string_view(text).substr(i, end - i)) + "?=";
    i = end;
  }
  return out;
}

std::string compose_message(const std::string& from, const Mail& m) {
  std::string sender = from;
  if (!m.from_name.empty()) {
    auto lt = from.find('<');
    std::string address = lt == std::string::npos ? "<" + from + ">" : from.substr(lt);
    sender = (plain_ascii(m.from_name) && m.from_name.find_first_of("\"\\,;:<>@()[]") == std::string::npos
                  ? "\"" + m.from_name + "\""
                  : encode_header_text(m.from_name)) +
             " " + address;
  }
  std::string msg = "From: " + sender + "\r\nTo: " + m.to + "\r\nSubject: " + encode_header_text(m.subject) + "\r\n";
  if (!m.reply_to.empty()) msg += "Reply-To: " + m.reply_to + "\r\n";
  msg += "MIME-Version: 1.0\r\nMessage-ID: <" + core::new_id() + "@vanoku>\r\n";
  const std::string text_part = "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n" +
                                quoted_printable(m.text);
  std::string body_part;
  if (m.html.empty()) {
    body_part = text_part;
  } else {
    std::string alt = "alt-" + core::random_token(12);
    body_part = "Content-Type: multipart/alternative; boundary=\"" + alt + "\"\r\n\r\n--" + alt + "\r\n" + text_part +
                "--" + alt + "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n" +
                quoted_printable(m.html) + "--" + alt + "--\r\n";
  }
  if (m.attachments.empty()) return msg + body_part;
  std::string mixed = "mixed-" + core::random_token(12);
  msg += "Content-Type: multipart/mixed; boundary=\"" + mixed + "\"\r\n\r\n--" + mixed + "\r\n" + body_part;
  for (const auto& a : m.attachments) {
    auto type = a.content_type.empty() ? std::string("application/octet-stream") : a.content_type;
    msg += "--" + mixed + "\r\nContent-Type: " + type + "\r\nContent-Transfer-Encoding: base64\r\nContent-Disposition: attachment; " +
           filename_parameter(a.name) + "\r\n\r\n" + base64_lines(a.bytes);
  }
  return msg + "--" + mixed + "--\r\n";
}

}  // namespace vanoku::mail

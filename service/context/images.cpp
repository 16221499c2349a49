/*
 * Takes a picture from a multipart request body and stores it, and streams stored pictures back.
 * The body is fed through a multipart parser that keeps only the first `file` part, capped at 5
 * MiB. The type is then decided from the leading bytes and written into the new key's extension.
 * Serving reads the content type back from that extension.
 */
#include "context/images.hpp"

#include "app.hpp"
#include "core/random.hpp"
#include "http/multipart.hpp"

namespace vanoku::context {

namespace {

// 5 × 2^20 = 5,242,880 bytes.
constexpr std::uint64_t kMaxImageBytes = 5ull << 20;

// The picture type from its first bytes; empty when it is none of the accepted kinds.
std::pair<std::string, std::string> sniff(std::string_view head) {
  if (head.starts_with("\x89PNG\r\n\x1a\n")) return {"png", "image/png"};
  if (head.starts_with("\xff\xd8\xff")) return {"jpg", "image/jpeg"};
  // The WebP test needs at least 12 bytes, because its marker sits at offsets 8 to 11.
  if (head.size() >= 12 && head.starts_with("RIFF") && head.substr(8, 4) == "WEBP") return {"webp", "image/webp"};
  if (head.starts_with("GIF87a") || head.starts_with("GIF89a")) return {"gif", "image/gif"};
  return {};
}

std::string type_of_key(std::string_view key) {
  if (key.ends_with(".png")) return "image/png";
  if (key.ends_with(".jpg")) return "image/jpeg";
  if (key.ends_with(".webp")) return "image/webp";
  if (key.ends_with(".gif")) return "image/gif";
  return "application/octet-stream";
}

}  // namespace

std::string store_uploaded_image(App& app, const http::Request& req, const std::string& prefix) {
  auto boundary = http::multipart_boundary(req.header("Content-Type"));
  if (!boundary) throw http::HttpError(400, "Upload the picture as form data");
  std::string bytes;
  bool in_file = false, seen = false;
  http::MultipartParser parser(*boundary, {
      .on_part = [&](const http::MultipartPart& p) {
        // Only the first part named file is collected; any later part with that name is ignored.
        in_file = p.name == "file" && !seen;
        if (in_file) seen = true;
      },
      .on_data = [&](std::string_view data) {
        if (!in_file) return;
        // Checked as each chunk arrives, so an oversized upload is refused before it is buffered
        // whole. This error is not a MultipartError, so it passes the catch below unchanged.
        if (bytes.size() + data.size() > kMaxImageBytes) throw http::HttpError(413, "The picture is larger than 5 MB");
        bytes.append(data);
      },
      .on_part_end = [&] { in_file = false; },
  });
  try {
    req.read_body([&](std::string_view chunk) { parser.feed(chunk); });
    parser.finish();
  } catch (const http::MultipartError&) {
    throw http::HttpError(400, "The upload could not be read");
  }
  if (bytes.empty()) throw http::HttpError(400, "No file was uploaded");
  // The part's declared content type is never consulted; only the bytes decide the type.
  auto [ext, type] = sniff(bytes);
  if (ext.empty()) throw http::HttpError(400, "The picture must be a PNG, JPEG, WebP or GIF image");
  auto key = prefix + "/" + core::new_id() + "." + ext;
  app.storage->put(key, bytes);
  return key;
}

http::Response serve_image(App& app, const std::string& key) {
  // An invalid key and a missing object both answer 404.
  if (!files::valid_storage_key(key)) throw http::HttpError(404, "Not found");
  auto size = app.storage->size(key);
  if (!size) throw http::HttpError(404, "Not found");
  http::Response res;
  res.stream = app.storage->open(key, 0, *size);
  res.headers.set("Content-Type", type_of_key(key));
  res.headers.set("X-Content-Type-Options", "nosniff");
  // Each upload is stored under a new id, and the reply may be cached as immutable for 31,536,000
  // seconds, which is 365 days.
  res.headers.set("Cache-Control", "private, max-age=31536000, immutable");
  return res;
}

}  // namespace vanoku::context

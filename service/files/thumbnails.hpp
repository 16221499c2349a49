#pragma once
// Thumbnails of stored images (JPEG, PNG, GIF, WebP) and of the first page of PDFs: JPEG pictures
// that fit in 400 x 400 pixels, kept under `_thumbnails/{document id}.jpg`.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vanoku {
struct App;
}

namespace vanoku::files {

bool has_thumbnail_kind(std::string_view content_type);

// The JPEG bytes of the thumbnail of a local file; nothing when the file cannot be read as its type.
std::optional<std::string> render_thumbnail(const std::filesystem::path& file, std::string_view content_type);

// Makes, stores and records the thumbnail of a document file record. A file that cannot be
// rendered simply keeps no thumbnail.
void make_document_thumbnail(App& app, const std::string& document_id);

}  // namespace vanoku::files

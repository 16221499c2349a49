/*
 * Renders 400-pixel JPEG thumbnails of stored images with libvips and of a PDF's first page with
 * poppler and cairo. Both paths end in to_jpeg. make_document_thumbnail looks up the record, gets
 * a local copy of the stored file and renders it. It then stores the JPEG under
 * _thumbnails/<id>.jpg and records that key with the time. libvips is started once per process
 * with a single worker thread and its operation cache set to zero. Each render afterwards clears
 * vips errors and the calling thread's vips buffers.
 */
#include "files/thumbnails.hpp"

#include <cairo.h>
#include <poppler.h>
#include <vips/vips.h>

#include <iostream>
#include <mutex>

#include "app.hpp"
#include "core/clock.hpp"
#include "files/local_copy.hpp"
#include "files/sql.hpp"

namespace vanoku::files {
namespace {

// This is the box both dimensions must fit into, in pixels.
constexpr int kSize = 400;

void start_vips() {
  static std::once_flag once;
  // call_once runs the setup once per process. If the lambda throws, the flag is not set, so a
  // later call tries again.
  std::call_once(once, [] {
    if (VIPS_INIT("vanoku-service") != 0) throw std::runtime_error("libvips failed to start");
    vips_block_untrusted_set(TRUE);  // only the loaders fit for files from anyone
    vips_concurrency_set(1);
    // A cache size of zero keeps no operation results between renders.
    vips_cache_set_max(0);
  });
}

template <class T>
struct GUnref {
  T* p = nullptr;
  ~GUnref() {
    if (p) g_object_unref(p);
  }
};

// The picture as a JPEG, flattened onto white when it has an alpha channel.
std::optional<std::string> to_jpeg(VipsImage* image) {
  GUnref<VipsImage> flat;
  VipsImage* source = image;
  if (vips_image_hasalpha(image)) {
    // The image is flattened onto a three-band white background; vips_flatten removes the alpha
    // channel.
    VipsArrayDouble* white = vips_array_double_newv(3, 255.0, 255.0, 255.0);
    int failed = vips_flatten(image, &flat.p, "background", white, nullptr);
    vips_area_unref(VIPS_AREA(white));
    if (failed) return std::nullopt;
    source = flat.p;
  }
  void* buffer = nullptr;
  size_t length = 0;
  // Quality is set to 80, and "strip" drops metadata from the output.
  if (vips_jpegsave_buffer(source, &buffer, &length, "Q", 80, "strip", TRUE, nullptr) != 0)
    return std::nullopt;
  std::string out(static_cast<const char*>(buffer), length);
  // The bytes are copied into the string first, then the buffer from libvips is freed.
  g_free(buffer);
  return out;
}

std::optional<std::string> image_thumbnail(const std::filesystem::path& file) {
  GUnref<VipsImage> thumb;
  // The image is fitted into 400 x 400 and only ever shrunk: 1000x500 becomes 400x200, while
  // 200x100 stays as it is.
  if (vips_thumbnail(file.c_str(), &thumb.p, kSize, "height", kSize, "size", VIPS_SIZE_DOWN, nullptr) != 0)
    return std::nullopt;
  return to_jpeg(thumb.p);
}

cairo_status_t append_png(void* closure, const unsigned char* data, unsigned int length) {
  // cairo calls this for each chunk of PNG output, and the closure is the string being filled.
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// The first page drawn on white at the thumbnail's size.
std::optional<std::string> pdf_thumbnail(const std::filesystem::path& file) {
  GError* error = nullptr;
  // poppler opens documents by URI, so the path is converted first.
  gchar* uri = g_filename_to_uri(file.c_str(), nullptr, &error);
  if (!uri) {
    g_clear_error(&error);
    return std::nullopt;
  }
  GUnref<PopplerDocument> doc{poppler_document_new_from_file(uri, nullptr, &error)};
  g_free(uri);
  if (!doc.p) {
    g_clear_error(&error);
    return std::nullopt;
  }
  if (poppler_document_get_n_pages(doc.p) < 1) return std::nullopt;
  GUnref<PopplerPage> page{poppler_document_get_page(doc.p, 0)};
  double width = 0, height = 0;
  poppler_page_get_size(page.p, &width, &height);
  if (width <= 0 || height <= 0) return std::nullopt;
  // The longer side becomes 400. A 612x792 page gives a scale of 400/792, so w = 309 (309.09
  // rounded) and h = 400.
  double scale = kSize / std::max(width, height);
  // Each side is kept at least 1 pixel so a very thin page still makes a valid surface.
  int w = std::max(1, static_cast<int>(width * scale + 0.5)), h = std::max(1, static_cast<int>(height * scale + 0.5));
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  cairo_t* cr = cairo_create(surface);
  // The surface is painted white before rendering, so transparent areas of the page come out
  // white.
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_scale(cr, scale, scale);
  poppler_page_render(page.p, cr);
  cairo_destroy(cr);
  std::string png;
  cairo_status_t status = cairo_surface_write_to_png_stream(surface, append_png, &png);
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) return std::nullopt;
  // The PNG is loaded back into libvips so PDFs share the JPEG encoding of images.
  GUnref<VipsImage> image{vips_image_new_from_buffer(png.data(), png.size(), "", nullptr)};
  if (!image.p) return std::nullopt;
  return to_jpeg(image.p);
}

}  // namespace

bool has_thumbnail_kind(std::string_view type) {
  return type == "image/jpeg" || type == "image/png" || type == "image/gif" || type == "image/webp" ||
         type == "application/pdf";
}

std::optional<std::string> render_thumbnail(const std::filesystem::path& file, std::string_view type) {
  if (!has_thumbnail_kind(type)) return std::nullopt;
  start_vips();
  auto out = type == "application/pdf" ? pdf_thumbnail(file) : image_thumbnail(file);
  vips_error_clear();
  vips_thread_shutdown();  // this worker thread's buffers
  return out;
}

void make_document_thumbnail(App& app, const std::string& document_id) {
  auto row = app.db->query_one(sql::kThumbnailSource, {document_id});
  // A missing record or an unsupported type returns without any thumbnail.
  if (!row || !has_thumbnail_kind(row->text("content_type"))) return;
  std::optional<std::string> jpeg;
  try {
    auto file = LocalCopy::of(*app.storage, app.settings.spool_dir(), row->text("storage_key"), "");
    if (!file) return;
    jpeg = render_thumbnail(file->path(), row->text("content_type"));
  } catch (const std::exception& e) {
    std::cerr << "thumbnail of " << document_id << " failed: " << e.what() << std::endl;
  }
  if (!jpeg) return;
  // The key depends only on the document id, so rendering again overwrites the earlier thumbnail.
  std::string key = "_thumbnails/" + document_id + ".jpg";
  app.storage->put(key, *jpeg);
  app.db->exec(sql::kSetThumbnail, {key, core::now_text(), document_id});
}

}  // namespace vanoku::files

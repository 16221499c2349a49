/*
 * Opens a PDF held in memory with poppler, takes its first page's size, text, per-character boxes
 * and font sizes, and groups the characters into words with bounding boxes. Characters and layout
 * boxes are walked in step. White space closes a word, and so does a character whose box jumps too
 * far right of the word or off its line. A word whose font size is unknown takes its box height
 * instead.
 */
#include "documents/register/text_layer.hpp"

#include <poppler.h>

#include <algorithm>
#include <cmath>

namespace vanoku::documents {

namespace {

// Owns one GObject reference and drops it when it leaves scope, so each early return below
// releases the document and the page.
template <class T>
struct GUnref {
  T* p = nullptr;
  ~GUnref() {
    if (p) g_object_unref(p);
  }
};

bool is_space(gunichar c) { return g_unichar_isspace(c) || c == 0xA0; }

}  // namespace

std::optional<PageText> read_first_page(std::string_view pdf) {
  GBytes* bytes = g_bytes_new(pdf.data(), pdf.size());
  GError* error = nullptr;
  GUnref<PopplerDocument> doc{poppler_document_new_from_bytes(bytes, nullptr, &error)};
  // The local reference is released whether or not the document was created.
  g_bytes_unref(bytes);
  if (!doc.p) {
    g_clear_error(&error);
    return std::nullopt;
  }
  // A PDF with no pages gives nullopt, not an empty PageText.
  if (poppler_document_get_n_pages(doc.p) < 1) return std::nullopt;
  GUnref<PopplerPage> page{poppler_document_get_page(doc.p, 0)};
  if (!page.p) return std::nullopt;
  PageText out;
  poppler_page_get_size(page.p, &out.width, &out.height);

  char* text = poppler_page_get_text(page.p);
  PopplerRectangle* boxes = nullptr;
  guint n_boxes = 0;
  // Without text or layout the page still comes back with its size and no words.
  if (!text || !poppler_page_get_text_layout(page.p, &boxes, &n_boxes)) {
    g_free(text);
    return out;
  }
  // Font sizes by character offset.
  std::vector<double> sizes(n_boxes, 0);
  GList* attributes = poppler_page_get_text_attributes(page.p);
  for (GList* a = attributes; a; a = a->next) {
    auto* attr = static_cast<PopplerTextAttributes*>(a->data);
    // Attribute ranges are inclusive character offsets. They are clamped to 0 and to the box
    // count, so a range past the layout never writes outside sizes.
    for (int i = std::max(0, attr->start_index); i <= attr->end_index && i < static_cast<int>(n_boxes); ++i)
      sizes[i] = attr->font_size;
  }
  poppler_page_free_text_attributes(attributes);

  // Characters and boxes go in step: one box per character of the text.
  Word word;
  bool open = false;
  auto close = [&] {
    if (open) out.words.push_back(std::move(word));
    word = Word{};
    open = false;
  };
  const char* p = text;
  // Stops at whichever runs out first, the text or the boxes.
  for (guint i = 0; *p && i < n_boxes; ++i, p = g_utf8_next_char(p)) {
    const gunichar c = g_utf8_get_char(p);
    if (is_space(c)) {
      close();
      continue;
    }
    const auto& b = boxes[i];
    // Orders each box's corners so that x0 <= x1 and y0 <= y1, whatever order poppler gave them
    // in.
    const double x0 = std::min(b.x1, b.x2), x1 = std::max(b.x1, b.x2), y0 = std::min(b.y1, b.y2),
                 y1 = std::max(b.y1, b.y2);
    if (open) {
      // A character far from the word's end starts another word (text placed without a space).
      const double h = std::max(1.0, word.y1 - word.y0);
      // The second test compares doubled centres against h, so the centres may differ by at most
      // h/2. For example, with a word 10 high, a gap of more than 6 points or a centre shift of
      // more than 5 points starts a new word.
      if (x0 - word.x1 > 0.6 * h || std::abs((y0 + y1) - (word.y0 + word.y1)) > h) close();
    }
    if (!open) {
      word.x0 = x0, word.y0 = y0, word.x1 = x1, word.y1 = y1;
      // A word's size is that of its first character.
      word.size = sizes[i];
      open = true;
    } else {
      word.x0 = std::min(word.x0, x0), word.y0 = std::min(word.y0, y0);
      word.x1 = std::max(word.x1, x1), word.y1 = std::max(word.y1, y1);
    }
    word.text.append(p, g_utf8_next_char(p) - p);
  }
  close();
  for (auto& w : out.words)
    if (w.size <= 0) w.size = w.y1 - w.y0;
  g_free(boxes);
  g_free(text);
  return out;
}

}  // namespace vanoku::documents

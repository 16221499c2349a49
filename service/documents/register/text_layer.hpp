#pragma once
// The words of a PDF page's text layer with where they stand on the page as it is shown (its
// rotation applied): points from the top-left corner.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vanoku::documents {

struct Word {
  std::string text;                  // UTF-8, without white space
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // box: left, top, right, bottom
  double size = 0;                   // font size in points (the box's height when unknown)
};

struct PageText {
  double width = 0, height = 0;  // the page as shown
  std::vector<Word> words;       // in the text layer's reading order
};

// The first page of a PDF held in memory; nothing when the bytes are not a readable PDF. A page
// without a text layer (a scan) gives no words.
std::optional<PageText> read_first_page(std::string_view pdf);

}  // namespace vanoku::documents

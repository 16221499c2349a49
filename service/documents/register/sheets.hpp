#pragma once
// One-page PDF drawing sheets written from page content: the demo register's sheets and the sheets
// the extraction is measured on. Helvetica is the only font (/F1); an optional greyscale picture
// (/Im1) stands for a scanned page.
#include <string>

namespace vanoku::documents {

// Sheet sizes in points, landscape.
struct SheetSize {
  double width, height;
};
inline constexpr SheetSize kA1{2384, 1684};
inline constexpr SheetSize kA3{1191, 842};
inline constexpr SheetSize kA4Portrait{595, 842};

struct SheetPicture {
  int width = 0, height = 0;  // pixels, 8-bit grey, drawn by the content with /Im1 Do
  std::string pixels;          // width * height bytes
};

// A PDF of one page of `size` whose content stream is `content`. `rotate` is the page's /Rotate
// (0, 90, 180 or 270): the page is shown turned clockwise by it.
std::string sheet_pdf(SheetSize size, const std::string& content, int rotate = 0, const SheetPicture* picture = nullptr);

// Text for a PDF string: backslashes and parentheses escaped.
std::string pdf_text(const std::string& s);

// A content-stream line of Helvetica text of `size` points with its baseline starting at (x, y).
std::string pdf_line(double x, double y, double size, const std::string& text);

}  // namespace vanoku::documents

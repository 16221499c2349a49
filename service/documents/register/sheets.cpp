/*
 * Builds a one-page PDF as plain text. Objects 1 to 5 come in a fixed order: catalog, page tree,
 * page, content stream and Helvetica font. The picture becomes object 6 only when one is given,
 * and the resources name /F1 and /Im1 by those numbers. The byte offset of each object is recorded
 * as it is appended, so the cross-reference table and trailer can point at every object, with
 * object 1 as root.
 */
#include "documents/register/sheets.hpp"

#include <cstdio>
#include <vector>

namespace vanoku::documents {

// Only backslash and parentheses are escaped, so "a(b)" becomes "a\(b\)"; every other byte,
// newlines and non-ASCII included, passes through unchanged.
std::string pdf_text(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\\' || c == '(' || c == ')') out += '\\';
    out += c;
  }
  return out;
}

std::string pdf_line(double x, double y, double size, const std::string& text) {
  char head[96];
  std::snprintf(head, sizeof head, "BT /F1 %g Tf %g %g Td (", size, x, y);
  return head + pdf_text(text) + ") Tj ET\n";
}

std::string sheet_pdf(SheetSize size, const std::string& content, int rotate, const SheetPicture* picture) {
  char box[64];
  std::snprintf(box, sizeof box, "[0 0 %g %g]", size.width, size.height);
  std::string resources = "<< /Font << /F1 5 0 R >>";
  if (picture) resources += " /XObject << /Im1 6 0 R >>";
  resources += " >>";
  std::vector<std::string> objects{
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox " + std::string(box) + " /Rotate " + std::to_string(rotate) +
          " /Contents 4 0 R /Resources " + resources + " >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
  };
  if (picture)
    objects.push_back("<< /Type /XObject /Subtype /Image /Width " + std::to_string(picture->width) + " /Height " +
                      std::to_string(picture->height) + " /ColorSpace /DeviceGray /BitsPerComponent 8 /Length " +
                      std::to_string(picture->pixels.size()) + " >>\nstream\n" + picture->pixels + "\nendstream");
  std::string out = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  // Each offset is taken before "N 0 obj" is appended, so it points at the object's header; entry
  // i+1 of the xref writes it as ten digits.
  for (std::size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const auto xref = out.size();
  // The table starts at object 0 and has one entry more than there are objects, because entry 0 is
  // the fixed free-list head.
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (auto o : offsets) {
    char line[24];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return out;
}

}  // namespace vanoku::documents

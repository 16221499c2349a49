/*
 * Wraps qpdf. open_pdf loads one file and turns any qpdf failure, or a file without pages, into
 * UnreadablePdf carrying that source's position. combine_pdfs appends each source's pages in order
 * to an empty document, then writes it out.
 */
#include "files/pdf_combine.hpp"

// qpdf's own headers without its old smart pointer.
#define POINTERHOLDER_TRANSITION 4

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <memory>

namespace vanoku::files {

namespace {

std::unique_ptr<QPDF> open_pdf(const std::filesystem::path& file, std::size_t index) {
  auto pdf = std::make_unique<QPDF>();
  pdf->setSuppressWarnings(true);
  try {
    pdf->processFile(file.c_str());
    if (QPDFPageDocumentHelper(*pdf).getAllPages().empty()) throw UnreadablePdf(index, "the PDF has no pages");
  } catch (const UnreadablePdf&) {
    throw;
  } catch (const std::exception& e) {
    throw UnreadablePdf(index, e.what());
  }
  return pdf;
}

}  // namespace

void combine_pdfs(const std::vector<std::filesystem::path>& sources, const std::filesystem::path& output) {
  QPDF combined;
  combined.emptyPDF();
  QPDFPageDocumentHelper pages(combined);
  // The sources stay open until the output is written: copied pages refer to their objects.
  std::vector<std::unique_ptr<QPDF>> open;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    open.push_back(open_pdf(sources[i], i));
    // A failure while copying pages is charged to source i as well.
    try {
      for (auto& page : QPDFPageDocumentHelper(*open.back()).getAllPages()) pages.addPage(page, false);
    } catch (const std::exception& e) {
      throw UnreadablePdf(i, e.what());
    }
  }
  QPDFWriter writer(combined, output.c_str());
  writer.write();
}

int pdf_page_count(const std::filesystem::path& file) {
  // A lone file reports itself as source 0.
  return static_cast<int>(QPDFPageDocumentHelper(*open_pdf(file, 0)).getAllPages().size());
}

}  // namespace vanoku::files

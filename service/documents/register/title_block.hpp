#pragma once
// Reading a drawing sheet's title block from its text layer: the labelled fields ("DRAWING NO",
// "DWG No", "DOC NO", "REV", "TITLE", "SCALE", "DATE", ...) with their values beside or below them,
// and, where labels are missing, the largest block of text in the bottom-right of the sheet read
// by the shapes of its texts (the biggest number-like text, a short revision mark near it, the
// latest date, the largest line of words).
#include <optional>
#include <string>

#include "documents/register/text_layer.hpp"

namespace vanoku::documents {

// What the first document of an upload batch taught about the rest (every member may be empty).
struct LearnedPatterns {
  std::string number_example;   // a number of the batch, e.g. "A-101": numbers of the same shape win
  std::string revision_format;  // "letter", "number" or "mixed"
  std::string date_format;      // "YYYY-MM-DD", "DD/MM/YYYY", "MM/DD/YYYY" or "text"
  std::string discipline;       // taken when the sheet names none
  std::string document_type;    // likewise
};

struct TitleBlock {
  std::string number, revision, revision_date, title;  // revision_date as YYYY-MM-DD
  std::string scale, discipline, status, type;          // as printed beside their labels
  std::string text;  // every word of the title block, for finding catalogue names
  bool labelled = false;
};

TitleBlock read_title_block(const PageText& page, const LearnedPatterns& patterns);

// A printed date as YYYY-MM-DD: 2026-03-12, 12/03/2026, 12.03.26, 12 Mar 2026, March 12, 2026...
// Day and month in either order are read by `date_format` when both could be either (day first
// unless it says MM/DD/YYYY).
std::optional<std::string> read_date(const std::string& text, const std::string& date_format = "");

}  // namespace vanoku::documents

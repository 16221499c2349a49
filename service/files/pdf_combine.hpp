#pragma once
// One PDF made of the pages of several, in the order given.
#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace vanoku::files {

// A source that is no readable PDF (damaged, locked with a password, or without pages).
struct UnreadablePdf : std::runtime_error {
  UnreadablePdf(std::size_t index, const std::string& why) : std::runtime_error(why), index(index) {}
  std::size_t index;  // of the source in the list
};

// Writes to `output` every page of `sources`, the sources in order and each one's pages in order.
// Throws UnreadablePdf naming the first source that cannot be read.
void combine_pdfs(const std::vector<std::filesystem::path>& sources, const std::filesystem::path& output);

// The number of pages of a PDF; throws UnreadablePdf (index 0) when it cannot be read.
int pdf_page_count(const std::filesystem::path& file);

}  // namespace vanoku::files

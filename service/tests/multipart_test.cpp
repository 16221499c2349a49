// The streaming multipart parser, fed the same bodies in pieces of every size.
#include <gtest/gtest.h>

#include "http/multipart.hpp"

using vanoku::http::MultipartError;
using vanoku::http::MultipartParser;

namespace {

struct Parsed {
  std::vector<std::string> summary;  // "name|filename|type=data" per part
};

// Feeds `body` to a parser for the boundary "XyZ" in consecutive slices of `piece` bytes, the last
// one possibly shorter; a 10-byte body with piece 3 goes in as 3, 3, 3 and 1 bytes. `piece` must
// be above zero or the loop never advances. With `finish` false the end-of-body check is skipped.
Parsed parse_in_pieces(const std::string& body, std::size_t piece, bool finish = true) {
  Parsed out;
  std::string current;
  // The three handlers share `current`: on_part starts a part's summary, on_data appends each
  // chunk, since one part's data may arrive over several calls, and only on_part_end stores it, so
  // a part that never ends leaves nothing in `out`.
  MultipartParser parser("XyZ", {
                                    .on_part = [&](const auto& p) { current = p.name + "|" + p.filename + "|" + p.content_type + "="; },
                                    .on_data = [&](std::string_view d) { current.append(d); },
                                    .on_part_end = [&] { out.summary.push_back(current); },
                                });
  for (std::size_t i = 0; i < body.size(); i += piece) parser.feed(std::string_view(body).substr(i, piece));
  if (finish) parser.finish();
  return out;
}

// One body with the summaries it must yield, or, with `throws` set, a body the parser must reject
// with MultipartError.
struct Case {
  const char* label;
  std::string body;
  std::vector<std::string> parts;  // empty with throws = true
  bool throws = false;
};

// In the first case the second part's data holds "\r\n--Xy\r\n", an incomplete boundary that must
// come through as data, and the quoted filename keeps its semicolon and escaped quotes. Text
// before the first boundary and after "--XyZ--" yields no part. In the third case only the CR LF
// right before the boundary belongs to the delimiter, so "line\r\n\r\n" yields "line\r\n".
const std::vector<Case> kCases = {
    {"two parts with a preamble and an epilogue",
     "preamble\r\n--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nhello\r\n--XyZ\r\n"
     "Content-Disposition: form-data; name=\"file\"; filename=\"plan; rev \\\"B\\\".pdf\"\r\nContent-Type: application/pdf\r\n\r\n"
     "%PDF\r\n--Xy\r\nbytes\r\n--XyZ--\r\nepilogue",
     {"a||=hello", "file|plan; rev \"B\".pdf|application/pdf=%PDF\r\n--Xy\r\nbytes"}},
    {"body opens with the boundary, empty part, padding after a boundary",
     "--XyZ  \r\nContent-Disposition: form-data; name=empty\r\n\r\n\r\n--XyZ--", {"empty||="}},
    {"data that ends in CR LF before the boundary keeps its own line break",
     "--XyZ\r\nContent-Disposition: form-data; name=\"t\"\r\n\r\nline\r\n\r\n--XyZ--\r\n", {"t||=line\r\n"}},
    {"missing final boundary", "--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nunfinished", {}, true},
    {"no boundary at all", "just some text", {}, true},
    {"garbage after a boundary", "--XyZ?\r\n\r\n--XyZ--", {}, true},
    {"a part header without a colon", "--XyZ\r\nbroken header\r\n\r\nx\r\n--XyZ--", {}, true},
    {"a part that is not form data", "--XyZ\r\nContent-Disposition: attachment\r\n\r\nx\r\n--XyZ--", {}, true},
};

// Every case runs at six piece sizes, and a case passes only if each size gives the same summaries
// or the same error.
TEST(Multipart, ParsesEveryCaseWhateverThePieceSize) {
  for (const auto& c : kCases) {
    // piece size 1 splits every boundary across reads; the largest feeds the body at once
    for (std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7}, std::size_t{64}, c.body.size()}) {
      // Names the case and piece size in any failure, since one test covers every combination.
      SCOPED_TRACE(std::string(c.label) + ", pieces of " + std::to_string(piece));
      if (c.throws) {
        EXPECT_THROW(parse_in_pieces(c.body, piece), MultipartError);
      } else {
        EXPECT_EQ(parse_in_pieces(c.body, piece).summary, c.parts);
      }
    }
  }
}

// Streams 160 blocks of 64 KiB into one part. All bytes must reach on_data, and no single call may
// carry more than one block plus 16 bytes, so the parser passes data on as it comes rather than
// collecting the part.
TEST(Multipart, HoldsOnlyATailWhileStreamingALargePart) {
  std::string head = "--XyZ\r\nContent-Disposition: form-data; name=\"f\"; filename=\"big.bin\"\r\n\r\n";
  std::size_t received = 0, largest_piece = 0;
  vanoku::http::MultipartHandlers handlers;
  handlers.on_data = [&](std::string_view d) {
    received += d.size();
    largest_piece = std::max(largest_piece, d.size());
  };
  MultipartParser parser("XyZ", handlers);
  parser.feed(head);
  std::string block(64 * 1024, 'x');
  for (int i = 0; i < 160; ++i) parser.feed(block);  // 10 MiB
  // The CR LF before the closing boundary is not data, so `received` must equal the blocks' total
  // exactly.
  parser.feed("\r\n--XyZ--\r\n");
  parser.finish();
  EXPECT_EQ(received, 160u * block.size());
  EXPECT_LE(largest_piece, block.size() + 16);
}

// The third constructor argument caps the number of parts and the fourth the header size. The
// five-part body has no closing boundary, so the error has to come from feed itself.
TEST(Multipart, LimitsPartsAndHeaderSize) {
  std::string many;
  for (int i = 0; i < 5; ++i) many += "--XyZ\r\nContent-Disposition: form-data; name=\"p\"\r\n\r\nv\r\n";
  MultipartParser few("XyZ", {}, 3);
  EXPECT_THROW(few.feed(many), MultipartError);

  // The part cap stays at 10 so only the 64-byte header cap can trip; the 200-character header
  // never ends, so it fails while still open.
  MultipartParser small_headers("XyZ", {}, 10, 64);
  EXPECT_THROW(small_headers.feed("--XyZ\r\nContent-Disposition: form-data; name=\"" + std::string(200, 'n')), MultipartError);
}

// The media type matches whatever its case, the boundary is found after other parameters and loses
// its quotes; a non-multipart type, a missing boundary or a 71-character one gives nullopt.
TEST(Multipart, FindsTheBoundaryInTheContentType) {
  using vanoku::http::multipart_boundary;
  EXPECT_EQ(multipart_boundary("multipart/form-data; boundary=----WebKitFormBoundary7MA4"), "----WebKitFormBoundary7MA4");
  EXPECT_EQ(multipart_boundary("Multipart/Form-Data; charset=utf-8; boundary=\"a b\""), "a b");
  EXPECT_EQ(multipart_boundary("application/json; boundary=x"), std::nullopt);
  EXPECT_EQ(multipart_boundary("multipart/form-data"), std::nullopt);
  EXPECT_EQ(multipart_boundary("multipart/form-data; boundary=" + std::string(71, 'b')), std::nullopt);
}

}  // namespace

/*
 * Builds ZIP archives of stored objects a piece at a time as a reply body is read, plus the naming
 * rules for their entries. archive_entry_names turns user file names into names that are safe and
 * unique regardless of case. ZipStream drives the archive library's writer, whose output callback
 * write_out hands each made chunk to made(), which appends it to out_. read() calls step() until
 * out_ holds bytes or the archive has ended, then hands them out. Each step() starts at most one
 * entry, copies at most one piece of the current object, and closes that entry or the whole
 * archive.
 */
#include "files/zip_stream.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <set>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace vanoku::files {

namespace {

constexpr std::size_t kMaxNameBytes = 150;
constexpr std::size_t kPieceBytes = 64 * 1024;

// The code point starting at s[i] and its length; nothing for a byte that starts no valid UTF-8
// sequence (a stray continuation byte, an overlong or surrogate form, a cut-off sequence).
std::optional<std::pair<char32_t, std::size_t>> next_code_point(std::string_view s, std::size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return std::pair{char32_t(b0), std::size_t{1}};
  // The lead byte fixes the length: C2..DF gives 2, E0..EF gives 3, F0..F4 gives 4; 80..C1 gives
  // 0, and F5..FF is rejected on the next line.
  std::size_t len = b0 >= 0xF0 && b0 <= 0xF4 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC2 && b0 < 0xE0 ? 2 : 0;
  if (len == 0 || b0 > 0xF4 || i + len > s.size()) return std::nullopt;
  // The mask keeps the lead byte's payload bits (0x1F, 0x0F, 0x07); "é" as C3 A9 gives 0x03, then
  // (0x03 << 6) | 0x29 = 0xE9.
  char32_t cp = b0 & (0x7F >> len);
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (b & 0x3F);
  }
  // Smallest code point each length may encode; E0 80 80 decodes to 0, which is below 0x800, so it
  // is refused as overlong.
  static constexpr std::array<char32_t, 5> kSmallest{0, 0, 0x80, 0x800, 0x10000};
  if (cp < kSmallest[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  return std::pair{cp, len};
}

// Characters that never belong in a name inside an archive: controls (C0, DEL, C1), the path and
// drive separators and what Windows refuses, and the marks that turn text around to disguise an
// extension ("invoice\u202Efdp.exe").
bool unwanted(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
  if (std::u32string_view(U"/\\:*?\"<>|").find(c) != std::u32string_view::npos) return true;
  return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E || c == 0x200F ||
         c == 0xFEFF;
}

std::string lower_ascii(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The longest prefix of `s` of at most `bytes` bytes that ends between code points.
std::string_view cut(std::string_view s, std::size_t bytes) {
  if (s.size() <= bytes) return s;
  // Steps back over continuation bytes so no character is split: "aé" (61 C3 A9) cut to 2 bytes
  // gives "a".
  std::size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
  return s.substr(0, end);
}

// Splits "plan.rev2.pdf" into "plan.rev2" and ".pdf"; a name without a dot after its first
// character has no extension.
std::pair<std::string, std::string> stem_and_extension(const std::string& name) {
  auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {name, ""};
  return {name.substr(0, dot), name.substr(dot)};
}

std::string safe_name(std::string_view given) {
  std::string name;
  // A byte that starts no valid sequence becomes one '_' and the scan moves on by one byte, so the
  // result is always valid UTF-8.
  for (std::size_t i = 0; i < given.size();) {
    auto cp = next_code_point(given, i);
    if (!cp) {
      name += '_';
      ++i;
      continue;
    }
    if (unwanted(cp->first)) name += '_';
    else name.append(given.substr(i, cp->second));
    i += cp->second;
  }
  // No "..": runs of dots become one.
  for (auto at = name.find(".."); at != std::string::npos; at = name.find("..", at)) name.erase(at, 1);
  // No hidden file, nothing Windows would strip from the end.
  auto first = name.find_first_not_of(" .");
  // Leading and trailing spaces and dots go: "..hidden." becomes ".hidden." above and "hidden"
  // here; a name made only of them becomes empty.
  if (first == std::string::npos) name.clear();
  else name = name.substr(first, name.find_last_not_of(" .") - first + 1);
  if (name.empty()) name = "document";

  auto [stem, extension] = stem_and_extension(name);
  static const std::set<std::string> kDevices{"con", "prn", "aux", "nul", "com1", "com2", "com3", "com4", "com5",
                                              "com6", "com7", "com8", "com9", "lpt1", "lpt2", "lpt3", "lpt4",
                                              "lpt5", "lpt6", "lpt7", "lpt8", "lpt9"};
  // Device names are matched case-insensitively against the stem only, so "CON.txt" becomes
  // "_CON.txt".
  if (kDevices.count(lower_ascii(stem))) stem = "_" + stem;
  // An extension over 20 bytes is folded into the stem so the cut below can shorten it; otherwise
  // it is kept whole and a 200-byte stem with ".pdf" is cut to 146 bytes.
  if (extension.size() > 20) {
    stem += extension;
    extension.clear();
  }
  return std::string(cut(stem, kMaxNameBytes - extension.size())) + extension;
}

bool ends_with_any(const std::string& lower, std::initializer_list<std::string_view> endings) {
  return std::any_of(endings.begin(), endings.end(), [&](std::string_view e) { return lower.ends_with(e); });
}

la_ssize_t write_out(struct archive*, void* stream, const void* bytes, size_t n) {
  static_cast<ZipStream*>(stream)->made(bytes, n);
  return static_cast<la_ssize_t>(n);
}

}  // namespace

// Different inputs can meet after cleaning (both "a/b" and "a:b" give "a_b"), so uniqueness is
// checked on the cleaned names.
std::vector<std::string> archive_entry_names(const std::vector<std::string>& file_names) {
  std::vector<std::string> out;
  std::set<std::string> taken;  // lower-cased: unpacked on a file system that ignores case
  for (const auto& given : file_names) {
    auto name = safe_name(given);
    if (!taken.insert(lower_ascii(name)).second) {
      auto [stem, extension] = stem_and_extension(name);
      // Counts up from 2 until a free lower-cased name is found; "Report.pdf" then "report.PDF"
      // yields "report (2).PDF", with the stem cut so the suffix still fits in 150 bytes.
      for (int k = 2;; ++k) {
        auto suffix = " (" + std::to_string(k) + ")";
        name = std::string(cut(stem, kMaxNameBytes - extension.size() - suffix.size())) + suffix + extension;
        if (taken.insert(lower_ascii(name)).second) break;
      }
    }
    out.push_back(std::move(name));
  }
  return out;
}

bool compressed_already(const std::string& file_name) {
  // Matched on the lower-cased name, so "Photo.JPG" counts.
  return ends_with_any(lower_ascii(file_name),
                       {".pdf", ".zip", ".gz", ".7z", ".rar", ".jpg", ".jpeg", ".png", ".gif", ".webp", ".heic",
                        ".mp4", ".mov", ".mp3", ".docx", ".xlsx", ".pptx", ".dwfx", ".odt", ".ods"});
}

// Every object's size is looked up before anything is written, so a missing object throws here,
// before any byte of the reply exists.
ZipStream::ZipStream(Storage& storage, std::vector<ZipEntry> entries) : storage_(storage), piece_(kPieceBytes) {
  for (auto& e : entries) {
    auto size = storage_.size(e.key);
    if (!size) throw std::runtime_error("stored object missing: " + e.key);
    items_.push_back({std::move(e), *size});
  }
  archive_ = archive_write_new();
  if (!archive_) throw std::runtime_error("cannot start an archive");
  // Unblocked output (no padding to a block size); names written and flagged as UTF-8.
  if (archive_write_set_format_zip(archive_) != ARCHIVE_OK || archive_write_set_bytes_per_block(archive_, 0) != ARCHIVE_OK ||
      archive_write_set_format_option(archive_, "zip", "hdrcharset", "UTF-8") != ARCHIVE_OK ||
      archive_write_open2(archive_, this, nullptr, write_out, nullptr, nullptr) != ARCHIVE_OK) {
    // The writer is freed before throwing because a constructor that throws runs no destructor.
    std::string why = archive_error_string(archive_) ? archive_error_string(archive_) : "unknown";
    archive_write_free(archive_);
    throw std::runtime_error("cannot start an archive: " + why);
  }
}

ZipStream::~ZipStream() {
  // A reply cut short leaves the archive unfinished; nothing more is sent.
  if (archive_) archive_write_free(archive_);
}

void ZipStream::made(const void* bytes, std::size_t n) { out_.append(static_cast<const char*>(bytes), n); }

void ZipStream::fail(const char* what) {
  std::string why = archive_ && archive_error_string(archive_) ? archive_error_string(archive_) : "";
  throw std::runtime_error(std::string(what) + (why.empty() ? "" : ": " + why));
}

// A null file_ means no entry is open. The compression is chosen before the header so that it
// applies to this entry. An empty object is started and finished in the same call.
void ZipStream::step() {
  if (!file_) {
    if (next_ == items_.size()) {
      if (archive_write_close(archive_) != ARCHIVE_OK) fail("cannot finish the archive");
      ended_ = true;
      return;
    }
    const auto& item = items_[next_++];
    std::unique_ptr<archive_entry, void (*)(archive_entry*)> entry(archive_entry_new(), archive_entry_free);
    archive_entry_set_pathname_utf8(entry.get(), item.entry.name.c_str());
    archive_entry_set_filetype(entry.get(), AE_IFREG);
    archive_entry_set_perm(entry.get(), 0644);
    archive_entry_set_size(entry.get(), static_cast<la_int64_t>(item.size));
    archive_entry_set_mtime(entry.get(), item.entry.modified, 0);
    const int set = compressed_already(item.entry.name) ? archive_write_zip_set_compression_store(archive_)
                                                        : archive_write_zip_set_compression_deflate(archive_);
    if (set != ARCHIVE_OK) fail("cannot choose the compression");
    // Warnings are accepted; only results below ARCHIVE_WARN abort.
    if (archive_write_header(archive_, entry.get()) < ARCHIVE_WARN) fail("cannot add a file to the archive");
    file_ = storage_.open(item.entry.key, 0, item.size);
    if (!file_) throw std::runtime_error("stored object missing: " + item.entry.key);
    left_ = item.size;
  }
  if (left_ > 0) {
    // At most one piece per step: a 150 KiB object is copied as 64, 64 and 22 KiB over three
    // calls.
    auto n = file_->read(piece_.data(), static_cast<std::size_t>(std::min<std::uint64_t>(piece_.size(), left_)));
    // A read of zero while bytes are still expected means the object is shorter than the size
    // written in its header.
    if (n == 0) throw std::runtime_error("stored object ended early");
    if (archive_write_data(archive_, piece_.data(), n) < 0) fail("cannot write to the archive");
    left_ -= n;
  }
  if (left_ == 0) {
    if (archive_write_finish_entry(archive_) < ARCHIVE_WARN) fail("cannot finish a file of the archive");
    file_.reset();
  }
}

std::size_t ZipStream::read(char* buffer, std::size_t n) {
  while (held() == 0 && !ended_) step();
  const std::size_t given = std::min(n, held());
  std::copy_n(out_.data() + taken_, given, buffer);
  taken_ += given;
  // out_ is emptied only once fully taken, so it never holds much more than what one step made.
  if (taken_ == out_.size()) {
    out_.clear();
    taken_ = 0;
  }
  return given;
}

}  // namespace vanoku::files

// vanoku-embed: packs every file under a directory into one Brotli-compressed blob plus a
// generated C++ index (a perfect hash over the paths), so the host serves its UI from memory.
//
//   vanoku-embed <input-dir> <output-stem> <symbol> [--quality N]
//
// writes <output-stem>.bin (names, then each file's Brotli stream) and <output-stem>.cpp (the
// index, the Table <symbol>, and an assembler directive that pulls the blob into the object).
#include <vanoku/asset_index.hpp>

#include <brotli/encode.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <numeric>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using vanoku::assets::Entry;

namespace {

// One input file: its path relative to the input root with forward slashes, and its raw bytes.
struct File {
  std::string name;
  std::string data;
};

// Reads the whole file in binary. A stream failure other than reaching the end becomes an
// exception, which main reports with exit code 1.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  if (!in && !in.eof()) throw std::runtime_error("cannot read " + p.string());
  return s.str();
}

// Writes to a sibling ".tmp" file and renames it over the target, so the output is not left
// half-written. The inner scope closes the stream before the rename.
void write_file(const fs::path& p, const std::string& data) {
  auto tmp = p;
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    if (!out) throw std::runtime_error("cannot write " + tmp.string());
  }
  fs::rename(tmp, p);
}

// A missing or non-directory root yields no files rather than an error, and directory symlinks are
// followed. Sorting by name makes the blob and index independent of directory listing order.
std::vector<File> collect(const fs::path& root) {
  std::vector<File> files;
  if (!fs::is_directory(root)) return files;
  for (const auto& e : fs::recursive_directory_iterator(root, fs::directory_options::follow_directory_symlink)) {
    if (!e.is_regular_file()) continue;
    files.push_back({fs::relative(e.path(), root).generic_string(), read_file(e.path())});
  }
  std::sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.name < b.name; });
  return files;
}

std::string compress(const std::string& in, int quality) {
  // The buffer is sized to Brotli's worst-case bound plus slack. size goes in as the capacity and
  // comes back as the written length, which resize then applies.
  std::string out(BrotliEncoderMaxCompressedSize(in.size()) + 16, '\0');
  size_t size = out.size();
  if (!BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, in.size(),
                             reinterpret_cast<const uint8_t*>(in.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data())))
    throw std::runtime_error("Brotli compression failed");
  out.resize(size);
  return out;
}

// Hash, displace and compress: buckets are placed largest first; each gets the first
// displacement pair under which all its paths land in free slots.
struct Index {
  // Holds two values per bucket, d0 then d1. slot_of_file maps each input index to its slot and
  // stays -1 until the file is placed.
  std::vector<std::uint32_t> displacements;
  std::vector<std::int64_t> slot_of_file;
  std::uint32_t bucket_count = 1;
  std::uint32_t slot_count = 1;
};

std::optional<Index> try_index(const std::vector<File>& files, std::uint32_t n) {
  using namespace vanoku::assets;
  Index ix;
  ix.slot_count = n;
  // About four files per bucket, with at least one bucket. For example, 10 slots give 2 buckets.
  ix.bucket_count = std::max<std::uint32_t>(1, n / 4);
  ix.displacements.assign(ix.bucket_count * 2, 0);
  ix.slot_of_file.assign(files.size(), -1);
  std::vector<std::vector<std::uint32_t>> buckets(ix.bucket_count);
  std::vector<Probe> probes;
  for (std::uint32_t i = 0; i < files.size(); ++i) {
    // Each file's probe is computed once and reused for every displacement pair tried.
    probes.push_back(probe(hash_path(files[i].name), ix.bucket_count, n));
    buckets[probes.back().bucket].push_back(i);
  }
  std::vector<std::uint32_t> order(ix.bucket_count);
  std::iota(order.begin(), order.end(), 0);
  // Largest buckets go first, while most slots are still free. stable_sort keeps bucket numbers
  // ascending among equal sizes, so the output is reproducible.
  std::stable_sort(order.begin(), order.end(), [&](auto a, auto b) { return buckets[a].size() > buckets[b].size(); });
  std::vector<bool> taken(n, false);
  for (auto b : order) {
    // Since buckets are ordered by size, the first empty one means all the rest are empty too, and
    // their displacements stay 0.
    if (buckets[b].empty()) break;
    bool placed = false;
    // Tries every pair in [0, n) × [0, n), so up to n² attempts per bucket, and stops at the first
    // that fits.
    for (std::uint32_t d0 = 0; d0 < n && !placed; ++d0) {
      for (std::uint32_t d1 = 0; d1 < n && !placed; ++d1) {
        std::vector<std::uint32_t> slots;
        for (auto f : buckets[b]) {
          auto s = slot(probes[f], d0, d1, n);
          // A pair is rejected as soon as one of its slots is already taken or two files of this
          // bucket land on the same slot.
          if (taken[s] || std::find(slots.begin(), slots.end(), s) != slots.end()) break;
          slots.push_back(s);
        }
        // A short slot list means the inner loop broke on a collision, so the next pair is tried.
        if (slots.size() != buckets[b].size()) continue;
        for (size_t k = 0; k < slots.size(); ++k) {
          taken[slots[k]] = true;
          ix.slot_of_file[buckets[b][k]] = slots[k];
        }
        ix.displacements[b * 2] = d0;
        ix.displacements[b * 2 + 1] = d1;
        placed = true;
      }
    }
    // One unplaceable bucket fails this slot count, and build_index retries with more slots.
    if (!placed) return std::nullopt;
  }
  return ix;
}

// Paths whose two hash halves coincide cannot be told apart in a table of that size, so the
// table grows until every path has a slot of its own.
Index build_index(const std::vector<File>& files) {
  // At least 1, so an empty directory still gets one slot and one bucket.
  const auto n = static_cast<std::uint32_t>(std::max<size_t>(files.size(), 1));
  // Grows by n/32 (at least 1) while below 4n + 64. For example, 100 files try 100, 103, 106, and
  // so on up to 463.
  for (std::uint32_t slots = n; slots < 4 * n + 64; slots += std::max<std::uint32_t>(1, n / 32))
    if (auto ix = try_index(files, slots)) return *ix;
  throw std::runtime_error("no perfect hash found (duplicate paths?)");
}

// Always 16 lowercase hex digits, zero-padded.
std::string hex64(std::uint64_t v) {
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
  return buf;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::cerr << "usage: vanoku-embed <input-dir> <output-stem> <symbol> [--quality N]\n";
    return 2;
  }
  try {
    const fs::path root = argv[1];
    const std::string stem = argv[2];
    const std::string symbol = argv[3];
    // A trailing "--quality" with no value is ignored, because the loop needs i + 1 < argc. A
    // value that is not a number makes stoi throw, which ends in exit code 1.
    int quality = 9;
    for (int i = 4; i + 1 < argc; ++i)
      if (std::string(argv[i]) == "--quality") quality = std::stoi(argv[i + 1]);

    const auto files = collect(root);
    if (files.size() > 0xffffffu) throw std::runtime_error("too many files");
    const auto ix = build_index(files);

    std::string blob;
    // One entry per slot. Slots without a file keep all-zero entries.
    std::vector<Entry> entries(ix.slot_count, Entry{0, 0, 0, 0, 0});
    // All names are written first, contiguously and in sorted order, then one NUL, then each
    // file's compressed stream. Entry offsets are positions in this blob.
    for (size_t i = 0; i < files.size(); ++i) {
      auto& e = entries[static_cast<size_t>(ix.slot_of_file[i])];
      e.name_offset = static_cast<std::uint32_t>(blob.size());
      e.name_size = static_cast<std::uint32_t>(files[i].name.size());
      blob += files[i].name;
    }
    blob.push_back('\0');
    for (size_t i = 0; i < files.size(); ++i) {
      auto& e = entries[static_cast<size_t>(ix.slot_of_file[i])];
      auto packed = compress(files[i].data, quality);
      // Offsets and sizes are stored as 32-bit values, so the blob must stay within that range.
      if (blob.size() + packed.size() > 0xffffffffu) throw std::runtime_error("assets exceed 4 GiB");
      e.data_offset = static_cast<std::uint32_t>(blob.size());
      e.data_size = static_cast<std::uint32_t>(packed.size());
      e.raw_size = static_cast<std::uint32_t>(files[i].data.size());
      blob += packed;
    }
    // The blob's hash followed by its size gives 32 hex digits. Used in a symbol name, it makes
    // the generated source change whenever the blob's bytes change.
    const auto fingerprint = hex64(vanoku::assets::hash_path(blob)) + hex64(blob.size());
    // The absolute path is written into the .incbin directive, so the assembler finds the blob
    // regardless of where it runs.
    const fs::path bin = fs::absolute(stem + ".bin");
    write_file(bin, blob);

    std::ostringstream c;
    c << "// Generated by vanoku-embed from " << root.generic_string() << ": " << files.size() << " files.\n"
      << "#include <vanoku/asset_index.hpp>\n\n"
      << "extern \"C\" const unsigned char " << symbol << "_blob[];\n\n"
      // The blob is pulled in by the assembler; its fingerprint is part of this source, so a
      // compiler cache never reuses an object built from other bytes.
      << "__asm__(\n"
      << "  \".section .rodata." << symbol << "_blob,\\\"a\\\"\\n\"\n"
      << "  \".balign 16\\n\"\n"
      << "  \".globl " << symbol << "_blob\\n\"\n"
      << "  \"" << symbol << "_blob:\\n\"\n"
      << "  \".set " << symbol << "_fingerprint_" << fingerprint << ", 0\\n\"\n"
      << "  \".incbin \\\"" << bin.string() << "\\\"\\n\"\n"
      << "  \".byte 0\\n\"\n"
      << "  \".previous\\n\");\n\n"
      << "namespace {\n"
      << "constexpr std::uint32_t displacements[] = {";
    // Emits the displacement pairs as one array, starting a new line every 16 values.
    for (size_t i = 0; i < ix.displacements.size(); ++i) c << (i % 16 ? " " : "\n  ") << ix.displacements[i] << ",";
    c << "\n};\nconstexpr vanoku::assets::Entry entries[] = {";
    for (const auto& e : entries)
      c << "\n  {" << e.name_offset << "u, " << e.name_size << "u, " << e.data_offset << "u, " << e.data_size << "u, "
        << e.raw_size << "u},";
    // The Table gets the displacements, bucket count, entries, slot count, file count and the blob
    // start twice, once cast to const char*.
    c << "\n};\n}  // namespace\n\n"
      << "namespace vanoku::assets {\n"
      << "extern const Table " << symbol << ";\n"
      << "const Table " << symbol << "{displacements, " << ix.bucket_count << "u, entries, "
      << ix.slot_count << "u, " << static_cast<std::uint32_t>(files.size()) << "u, reinterpret_cast<const char*>(" << symbol << "_blob), "
      << symbol << "_blob};\n"
      << "}  // namespace vanoku::assets\n";
    // Written after the .bin, whose path the generated source includes.
    write_file(stem + ".cpp", c.str());
    std::cout << "embedded " << files.size() << " files from " << root.generic_string() << " (" << blob.size()
              << " bytes)\n";
    return 0;
  } catch (const std::exception& e) {
    // Any thrown error exits with 1, while too few arguments exit with 2.
    std::cerr << "vanoku-embed: " << e.what() << "\n";
    return 1;
  }
}

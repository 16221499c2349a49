// The layout of an embedded asset table and the hash its perfect index is built on.
// Shared by the embedder (which builds the index) and the host (which looks paths up).
#pragma once

#include <cstdint>
#include <string_view>

namespace vanoku::assets {

struct Entry {
  std::uint32_t name_offset;  // into the table's names
  std::uint32_t name_size;
  std::uint32_t data_offset;  // into the table's blob (Brotli stream)
  std::uint32_t data_size;
  std::uint32_t raw_size;     // size once decompressed
};

// A read-only map from path (without the leading '/') to a compressed file.
// Lookup: one hash of the path selects a bucket, whose displacement pair places the
// path in exactly one slot; one comparison confirms it.
struct Table {
  const std::uint32_t* displacements;  // two per bucket
  std::uint32_t bucket_count;
  const Entry* entries;                // one per slot; empty slots have an empty name
  std::uint32_t entry_count;           // slots
  std::uint32_t file_count;
  const char* names;
  const unsigned char* blob;
};

// 64-bit FNV-1a followed by a finaliser so the low and high halves are both well mixed.
constexpr std::uint64_t hash_path(std::string_view path) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : path) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ull;
  h ^= h >> 33;
  return h;
}

struct Probe {
  std::uint32_t bucket;
  std::uint32_t f1;
  std::uint32_t f2;
};

constexpr Probe probe(std::uint64_t h, std::uint32_t bucket_count, std::uint32_t entry_count) {
  auto lo = static_cast<std::uint32_t>(h);
  auto hi = static_cast<std::uint32_t>(h >> 32);
  return {hi % bucket_count, lo % entry_count, (lo >> 16 ^ hi) % entry_count};
}

constexpr std::uint32_t slot(const Probe& p, std::uint32_t d0, std::uint32_t d1, std::uint32_t entry_count) {
  return static_cast<std::uint32_t>((p.f1 + std::uint64_t{d0} * p.f2 + d1) % entry_count);
}

}  // namespace vanoku::assets

#pragma once
// The file store in an S3-compatible object store: objects under <prefix><key> in one bucket, every
// request signed with AWS Signature V4. Large objects go up as multipart uploads read from the file
// or a buffer of one part, and come down in ranged pieces; no object is ever held whole in memory.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "files/storage.hpp"

namespace vanoku::files {

struct S3Location {
  std::string bucket;
  std::string prefix;  // empty, or '/'-separated segments ending with '/'
};

// Reads s3://bucket[/prefix]; throws std::invalid_argument with a readable message otherwise.
S3Location parse_s3_location(std::string_view url);

struct S3Config {
  S3Location location;
  std::string endpoint;  // scheme://host[:port]; empty: https://s3.<region>.amazonaws.com
  std::string region = "us-east-1";
  std::string access_key;
  std::string secret_key;  // never logged nor put in a message
  bool path_style = false;  // https://host/bucket/key instead of https://bucket.host/key
  std::uint64_t part_size = 8ull << 20;  // bytes of each part of a multipart upload (at least 5 MiB)
};

std::unique_ptr<Storage> make_s3_storage(const S3Config& config);

// The address of the object under `key` (without the store's prefix), as requests use it.
std::string s3_object_url(const S3Config& config, std::string_view key);

}  // namespace vanoku::files

// The file store's contract, held by each backend: the local directory and an S3-compatible object
// store (a real server on loopback, addressed by path and by virtual host).
#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "files/s3_storage.hpp"
#include "tests/support.hpp"

namespace vanoku::testing {
namespace {

// Runs one set of checks against the local directory store and an S3 store, in both path-style and
// virtual-host addressing, through files::Storage. The checks cover put, ranged open, size,
// remove, streaming writers with commit, put_file and compose. The StorageBackend fixture builds
// the store for its parameter and starts an S3Server only for the S3 cases. leftovers() counts
// what a failed write could leave behind in either backend. Further checks cover S3 prefix
// separation and signing, location parsing and URL building, and storage settings.
enum class Backend { local, s3_path, s3_virtual };

std::string backend_name(const ::testing::TestParamInfo<Backend>& info) {
  switch (info.param) {
    case Backend::local: return "Local";
    case Backend::s3_path: return "S3PathStyle";
    case Backend::s3_virtual: return "S3VirtualHost";
  }
  // Reached only for a value outside the enum.
  return "";
}

// Bytes that differ at every offset, so a piece out of place shows.
std::string pattern(std::size_t n, unsigned seed) {
  // A fixed seed gives the same bytes on every run, and different seeds keep the files of one test
  // distinct.
  std::mt19937 gen(seed);
  std::string out(n, '\0');
  // Each 32-bit draw is cut down to a char.
  for (auto& c : out) c = static_cast<char>(gen());
  return out;
}

std::string read_all(http::BodySource& source) {
  std::string out;
  char buf[70000];
  // The loop stops at the first read that returns 0. Any range over 70000 bytes takes more than
  // one read.
  for (std::size_t n; (n = source.read(buf, sizeof buf)) > 0;) out.append(buf, n);
  return out;
}

class StorageBackend : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    if (GetParam() == Backend::local) {
      storage = files::make_local_storage(dir.path / "files");
      return;
    }
    s3 = std::make_unique<S3Server>();
    // Each S3 case gets its own server, so no objects carry over from one test to the next.
    storage = make_s3("files", S3Server::secret_key);
  }
  std::unique_ptr<files::Storage> make_s3(const std::string& prefix, const std::string& secret) {
    files::S3Config c;
    c.location = files::parse_s3_location("s3://" + s3->bucket() + "/" + prefix);
    c.path_style = GetParam() == Backend::s3_path;
    // Path style uses the plain endpoint. Virtual-host style uses named_endpoint, where the bucket
    // goes in the host name.
    c.endpoint = c.path_style ? s3->endpoint() : s3->named_endpoint();
    c.access_key = S3Server::access_key;
    c.secret_key = secret;
    // 5u << 20 is 5 MiB.
    c.part_size = 5u << 20;  // the smallest part the protocol allows: large objects take several
    return files::make_s3_storage(c);
  }
  // What a failed or dropped write could leave behind: temporary files, or multipart uploads.
  std::size_t leftovers() {
    // For S3 only unfinished multipart uploads count. Locally, regular files whose names start
    // with a dot count.
    if (s3) return static_cast<std::size_t>(s3->pending_uploads());
    std::size_t n = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path / "files"))
      if (e.is_regular_file() && e.path().filename().string().starts_with(".")) ++n;
    return n;
  }

  TempDir dir;
  std::unique_ptr<S3Server> s3;
  std::unique_ptr<files::Storage> storage;
};

TEST_P(StorageBackend, StoresReadsRangesAndRemovesObjects) {
  const std::string bytes = pattern(300000, 1);
  storage->put("documents/a b+c%.bin", bytes);  // a key with characters an address must encode
  EXPECT_EQ(storage->size("documents/a b+c%.bin"), bytes.size());
  struct Range {
    std::uint64_t offset, length;
  };
  // The ranges are the whole object, its first byte, its last byte, 70001 bytes (one over the
  // buffer, so two reads), and an empty range at an offset.
  for (auto r : {Range{0, 300000}, Range{0, 1}, Range{299999, 1}, Range{1234, 70001}, Range{100, 0}}) {
    auto source = storage->open("documents/a b+c%.bin", r.offset, r.length);
    ASSERT_TRUE(source) << r.offset;
    EXPECT_EQ(source->size(), r.length);
    EXPECT_EQ(read_all(*source), bytes.substr(r.offset, r.length)) << r.offset << "+" << r.length;
  }
  // A missing object gives nullopt from size and a null source from open, not an exception.
  EXPECT_EQ(storage->size("documents/missing.bin"), std::nullopt);
  EXPECT_EQ(storage->open("documents/missing.bin", 0, 10), nullptr);
  storage->put("documents/empty", "");
  EXPECT_EQ(storage->size("documents/empty"), 0u);
  // An empty object still opens for a zero-length range.
  ASSERT_TRUE(storage->open("documents/empty", 0, 0));
  EXPECT_TRUE(storage->remove("documents/a b+c%.bin"));
  EXPECT_EQ(storage->size("documents/a b+c%.bin"), std::nullopt);
  EXPECT_EQ(storage->open("documents/a b+c%.bin", 0, 1), nullptr);
}

TEST_P(StorageBackend, RefusesEveryInvalidKeyBeforeTouchingTheStore) {
  // These keys climb out, start at the root, hold empty or "." segments, a backslash or a line
  // break, are 1025 characters long, or are empty.
  for (std::string key : {std::string("../escape"), std::string("/abs"), std::string("a//b"), std::string("a/./b"),
                          std::string("a\\b"), std::string("a\nb"), std::string(1025, 'k'), std::string()}) {
    EXPECT_THROW(storage->put(key, "x"), std::invalid_argument) << key;
    EXPECT_THROW(storage->writer(key), std::invalid_argument) << key;
    EXPECT_THROW(storage->size(key), std::invalid_argument) << key;
    EXPECT_THROW(storage->open(key, 0, 1), std::invalid_argument) << key;
    EXPECT_THROW(storage->remove(key), std::invalid_argument) << key;
    EXPECT_THROW(storage->local_path(key), std::invalid_argument) << key;
    EXPECT_THROW(storage->compose(key, {}), std::invalid_argument) << key;
  }
  // The server's object list is still empty, so none of these calls wrote anything.
  if (s3) EXPECT_TRUE(s3->objects().empty());
}

TEST_P(StorageBackend, AWriterShowsNothingUntilCommitAndLeavesNothingWhenDropped) {
  // Written in odd pieces past two parts' worth, so an object store takes it in several parts.
  const std::string bytes = pattern(11u << 20 | 12345, 2);
  for (bool commit : {false, true}) {
    auto w = storage->writer("models/big.ifc");
    // 777777-byte pieces do not line up with part boundaries, so the writer has to buffer across
    // them.
    for (std::size_t at = 0; at < bytes.size(); at += 777777) w->write(std::string_view(bytes).substr(at, 777777));
    EXPECT_EQ(w->size(), bytes.size());
    // Before commit the key does not exist yet.
    EXPECT_EQ(storage->size("models/big.ifc"), std::nullopt);
    // In the first pass the writer is dropped without commit when w leaves scope. leftovers()
    // below shows that it left nothing behind.
    if (commit) w->commit();
  }
  EXPECT_EQ(leftovers(), 0u);
  ASSERT_EQ(storage->size("models/big.ifc"), bytes.size());
  auto source = storage->open("models/big.ifc", 0, bytes.size());
  EXPECT_TRUE(read_all(*source) == bytes);
}

TEST_P(StorageBackend, PutsFilesAndComposesPartsInOrder) {
  // The large file is 6 MiB plus 17 bytes, more than one 5 MiB part.
  const std::string small = pattern(1000, 3), large = pattern((6u << 20) + 17, 4);
  for (const auto& [name, bytes] : {std::pair{"small", small}, std::pair{"large", large}}) {
    auto file = dir.path / name;
    std::ofstream(file, std::ios::binary) << bytes;
    storage->put_file(std::string("spooled/") + name, file);
    auto source = storage->open(std::string("spooled/") + name, 0, bytes.size());
    ASSERT_TRUE(source) << name;
    EXPECT_TRUE(read_all(*source) == bytes) << name;
  }
  storage->put("parts/3", "tail");
  // The listed order is the byte order of the result, checked against large + small + "tail".
  storage->compose("joined/all.bin", {"spooled/large", "spooled/small", "parts/3"});
  const std::string whole = large + small + "tail";
  ASSERT_EQ(storage->size("joined/all.bin"), whole.size());
  EXPECT_TRUE(read_all(*storage->open("joined/all.bin", 0, whole.size())) == whole);
  // A missing part fails the whole and leaves no object.
  EXPECT_THROW(storage->compose("joined/broken.bin", {"parts/3", "parts/missing"}), std::runtime_error);
  EXPECT_EQ(storage->size("joined/broken.bin"), std::nullopt);
  EXPECT_EQ(leftovers(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Backends, StorageBackend,
                         ::testing::Values(Backend::local, Backend::s3_path, Backend::s3_virtual), backend_name);

TEST(S3Storage, KeepsEachPrefixApartAndNeverSendsAnUnsignedOrWronglySignedRequest) {
  S3Server s3;
  auto store = [&](const std::string& prefix, const std::string& secret) {
    files::S3Config c;
    c.location = files::parse_s3_location("s3://" + s3.bucket() + "/" + prefix);
    c.endpoint = s3.endpoint();
    c.path_style = true;
    c.access_key = S3Server::access_key;
    c.secret_key = secret;
    return files::make_s3_storage(c);
  };
  // "tenant-b/" ends in a slash and "tenant-a" does not. The one object stored is
  // "tenant-a/plan.pdf", so a single slash joins prefix and key.
  auto a = store("tenant-a", S3Server::secret_key), b = store("tenant-b/", S3Server::secret_key);
  a->put("plan.pdf", "from a");
  EXPECT_EQ(b->size("plan.pdf"), std::nullopt);
  EXPECT_EQ(s3.objects(), std::vector<std::string>{"tenant-a/plan.pdf"});
  // The server checks every signature: a wrong secret is refused, and its message never holds it.
  auto wrong = store("tenant-a", "not-the-secret");
  try {
    wrong->size("plan.pdf");
    ADD_FAILURE() << "a wrongly signed request was answered";
  } catch (const std::runtime_error& e) {
    // The error text carries the 403 status but never the secret.
    EXPECT_NE(std::string(e.what()).find("403"), std::string::npos) << e.what();
    EXPECT_EQ(std::string(e.what()).find("not-the-secret"), std::string::npos);
  }
  // A write with the wrong secret also throws, and the object list stays unchanged.
  EXPECT_THROW(wrong->put("other.pdf", "x"), std::runtime_error);
  EXPECT_EQ(s3.objects(), std::vector<std::string>{"tenant-a/plan.pdf"});
}

TEST(S3Storage, ReadsLocationsAndBuildsAddressesOfBothStyles) {
  auto loc = files::parse_s3_location("s3://site-files/vanoku/prod/");
  EXPECT_EQ(loc.bucket, "site-files");
  // The trailing slash stays in prefix. With no path, prefix is empty.
  EXPECT_EQ(loc.prefix, "vanoku/prod/");
  EXPECT_EQ(files::parse_s3_location("s3://site-files").prefix, "");
  // Refused: no scheme, no bucket, a short upper-case bucket, an upper-case bucket, a ".."
  // segment, and another scheme.
  for (const char* bad : {"site-files", "s3://", "s3://AB", "s3://Upper/x", "s3://ok-bucket/../x", "http://b/x"})
    EXPECT_THROW(files::parse_s3_location(bad), std::invalid_argument) << bad;
  files::S3Config c;
  c.location = loc;
  c.region = "eu-west-2";
  // With no endpoint, the address is the virtual-host form on the region's amazonaws.com host, and
  // the space becomes %20.
  EXPECT_EQ(files::s3_object_url(c, "a b/c.pdf"), "https://site-files.s3.eu-west-2.amazonaws.com/vanoku/prod/a%20b/c.pdf");
  c.endpoint = "http://127.0.0.1:9000/";
  c.path_style = true;
  // With a path-style endpoint the trailing slash is not doubled, the bucket leads the path, and
  // "+" becomes %2B.
  EXPECT_EQ(files::s3_object_url(c, "x+y"), "http://127.0.0.1:9000/site-files/vanoku/prod/x%2By");
}

TEST(StorageSettings, AreCheckedWithoutRepeatingASecret) {
  struct Case {
    std::vector<std::string> args;
    std::string message;  // part of the refusal
  };
  // 64 characters that end in a non-hex digit. The refusal must not echo it back.
  const std::string secret_like = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdeZ";
  for (const auto& c : std::vector<Case>{{{"--s3-addressing", "sideways"}, "--s3-addressing needs path or virtual"},
                                         {{"--signing-key", secret_like}, "--signing-key needs 64 hexadecimal digits"},
                                         {{"--signing-key", "abc"}, "--signing-key needs 64 hexadecimal digits"}}) {
    try {
      core::parse_settings(c.args);
      ADD_FAILURE() << c.args[0] << " was accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
      EXPECT_EQ(std::string(e.what()).find(secret_like), std::string::npos) << e.what();
    }
  }
  TempDir dir;
  // The store's keys may come from the environment; without them an S3 store is refused at start.
  auto s = core::parse_settings({"--data-dir", dir.path.string(), "--storage", "s3://site-files/prod"});
  EXPECT_TRUE(s.storage_is_s3());
  // An S3 location parses without keys, and only open_storage refuses it.
  EXPECT_THROW(open_storage(s), std::invalid_argument);
  ::setenv("VANOKU_S3_SECRET_KEY", "from-the-environment", 1);
  s = core::parse_settings({"--data-dir", dir.path.string(), "--storage", "s3://site-files/prod", "--s3-access-key", "AK"});
  ::unsetenv("VANOKU_S3_SECRET_KEY");
  // The secret was read during parsing: the variable was unset before this check, yet the value is
  // still in the settings.
  EXPECT_EQ(s.s3_secret_key, "from-the-environment");
  EXPECT_TRUE(open_storage(s));
  // A directory names the local store.
  s = core::parse_settings({"--data-dir", dir.path.string(), "--storage", (dir.path / "elsewhere").string()});
  open_storage(s)->put("a/b.txt", "here");
  EXPECT_TRUE(std::filesystem::exists(dir.path / "elsewhere/a/b.txt"));
}

}  // namespace
}  // namespace vanoku::testing

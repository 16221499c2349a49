/*
 * Tests the service helpers. It covers which URLs AddressScope admits for an origin, how CookieJar
 * saves cookie lines to a file and reloads them, and base64 encoding and decoding, where skipping
 * characters is optional and padding is strict.
 */
#include "services/base64.hpp"
#include "services/http_client.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace {
using namespace vanoku::services;

TEST(AddressScope, ServiceHostAndSubdomainsOverHttpsOnly) {
  // An https origin admits its own host in any letter case, and hosts exactly one label under its
  // parent domain. It rejects other schemes, ports, userinfo, deeper subdomains and look-alike
  // hosts.
  const AddressScope scope("https://api.vanoku.example");
  struct {
    const char* url;
    bool allowed;
  } cases[] = {
      {"https://api.vanoku.example/api/layout", true},
      {"https://api.vanoku.example", true},
      {"https://API.vanoku.example/x", true},
      {"https://files.vanoku.example/a/b?c=d", true},
      {"http://api.vanoku.example/api/layout", false},
      {"https://a.b.vanoku.example/x", false},  // '*' is one label
      {"https://vanoku.example.evil.test/x", false},
      {"https://evilvanoku.example/x", false},
      {"https://api.vanoku.example:8443/x", false},
      {"https://user@api.vanoku.example/x", false},
      {"https://other.test/api/layout", false},
      {"file:///etc/passwd", false},
      {"not a url", false},
  };
  for (const auto& c : cases) EXPECT_EQ(scope.allows(c.url), c.allowed) << c.url;
}

// Plain http passes only for loopback origins, and then only with the exact scheme and port; a
// non-loopback http origin admits nothing over http.
TEST(AddressScope, PlainHttpOnlyForALoopbackOrigin) {
  struct {
    const char* origin;
    const char* url;
    bool allowed;
  } cases[] = {
      {"http://127.0.0.1:8787", "http://127.0.0.1:8787/api/health", true},
      {"http://127.0.0.1:8787", "http://127.0.0.1:8788/api/health", false},
      {"http://127.0.0.1:8787", "https://127.0.0.1:8787/api/health", false},
      {"http://localhost:8787", "http://localhost:8787/x", true},
      {"http://api.vanoku.example", "http://api.vanoku.example/x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(AddressScope(c.origin).allows(c.url), c.allowed) << c.origin << " " << c.url;
}

TEST(CookieJar, SurvivesSaveAndLoadWithDomainPathAndExpiry) {
  // The process id keeps separate runs apart, and removing the directory first makes sure the jar
  // starts from a missing file.
  const auto dir = std::filesystem::temp_directory_path() / ("vanoku-jar-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  const auto file = (dir / "com.vanoku.app" / ".cookies").string();
  {
    CookieJar jar(file);
    jar.load();
    // The nested directory was removed above, so load also had to create it.
    EXPECT_TRUE(std::filesystem::exists(file));  // created empty when missing
    EXPECT_TRUE(jar.cookies().empty());
    // Each cookie is one line of tab-separated fields; a leading "#HttpOnly_" stays part of the
    // stored line.
    jar.add("127.0.0.1\tFALSE\t/\tFALSE\t4102444800\tsession\tabc123");
    jar.add("#HttpOnly_.vanoku.example\tTRUE\t/api\tTRUE\t4102444800\ttheme\tdark");
    ASSERT_TRUE(jar.save());
  }
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The saved file must be readable and writable by its owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  CookieJar again(file);
  again.load();
  auto cookies = again.cookies();
  // Sorted because the test does not rely on the order of cookies(); the '#' line sorts before the
  // one starting with a digit.
  std::sort(cookies.begin(), cookies.end());
  EXPECT_EQ(cookies, (std::vector<std::string>{"#HttpOnly_.vanoku.example\tTRUE\t/api\tTRUE\t4102444800\ttheme\tdark",
                                               "127.0.0.1\tFALSE\t/\tFALSE\t4102444800\tsession\tabc123"}));
  std::filesystem::remove_all(dir);
}

TEST(Base64, RoundTripsEveryLength) {
  std::string bytes;
  // Covers lengths 0 to 11, so each remainder mod 3 is hit several times; the bytes start at 200,
  // so values above 127 are included.
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(base64_decode(base64_encode(bytes)), bytes);
    bytes.push_back(static_cast<char>(i * 37 + 200));
  }
  EXPECT_EQ(base64_encode("Man"), "TWFu");
  EXPECT_EQ(base64_encode("Ma"), "TWE=");
  // A character outside the alphabet makes decoding return an empty optional.
  EXPECT_FALSE(base64_decode("not*base64"));
}

TEST(Base64, SkipsOnlyTheCharactersAskedForAndPaddingOnlyAtTheEnd) {
  struct Case {
    std::string_view text, skipped;
    std::optional<std::string> bytes;
  };
  // Padding may be left off. Characters are skipped only when listed in the second argument, and
  // '=' is accepted only as final padding. So a newline with an empty skip set fails, as do data
  // after '=' and a third '='.
  for (const auto& c : std::vector<Case>{
           {"TWFu", "", "Man"},
           {"TWE", "", "Ma"},
           {"TWE=", "", "Ma"},
           {"TQ==", "", "M"},
           {"TW\r\nFu\n", " \r\n\t", "Man"},
           {"TQ==\n", " \r\n\t", "M"},
           {"TW\nFu", "", std::nullopt},
           {"TQ=A", "", std::nullopt},
           {"TQ===", "", std::nullopt},
       })
    EXPECT_EQ(base64_decode(c.text, c.skipped), c.bytes) << c.text;
}

}  // namespace

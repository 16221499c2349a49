// Storing files over HTTP against the real server and database: one-request uploads with their
// thumbnails, uploads in signed parts, completion and its checks, keys, access and the storage limit.
#include <arpa/inet.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/json.hpp>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <thread>

#include "files/references.hpp"
#include "files/signing.hpp"
#include "tests/support.hpp"

namespace vanoku::testing {
namespace {

namespace json = boost::json;

// cairo stream callback: appends each chunk to the std::string given as closure and always reports
// success, so encoding into memory never fails here.
cairo_status_t append(void* closure, const unsigned char* data, unsigned int n) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), n);
  return CAIRO_STATUS_SUCCESS;
}

// A 640 x 480 picture as PNG, and a one-page A4 PDF.
std::string png_bytes() {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 640, 480);
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgba(cr, 0.1, 0.4, 0.8, 0.7);
  cairo_paint(cr);
  cairo_destroy(cr);
  std::string out;
  cairo_surface_write_to_png_stream(s, append, &out);
  cairo_surface_destroy(s);
  return out;
}
// One PDF for the whole run: cairo stamps the creation time into each document it writes.
const std::string& pdf_bytes() {
  // The static initialiser runs once per process, so every comparison of PDF bytes in a run sees
  // the same document; 595 x 842 points is A4.
  static const std::string pdf = [] {
    std::string out;
    cairo_surface_t* s = cairo_pdf_surface_create_for_stream(append, &out, 595, 842);
    cairo_t* cr = cairo_create(s);
    cairo_rectangle(cr, 50, 50, 300, 200);
    cairo_fill(cr);
    cairo_destroy(cr);
    // The PDF is written through the stream only when the surface is finished, so out is complete
    // only after this call.
    cairo_surface_finish(s);
    cairo_surface_destroy(s);
    return out;
  }();
  return pdf;
}

// Every case runs on SQLite and, when the test cluster is there, on PostgreSQL; each with files in
// the local directory and in an S3-compatible store.
class FileUploads : public ::testing::TestWithParam<std::tuple<bool, bool>> {
 protected:
  // The parameter is (PostgreSQL, S3). The S3 server must exist before the service, because the
  // settings callback reads s3 while the service is being built. Owner creates the organisation
  // and project through the API. Outsider gets an organisation of their own, so they are a real
  // member elsewhere, not an unaffiliated user.
  void SetUp() override {
    const auto [postgres, in_s3] = GetParam();
    if (postgres && !postgres_url()) GTEST_SKIP() << "no PostgreSQL test cluster (VANOKU_TEST_PG_URL)";
    if (in_s3) s3 = std::make_unique<S3Server>();
    svc = std::make_unique<TestService>(ServiceOptions{.postgres = postgres, .settings = [this](core::Settings& s) {
                                                         if (s3) s3->use_in(s);
                                                       }});
    owner_cookie = svc->sign_in(owner = add_user(svc->app(), "owner@example.com"));
    outsider_cookie = svc->sign_in(add_user(svc->app(), "outsider@example.com"));
    org = post_json("/api/organisations", owner_cookie, {{"name", "Alpha Builders"}, {"countryCode", "AU"}})
              .at("organisationId").as_string().c_str();
    project = post_json("/api/add-project", owner_cookie, {{"name", "Tower"}, {"organisationId", org}})
                  .at("projectId").as_string().c_str();
    post_json("/api/organisations", outsider_cookie, {{"name", "Beta Builders"}, {"countryCode", "AU"}});
  }

  // EXPECT_EQ records a wrong status without stopping the test, and the parsed body is returned
  // either way, so callers can check the error fields of a refusal.
  json::object post_json(const std::string& path, const std::string& cookie, const json::object& body,
                         long expect = 200) {
    auto r = svc->call({.method = "POST", .path = path, .body = json::serialize(body),
                       .headers = {cookie, "Content-Type: application/json"}});
    EXPECT_EQ(r.status, expect) << path << ": " << r.body;
    return r.json().as_object();
  }
  // One-request upload: the bytes go as form field "file" under the given file name; the key is
  // percent-encoded in the query, while the organisation and project ids are added as they are.
  HttpResult upload(const std::string& key, const std::string& name, const std::string& bytes,
                    const std::string& cookie) {
    return svc->call({.method = "POST",
                     .path = "/api/files/storage?key=" + encoded(key) + "&organisationId=" + org + "&projectId=" + project,
                     .headers = {cookie},
                     .form = {{"file", name, bytes}}});
  }
  // Asks for signed part addresses for a file of size bytes split into parts; expect lets a test
  // check a refusal such as the storage limit.
  json::object start(const std::string& key, std::int64_t size, int parts, long expect = 200) {
    return post_json("/api/files/presigned-multipart-url", owner_cookie,
                     {{"key", key}, {"contentType", "application/octet-stream"}, {"fileSize", size}, {"partCount", parts},
                      {"projectId", project}, {"organisationId", org}},
                     expect);
  }
  // No cookie is sent: a part or personal address must be accepted on its signature alone.
  HttpResult put(const std::string& address, const std::string& bytes) {
    return svc->call({.method = "PUT", .path = address, .body = bytes, .headers = {"Content-Type: application/octet-stream"}});
  }
  // The file name and type are fixed to model.ifc and application/ifc, which the multipart tests
  // check on the resulting document.
  json::object complete(const json::object& started, const json::array& parts, long expect) {
    return post_json("/api/files/complete-multipart-upload", owner_cookie,
                     {{"uploadId", started.at("uploadId")}, {"key", started.at("key")}, {"parts", parts},
                      {"projectId", project}, {"organisationId", org}, {"fileName", "model.ifc"},
                      {"contentType", "application/ifc"}},
                     expect);
  }
  // Counts document rows; an upload that has only been started adds none.
  std::size_t records() {
    return static_cast<std::size_t>(svc->app().db->query_one("SELECT COUNT(*) AS n FROM document_files")->integer("n"));
  }

  // Deletion by key, sent with the session cookie and an Origin header.
  HttpResult remove(const std::string& key, const std::string& cookie) {
    return svc->call({.method = "DELETE", .path = "/api/files/storage?key=" + encoded(key),
                     .headers = {cookie, "Origin: http://127.0.0.1:8787"}});
  }

  // Every object in the store (what a failed upload must not leave behind), and no multipart
  // upload of the object store left open.
  std::vector<std::string> stored_objects() {
    // For S3, each object key carries a "files/" prefix that is removed so both stores list the
    // same keys; the call also asserts that no multipart upload is left open. For the local
    // directory, keys are paths relative to data_dir/files, and a missing root means nothing has
    // been stored yet.
    std::vector<std::string> out;
    if (s3) {
      EXPECT_EQ(s3->pending_uploads(), 0);
      for (auto key : s3->objects()) out.push_back(key.substr(std::string("files/").size()));
      return out;
    }
    auto root = svc->data_dir() / "files";
    if (!std::filesystem::exists(root)) return out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root))
      if (e.is_regular_file()) out.push_back(std::filesystem::relative(e.path(), root).string());
    return out;
  }

  // Members are destroyed in reverse order of declaration, so svc goes before s3.
  std::unique_ptr<S3Server> s3;  // made before the service, gone after it
  std::unique_ptr<TestService> svc;
  std::string owner, owner_cookie, outsider_cookie, org, project;
};

TEST_P(FileUploads, StoresOneRequestUploadsWithThumbnailsOfImagesAndPdfs) {
  struct Case {
    std::string key, name, bytes, type;
  };
  // Both cases must get a JPEG thumbnail: one from a PNG, one from a PDF page.
  for (const auto& c : std::vector<Case>{{"site/photo-1.png", "photo 1.png", png_bytes(), "image/png"},
                                         {"documents/u1-Plan.pdf", "Plan.pdf", pdf_bytes(), "application/pdf"}}) {
    auto res = upload(c.key, c.name, c.bytes, owner_cookie);
    ASSERT_EQ(res.status, 200) << res.body;
    auto doc = res.json().at("document").as_object();
    EXPECT_EQ(res.json().at("documentId"), doc.at("id"));
    EXPECT_EQ(doc.at("fileName"), c.name.c_str());
    EXPECT_EQ(doc.at("contentType"), c.type.c_str());
    EXPECT_EQ(doc.at("contentLength"), static_cast<std::int64_t>(c.bytes.size()));
    // The stored object reads back byte for byte under the key it was uploaded with.
    EXPECT_EQ(svc->get("/api/files/storage/" + c.key, {owner_cookie}).body, c.bytes);

    ASSERT_EQ(doc.at("hasThumbnail"), true) << c.key;
    auto thumb = svc->get("/api/files/storage/" + std::string(doc.at("thumbnailStorageKey").as_string()), {owner_cookie});
    ASSERT_EQ(thumb.status, 200);
    EXPECT_EQ(thumb.header("content-type"), "image/jpeg");
    // A JPEG always begins with the bytes FF D8 FF.
    EXPECT_EQ(thumb.body.substr(0, 3), "\xFF\xD8\xFF");
    // Thumbnails are read through the same access checks as their document, so the outsider gets
    // 404.
    EXPECT_EQ(svc->get("/api/files/storage/" + std::string(doc.at("thumbnailStorageKey").as_string()), {outsider_cookie}).status, 404);  // as for a missing file
  }
  // A type without a thumbnail, and a picture that is not one, keep none.
  auto text = upload("notes/readme.txt", "readme.txt", "plain words", owner_cookie).json().at("document");
  EXPECT_EQ(text.at("hasThumbnail"), false);
  EXPECT_EQ(text.at("contentType"), "text/plain");
  auto broken = upload("site/broken.jpg", "broken.jpg", "not a picture", owner_cookie).json().at("document");
  EXPECT_EQ(broken.at("hasThumbnail"), false);
  // A key already in use is never replaced.
  EXPECT_EQ(upload("site/photo-1.png", "other.png", "x", owner_cookie).status, 409);
  EXPECT_EQ(svc->get("/api/files/storage/site/photo-1.png", {owner_cookie}).body, png_bytes());
}

TEST_P(FileUploads, JoinsTheSignedPartsOfAMultipartUpload) {
  // 25 bytes in parts of 10: part n gets substr((n - 1) * 10, 10), so part 3 starts at 20 and
  // substr cuts it to the 5 bytes "ABCDE".
  std::string whole = "0123456789abcdefghijABCDE";  // parts of 10, 10 and 5 bytes
  auto started = start("models/tower.ifc", static_cast<std::int64_t>(whole.size()), 3);
  const auto& parts = started.at("parts").as_array();
  ASSERT_EQ(parts.size(), 3u);
  json::array done;
  for (const auto& p : parts) {
    auto n = p.at("partNumber").as_int64();
    auto res = put(std::string(p.at("presignedUrl").as_string()), whole.substr(static_cast<std::size_t>(n - 1) * 10, 10));
    ASSERT_EQ(res.status, 200) << res.body;
    ASSERT_FALSE(res.header("etag").empty());
    // Each part is listed with the ETag its PUT answered; completion needs those pairs.
    done.push_back({{"partNumber", n}, {"etag", res.header("etag")}});
  }
  auto result = complete(started, done, 200);
  EXPECT_EQ(result.at("document").at("contentLength"), static_cast<std::int64_t>(whole.size()));
  EXPECT_EQ(result.at("document").at("fileName"), "model.ifc");
  auto read = svc->get("/api/files/storage/models/tower.ifc", {owner_cookie});
  EXPECT_EQ(read.body, whole);
  EXPECT_EQ(read.header("content-type"), "application/ifc");
  // Only the joined object is left; the parts and the upload are gone.
  EXPECT_EQ(stored_objects(), std::vector<std::string>{"models/tower.ifc"});
  EXPECT_FALSE(svc->app().db->query_one("SELECT id FROM multipart_uploads"));
}

TEST_P(FileUploads, CompletionNeedsEveryPartWithTheTagItWasAnswered) {
  // Two parts of 10 bytes, both sent, so every refusal below is due to the list given at
  // completion.
  auto started = start("models/a.ifc", 20, 2);
  const auto& parts = started.at("parts").as_array();
  auto first = put(std::string(parts[0].at("presignedUrl").as_string()), std::string(10, 'a'));
  auto second = put(std::string(parts[1].at("presignedUrl").as_string()), std::string(10, 'b'));
  std::string e1 = first.header("etag"), e2 = second.header("etag");
  const std::vector<json::array> refused = {
      {{{"partNumber", 1}, {"etag", e1}}, {{"partNumber", 2}}},                      // a part without its ETag
      {{{"partNumber", 1}, {"etag", e1}}, {{"partNumber", 2}, {"etag", "\"made-up\""}}},  // a tag never answered
      {{{"partNumber", 1}, {"etag", e1}}},                                            // a part left out
      {{{"partNumber", 2}, {"etag", e2}}, {{"partNumber", 1}, {"etag", e1}}},        // out of order
  };
  // Each bad list gets 400 and creates no document, and it must not use up the upload: the correct
  // list still completes it afterwards.
  for (const auto& parts_sent : refused) {
    auto r = complete(started, parts_sent, 400);
    EXPECT_EQ(r.at("success"), false);
    EXPECT_EQ(records(), 0u);
  }
  complete(started, {{{"partNumber", 1}, {"etag", e1}}, {{"partNumber", 2}, {"etag", e2}}}, 200);
  // The joined file is part 1 followed by part 2.
  EXPECT_EQ(svc->get("/api/files/storage/models/a.ifc", {owner_cookie}).body, std::string(10, 'a') + std::string(10, 'b'));
}

TEST_P(FileUploads, RefusesTamperedAndExpiredPartAddresses) {
  auto started = start("models/b.ifc", 20, 2);
  std::string id(started.at("uploadId").as_string());
  std::string good(started.at("parts").as_array()[0].at("presignedUrl").as_string());
  // Replaces the first match in a copy of s; if from is absent, find gives npos and
  // std::string::replace throws std::out_of_range.
  auto replace = [](std::string s, const std::string& from, const std::string& to) {
    return s.replace(s.find(from), from.size(), to);
  };
  // Everything after "signature=" (10 characters) is taken as the signature, which assumes it is
  // the last parameter of the address.
  std::string signature = good.substr(good.find("signature=") + 10);
  std::int64_t past = files::unix_now() - 60;
  // Signed with the service's own signer over the message and an expiry a minute in the past, so
  // only the expiry is wrong.
  std::string expired = "/api/files/multipart/" + id + "/1?expires=" + std::to_string(past) +
                        "&signature=" + files::signer(svc->app()).sign("part\n" + id + "\n1", past);
  std::string other = start("models/c.ifc", 20, 2).at("uploadId").as_string().c_str();
  // Each address changes one thing about a valid one: signature bytes zeroed at the same length,
  // the part number, the upload id, an expiry made larger by a leading 9, the query removed, or a
  // past expiry.
  const std::vector<std::string> refused = {
      replace(good, signature, std::string(signature.size(), '0')),     // forged signature
      replace(good, "/1?", "/2?"),                                      // another part of the same upload
      replace(good, id, other),                                         // another upload
      replace(good, "expires=", "expires=9"),                           // a later expiry
      good.substr(0, good.find('?')),                                   // no signature at all
      expired,                                                          // signed, but expired
  };
  for (const auto& address : refused) {
    auto r = put(address, std::string(10, 'x'));
    EXPECT_EQ(r.status, 403) << address;
    EXPECT_TRUE(r.header("etag").empty());
  }
  // Refused writes stored neither a part row nor an object. The good address still works
  // afterwards, so the refusals did not come from an upload that was already unusable.
  EXPECT_FALSE(svc->app().db->query_one("SELECT upload_id FROM multipart_upload_parts"));
  EXPECT_TRUE(stored_objects().empty());
  EXPECT_EQ(put(good, std::string(10, 'x')).status, 200);
  // Aborting removes the parts received so far.
  post_json("/api/files/abort-multipart-upload", owner_cookie, {{"uploadId", id}});
  EXPECT_TRUE(stored_objects().empty());
}

// A cancelled upload aborts while parts are still arriving: whatever the order, no part is left
// behind, and a part arriving after the abort is refused.
TEST_P(FileUploads, AbortingWhilePartsArriveLeavesNoPartBehind) {
  // The loopback S3 test server answers 500 when a part is written into a folder it is removing at
  // the same moment, which a real store does not do; the race is shown on the local directory.
  if (std::get<1>(GetParam())) GTEST_SKIP() << "the S3 test server fails writes racing a removal in one folder";
  // Eight rounds, each waiting round * 3 ms (0 to 21 ms) before aborting, so the abort lands at
  // different points while four 1 MiB parts (4 << 20 in all) are being sent.
  for (int round = 0; round < 8; ++round) {
    auto started = start("models/race-" + std::to_string(round) + ".ifc", 4 << 20, 4);
    std::string id(started.at("uploadId").as_string());
    std::vector<std::thread> senders;
    for (const auto& part : started.at("parts").as_array())
      senders.emplace_back([this, address = std::string(part.at("presignedUrl").as_string())] {
        auto r = put(address, std::string(1 << 20, 'p'));
        // A part may be accepted (200) if it lands before the abort, or answered 404 once the
        // upload is gone; anything else fails.
        EXPECT_TRUE(r.status == 200 || r.status == 404) << r.status << " " << r.body;
      });
    std::this_thread::sleep_for(std::chrono::milliseconds(round * 3));
    post_json("/api/files/abort-multipart-upload", owner_cookie, {{"uploadId", id}});
    for (auto& t : senders) t.join();
    // Accepted parts must also be removed, whichever side of the abort they landed on.
    EXPECT_TRUE(stored_objects().empty()) << "round " << round;
    EXPECT_FALSE(svc->app().db->query_one("SELECT upload_id FROM multipart_upload_parts"));
    // A late part with a still-valid signature gets 404, and nothing is stored.
    auto late = put(std::string(started.at("parts").as_array()[0].at("presignedUrl").as_string()), "late");
    EXPECT_EQ(late.status, 404);
    EXPECT_TRUE(stored_objects().empty());
  }
}

TEST_P(FileUploads, RefusesKeysOutsideTheClientsOwn) {
  struct Case {
    std::string key;
    long status;
  };
  // Parent or dot segments, absolute keys and the reserved _multipart and _thumbnails prefixes get
  // 400; another user's personal-documents folder gets 403. One-request uploads and multipart
  // starts must answer with the same status.
  for (const auto& c : std::vector<Case>{{"documents/../../secrets/upload-signing.key", 400},
                                         {"../escape.txt", 400},
                                         {"documents/./a.txt", 400},
                                         {"/absolute.txt", 400},
                                         {"_multipart/x/1", 400},
                                         {"_thumbnails/x.jpg", 400},
                                         {"personal-documents/someone-else/a.pdf", 403}}) {
    EXPECT_EQ(upload(c.key, "a.txt", "bytes", owner_cookie).status, c.status) << c.key;
    EXPECT_EQ(post_json("/api/files/presigned-multipart-url", owner_cookie,
                        {{"key", c.key}, {"fileSize", 10}, {"partCount", 1}, {"organisationId", org}}, c.status)
                  .at("success"),
              false);
  }
  // Deletion checks the key the same way.
  EXPECT_EQ(remove("documents/../x", owner_cookie).status, 400);
  // No refusal left a record or an object.
  EXPECT_EQ(records(), 0u);
  EXPECT_TRUE(stored_objects().empty());
}

TEST_P(FileUploads, AnotherOrganisationCanNeitherReadNorChangeFiles) {
  ASSERT_EQ(upload("documents/spec.pdf", "spec.pdf", pdf_bytes(), owner_cookie).status, 200);
  // Another organisation's file answers as a missing one.
  EXPECT_EQ(svc->get("/api/files/storage/documents/spec.pdf", {outsider_cookie}).status, 404);
  // The refusal body for another organisation's file matches that for a file that does not exist.
  EXPECT_EQ(svc->get("/api/files/storage/documents/spec.pdf", {outsider_cookie}).body,
            svc->get("/api/files/storage/documents/none.pdf", {outsider_cookie}).body);
  EXPECT_EQ(svc->get("/api/files/documents?organisationId=" + org + "&projectId=" + project, {outsider_cookie}).status, 404);
  EXPECT_EQ(remove("documents/spec.pdf", outsider_cookie).status, 404);
  // An outsider's upload into this organisation and project is refused as 404, like their reads.
  EXPECT_EQ(upload("documents/intruder.pdf", "x.pdf", "x", outsider_cookie).status, 404);
  auto started = start("models/d.ifc", 10, 1);
  // The outsider cannot complete the owner's started upload, even with an empty part list.
  EXPECT_EQ(svc->call({.method = "POST", .path = "/api/files/complete-multipart-upload",
                      .body = json::serialize(json::object{{"uploadId", started.at("uploadId")}, {"key", "models/d.ifc"}, {"parts", json::array{}}}),
                      .headers = {outsider_cookie, "Content-Type: application/json"}}).status, 404);
  // Only spec.pdf is recorded; the started upload added no row.
  EXPECT_EQ(records(), 1u);
  // The owner's listing and deletion.
  auto list = svc->get("/api/files/documents?organisationId=" + org + "&projectId=" + project, {owner_cookie}).json();
  EXPECT_EQ(list.at("documents").as_array().size(), 1u);
  EXPECT_EQ(remove("documents/spec.pdf", owner_cookie).status, 200);
  EXPECT_EQ(svc->get("/api/files/storage/documents/spec.pdf", {owner_cookie}).status, 404);
  EXPECT_EQ(records(), 0u);
}

TEST_P(FileUploads, AnUploadCutOffMidStreamLeavesNoRecordAndNoObject) {
  // 1 MiB announced, half of it sent, then the connection drops.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  // The port is taken from the text after the last ':' of the service origin.
  addr.sin_port = htons(static_cast<std::uint16_t>(std::stoi(svc->origin().substr(svc->origin().rfind(':') + 1))));
  ::inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // Raw request announcing a 1 MiB body with the form opened, so the server starts spooling it.
  std::string head = "POST /api/files/storage?key=documents/cut.bin&organisationId=" + org + "&projectId=" + project +
                     " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + owner_cookie +
                     "\r\nContent-Type: multipart/form-data; boundary=XyZ\r\nContent-Length: 1048576\r\n\r\n"
                     "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"cut.bin\"\r\n\r\n";
  std::string half(512 * 1024, 'q');
  ASSERT_GT(::send(fd, head.data(), head.size(), 0), 0);
  ASSERT_GT(::send(fd, half.data(), half.size(), 0), 0);
  // The pause gives the server time to receive the half before the connection closes.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ::close(fd);
  // The server notices the closed connection, drops the spooled body and never runs the handler.
  auto spool = svc->data_dir() / "spool";
  // Waits up to 50 x 100 ms = 5 s for the server to delete the spooled body.
  for (int i = 0; i < 50 && !std::filesystem::is_empty(spool); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(std::filesystem::is_empty(spool));
  EXPECT_EQ(records(), 0u);
  EXPECT_TRUE(stored_objects().empty());
  // A body whose multipart form never ends is refused the same way.
  auto res = svc->call({.method = "POST",
                       .path = "/api/files/storage?key=documents/cut.bin&organisationId=" + org + "&projectId=" + project,
                       .body = "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"cut.bin\"\r\n\r\nhalf",
                       .headers = {owner_cookie, "Content-Type: multipart/form-data; boundary=XyZ"}});
  EXPECT_EQ(res.status, 400);
  EXPECT_EQ(records(), 0u);
  EXPECT_TRUE(stored_objects().empty());
}

TEST_P(FileUploads, TheStorageLimitRefusesWithA403) {
  // Limit of 1000 bytes: 100 stored; 2000 refused; a 950 start refused (100 + 950 = 1050); an 800
  // start allowed (900); a 200 start then refused, since 100 + 800 + 200 = 1100 counts the upload
  // in progress.
  svc->app().db->exec("UPDATE organisations SET storage_limit_bytes = 1000 WHERE id = $1", {org});
  ASSERT_EQ(upload("documents/small.txt", "small.txt", std::string(100, 's'), owner_cookie).status, 200);
  auto refused = upload("documents/big.txt", "big.txt", std::string(2000, 'b'), owner_cookie);
  EXPECT_EQ(refused.status, 403);
  EXPECT_EQ(refused.json().at("error"), "Storage limit exceeded");
  EXPECT_EQ(start("models/big.ifc", 950, 1, 403).at("error"), "Storage limit exceeded");
  start("models/fits.ifc", 800, 1);
  // Uploads in progress count too.
  EXPECT_EQ(start("models/second.ifc", 200, 1, 403).at("error"), "Storage limit exceeded");
  // Only small.txt became a record; the started 800-byte upload is not one.
  EXPECT_EQ(records(), 1u);
}

TEST_P(FileUploads, ResolvesReferencesThroughTheirModulesResolvers) {
  // A test resolver for "meeting" that answers every id except "missing" and puts the project from
  // the access into its display name.
  svc->app().reference_resolvers["meeting"] = [](db::Connection&, const permissions::ProjectAccess& access,
                                                 const std::vector<std::string>& ids) {
    files::ResolvedReferences out;
    for (const auto& id : ids)
      if (id != "missing") out[id] = {"MTG-" + id, "Site meeting in " + access.project_id, "open", "meetings/" + id};
    return out;
  };
  std::string path = "/api/project/" + org + "/" + project + "/resolve-references";
  // The request has a duplicate id, an id the resolver skips and a type with no resolver.
  json::object body{{"references", json::array{{{"referenceType", "meeting"}, {"referenceId", "7"}},
                                               {{"referenceType", "meeting"}, {"referenceId", "7"}},
                                               {{"referenceType", "meeting"}, {"referenceId", "missing"}},
                                               {{"referenceType", "unknown"}, {"referenceId", "1"}}}}};
  auto data = post_json(path, owner_cookie, body).at("data").as_array();
  // One entry comes back: the duplicate is merged, and the unresolved id and the unknown type are
  // dropped.
  ASSERT_EQ(data.size(), 1u);
  EXPECT_EQ(data[0].at("displayNumber"), "MTG-7");
  // The project id in the display name shows the resolver received the project from the request
  // path.
  EXPECT_EQ(data[0].at("displayName"), ("Site meeting in " + project).c_str());
  EXPECT_EQ(data[0].at("modulePath"), "meetings/7");
  // An outsider gets 404 for another organisation's project.
  EXPECT_EQ(post_json(path, outsider_cookie, body, 404).at("success"), false);
}

TEST_P(FileUploads, ServesMailAttachmentsUnderTheirOwnAddress) {
  ASSERT_EQ(upload("mail-attachments/m1.pdf", "Minutes.pdf", pdf_bytes(), owner_cookie).status, 200);
  // A mail-attachments/ key is read at /api/files/mail-attachments/ followed by the rest of the
  // key.
  auto res = svc->get("/api/files/mail-attachments/m1.pdf", {owner_cookie});
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(res.body, pdf_bytes());
  EXPECT_EQ(svc->get("/api/files/mail-attachments/m1.pdf", {outsider_cookie}).status, 404);  // as for a missing file
  // An encoded parent segment in the attachment path gets 400.
  EXPECT_EQ(svc->get("/api/files/mail-attachments/..%2Fdocuments%2Fx.pdf", {owner_cookie}).status, 400);
}

TEST_P(FileUploads, PersonalDocumentAddressesWriteOnlyTheirOwnersKey) {
  std::string key = "personal-documents/" + owner + "/licence.pdf";
  // The owner asks for an address to write their own personal key.
  auto address = post_json("/api/files/personal-presigned-url", owner_cookie, {{"key", key}, {"contentType", "application/pdf"}});
  std::string url(address.at("url").as_string());
  // An "x" added just before the query changes the key in the path, so the signature no longer
  // matches and the write gets 403.
  EXPECT_EQ(put(url.substr(0, url.find('?')) + "x" + url.substr(url.find('?')), "forged").status, 403);  // another key
  EXPECT_EQ(put(url, "licence bytes").status, 200);
  EXPECT_EQ(stored_objects(), std::vector<std::string>{key});
  // Another user cannot get an address for the owner's folder (403), and once the object exists a
  // new address is refused with 409.
  post_json("/api/files/personal-presigned-url", outsider_cookie, {{"key", key}}, 403);
  post_json("/api/files/personal-presigned-url", owner_cookie, {{"key", key}}, 409);  // never replaced
}

// Bool x Bool gives four runs, named for instance SQLiteLocalFiles or PostgreSQLS3.
INSTANTIATE_TEST_SUITE_P(DatabasesAndStores, FileUploads, ::testing::Combine(::testing::Bool(), ::testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param) ? "PostgreSQL" : "SQLite") +
                                  (std::get<1>(info.param) ? "S3" : "LocalFiles");
                         });

}  // namespace
}  // namespace vanoku::testing

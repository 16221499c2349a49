// Faults an attacker or a careless client could reach, each checked against the real server and
// database (SQLite and, when the test cluster is there, PostgreSQL).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/json.hpp>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <thread>

#include "auth/admission.hpp"
#include "context/routes.hpp"
#include "core/clock.hpp"
#include "core/random.hpp"
#include "auth/passwords.hpp"
#include "files/media_types.hpp"
#include "tests/raw_connection.hpp"
#include "tests/support.hpp"

namespace vanoku::testing {
namespace {

namespace json = boost::json;


// Exercises the service's request guards and input checks end to end, each Security test running
// twice through the boolean parameter: false for SQLite, true for PostgreSQL, skipped when no
// cluster URL is set. The fixture starts a guarded service, signs in an owner and creates an
// organisation and project through the API. Its helpers either send requests or write rows and
// stored bytes directly, so tests can set up data the API would refuse. Tests then check statuses,
// headers, row counts and the spool directory. This helper counts files named "body-…" under the
// data directory's spool folder, which shows whether the server wrote a request body to disk.
std::size_t spooled_bodies(const std::filesystem::path& data_dir) {
  std::size_t n = 0;
  for (const auto& e : std::filesystem::directory_iterator(data_dir / "spool"))
    if (e.path().filename().string().starts_with("body-")) ++n;
  return n;
}

class Security : public ::testing::TestWithParam<bool> {
 protected:
  // Order matters: the owner must exist before the organisation is created, and the project needs
  // the organisation's id. GTEST_SKIP here stops the test body from running.
  void SetUp() override {
    if (GetParam() && !postgres_url()) GTEST_SKIP() << "no PostgreSQL test cluster (VANOKU_TEST_PG_URL)";
    svc = guarded_service();
    owner_cookie = svc->sign_in(owner = add_user(svc->app(), "owner@example.com"));
    org = post_json("/api/organisations", owner_cookie, {{"name", "Alpha Builders"}, {"countryCode", "AU"}})
              .at("organisationId").as_string().c_str();
    project = post_json("/api/add-project", owner_cookie, {{"name", "Tower"}, {"organisationId", org}})
                  .at("projectId").as_string().c_str();
  }

  // The service as the program runs it: with its guards on the server (trusted proxies, body
  // admission, spool limits) from its settings.
  std::unique_ptr<TestService> guarded_service(std::function<void(core::Settings&)> settings = {}) {
    // The server hook reads the App through this shared slot, which only the routes hook fills, so
    // applying the guards relies on that slot being set first.
    auto app = std::make_shared<App*>(nullptr);
    return std::make_unique<TestService>(ServiceOptions{
        .postgres = GetParam(),
        .settings = std::move(settings),
        .server = [app](http::ServerOptions& o) { auth::apply_request_guards(**app, o); },
        .routes = [app](App& a) { *app = &a; },
    });
  }

  // An empty cookie sends no cookie line, which is how tests make signed-out requests.
  HttpResult post(const std::string& path, const std::string& cookie, const json::object& body) {
    std::vector<std::string> headers = {"Content-Type: application/json"};
    if (!cookie.empty()) headers.push_back(cookie);
    return svc->call({.method = "POST", .path = path, .body = json::serialize(body), .headers = headers});
  }
  // EXPECT rather than ASSERT, so a wrong status is reported and the body is still parsed and
  // returned.
  json::object post_json(const std::string& path, const std::string& cookie, const json::object& body,
                         long expect = 200) {
    auto r = post(path, cookie, body);
    EXPECT_EQ(r.status, expect) << path << ": " << r.body;
    return r.json().as_object();
  }
  // Sends a multipart form whose file name is the key after its last slash, e.g. "documents/a.txt"
  // gives "a.txt". query_extra is appended as given, so callers encode their own values. The
  // fixture's project is used unless another is named.
  HttpResult upload(const std::string& key, const std::string& bytes, const std::string& cookie,
                    const std::string& query_extra = "", const std::string& project_id = "") {
    return svc->call({.method = "POST",
                      .path = "/api/files/storage?key=" + encoded(key) + "&organisationId=" + org +
                              "&projectId=" + (project_id.empty() ? project : project_id) + query_extra,
                      .headers = {cookie},
                      .form = {{"file", key.substr(key.rfind('/') + 1), bytes}}});
  }
  // A stored file record as an older version may have left it, with whatever type it was sent.
  void stored_file(const std::string& key, const std::string& name, const std::string& type) {
    // Writes script bytes to storage, then inserts the record with SQL, bypassing the upload
    // checks, so name and type are kept exactly as passed.
    svc->app().storage->put(key, "<script>fetch('/api/layout')</script>");
    svc->app().db->exec(
        "INSERT INTO document_files (id, organisation_id, project_id, file_name, storage_key, content_type,"
        " content_length, uploaded_by, date_created) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9)",
        {core::new_id(), org, project, name, key, type, 36, owner, core::now_text()});
  }
  // A person of the project holding only the given project codes.
  std::string project_person(const std::string& email, std::vector<std::string> codes) {
    // In one transaction the user joins the organisation, then the project using the returned
    // membership. Each code becomes a project-scoped override with value 1, prefixed "p_", e.g.
    // "can_view_documents" becomes "p_can_view_documents".
    std::string id = add_user(svc->app(), email);
    svc->app().db->transaction([&](db::Connection& tx) {
      auto membership = context::add_organisation_member(tx, org, id, "member", std::nullopt);
      context::add_project_member(tx, project, id, membership, "member", std::nullopt);
      for (const auto& code : codes)
        tx.exec("INSERT INTO user_permission_overrides (id, user_id, permission_id, scope, project_id, organisation_id,"
                " value, date_created) VALUES ($1, $2, $3, 'project', $4, NULL, 1, $5)",
                {core::new_id(), id, "p_" + code, project, core::now_text()});
    });
    return svc->sign_in(id);
  }

  // A member of the organisation only, holding only the given organisation codes.
  std::string organisation_person(const std::string& email, std::vector<std::string> codes) {
    // Like project_person, but with no project membership: codes get the "o_" prefix, organisation
    // scope and a NULL project id.
    std::string id = add_user(svc->app(), email);
    svc->app().db->transaction([&](db::Connection& tx) {
      context::add_organisation_member(tx, org, id, "member", std::nullopt);
      for (const auto& code : codes)
        tx.exec("INSERT INTO user_permission_overrides (id, user_id, permission_id, scope, project_id, organisation_id,"
                " value, date_created) VALUES ($1, $2, $3, 'organisation', NULL, $4, 1, $5)",
                {core::new_id(), id, "o_" + code, org, core::now_text()});
    });
    return svc->sign_in(id);
  }
  // Deletes by URL-encoded key, sending an Origin header along with the cookie.
  HttpResult remove(const std::string& key, const std::string& cookie) {
    return svc->call({.method = "DELETE", .path = "/api/files/storage?key=" + encoded(key),
                      .headers = {cookie, "Origin: http://127.0.0.1:8787"}});
  }

  // Filled by SetUp: owner holds the user id, org and project the ids the API returned.
  std::unique_ptr<TestService> svc;
  std::string owner, owner_cookie, org, project;
};

// ---------------------------------------------------------------- content types of stored files

TEST(MediaTypes, OnlyWellFormedTypesAreStored) {
  // A stored value of nullopt means the text must be refused.
  struct Case {
    std::string text;
    std::optional<std::string> stored;
  };
  // Accepted types have type, subtype and parameter names lower-cased and spaces trimmed, while
  // parameter values keep their case ("UTF-8"). Refused are CR or LF anywhere, control characters,
  // an embedded NUL, a missing type or subtype, an empty or value-less parameter, an unclosed
  // quote and a space inside the type.
  const std::vector<Case> cases = {
      {"application/pdf", "application/pdf"},
      {" Text/Plain ; Charset=UTF-8", "text/plain; charset=UTF-8"},
      {"text/plain; name=\"a b.txt\"", "text/plain; name=\"a b.txt\""},
      {"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
       "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {"text/plain\r\nSet-Cookie: a=b", std::nullopt},
      {"text/plain; a=\"x\r\ny\"", std::nullopt},
      {"text/html\n", std::nullopt},
      {"text", std::nullopt},
      {"text/", std::nullopt},
      {"/html", std::nullopt},
      {"text/html;", std::nullopt},
      {"text/html; charset", std::nullopt},
      {"text/html; charset=\"open", std::nullopt},
      {"te xt/html", std::nullopt},
      {"text/html\x01", std::nullopt},
      {std::string("text/pl\0ain", 11), std::nullopt},
      {"", std::nullopt},
  };
  // Streaming the input text names the failing case.
  for (const auto& c : cases) EXPECT_EQ(files::valid_media_type(c.text), c.stored) << c.text;
}

TEST_P(Security, AContentTypeThatIsNotAMimeTypeIsRefusedWhenStored) {
  // The header-injecting type is sent URL-encoded so it reaches the form check intact.
  auto r = upload("documents/a.txt", "hello", owner_cookie, "&contentType=" + encoded("text/plain\r\nSet-Cookie: taken=1"));
  EXPECT_EQ(r.status, 400) << r.body;
  EXPECT_EQ(r.json().at("form").at("errors").at("contentType").as_array().size(), 1u);
  auto started = post("/api/files/presigned-multipart-url", owner_cookie,
                      {{"key", "documents/b.bin"}, {"contentType", "text/html\r\nX-Injected: 1"}, {"fileSize", 10},
                       {"partCount", 1}, {"projectId", project}, {"organisationId", org}});
  EXPECT_EQ(started.status, 400) << started.body;
  // Both counts stay at zero, showing that neither the plain upload nor the multipart start wrote
  // anything.
  EXPECT_EQ(svc->app().db->query_one("SELECT COUNT(*) AS n FROM document_files")->integer("n"), 0);
  EXPECT_EQ(svc->app().db->query_one("SELECT COUNT(*) AS n FROM multipart_uploads")->integer("n"), 0);

  // A well-formed type is kept in its stored form.
  auto ok = upload("documents/c.txt", "hello", owner_cookie, "&contentType=" + encoded("Text/Plain; charset=utf-8"));
  ASSERT_EQ(ok.status, 200) << ok.body;
  // Type and subtype are lower-cased; the parameter value keeps the case it was sent with.
  EXPECT_EQ(ok.json().at("document").at("contentType"), "text/plain; charset=utf-8");
}

TEST_P(Security, StoredTextNeverBecomesAHeaderUnchecked) {
  // Rows left by an older version: still readable, as bytes to download.
  stored_file("documents/x1.txt", "evil\r\nSet-Cookie: taken=1.txt", "text/plain\r\nSet-Cookie: taken=1");
  // A preview is asked for, but the stored type is not well formed, so the bytes are served as a
  // download.
  auto r = svc->get("/api/files/storage/documents/x1.txt?preview=true", {owner_cookie});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.header("content-type"), "application/octet-stream");
  EXPECT_EQ(r.header("set-cookie"), "");
  EXPECT_EQ(r.headers.count("set-cookie"), 0u);
  // In the plain filename each of CR and LF becomes "_", giving "evil__Set-Cookie…". The filename*
  // form percent-encodes them as %0D%0A, along with the colon (%3A), space (%20) and equals sign
  // (%3D).
  EXPECT_EQ(r.header("content-disposition"),
            "attachment; filename=\"evil__Set-Cookie: taken=1.txt\"; filename*=UTF-8''evil%0D%0ASet-Cookie%3A%20taken%3D1.txt");
  EXPECT_EQ(r.header("content-security-policy"), "sandbox");
}

TEST_P(Security, OnlyTypesABrowserShowsWithoutRunningThemAreInline) {
  // inline_view is whether a preview is shown inline; served is the Content-Type expected back.
  struct Case {
    std::string type;
    bool inline_view;
    std::string served;
  };
  // Only images, PDF, plain text, video and audio are inline. Markup, scripts, SVG, XSL and
  // multipart replace are served as attachments under a sandbox policy. An empty type becomes
  // application/octet-stream, and "Image/JPEG" or a leading tab are normalised.
  const std::vector<Case> cases = {
      {"Text/HTML", false, "text/html"},
      {"\ttext/html", false, "text/html"},
      {"text/xsl", false, "text/xsl"},
      {"TEXT/HTML; charset=utf-8", false, "text/html; charset=utf-8"},
      {"image/svg+xml", false, "image/svg+xml"},
      {"application/xhtml+xml", false, "application/xhtml+xml"},
      {"application/javascript", false, "application/javascript"},
      {"multipart/x-mixed-replace; boundary=a", false, "multipart/x-mixed-replace; boundary=a"},
      {"", false, "application/octet-stream"},
      {"image/png", true, "image/png"},
      {"Image/JPEG", true, "image/jpeg"},
      {"application/pdf", true, "application/pdf"},
      {"text/plain; charset=utf-8", true, "text/plain; charset=utf-8"},
      {"video/mp4", true, "video/mp4"},
      {"audio/mpeg", true, "audio/mpeg"},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Each case needs its own key ("documents/t1", "documents/t2", …) because each stored_file
    // call inserts a new row.
    std::string key = "documents/t" + std::to_string(++n);
    stored_file(key, "file", c.type);
    auto r = svc->get("/api/files/storage/" + key + "?preview=true", {owner_cookie});
    ASSERT_EQ(r.status, 200) << c.type;
    EXPECT_EQ(r.header("content-type"), c.served) << c.type;
    EXPECT_EQ(r.header("content-disposition").starts_with("inline;"), c.inline_view) << c.type;
    EXPECT_EQ(r.header("content-security-policy"), c.inline_view ? "" : "sandbox") << c.type;
    // nosniff is expected on every response, inline or not.
    EXPECT_EQ(r.header("x-content-type-options"), "nosniff") << c.type;
  }
}

// ---------------------------------------------------------------- text with NUL characters

TEST_P(Security, TextWithANulCharacterIsRefusedAndNothingIsStored) {
  struct Case {
    std::string body;
    std::string field;
  };
  // The NUL sits in a value, in an array nested under "extra" (reported as "extra.list[1]"), and
  // in a member name (reported as "(a member name)").
  const std::vector<Case> cases = {
      {R"({"name":"a\u0000b","countryCode":"AU"})", "name"},
      {R"({"name":"Fine","countryCode":"AU","extra":{"list":["x","y\u0000"]}})", "extra.list[1]"},
      {R"({"name":"Fine","countryCode":"AU","a\u0000":1})", "(a member name)"},
  };
  auto count = [&] { return svc->app().db->query_one("SELECT COUNT(*) AS n FROM organisations")->integer("n"); };
  auto before = count();
  for (const auto& c : cases) {
    auto r = svc->call({.method = "POST", .path = "/api/organisations", .body = c.body,
                        .headers = {owner_cookie, "Content-Type: application/json"}});
    EXPECT_EQ(r.status, 400) << c.body;
    EXPECT_EQ(r.json().at("form").at("errors").as_object().count(c.field), 1u) << r.body;
  }
  // An unchanged organisation count shows that no refused body created a row.
  EXPECT_EQ(count(), before);
}

// ---------------------------------------------------------------- support, feedback and referral messages

TEST_P(Security, UserMessagesAreCheckedBeforeTheyAreStored) {
  auto rows = [&] { return svc->app().db->query_one("SELECT COUNT(*) AS n FROM user_messages")->integer("n"); };
  auto mails = [&] { return svc->app().db->query_one("SELECT COUNT(*) AS n FROM outbox")->integer("n"); };
  struct Case {
    json::object body;
    std::string field;
  };
  // Cases cover CRLF and a bare LF in the subject, CRLF in the email, a malformed email, and a BEL
  // control character in the message.
  const std::vector<Case> cases = {
      {{{"email", "a@example.com"}, {"subject", "Hello\r\nBcc: everyone@example.com"}, {"message", "Hi"}}, "subject"},
      {{{"email", "a@example.com"}, {"subject", "Hello\nthere"}, {"message", "Hi"}}, "subject"},
      {{{"email", "a@example.com\r\nBcc: x@example.com"}, {"subject", "Hello"}, {"message", "Hi"}}, "email"},
      {{{"email", "not an address"}, {"subject", "Hello"}, {"message", "Hi"}}, "email"},
      {{{"email", "a@example.com"}, {"subject", "Hello"}, {"message", "bell \x07"}}, "message"},
  };
  // Every case goes to all three routes while signed out.
  for (const char* route : {"/api/support", "/api/feedback", "/api/referandearn"})
    for (const auto& c : cases) {
      auto r = post(route, "", c.body);
      EXPECT_EQ(r.status, 400) << route << " " << json::serialize(c.body) << ": " << r.body;
      EXPECT_EQ(r.json().at("form").at("errors").as_object().count(c.field), 1u) << r.body;
    }
  // Neither a stored message nor a queued mail may come from any refused case.
  EXPECT_EQ(rows(), 0);
  EXPECT_EQ(mails(), 0);
  // A message over several lines is fine.
  auto sent = post("/api/support", owner_cookie, {{"email", "owner@example.com"}, {"subject", "Crane"}, {"message", "Line 1\nLine 2"}});
  EXPECT_EQ(sent.status, 200) << sent.body;
  EXPECT_EQ(rows(), 1);
  EXPECT_EQ(mails(), 1);
}

TEST_P(Security, UserMessagesAreLimitedPerAccountAndPerClient) {
  auto send = [&](const std::string& cookie, const std::string& email) {
    return post("/api/feedback", cookie, {{"email", email}, {"subject", "Hi"}, {"message", "Text"}}).status;
  };
  // Signed out, per address given: a few go, then the rest are refused.
  int sent = 0;
  // Eight tries from one address while signed out: five accepted.
  for (int i = 0; i < 8; ++i) sent += send("", "someone@example.com") == 200;
  EXPECT_EQ(sent, 5);
  // The ninth try from that address is refused with 429, not a form error.
  EXPECT_EQ(send("", "someone@example.com"), 429);
  // Signed in, per account, whatever address the form names.
  sent = 0;
  // Signed in, a different address on each try still yields only five, so the count follows the
  // account.
  for (int i = 0; i < 8; ++i) sent += send(owner_cookie, "x" + std::to_string(i) + "@example.com") == 200;
  EXPECT_EQ(sent, 5);
  // Per client: fresh addresses stop once the client's allowance is used.
  sent = 0;
  for (int i = 0; i < 30; ++i) sent += send("", "new" + std::to_string(i) + "@example.com") == 200;
  EXPECT_EQ(sent, 10);  // 20 per client, 10 already sent above
  auto mails = svc->app().db->query_one("SELECT COUNT(*) AS n FROM outbox")->integer("n");
  // 20 = 5 signed out + 5 signed in + 10 with fresh addresses, one outbox mail per accepted
  // message.
  EXPECT_EQ(mails, 20);
}

// ---------------------------------------------------------------- documents permission codes

TEST_P(Security, ProjectFilesNeedTheDocumentsCodesOrTheOwningModulesCode) {
  ASSERT_EQ(upload("documents/plan.txt", "plan", owner_cookie).status, 200);
  const std::string meeting_key = "projects/" + project + "/meetings/minutes.txt";
  const std::string list = "/api/files/documents?organisationId=" + org + "&projectId=" + project;
  // Expected statuses per check; a read_meeting_file of 0 means that read is skipped.
  struct Person {
    std::string name;
    std::vector<std::string> codes;
    long list, read_document, upload_document, upload_meeting_file, read_meeting_file;
  };
  // Meeting files under projects/<id>/meetings/ also accept the meetings code, while documents/
  // keys need the documents codes; "uploader" passes both.
  const std::vector<Person> people = {
      {"meetings-only", {"can_view_meetings"}, 403, 403, 403, 200, 200},
      {"no-codes", {}, 403, 403, 403, 403, 0},
      {"viewer", {"can_view_documents"}, 200, 200, 403, 403, 0},
      {"uploader", {"can_view_documents", "can_upload_documents"}, 200, 200, 200, 200, 200},
  };
  int n = 0;
  for (const auto& p : people) {
    ++n;
    // Each person is a new user whose email comes from their name.
    auto cookie = project_person(p.name + "@example.com", p.codes);
    EXPECT_EQ(svc->get(list, {cookie}).status, p.list) << p.name;
    EXPECT_EQ(svc->get("/api/files/storage/documents/plan.txt", {cookie}).status, p.read_document) << p.name;
    EXPECT_EQ(upload("documents/" + p.name + ".txt", "x", cookie).status, p.upload_document) << p.name;
    std::string own_meeting_key = "projects/" + project + "/meetings/" + p.name + ".txt";
    EXPECT_EQ(upload(own_meeting_key, "x", cookie).status, p.upload_meeting_file) << p.name;
    if (p.read_meeting_file) EXPECT_EQ(svc->get("/api/files/storage/" + own_meeting_key, {cookie}).status, p.read_meeting_file) << p.name;
    // Nobody without the delete code removes a document.
    EXPECT_EQ(remove("documents/plan.txt", cookie).status, 403) << p.name;
    // Starting an upload in parts is checked the same way.
    auto started = post("/api/files/presigned-multipart-url", cookie,
                        {{"key", "documents/parts-" + p.name + ".bin"}, {"fileSize", 10}, {"partCount", 1},
                         {"projectId", project}, {"organisationId", org}});
    // The multipart start must match the status of a direct document upload for the same person.
    EXPECT_EQ(started.status, p.upload_document) << p.name;
  }
  // The plan survived every refused delete above.
  EXPECT_EQ(svc->get("/api/files/storage/documents/plan.txt", {owner_cookie}).status, 200);
  auto deleter = project_person("deleter@example.com", {"can_delete_documents"});
  // The delete code alone is enough to remove the file, after which even the owner gets 404.
  EXPECT_EQ(remove("documents/plan.txt", deleter).status, 200);
  EXPECT_EQ(svc->get("/api/files/storage/documents/plan.txt", {owner_cookie}).status, 404);
}

TEST_P(Security, OrganisationFilesNeedTheOrganisationsDocumentsCodes) {
  // No projectId is sent, so the file belongs to the organisation.
  auto org_upload = [&](const std::string& key, const std::string& cookie) {
    return svc->call({.method = "POST",
                      .path = "/api/files/storage?key=" + encoded(key) + "&organisationId=" + org,
                      .headers = {cookie},
                      .form = {{"file", "f.txt", "bytes"}}});
  };
  ASSERT_EQ(org_upload("company/policy.txt", owner_cookie).status, 200);
  const std::string list = "/api/files/documents?organisationId=" + org;
  // A member with no codes is refused for listing, reading, uploading and deleting.
  auto plain = organisation_person("plain@example.com", {});
  EXPECT_EQ(svc->get(list, {plain}).status, 403);
  EXPECT_EQ(svc->get("/api/files/storage/company/policy.txt", {plain}).status, 403);
  EXPECT_EQ(org_upload("company/plain.txt", plain).status, 403);
  EXPECT_EQ(remove("company/policy.txt", plain).status, 403);
  // Viewing allows listing and reading but not uploading.
  auto viewer = organisation_person("org-viewer@example.com", {"can_view_documents"});
  EXPECT_EQ(svc->get(list, {viewer}).status, 200);
  EXPECT_EQ(svc->get("/api/files/storage/company/policy.txt", {viewer}).status, 200);
  EXPECT_EQ(org_upload("company/viewer.txt", viewer).status, 403);
  // The upload and delete codes allow both, without the view code.
  auto editor = organisation_person("org-editor@example.com", {"can_upload_documents", "can_delete_documents"});
  EXPECT_EQ(org_upload("company/editor.txt", editor).status, 200);
  EXPECT_EQ(remove("company/policy.txt", editor).status, 200);
}

// ---------------------------------------------------------------- bodies spooled to disk

TEST_P(Security, ASignedOutUploadIsRefusedBeforeItsBodyIsRead) {
  // A fixed key that needs no encoding, in the fixture's project.
  const std::string target = "/api/files/storage?key=documents/big.bin&organisationId=" + org + "&projectId=" + project;
  // Both cases are tried: no cookie at all, and a forged session cookie. That line carries its own
  // CRLF, unlike owner_cookie.
  for (std::string cookie : {std::string(), std::string("Cookie: vanoku_session=forged\r\n")}) {
    RawConnection c(svc->port());
    // 500 MB announced, a few bytes sent: the answer comes on the headers alone.
    c.send("POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + cookie +
           "Content-Type: multipart/form-data; boundary=XyZ\r\nContent-Length: 500000000\r\n\r\n--XyZ\r\n");
    // The status line arrives while most of the announced body is unsent, so the server answered
    // on the headers.
    EXPECT_EQ(c.status_line(), "HTTP/1.1 401 Unauthorized") << cookie;
    // No spool file was created for the refused body.
    EXPECT_EQ(spooled_bodies(svc->data_dir()), 0u);
  }
  // A raw upload address without a valid signature likewise.
  RawConnection c(svc->port());
  // The signature "00" is not valid for this address, so the 500 MB body must be refused unread.
  c.send("PUT /api/files/personal/personal-documents/u/x.pdf?expires=99999999999&signature=00 HTTP/1.1\r\n"
         "Host: 127.0.0.1\r\nContent-Length: 500000000\r\n\r\nabc");
  EXPECT_EQ(c.status_line(), "HTTP/1.1 401 Unauthorized");
  // Signed in, a body for an address no route answers is not read either.
  RawConnection unknown(svc->port());
  // owner_cookie has no line ending, so "\r\n" is added after it.
  unknown.send("POST /api/no-such-route HTTP/1.1\r\nHost: 127.0.0.1\r\n" + owner_cookie +
               "\r\nContent-Type: multipart/form-data; boundary=XyZ\r\nContent-Length: 500000000\r\n\r\n--XyZ\r\n");
  // An unknown route is answered with 404 before any body is read, and nothing is spooled.
  EXPECT_EQ(unknown.status_line(), "HTTP/1.1 404 Not Found");
  EXPECT_EQ(spooled_bodies(svc->data_dir()), 0u);
  // Signed in, the upload goes through.
  EXPECT_EQ(upload("documents/small.txt", "small", owner_cookie).status, 200);
}

TEST_P(Security, SpooledBodiesAreLimitedPerClientAndTheSpoolIsEmptiedAtStart) {
  // The hook runs before the service starts: it allows one spooled body per client and leaves a
  // stale spool file behind.
  auto guarded = guarded_service([](core::Settings& s) {
    s.max_spooled_per_client = 1;
    // What a killed process left behind.
    std::filesystem::create_directories(s.spool_dir());
    std::ofstream(s.spool_dir() / "body-left-behind") << "stale";
  });
  // The stale file is gone once the service has started.
  EXPECT_EQ(spooled_bodies(guarded->data_dir()), 0u);
  auto cookie = guarded->sign_in(add_user(guarded->app(), "uploader@example.com"));
  // The fixture's organisation lives in svc, so this separate service needs its own user and
  // organisation.
  auto org2 = guarded->call({.method = "POST", .path = "/api/organisations",
                             .body = R"({"name":"Gamma","countryCode":"AU"})",
                             .headers = {cookie, "Content-Type: application/json"}})
                  .json().at("organisationId").as_string();
  const std::string target = "/api/files/storage?key=documents/slow.bin&organisationId=" + std::string(org2);
  // One upload arriving slowly holds the client's only place in the spool.
  RawConnection slow(guarded->port());
  slow.send("POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + cookie +
            "\r\nContent-Type: multipart/form-data; boundary=XyZ\r\nContent-Length: 100000\r\n\r\n--XyZ\r\n");
  while (spooled_bodies(guarded->data_dir()) == 0) std::this_thread::yield();
  RawConnection second(guarded->port());
  second.send("POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + cookie +
              "\r\nContent-Type: multipart/form-data; boundary=XyZ\r\nContent-Length: 100000\r\n\r\n--XyZ\r\n");
  // With the single place taken, the second spooled body is refused with 503.
  EXPECT_EQ(second.status_line(), "HTTP/1.1 503 Service Unavailable");
  // Bodies held in memory are not affected.
  EXPECT_EQ(guarded->get("/api/health?skip_db=true").status, 200);
}

TEST_P(Security, AnInvalidChunkSizeIsABadRequest) {
  // Bad chunk sizes: non-hex "zz", negative "-1", and an extension holding control byte 0x01. Each
  // uses a fresh connection.
  for (std::string chunk : {"zz\r\n{}\r\n0\r\n\r\n", "-1\r\n{}\r\n0\r\n\r\n", "2;\x01\r\n{}\r\n0\r\n\r\n"}) {
    RawConnection c(svc->port());
    c.send("POST /api/auth/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
           "Transfer-Encoding: chunked\r\n\r\n" + chunk);
    EXPECT_EQ(c.status_line(), "HTTP/1.1 400 Bad Request") << chunk;
  }
}

// ---------------------------------------------------------------- client addresses and sign-in limits

TEST_P(Security, TheClientAddressComesFromATrustedProxyOnly) {
  // Each service gets the same target user with a known password, so refused guesses and the real
  // password can be compared.
  add_user(svc->app(), "target@example.com");
  svc->app().db->exec("UPDATE users SET password_hash = $1 WHERE email = $2",
                      {auth::hash_password("Right-pass1"), "target@example.com"});
  // Takes the service as a parameter, so the same login runs against both the plain and the
  // proxied service.
  auto login = [](TestService& s, const std::string& forwarded, const std::string& password) {
    return s.call({.method = "POST", .path = "/api/auth/login",
                   .body = json::serialize(json::object{{"email", "target@example.com"}, {"password", password}}),
                   .headers = {"Content-Type: application/json", "X-Forwarded-For: " + forwarded}}).status;
  };
  // Without a trusted proxy the header is ignored: every guess comes from the same peer.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(login(*svc, "203.0.113." + std::to_string(i), "Wrong-pass"), 400);
  // The right password is then refused with 429, whatever address the header names.
  EXPECT_EQ(login(*svc, "198.51.100.7", "Right-pass1"), 429);

  // Behind a trusted proxy, the address it names is the client.
  auto proxied = guarded_service([](core::Settings& s) { s.trusted_proxies = {"127.0.0.1"}; });
  add_user(proxied->app(), "target@example.com");
  proxied->app().db->exec("UPDATE users SET password_hash = $1 WHERE email = $2",
                          {auth::hash_password("Right-pass1"), "target@example.com"});
  for (int i = 0; i < 10; ++i) EXPECT_EQ(login(*proxied, "10.1.1.1, 203.0.113.5", "Wrong-pass"), 400);
  // That address is now limited, even with the right password.
  EXPECT_EQ(login(*proxied, "203.0.113.5", "Right-pass1"), 429);
  // A client cannot escape by naming another address before the proxy's own entry.
  EXPECT_EQ(login(*proxied, "198.51.100.7, 203.0.113.5", "Right-pass1"), 429);
  // Another client address signs in with the right password, so the limit follows the client
  // address rather than the account alone.
  EXPECT_EQ(login(*proxied, "198.51.100.7", "Right-pass1"), 200);
}

}  // namespace

// Each Security test runs with false (SQLite) and true (PostgreSQL), and database_name names the
// two instances.
INSTANTIATE_TEST_SUITE_P(Databases, Security, ::testing::Values(false, true), database_name);

}  // namespace vanoku::testing

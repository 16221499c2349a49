// The server and router over real HTTP: envelopes, limits, parsing, uploads, keep-alive, shutdown.
#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>

#include "http/multipart.hpp"
#include "tests/raw_connection.hpp"
#include "tests/support.hpp"

namespace vanoku::testing {
namespace {

// Registers test-only routes, each producing one outcome: a success, a returned failure, thrown
// HTTP and validation errors, an unexpected exception, parameter echoing, JSON and multipart
// bodies, and a slow reply.
void add_test_routes(App& app) {
  auto& r = app.router;
  r.get("/api/test/ok", [](http::Request&) { return http::ok({{"data", boost::json::array{1, 2}}, {"id", "x1"}}); });
  r.get("/api/test/missing", [](http::Request&) { return http::fail(404, "Contract not found"); });
  // A thrown HttpError must give the same envelope as a failure returned by http::fail.
  r.get("/api/test/conflict", [](http::Request&) -> http::Response { throw http::HttpError(409, "Already exists"); });
  r.get("/api/test/invalid", [](http::Request&) -> http::Response {
    throw http::ValidationError({{"email", {"Enter an e-mail address"}}, {"name", {"Too long", "Bad"}}});
  });
  // The message of an unexpected exception must stay out of the reply, which only says "Internal
  // server error".
  r.get("/api/test/crash", [](http::Request&) -> http::Response { throw std::runtime_error("secret internals"); });
  // {id} matches one segment, while {*rest} takes the remainder of the path, slashes included.
  r.get("/api/test/echo/{id}/files/{*rest}", [](http::Request& req) {
    return http::ok({{"id", req.param("id")},
                     {"rest", req.param("rest")},
                     {"x", req.query("x").value_or("")},
                     {"y", req.query("y").value_or("")},
                     {"a", req.cookie("a").value_or("")},
                     {"b", req.cookie("b").value_or("")}});
  });
  r.post("/api/test/json", [](http::Request& req) { return http::ok({{"got", req.json()}}); });
  // Streams the body through the multipart parser and counts the bytes of each part without
  // keeping them; the reply also says whether the body went to a spool file.
  r.post("/api/test/upload", [](http::Request& req) {
    auto boundary = http::multipart_boundary(req.header("Content-Type"));
    if (!boundary) return http::fail(400, "not multipart");
    boost::json::array parts;
    std::string name, filename;
    std::uint64_t size = 0;
    http::MultipartHandlers h;
    // The byte count is reset at each part header, so each part reports only its own size.
    h.on_part = [&](const http::MultipartPart& p) { name = p.name, filename = p.filename, size = 0; };
    h.on_data = [&](std::string_view d) { size += d.size(); };
    h.on_part_end = [&] { parts.push_back({{"name", name}, {"filename", filename}, {"size", size}}); };
    http::MultipartParser parser(*boundary, h);
    req.read_body([&](std::string_view chunk) { parser.feed(chunk); });
    // finish() is called after the last chunk so the parser can close the final part.
    parser.finish();
    return http::ok({{"parts", parts}, {"spooled", !req.body_file.empty()}});
  });
  r.get("/api/test/slow", [](http::Request&) {
    // Sleeping 700 ms keeps this request running while the stop test shuts the server down.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    return http::ok({{"finished", true}});
  });
}

class ServerTest : public ::testing::Test {
 protected:
  // JSON bodies and headers are capped at 4096 bytes, so the tests below can exceed both limits
  // with modest sizes.
  TestService svc{{.settings = [](core::Settings& s) { s.max_json_body = 4096; },
                   .server = [](http::ServerOptions& o) { o.max_header_bytes = 4096; },
                   .routes = add_test_routes}};
};

TEST_F(ServerTest, AnswersEveryOutcomeInTheEnvelope) {
  struct Case {
    std::string path;
    long status;
    std::string body;
  };
  // Each case gives the full serialised body, so field order and the extra top-level keys from
  // http::ok are checked too.
  const std::vector<Case> cases = {
      {"/api/test/ok", 200, R"({"success":true,"data":[1,2],"id":"x1"})"},
      {"/api/test/missing", 404, R"({"success":false,"error":"Contract not found"})"},
      {"/api/test/conflict", 409, R"({"success":false,"error":"Already exists"})"},
      {"/api/test/invalid", 400,
       R"({"success":false,"error":"Please correct the highlighted fields.","form":{"errors":{"email":["Enter an e-mail address"],"name":["Too long","Bad"]}}})"},
      {"/api/test/crash", 500, R"({"success":false,"error":"Internal server error"})"},
      {"/api/no/such/endpoint", 404, R"({"success":false,"error":"Not found"})"},
      {"/api", 404, R"({"success":false,"error":"Not found"})"},
  };
  for (const auto& c : cases) {
    auto res = svc.get(c.path);
    EXPECT_EQ(res.status, c.status) << c.path;
    EXPECT_EQ(res.header("content-type"), "application/json") << c.path;
    EXPECT_EQ(boost::json::serialize(res.json()), c.body) << c.path;
    EXPECT_FALSE(res.header("x-request-id").empty());
  }
  // A known path with the wrong method gets 405, not the 404 an unknown path gets.
  auto wrong_method = svc.call({.method = "DELETE", .path = "/api/test/ok"});
  EXPECT_EQ(wrong_method.status, 405);
  EXPECT_EQ(wrong_method.json().at("success"), false);
}

TEST_F(ServerTest, DecodesPathParametersQueriesAndCookies) {
  // %20 becomes a space in path parameters; %2F inside the catch-all becomes a slash; '+' means
  // space in the query; for a repeated x the first value wins; and the quoted cookie is returned
  // without its quotes.
  auto res = svc.get("/api/test/echo/p%201/files/documents/a%2Fb%20c.pdf?x=a%20b&y=c+d&x=second",
                     {"Cookie: a=1; b=\"two words\"; c=3"});
  ASSERT_EQ(res.status, 200);
  auto j = res.json().as_object();
  EXPECT_EQ(j.at("id"), "p 1");
  EXPECT_EQ(j.at("rest"), "documents/a/b c.pdf");
  EXPECT_EQ(j.at("x"), "a b");
  EXPECT_EQ(j.at("y"), "c d");
  EXPECT_EQ(j.at("a"), "1");
  EXPECT_EQ(j.at("b"), "two words");
}

TEST_F(ServerTest, EnforcesBodyAndHeaderLimits) {
  std::string small = R"({"name":"Level 2 slab"})";
  auto ok = svc.call({.method = "POST", .path = "/api/test/json", .body = small, .headers = {"Content-Type: application/json"}});
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.json().at("got").at("name"), "Level 2 slab");

  // The padding makes the body about 5010 bytes, over the 4096-byte JSON limit.
  std::string big = R"({"pad":")" + std::string(5000, 'x') + "\"}";
  auto too_big = svc.call({.method = "POST", .path = "/api/test/json", .body = big, .headers = {"Content-Type: application/json"}});
  EXPECT_EQ(too_big.status, 413);
  EXPECT_EQ(too_big.json().at("success"), false);

  auto malformed = svc.call({.method = "POST", .path = "/api/test/json", .body = "{nope", .headers = {"Content-Type: application/json"}});
  EXPECT_EQ(malformed.status, 400);

  // An 8000-byte header is well past the 4096-byte header limit, so the request is refused with
  // 431.
  auto huge_header = svc.get("/api/test/ok", {"X-Padding: " + std::string(8000, 'h')});
  EXPECT_EQ(huge_header.status, 431);
  EXPECT_EQ(svc.get("/api/test/ok").status, 200);  // the service carries on
}

TEST_F(ServerTest, SpoolsMultipartUploadsAndCleansUp) {
  // 300 KiB is 307200 bytes; multiplying by 7 cycles through every byte value, NUL and CR/LF
  // included, to stress the boundary search.
  std::string file(300 * 1024, '\0');
  for (std::size_t i = 0; i < file.size(); ++i) file[i] = static_cast<char>(i * 7);
  auto res = svc.call({.method = "POST", .path = "/api/test/upload",
                       .form = {{"title", "", "Drawing A-101"}, {"file", "A-101 rev B.pdf", file}}});
  ASSERT_EQ(res.status, 200) << res.body;
  EXPECT_EQ(boost::json::serialize(res.json().at("parts")),
            R"([{"name":"title","filename":"","size":13},{"name":"file","filename":"A-101 rev B.pdf","size":307200}])");
  EXPECT_EQ(res.json().at("spooled"), true);  // larger than the in-memory limit, yet accepted
  // The spool directory must be empty again once the request is over.
  EXPECT_TRUE(std::filesystem::is_empty(svc.app().settings.spool_dir()));
}

TEST_F(ServerTest, FinishesInFlightRequestsWhenStopping) {
  auto slow = std::async(std::launch::async, [&] { return svc.get("/api/test/slow"); });
  // A 200 ms wait lets the slow request reach its handler before the stop begins.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  svc.stop();  // returns once every connection has finished
  auto res = slow.get();
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(res.json().at("finished"), true);
  EXPECT_LT(svc.get("/api/test/ok").status, 0);  // no longer listening
}

// Counts the occurrences of a string; searching again from one past each hit means overlapping
// matches are counted too.
std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(Connections, KeepAliveAndTimeOutsOfSlowOrIdleClients) {
  // One-second idle and header timeouts keep the stalled-client cases short.
  TestService svc({.server = [](http::ServerOptions& o) {
                     o.idle_timeout = std::chrono::seconds(1);
                     o.header_timeout = std::chrono::seconds(1);
                   },
                   .routes = add_test_routes});
  {  // several requests on one connection, the last asking to close
    RawConnection c(svc.port());
    // Three pipelined requests go out in one write; the last one asks to close, so the read ends
    // after exactly three replies.
    c.send("GET /api/test/ok HTTP/1.1\r\nHost: x\r\n\r\nGET /api/test/missing HTTP/1.1\r\nHost: x\r\n\r\n"
           "GET /api/test/ok HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    std::string replies = c.read_until_closed();
    EXPECT_EQ(count(replies, "HTTP/1.1 200 OK"), 2u);
    EXPECT_EQ(count(replies, "HTTP/1.1 404 Not Found"), 1u);
  }
  {  // a header that never ends
    RawConnection c(svc.port());
    c.send("GET /api/test/ok HTTP/1.1\r\nHost: x\r\nX-Slow: ");
    // Any result other than "timeout" means the server closed the half-sent request itself, before
    // the client gave up waiting.
    EXPECT_NE(c.read_until_closed(), "timeout");
  }
  {  // a connection that never sends anything
    RawConnection c(svc.port());
    // A connection that sends nothing is closed without a reply once the idle timeout passes.
    EXPECT_EQ(c.read_until_closed(), "");
  }
  // The timed-out connections leave the server able to answer normally.
  EXPECT_EQ(svc.get("/api/test/ok").status, 200);
}

TEST(Connections, ClientsReadingSlowlyHoldBackFurtherLargeRepliesNotTheirOwn) {
  // Each reply is 16 MiB, twice the 8 MiB allowed to wait unread, so the server must stop making
  // replies until clients read.
  constexpr std::size_t reply = 16u << 20;
  std::atomic<int> made{0};
  TestService svc({.server = [](http::ServerOptions& o) { o.max_reply_bytes_waiting = 8u << 20; },
                   .routes = [&](App& app) {
                     app.router.get("/api/test/big", [&](http::Request&) {
                       ++made;
                       http::Response res;
                       res.body.assign(reply, 'x');
                       return res;
                     });
                   }});
  ASSERT_EQ(svc.get("/api/test/big").status, 200);  // the service learns how large these replies are
  made = 0;

  // Ten clients ask and read nothing: a few replies are made and wait; the rest are not made yet.
  std::vector<std::unique_ptr<RawConnection>> clients;
  for (int i = 0; i < 10; ++i) {
    clients.push_back(std::make_unique<RawConnection>(svc.port(), 60, 4096));
    clients.back()->send("GET /api/test/big HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  }
  // Polls for up to five seconds until four replies exist, then waits long enough to see whether
  // more get made.
  for (int i = 0; i < 500 && made < 4; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // time for any further reply to be made
  EXPECT_LE(made.load(), 4);

  // As they read, every one is answered in full.
  for (auto& c : clients) {
    auto all = c->read_until_closed();
    EXPECT_TRUE(all.starts_with("HTTP/1.1 200 OK"));
    // The body length is the total minus the header block and its closing blank line of four
    // bytes.
    EXPECT_EQ(all.size() - all.find("\r\n\r\n") - 4, reply);
  }
  // Once the clients read, the held-back requests are handled, making ten replies in all.
  EXPECT_EQ(made.load(), 10);
}

TEST(Health, AnswersWithAndWithoutTheDatabase) {
  TestService svc;
  // skip_db answers without touching the database.
  auto skip = svc.get("/api/health?skip_db=true");
  EXPECT_EQ(skip.status, 200);
  EXPECT_EQ(skip.json().at("database"), "skipped");
  auto single = svc.get("/api/health?single=true");
  // The default test service runs on SQLite, and single=true runs exactly one query.
  EXPECT_EQ(single.json().at("database"), "sqlite");
  EXPECT_EQ(single.json().at("queries"), 1);
  EXPECT_EQ(svc.get("/api/health?queries=7").json().at("queries"), 7);
  // A query count that is not a number is rejected with 400.
  EXPECT_EQ(svc.get("/api/health?queries=lots").status, 400);
}

TEST(Health, ReportsALostDatabaseAndRecoversWhenItReturns) {
  if (!postgres_url()) GTEST_SKIP() << "VANOKU_TEST_PG_URL is not set: PostgreSQL cases skipped";
  TestService svc({.postgres = true});
  ASSERT_EQ(svc.get("/api/health?single=true").status, 200);
  // the database drops every connection of this service
  auto admin = db::open_postgres(*postgres_url());
  // The schema name is the text after the last '=' in the database setting, and it matches the
  // application_name of this service's connections.
  std::string schema = svc.app().settings.database.substr(svc.app().settings.database.rfind('=') + 1);
  // Ending those backends breaks every pooled connection of the service at once.
  admin->query("SELECT pg_terminate_backend(pid) AS ended FROM pg_stat_activity WHERE application_name = $1", {schema});

  EXPECT_EQ(svc.get("/api/health?skip_db=true").status, 200);  // never touches the database
  auto lost = svc.get("/api/health?single=true");
  // The first database call after the loss gets a 503 with a readable message instead of a 500.
  EXPECT_EQ(lost.status, 503);
  EXPECT_EQ(lost.json().at("error"), "The database is unavailable.");
  // the broken connection was dropped from the pool; a new one serves the next request
  EXPECT_EQ(svc.get("/api/health?single=true").status, 200);
}

}  // namespace
}  // namespace vanoku::testing

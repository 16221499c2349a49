// Several instances on one PostgreSQL database and one S3-compatible store: migrations applied
// once when they start together, sessions, uploads and meeting numbers shared between them, and
// background jobs done exactly once. Also a large file through the S3 backend, whole.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/json.hpp>

#include <algorithm>
#include <fstream>
#include <latch>
#include <map>
#include <random>
#include <set>
#include <thread>

#include <curl/curl.h>

#include "auth/codes.hpp"
#include "core/clock.hpp"
#include "db/migrations.hpp"
#include "jobs/jobs.hpp"
#include "tests/support.hpp"

namespace vanoku::testing {
namespace {

namespace json = boost::json;

// ---------------------------------------------------------------- migrations

TEST(Migrations, RunOnceWhenInstancesStartTogether) {
  // With no PostgreSQL test cluster the schema is null and the test is skipped rather than failed.
  auto schema = fresh_postgres_schema();
  if (!schema) GTEST_SKIP() << "no PostgreSQL test cluster";
  constexpr int kInstances = 4;
  std::vector<std::unique_ptr<db::Database>> pools;
  // Each simulated instance gets its own Database with a pool of 2 on the same schema, so they
  // contend the way separate processes would.
  for (int i = 0; i < kInstances; ++i) pools.push_back(std::make_unique<db::Database>(schema->url, 2));
  // The latch releases all four threads together, so their migrations really overlap.
  std::latch start(kInstances);
  // -1 stays for any thread that threw before migrate returned its count.
  std::vector<int> applied(kInstances, -1);
  std::vector<std::string> errors(kInstances);
  std::vector<std::thread> threads;
  for (int i = 0; i < kInstances; ++i)
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      try {
        applied[i] = db::migrate(*pools[i]);
      } catch (const std::exception& e) {
        errors[i] = e.what();
      }
    });
  for (auto& t : threads) t.join();
  const auto total = static_cast<int>(db::migrations_for(db::Dialect::postgres, db::embedded_migration_files()).size());
  int sum = 0;
  for (int i = 0; i < kInstances; ++i) {
    EXPECT_EQ(errors[i], "") << "instance " << i;
    sum += applied[i];
  }
  // With no errors, the per-instance counts of applied migrations add up to the total, and the
  // table holds exactly that many rows. Together these show that each migration was applied by one
  // instance only. For example, 12 migrations could split as 12+0+0+0 or 5+7+0+0.
  EXPECT_EQ(sum, total);
  EXPECT_EQ(pools[0]->query_one("SELECT COUNT(*) AS n FROM schema_migrations")->integer("n"), total);
}

// ---------------------------------------------------------------- background jobs

// Every case runs on SQLite (one runner, as a single instance has) and on PostgreSQL.
class BackgroundJobs : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    // The parameter is true for PostgreSQL and false for SQLite. On SQLite schema_ stays null.
    if (GetParam()) {
      schema_ = fresh_postgres_schema();
      if (!schema_) GTEST_SKIP() << "no PostgreSQL test cluster";
    }
    // SQLite uses a file in the test's temporary directory, and PostgreSQL uses the fresh schema's
    // URL.
    target_ = schema_ ? schema_->url : (dir_.path / "jobs.db").string();
    db_ = pool();
    // Migrations must run before the effects table is created, because the jobs table comes from
    // them.
    db::migrate(*db_);
    // What the test's jobs do: one row per run that committed.
    db_->exec("CREATE TABLE job_effects (job_id TEXT NOT NULL, instance TEXT NOT NULL)");
  }
  // Each call opens a new pool of 4 on the same target, standing for another instance's
  // connections.
  std::unique_ptr<db::Database> pool() { return std::make_unique<db::Database>(target_, 4); }
  // A runner as an instance has one: its own pool, its own name, and the test's job kinds.
  std::unique_ptr<jobs::Runner> runner(db::Database& db, const std::string& name, std::int64_t lease = 300) {
    // A short idle poll keeps waiting tests fast. The default lease of 300 seconds is long enough
    // that a test must expire it by hand.
    auto r = std::make_unique<jobs::Runner>(db, jobs::RunnerOptions{.instance = name, .lease_seconds = lease, .idle_poll_ms = 20});
    // The insert goes through the job's transaction tx, so a row exists only if the run committed.
    r->handle("record", [name](db::Connection& tx, const jobs::Job& job) {
      tx.exec("INSERT INTO job_effects (job_id, instance) VALUES ($1, $2)", {job.id, name});
    });
    // Writes a row and then throws. The tests expect no such row to remain, which shows the write
    // went away with the failed run.
    r->handle("fail", [](db::Connection& tx, const jobs::Job& job) {
      tx.exec("INSERT INTO job_effects (job_id, instance) VALUES ($1, $2)", {job.id, "never kept"});
      throw std::runtime_error("the mail server is away");
    });
    return r;
  }
  std::string enqueue(const std::string& kind, std::int64_t max_attempts = 5) {
    auto lease = db_->acquire();
    return jobs::enqueue(*lease, kind, "{}", "", max_attempts);
  }
  // Groups instance names by job id, so a job done twice shows as a vector with two names.
  std::map<std::string, std::vector<std::string>> effects() {
    std::map<std::string, std::vector<std::string>> out;
    for (const auto& r : db_->query("SELECT job_id, instance FROM job_effects")) out[r.text("job_id")].push_back(r.text("instance"));
    return out;
  }
  std::string status(const std::string& id) {
    return db_->query_one("SELECT status FROM background_jobs WHERE id = $1", {id})->text("status");
  }

  // Members are destroyed in reverse order, so db_ closes its pool before the schema and then the
  // temporary directory go away.
  TempDir dir_;
  std::unique_ptr<PgSchema> schema_;
  std::string target_;
  std::unique_ptr<db::Database> db_;
};

// Runs every case once on SQLite (false) and once on PostgreSQL (true). database_name gives each
// run its name.
INSTANTIATE_TEST_SUITE_P(Databases, BackgroundJobs, ::testing::Values(false, true), database_name);

TEST_P(BackgroundJobs, TwoInstancesDoEveryJobExactlyOnce) {
  if (!GetParam()) GTEST_SKIP() << "SQLite serves one instance";
  constexpr int kJobs = 60;
  std::set<std::string> ids;
  for (int i = 0; i < kJobs; ++i) ids.insert(enqueue("record"));
  auto pool_a = pool(), pool_b = pool();
  auto a = runner(*pool_a, "instance-a"), b = runner(*pool_b, "instance-b");
  // Both drain the queue at once, each in several threads, as busy instances would.
  std::latch start(4);
  std::vector<std::thread> threads;
  // Four threads, two per runner, so each runner also races with itself as well as with the other
  // instance.
  for (auto* r : {a.get(), b.get(), a.get(), b.get()})
    threads.emplace_back([&, r] {
      start.arrive_and_wait();
      r->run_due();
    });
  for (auto& t : threads) t.join();
  auto done = effects();
  // Every job left exactly one effect row, so none was skipped and none was done twice.
  ASSERT_EQ(done.size(), ids.size());
  for (const auto& id : ids) {
    EXPECT_EQ(done[id].size(), 1u) << id;
    EXPECT_EQ(status(id), "done");
  }
  // Every job records the instance that did it.
  EXPECT_EQ(db_->query_one("SELECT COUNT(*) AS n FROM background_jobs WHERE done_by IS NULL")->integer("n"), 0);
}

TEST_P(BackgroundJobs, AJobOfAnInstanceThatDiedIsTakenOverOnlyOnceItsLeaseHasExpired) {
  auto id = enqueue("record");
  auto other = pool();
  auto dead = runner(*other, "instance-that-dies");
  // claim leases one job without running it, which leaves it as a crashed instance would.
  auto claimed = dead->claim();
  ASSERT_TRUE(claimed);
  EXPECT_EQ(claimed->id, id);
  // The instance stops here, its job claimed and never finished.
  auto survivor = runner(*db_, "survivor");
  // While the lease is live, run_due finds nothing it may take and returns 0.
  EXPECT_EQ(survivor->run_due(), 0) << "a live lease was taken over";
  EXPECT_EQ(status(id), "running");
  // Moves the lease expiry one second into the past instead of waiting out the 300 seconds.
  db_->exec("UPDATE background_jobs SET lease_expires_at = $1 WHERE id = $2", {core::text_after_seconds(-1), id});
  EXPECT_EQ(survivor->run_due(), 1);
  EXPECT_EQ(effects()[id], std::vector<std::string>{"survivor"});
  // Only done_by is checked, although attempts is selected as well.
  EXPECT_EQ(db_->query_one("SELECT attempts, done_by FROM background_jobs WHERE id = $1", {id})->text("done_by"), "survivor");
  // Should the first instance come back and finish late, its run changes nothing.
  EXPECT_FALSE(dead->run(*claimed));
  EXPECT_EQ(effects()[id], std::vector<std::string>{"survivor"});
}

TEST_P(BackgroundJobs, AFailingJobKeepsNoChangesAndIsRetriedUntilItsAttemptsAreUsed) {
  auto id = enqueue("fail", 2);
  auto r = runner(*db_, "only");
  // run_due counts only jobs that completed, so a failed run gives 0.
  EXPECT_EQ(r->run_due(), 0);
  auto row = db_->query_one("SELECT status, attempts, last_error, run_at FROM background_jobs WHERE id = $1", {id});
  EXPECT_EQ(row->text("status"), "pending");
  EXPECT_EQ(row->integer("attempts"), 1);
  EXPECT_EQ(row->text("last_error"), "the mail server is away");
  // After a failure the job goes back to pending with run_at moved past now. The comparison is
  // made on the text timestamps.
  EXPECT_GT(row->text("run_at"), core::now_text()) << "retried at once";
  EXPECT_EQ(r->run_due(), 0) << "not yet due";
  // Setting run_at to now makes the job due again. Its second failure uses up max_attempts of 2,
  // which is why the status then becomes failed.
  db_->exec("UPDATE background_jobs SET run_at = $1 WHERE id = $2", {core::now_text(), id});
  EXPECT_EQ(r->run_due(), 0);
  EXPECT_EQ(status(id), "failed");
  // Neither failed run kept its insert.
  EXPECT_TRUE(effects().empty());
  // A kind no handler knows fails the same way instead of being lost.
  auto unknown = enqueue("unknown-kind", 1);
  r->run_due();
  EXPECT_EQ(status(unknown), "failed");
}

TEST_P(BackgroundJobs, AStartedRunnerDoesJobsAddedWhileItRuns) {
  auto r = runner(*db_, "serving");
  // start runs the runner in the background. The first job is followed by notify to wake it, while
  // the second is left for the idle poll to find.
  r->start();
  auto first = enqueue("record");
  r->notify();
  auto second = enqueue("record");
  // Waits for the condition, not for a time: the runner polls and is woken.
  for (;;) {
    if (db_->query_one("SELECT COUNT(*) AS n FROM background_jobs WHERE status = 'done'")->integer("n") == 2) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The runner is stopped before the effects are read, so no run is still in progress.
  r->stop();
  EXPECT_EQ(effects()[first].size(), 1u);
  EXPECT_EQ(effects()[second].size(), 1u);
}

// ---------------------------------------------------------------- a large file through S3

// Bytes of a seeded generator, written and compared a piece at a time.
class Pattern {
 public:
  // The same seed gives the same byte sequence. Each byte takes one draw whatever n is, so writing
  // in 1 MiB pieces and checking in libcurl's chunks see identical bytes.
  explicit Pattern(unsigned seed) : gen_(seed) {}
  void next(char* out, std::size_t n) {
    // Only the low 8 bits of each draw are kept.
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<char>(gen_() & 0xff);
  }

 private:
  std::minstd_rand gen_;
};

TEST(S3Files, TwoHundredMegabytesGoUpAndComeBackByteForByte) {
  // 200u << 20 is 209,715,200 bytes, written as 200 pieces of 1 << 20 bytes.
  constexpr std::size_t kSize = 200u << 20, kPiece = 1 << 20;
  S3Server s3;
  TestService svc({.settings = [&](core::Settings& s) { s3.use_in(s); }});
  auto cookie = svc.sign_in(add_user(svc.app(), "owner@example.com"));
  auto org = http_call(svc.origin(), {.method = "POST", .path = "/api/organisations",
                                      .body = R"({"name":"Alpha Builders","countryCode":"AU"})",
                                      .headers = {cookie, "Content-Type: application/json"}});
  ASSERT_EQ(org.status, 200) << org.body;
  std::string org_id(org.json().at("organisationId").as_string());
  auto project = http_call(svc.origin(), {.method = "POST", .path = "/api/add-project",
                                          .body = R"({"name":"Tower","organisationId":")" + org_id + R"("})",
                                          .headers = {cookie, "Content-Type: application/json"}});
  ASSERT_EQ(project.status, 200) << project.body;
  std::string project_id(project.json().at("projectId").as_string());

  TempDir dir;
  auto file = dir.path / "survey.las";
  {
    std::ofstream out(file, std::ios::binary);
    Pattern p(27);
    std::vector<char> piece(kPiece);
    for (std::size_t at = 0; at < kSize; at += kPiece) {
      p.next(piece.data(), kPiece);
      out.write(piece.data(), kPiece);
    }
  }
  // Up as a form read from the file by libcurl.
  CURL* curl = curl_easy_init();
  std::string url = svc.origin() + "/api/files/storage?key=site/survey.las&organisationId=" + org_id + "&projectId=" + project_id, reply;
  curl_slist* headers = curl_slist_append(nullptr, cookie.c_str());
  // An empty Expect header stops libcurl from sending Expect: 100-continue and waiting for the
  // server's go-ahead.
  headers = curl_slist_append(headers, "Expect:");
  curl_mime* mime = curl_mime_init(curl);
  curl_mimepart* part = curl_mime_addpart(mime);
  curl_mime_name(part, "file");
  // The part is read from the file as it is sent, instead of being held in memory.
  curl_mime_filedata(part, file.c_str());
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_MIMEPOST, mime);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
  // The unary + turns the capture-free lambda into a plain function pointer, which libcurl's C
  // setopt needs.
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char* d, std::size_t s, std::size_t n, void* u) {
    static_cast<std::string*>(u)->append(d, s * n);
    return s * n;
  });
  ASSERT_EQ(curl_easy_perform(curl), CURLE_OK);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_mime_free(mime);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  ASSERT_EQ(status, 200) << reply;
  // The file is removed after the upload, so the download is compared against a regenerated
  // pattern instead.
  std::filesystem::remove(file);
  // The store holds a single object under the files/ prefix, and no multipart upload was left
  // unfinished.
  EXPECT_EQ(s3.objects(), std::vector<std::string>{"files/site/survey.las"});
  EXPECT_EQ(s3.pending_uploads(), 0);

  // Down again, compared with the pattern as it arrives.
  struct Compare {
    // A fresh generator with the same seed, 27, reproduces the uploaded bytes in order.
    Pattern pattern{27};
    // first_difference stays npos until a mismatch. After one is found, later chunks are counted
    // but no longer compared.
    std::size_t seen = 0, first_difference = std::string::npos;
    std::vector<char> expected;
  } cmp;
  curl = curl_easy_init();
  url = svc.origin() + "/api/files/storage/site/survey.las";
  headers = curl_slist_append(nullptr, cookie.c_str());
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &cmp);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char* d, std::size_t s, std::size_t n, void* u) {
    auto* c = static_cast<Compare*>(u);
    // The expected buffer is resized to each chunk, so memory stays at chunk size rather than 200
    // MiB.
    c->expected.resize(s * n);
    c->pattern.next(c->expected.data(), s * n);
    if (c->first_difference == std::string::npos)
      for (std::size_t i = 0; i < s * n; ++i)
        if (d[i] != c->expected[i]) {
          // The absolute offset is the bytes received before this chunk plus the index within it.
          c->first_difference = c->seen + i;
          break;
        }
    c->seen += s * n;
    return s * n;
  });
  ASSERT_EQ(curl_easy_perform(curl), CURLE_OK);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  EXPECT_EQ(status, 200);
  // The byte count matches exactly, so the file was neither cut short nor padded.
  EXPECT_EQ(cmp.seen, kSize);
  EXPECT_EQ(cmp.first_difference, std::string::npos) << "first different byte at " << cmp.first_difference;
}

// ---------------------------------------------------------------- two service processes

// The real executable on a free port, its output in a log of its own; stopped when this goes.
class ServiceProcess {
 public:
  // Port 0 lets the operating system pick a free port. The data directory lives in this object's
  // own temporary directory.
  ServiceProcess(std::vector<std::string> args, const std::vector<std::string>& env_extra) {
    log_ = dir_.path / "service.log";
    args.insert(args.begin(), {VANOKU_SERVICE_EXE, "--listen", "127.0.0.1:0", "--data-dir", (dir_.path / "data").string(),
                               "--public-web-url", "http://127.0.0.1:9"});
    // The log file is the child's stdout and stderr. The parent closes its own descriptor once the
    // child is spawned.
    int log = ::open(log_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    pid_ = spawn_child(args, log, log, env_extra);
    ::close(log);
  }
  // SIGTERM, then waitpid to reap the child. The destructor body runs before dir_ is removed, so
  // the process stops before its directory goes.
  ~ServiceProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  // Waits until the service says where it listens (or stops); the port is the one it bound.
  bool wait_until_listening() {
    const std::string mark = "listening on 127.0.0.1:";
    for (;;) {
      auto text = log();
      if (auto at = text.find(mark); at != std::string::npos) {
        // stoi reads the digits after the marker and stops at the first non-digit.
        port_ = static_cast<unsigned short>(std::stoi(text.substr(at + mark.size())));
        return true;
      }
      // WNOHANG checks for an exited child without blocking. Setting pid_ to -1 keeps the
      // destructor from signalling a child that has already been reaped.
      if (pid_ <= 0 || ::waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  // Rereads the whole log on each call, so it includes anything written since the last read.
  std::string log() const {
    std::ifstream in(log_);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // port_ stays 0 until wait_until_listening has found the bound port.
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  TempDir dir_;
  std::filesystem::path log_;
  pid_t pid_ = -1;
  unsigned short port_ = 0;
};

std::size_t count_of(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  // The search resumes one past each match, so overlapping matches are counted: "aa" in "aaaa"
  // gives 3.
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(SeveralInstances, ShareSessionsUploadsAndMeetingNumbersOnOneDatabaseAndStore) {
  auto schema = fresh_postgres_schema();
  if (!schema) GTEST_SKIP() << "no PostgreSQL test cluster";
  S3Server s3;
  core::Settings shared = core::parse_settings({"--database", schema->url, "--signing-key", std::string(64, 'a')});
  // The "shared" argument becomes the prefix of every object key, as in shared/models/tower.ifc
  // below.
  s3.use_in(shared, "shared");
  // The same settings for both; the store's secret comes from the environment, as a deployment keeps it.
  std::vector<std::string> args{"--database", shared.database, "--storage", shared.storage, "--s3-endpoint",
                                shared.s3_endpoint, "--s3-access-key", shared.s3_access_key, "--signing-key",
                                shared.signing_key};
  // The secret is passed in the environment, not in the argument list.
  std::vector<std::string> env{"VANOKU_S3_SECRET_KEY=" + shared.s3_secret_key};
  // Both processes are spawned before either is waited on, so they start together on a schema
  // without tables.
  ServiceProcess a(args, env), b(args, env);  // started together on a database without tables
  ASSERT_TRUE(a.wait_until_listening()) << a.log();
  ASSERT_TRUE(b.wait_until_listening()) << b.log();
  const auto migrations = db::migrations_for(db::Dialect::postgres, db::embedded_migration_files()).size();
  // The "applied migration" lines of both logs add up to the migration count, so each migration
  // ran in one process only.
  EXPECT_EQ(count_of(a.log(), "applied migration") + count_of(b.log(), "applied migration"), migrations)
      << a.log() << b.log();
  for (const auto* s : {&a, &b}) EXPECT_EQ(s->log().find(shared.s3_secret_key), std::string::npos) << "the secret was logged";

  // A sign-in link (made as any instance would) exchanged on A gives a session B accepts.
  TempDir here;
  // A local app on the same database with its own data directory adds the user and issues the
  // token. Neither service process is involved in that step.
  core::Settings mine = shared;
  mine.data_dir = here.path;
  auto app = make_app(mine);
  auto user_id = add_user(*app, "owner@example.com");
  auto token = auth::issue_token(*app, "sign_in", user_id, "/");
  auto exchanged = http_call(a.origin(), {.method = "POST", .path = "/api/auth/exchange-token",
                                          .body = json::serialize(json::object{{"token", token}}),
                                          .headers = {"Content-Type: application/json"}});
  ASSERT_EQ(exchanged.status, 200) << exchanged.body;
  auto set_cookie = exchanged.header("set-cookie");
  // Keeps only name=value from Set-Cookie, up to the first ';', dropping its attributes.
  const std::string cookie = "Cookie: " + set_cookie.substr(0, set_cookie.find(';'));
  // Every call carries the session obtained from A.
  auto call = [&](const ServiceProcess& s, const std::string& method, const std::string& path, const json::object& body) {
    return http_call(s.origin(), {.method = method, .path = path, .body = json::serialize(body),
                                  .headers = {cookie, "Content-Type: application/json"}});
  };
  // Created on B with A's session, so B accepts that session.
  auto org = call(b, "POST", "/api/organisations", {{"name", "Alpha Builders"}, {"countryCode", "AU"}});
  ASSERT_EQ(org.status, 200) << org.body;
  std::string org_id(org.json().at("organisationId").as_string());
  auto project = call(a, "POST", "/api/add-project", {{"name", "Tower"}, {"organisationId", org_id}});
  ASSERT_EQ(project.status, 200) << project.body;
  std::string project_id(project.json().at("projectId").as_string());

  // An upload in parts started on A, its parts sent to either, completed on B, read from A.
  std::string whole(6u << 20, '\0');
  Pattern(5).next(whole.data(), whole.size());
  auto started = call(a, "POST", "/api/files/presigned-multipart-url",
                      {{"key", "models/tower.ifc"}, {"fileSize", whole.size()}, {"partCount", 3},
                       {"organisationId", org_id}, {"projectId", project_id}, {"contentType", "application/octet-stream"}});
  ASSERT_EQ(started.status, 200) << started.body;
  json::array parts;
  // each is 2 MiB, and part n covers bytes (n-1)*each to n*each. 6 MiB divides by 3, so the three
  // parts cover the whole file.
  const std::size_t each = whole.size() / 3;
  const auto addresses = started.json();
  for (const auto& p : addresses.at("parts").as_array()) {
    auto n = p.at("partNumber").as_int64();
    // Odd part numbers go to B and even ones to A: parts 1 and 3 go to B, part 2 to A.
    const auto& to = n % 2 ? b : a;
    auto put = http_call(to.origin(), {.method = "PUT", .path = std::string(p.at("presignedUrl").as_string()),
                                       .body = whole.substr(static_cast<std::size_t>(n - 1) * each, each)});
    ASSERT_EQ(put.status, 200) << put.body;
    // The etag of each part's PUT reply is collected for the completion request.
    parts.push_back({{"partNumber", n}, {"etag", put.header("etag")}});
  }
  auto completed = call(b, "POST", "/api/files/complete-multipart-upload",
                        {{"uploadId", started.json().at("uploadId")}, {"key", "models/tower.ifc"}, {"parts", parts}});
  ASSERT_EQ(completed.status, 200) << completed.body;
  auto read = http_call(a.origin(), {.path = "/api/files/storage/models/tower.ifc", .headers = {cookie}});
  EXPECT_EQ(read.status, 200);
  EXPECT_TRUE(read.body == whole) << "the file read back differs";
  EXPECT_EQ(s3.objects(), std::vector<std::string>{"shared/models/tower.ifc"});
  EXPECT_EQ(s3.pending_uploads(), 0);

  // Meetings created on both at once still number 1, 2, 3… without a gap or a repeat.
  auto type = call(a, "POST", "/api/organisation/" + org_id + "/tools/meetings/meeting-types", {{"name", "Site Meeting"}, {"prefix", "SM"}});
  ASSERT_EQ(type.status, 200) << type.body;
  std::string type_id(type.json().at("data").at("id").as_string());
  // 6 threads of 4 requests each make 24 meetings.
  constexpr int kThreads = 6, kEach = 4;
  const std::string meetings = "/api/meetings/" + org_id + "/" + project_id;
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      for (int i = 0; i < kEach; ++i) {
        // (t + i) % 2 alternates instances from one request to the next, so every thread uses
        // both.
        auto r = call((t + i) % 2 ? a : b, "POST", meetings,
                      {{"meetingTypeId", type_id}, {"title", "Meeting " + std::to_string(t * kEach + i)}, {"meetingDate", "2026-03-16"}});
        EXPECT_EQ(r.status, 200) << r.body;
      }
    });
  for (auto& t : threads) t.join();
  auto list = http_call(b.origin(), {.path = meetings, .headers = {cookie}});
  ASSERT_EQ(list.status, 200) << list.body;
  std::vector<std::int64_t> numbers;
  const auto listed = list.json();
  for (const auto& m : listed.at("meetings").as_array()) numbers.push_back(m.at("meetingNumber").as_int64());
  std::sort(numbers.begin(), numbers.end());
  ASSERT_EQ(numbers.size(), std::size_t(kThreads * kEach));
  // After sorting, the numbers must be exactly 1 to 24, with no gap and no repeat.
  for (std::size_t i = 0; i < numbers.size(); ++i) EXPECT_EQ(numbers[i], std::int64_t(i + 1));

  // Signing out on B ends the session on A too.
  EXPECT_EQ(call(b, "POST", "/api/auth/signout", {}).status, 200);
  // The same cookie now gets 401 from A, so A no longer accepts the session after it was ended on
  // B.
  EXPECT_EQ(http_call(a.origin(), {.path = meetings, .headers = {cookie}}).status, 401);
}

}  // namespace
}  // namespace vanoku::testing

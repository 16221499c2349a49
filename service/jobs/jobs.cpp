/*
 * Stores background jobs as rows and runs them: enqueue and enqueue_once insert rows on the
 * caller's connection, and a Runner's thread repeats claim, run and a timed wait. claim takes one
 * due or lease-expired row in its own transaction, naming this instance as lease owner and
 * counting the attempt. run then runs the kind's outside step and commits its done step together
 * with a guarded change to 'done', or records the failure with a growing delay. Every change after
 * the claim requires lease_owner to still name this instance, so a runner that lost its lease
 * changes nothing. mutex_ guards stopping_ and woken_, which stop() and notify() set before waking
 * the condition variable.
 */
#include "jobs/jobs.hpp"

#include <unistd.h>

#include <algorithm>
#include <iostream>

#include "core/clock.hpp"
#include "core/random.hpp"

namespace vanoku::jobs {
namespace {

// enqueue binds $7 (singleton) to null, so these rows never collide on the singleton index.
constexpr const char* kInsert =
    "INSERT INTO background_jobs (id, kind, payload, run_at, max_attempts, created_at, singleton) "
    "VALUES ($1, $2, $3, $4, $5, $6, $7)";
// The unique index on `singleton` covers pending and running jobs only.
constexpr const char* kInsertOnce =
    "INSERT INTO background_jobs (id, kind, payload, run_at, max_attempts, created_at, singleton) "
    "VALUES ($1, $2, $3, $4, $5, $6, $7) ON CONFLICT DO NOTHING";

// The oldest due job, or a claim whose lease ran out. PostgreSQL skips rows another instance is
// claiming or running this moment; on SQLite one writer at a time does the same.
constexpr const char* kClaimPostgres =
    "UPDATE background_jobs SET status = 'running', lease_owner = $1, lease_expires_at = $2, attempts = attempts + 1 "
    "WHERE id = (SELECT id FROM background_jobs "
    "WHERE (status = 'pending' AND run_at <= $3) OR (status = 'running' AND lease_expires_at < $3) "
    "ORDER BY run_at, id LIMIT 1 FOR UPDATE SKIP LOCKED) "
    "RETURNING id, kind, payload, attempts, max_attempts";
// The same claim without row locking; the select and the update are one statement inside the
// claiming transaction.
constexpr const char* kClaimSqlite =
    "UPDATE background_jobs SET status = 'running', lease_owner = $1, lease_expires_at = $2, attempts = attempts + 1 "
    "WHERE id = (SELECT id FROM background_jobs "
    "WHERE (status = 'pending' AND run_at <= $3) OR (status = 'running' AND lease_expires_at < $3) "
    "ORDER BY run_at, id LIMIT 1) "
    "RETURNING id, kind, payload, attempts, max_attempts";

// First in the job's transaction: holds the row (on PostgreSQL until commit, so no one claims it
// while it runs) and changes nothing unless this runner still holds the lease.
constexpr const char* kMarkDone =
    "UPDATE background_jobs SET status = 'done', done_by = $2, finished_at = $3, lease_expires_at = NULL "
    "WHERE id = $1 AND lease_owner = $2 AND status = 'running'";

// The attempts counted at claim decide the outcome: with max_attempts 5, a failure on the fifth
// claim sets 'failed', while earlier ones return the row to 'pending' at the new run_at. Clearing
// lease_owner keeps a late kMarkDone from this runner from matching.
constexpr const char* kMarkFailed =
    "UPDATE background_jobs SET status = CASE WHEN attempts >= max_attempts THEN 'failed' ELSE 'pending' END, "
    "run_at = $3, last_error = $4, lease_owner = NULL, lease_expires_at = NULL "
    "WHERE id = $1 AND lease_owner = $2 AND status = 'running'";

}  // namespace

std::string enqueue(db::Connection& conn, const std::string& kind, const std::string& payload, const std::string& run_at,
                    std::int64_t max_attempts) {
  std::string id = core::new_id();
  const std::string now = core::now_text();
  // An empty run_at makes the job due at once; nullptr leaves singleton NULL.
  conn.exec(kInsert, {id, kind, payload, run_at.empty() ? now : run_at, max_attempts, now, nullptr});
  return id;
}

bool enqueue_once(db::Connection& conn, const std::string& singleton, const std::string& kind, const std::string& payload,
                  const std::string& run_at, std::int64_t max_attempts) {
  const std::string now = core::now_text();
  // With ON CONFLICT DO NOTHING a conflicting insert affects zero rows, so false means a pending
  // or running job already holds that singleton name.
  return conn.exec(kInsertOnce, {core::new_id(), kind, payload, run_at.empty() ? now : run_at, max_attempts, now, singleton}) > 0;
}

std::string instance_name() {
  // The buffer starts zeroed and one byte is held back, so the name stays terminated even if
  // gethostname truncates it; the random token tells apart two runners of one process.
  char host[256] = {};
  ::gethostname(host, sizeof host - 1);
  return std::string(host) + ":" + std::to_string(::getpid()) + ":" + core::random_token(6);
}

Runner::Runner(db::Database& db, RunnerOptions options) : db_(db), options_(std::move(options)) {
  if (options_.instance.empty()) options_.instance = instance_name();
}

Runner::~Runner() { stop(); }

void Runner::handle(const std::string& kind, Handler handler) { kinds_[kind] = Kind{.done = std::move(handler)}; }

void Runner::handle(const std::string& kind, Kind steps) { kinds_[kind] = std::move(steps); }

void Runner::start() {
  // A no-op while the thread runs; resetting stopping_ lets a stopped runner start again.
  if (thread_.joinable()) return;
  stopping_ = false;
  thread_ = std::thread([this] { loop(); });
}

void Runner::stop() {
  {
    std::lock_guard lock(mutex_);
    // Set under the lock before notifying, so the loop cannot check the predicate and then miss
    // the wake. The join waits for the job in hand, since run_due checks the flag only between
    // jobs.
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void Runner::notify() {
  {
    std::lock_guard lock(mutex_);
    // woken_ makes the wait's predicate true even when notify comes before the loop starts
    // waiting, so the wake is not lost.
    woken_ = true;
  }
  wake_.notify_all();
}

std::optional<Job> Runner::claim() {
  auto rows = db_.transaction([&](db::Connection& tx) {
    return tx.query(tx.dialect() == db::Dialect::postgres ? kClaimPostgres : kClaimSqlite,
                    {options_.instance, core::text_after_seconds(options_.lease_seconds), core::now_text()});
  });
  if (rows.empty()) return std::nullopt;
  const auto& r = rows.front();
  return Job{r.text("id"), r.text("kind"), r.text("payload"), r.integer("attempts"), r.integer("max_attempts")};
}

bool Runner::run(const Job& job) {
  std::string error;
  auto steps = kinds_.find(job.kind);
  try {
    // An unknown kind throws inside the try, so it is recorded as a failed attempt and retried
    // like any other error.
    if (steps == kinds_.end()) throw std::runtime_error("no handler for jobs of kind " + job.kind);
    if (steps->second.outside) steps->second.outside(job);
    bool held = db_.transaction([&](db::Connection& tx) {
      // The mark comes first: zero rows means another instance holds the lease, so the done step
      // is skipped and false is returned. If the done step throws, the mark rolls back with it.
      if (tx.exec(kMarkDone, {job.id, options_.instance, core::now_text()}) == 0) return false;
      if (steps->second.done) steps->second.done(tx, job);
      return true;
    });
    return held;  // false: another instance took the job over; its run counts
  } catch (const std::exception& e) {
    error = e.what();
  }
  // Tried again after a pause that grows with each attempt, until its attempts are used up.
  const std::int64_t pause = std::min<std::int64_t>(3600, 30 * job.attempts * job.attempts);
  try {
    db_.transaction([&](db::Connection& tx) {
      // Zero rows means the lease was lost, so the failed step is not run for a job this runner no
      // longer holds.
      if (tx.exec(kMarkFailed, {job.id, options_.instance, core::text_after_seconds(pause), error}) == 0) return;
      // steps may be end() here when the kind had no handler.
      if (steps != kinds_.end() && steps->second.failed) steps->second.failed(tx, job, error);
    });
  } catch (const std::exception& e) {
    // If the failure cannot be recorded, the row stays 'running' until its lease expires and a
    // later claim takes it over.
    std::cerr << "job " << job.id << " could not be marked failed: " << e.what() << std::endl;
  }
  std::cerr << "job " << job.id << " (" << job.kind << ") failed: " << error << std::endl;
  return false;
}

int Runner::run_due() {
  int done = 0;
  while (auto job = claim()) {
    if (run(*job)) ++done;
    // stopping_ is read under the lock after each job; an exception from claim leaves run_due and
    // is caught by loop.
    std::lock_guard lock(mutex_);
    if (stopping_) break;
  }
  return done;
}

void Runner::loop() {
  for (;;) {
    try {
      run_due();
    } catch (const std::exception& e) {
      // Errors only delay the next attempt until the following poll or notify.
      std::cerr << "background jobs: " << e.what() << std::endl;
    }
    std::unique_lock lock(mutex_);
    // Returns after idle_poll_ms or once stop() or notify() set a flag; woken_ is reset so the
    // next wake needs a new notify.
    wake_.wait_for(lock, std::chrono::milliseconds(options_.idle_poll_ms), [&] { return stopping_ || woken_; });
    woken_ = false;
    if (stopping_) return;
  }
}

}  // namespace vanoku::jobs

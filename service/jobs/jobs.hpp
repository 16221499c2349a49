#pragma once
// Background jobs: rows of background_jobs, run by a runner in every instance. A runner claims one
// due job at a time for a lease (on PostgreSQL with FOR UPDATE SKIP LOCKED, so instances never
// claim the same row), then runs its handler in one transaction with marking it done: the handler's
// database changes and "done" are committed together, so a job's changes land exactly once even
// when another instance takes it over after the lease expired. What a handler does outside the
// database (a mail sent) happens at least once: a crash between that and the commit repeats it.
// Such work goes in a kind's `outside` step, which runs under the lease but in no transaction, so
// a slow mail server never holds the database (on SQLite, its only writer) while it answers.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "db/database.hpp"

namespace vanoku::jobs {

struct Job {
  std::string id, kind, payload;
  std::int64_t attempts = 0;  // this run included
  std::int64_t max_attempts = 5;
  bool last_attempt() const { return attempts >= max_attempts; }
};

// Runs inside the transaction that marks the job done; throwing rolls both back and the job is
// tried again later (up to its attempts), with the message kept as its last error.
using Handler = std::function<void(db::Connection& tx, const Job& job)>;

// The steps of a kind of job.
struct Kind {
  // Runs first, under the lease and outside any transaction: work that talks to the world outside
  // the database. Throwing fails the attempt.
  std::function<void(const Job& job)> outside;
  // Runs in the transaction that marks the job done (may be empty when `outside` does everything).
  Handler done;
  // Runs in the transaction that records a failed attempt, with the error; `job.last_attempt()`
  // tells whether the job is given up.
  std::function<void(db::Connection& tx, const Job& job, const std::string& error)> failed;
};

struct RunnerOptions {
  std::string instance;              // names this runner in the rows it claims; unique per process
  std::int64_t lease_seconds = 300;  // a claim older than this is taken over
  std::int64_t idle_poll_ms = 2000;  // how often an idle runner looks for due jobs
};

// Adds a job due at `run_at` (now when empty); returns its id. Runs on the caller's connection, so
// a job added in a transaction exists only if that commits.
std::string enqueue(db::Connection& conn, const std::string& kind, const std::string& payload,
                    const std::string& run_at = {}, std::int64_t max_attempts = 5);
// Adds a job unless one with the same `singleton` name is pending or running (a recurring job that
// every instance schedules as it starts, but only one may hold); true when it was added.
bool enqueue_once(db::Connection& conn, const std::string& singleton, const std::string& kind, const std::string& payload,
                  const std::string& run_at = {}, std::int64_t max_attempts = 5);

class Runner {
 public:
  Runner(db::Database& db, RunnerOptions options);
  ~Runner();
  Runner(const Runner&) = delete;
  Runner& operator=(const Runner&) = delete;

  // Registers the handler of a kind (before start()).
  void handle(const std::string& kind, Handler handler);
  void handle(const std::string& kind, Kind steps);
  // Runs due jobs on a thread of its own until stop().
  void start();
  void stop();
  // Wakes the runner now (a job was just added).
  void notify();

  // Claims the next due job, or an expired claim, for this runner's lease.
  std::optional<Job> claim();
  // Runs a claimed job: true when it was done by this runner (false: it failed, or the lease was lost).
  bool run(const Job& job);
  // Claims and runs due jobs until none is left; returns how many were done.
  int run_due();
  const std::string& instance() const { return options_.instance; }

 private:
  void loop();
  db::Database& db_;
  RunnerOptions options_;
  std::map<std::string, Kind> kinds_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false, woken_ = false;
  std::thread thread_;
};

// A name for this process's runner: host name, process id and a random part.
std::string instance_name();

}  // namespace vanoku::jobs

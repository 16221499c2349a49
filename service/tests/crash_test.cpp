// A writer killed with SIGKILL in the middle of a burst of transactions leaves a database that
// opens, passes its integrity check and holds every transaction that reported its commit.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "db/database.hpp"
#include "tests/support.hpp"

namespace vanoku::testing {
namespace {

[[noreturn]] void write_burst(const std::string& path, int report_fd) {
  db::Database db(path, 1);
  std::string payload(4096, 'p');
  std::int64_t first = db.query_one("SELECT COALESCE(MAX(id), 0) AS top FROM burst")->integer("top") + 1;
  for (std::int64_t i = first;; ++i) {
    db.transaction([&](db::Connection& tx) {
      tx.exec("INSERT INTO burst (id, payload) VALUES ($1, $2)", {i, payload});
      tx.exec("UPDATE totals SET n = n + 1 WHERE id = $1", {1});
    });
    // reported only after COMMIT returned
    if (::write(report_fd, &i, sizeof i) != sizeof i) _exit(3);
  }
}

TEST(CrashSafety, KillDuringAWriteBurstLosesNoCommittedRow) {
  TempDir dir;
  std::string path = (dir.path / "crash.db").string();
  {
    db::Database db(path, 1);
    db.exec("CREATE TABLE burst (id INTEGER PRIMARY KEY, payload TEXT NOT NULL)");
    db.exec("CREATE TABLE totals (id INTEGER PRIMARY KEY, n INTEGER NOT NULL)");
    db.exec("INSERT INTO totals (id, n) VALUES ($1, $2)", {1, 0});
  }
  std::int64_t committed = 0;
  for (int round = 0; round < 3; ++round) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(fds[0]);
      write_burst(path, fds[1]);
    }
    ::close(fds[1]);
    // let the burst run for a while, then kill it without warning
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(400 + 150 * round);
    std::int64_t id;
    std::int64_t reported_this_round = 0;
    while (std::chrono::steady_clock::now() < until) {
      pollfd p{fds[0], POLLIN, 0};
      if (::poll(&p, 1, 20) > 0 && ::read(fds[0], &id, sizeof id) == sizeof id) {
        committed = std::max(committed, id);
        ++reported_this_round;
      }
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped on its own";
    while (::read(fds[0], &id, sizeof id) == sizeof id) committed = std::max(committed, id);
    ::close(fds[0]);
    ASSERT_GT(reported_this_round, 0) << "no transaction committed before the kill";

    db::Database db(path, 1);
    EXPECT_EQ(db.query_one("PRAGMA integrity_check")->at(0).text(), "ok");
    auto rows = db.query_one("SELECT COUNT(*) AS n, MAX(id) AS top FROM burst");
    // every reported commit is there; at most the one in flight beyond it
    EXPECT_GE(rows->integer("top"), committed);
    EXPECT_LE(rows->integer("top"), committed + 1);
    EXPECT_EQ(rows->integer("n"), rows->integer("top"));
    // and each transaction is whole: the total moved with every row
    EXPECT_EQ(db.query_one("SELECT n FROM totals WHERE id = $1", {1})->integer("n"), rows->integer("n"));
    committed = rows->integer("top");  // the next round continues after what survived
  }
}

}  // namespace
}  // namespace vanoku::testing

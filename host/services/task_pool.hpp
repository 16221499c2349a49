// The host's task pool: a fixed set of worker threads taking blocking work (transfers, file
// writes, update downloads) from one queue, so the main thread never waits on it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vanoku::services {

class TaskPool {
 public:
  using TaskId = std::uint64_t;

  explicit TaskPool(unsigned workers);
  // Waits for the running tasks and drops the queued ones.
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  // One worker per core, at least 4 (the work waits on the network and the disk more than it
  // computes) and at most 8.
  static unsigned default_size();
  // The pool every service of the host shares; it lives until the process ends.
  static TaskPool& shared();

  unsigned size() const { return static_cast<unsigned>(workers_.size()); }
  // Queues a task; tasks start in the order they were queued.
  TaskId submit(std::function<void()> task);
  // Takes a task off the queue: true when it had not started and now never will.
  bool cancel(TaskId id);

 private:
  void work();

  std::mutex m_;
  std::condition_variable queued_;
  std::deque<std::pair<TaskId, std::function<void()>>> queue_;
  TaskId next_id_ = 1;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace vanoku::services

/*
 * Runs submitted tasks on a fixed set of worker threads, first in, first out, from one queue
 * guarded by one mutex and condition variable. A task still in the queue can be removed by its id;
 * a task already running cannot. Destruction discards queued tasks and waits for running ones to
 * return.
 */
#include "services/task_pool.hpp"

#include <algorithm>
#include <cstdio>
#include <exception>

namespace vanoku::services {

TaskPool::TaskPool(unsigned workers) {
  // A request for zero workers still gets one, so submitted tasks can run.
  workers = std::max(1u, workers);
  workers_.reserve(workers);
  for (unsigned i = 0; i < workers; ++i) workers_.emplace_back([this] { work(); });
}

TaskPool::~TaskPool() {
  {
    std::lock_guard lock(m_);
    stopping_ = true;
    queue_.clear();
  }
  queued_.notify_all();
  for (auto& t : workers_) t.join();
}

// Between 4 and 8 workers; if hardware_concurrency returns 0, the pool gets 4.
unsigned TaskPool::default_size() { return std::clamp(std::thread::hardware_concurrency(), 4u, 8u); }

TaskPool& TaskPool::shared() {
  // Never destroyed: a download still running at exit must not hold the process back.
  static TaskPool* pool = new TaskPool(default_size());
  return *pool;
}

TaskPool::TaskId TaskPool::submit(std::function<void()> task) {
  TaskId id;
  {
    std::lock_guard lock(m_);
    id = next_id_++;
    queue_.emplace_back(id, std::move(task));
  }
  queued_.notify_one();
  return id;
}

bool TaskPool::cancel(TaskId id) {
  std::lock_guard lock(m_);
  auto it = std::find_if(queue_.begin(), queue_.end(), [id](const auto& entry) { return entry.first == id; });
  if (it == queue_.end()) return false;
  queue_.erase(it);
  return true;
}

void TaskPool::work() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(m_);
      queued_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      task = std::move(queue_.front().second);
      queue_.pop_front();
    }
    // An exception from a task is printed and swallowed, so the worker keeps serving the queue.
    try {
      task();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "a background task failed: %s\n", e.what());
    } catch (...) {
      std::fprintf(stderr, "a background task failed\n");
    }
  }
}

}  // namespace vanoku::services

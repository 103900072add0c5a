// Threads for request handlers. Private to platform/web; no Asio here.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace platform::web::detail {

// Threads for handlers: grows while every thread is busy (up to a maximum),
// idle threads end after a while. A handler that blocks holds only its thread.
//
// Post is called on the network I/O threads, so it is kept short: a task goes
// straight to an idle thread through that thread's own slot, and the thread is
// woken (a system call on the posting thread) only when it sleeps. A few idle
// threads (kSpinners) watch their slots for a short while before they sleep
// and are the first to be given a task, so under steady load most tasks change
// threads without a wake-up.
class WorkerPool {
 public:
  explicit WorkerPool(size_t maxThreads);
  ~WorkerPool();  // waits for every queued and running task
  void Post(std::function<void()> task);
  // True on the pool's threads.
  static bool OnWorker();

 private:
  struct Worker;
  void Run(std::function<void()> first);
  // Waits in the idle list for a task; false when the thread should end.
  // Sleeps until the slot is filled; false when the thread ended its idle time
  // and left the list.
  bool Sleep(const std::shared_ptr<Worker>& self);
  bool WaitForTask(const std::shared_ptr<Worker>& self, std::function<void()>& task);

  std::mutex mu_;
  std::condition_variable done_;
  std::deque<std::function<void()>> tasks_;  // while every thread is busy at the maximum
  // Shared with the thread, so a poster may still touch a slot whose thread
  // has just ended.
  std::vector<std::shared_ptr<Worker>> idle_;      // sleeping; the last one became idle last
  std::vector<std::shared_ptr<Worker>> spinners_;  // idle and watching their slots
  size_t max_;
  size_t threads_ = 0;
  bool stop_ = false;
};

}  // namespace platform::web::detail

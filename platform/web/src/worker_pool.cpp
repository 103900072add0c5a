#include "worker_pool.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "zel/cpu_relax.h"

namespace platform::web::detail {

namespace {

// Set on the pool's threads: a shutdown asked for by a handler cannot wait for
// its own request.
thread_local bool onWorker = false;

// How long the watching idle thread looks for a task before it sleeps. Waking
// a sleeping thread costs the poster a system call and the task tens of
// microseconds or more; under load the next task comes well within this time.
constexpr auto kSpin = std::chrono::microseconds(250);
// Idle threads watching at the same time at most (each keeps a core busy).
constexpr size_t kSpinners = 2;
// An idle thread that got nothing for this long ends.
constexpr auto kIdleEnd = std::chrono::seconds(30);

}  // namespace

// One thread's hand-over slot. `ready` is set (under `mu`) when `task` has
// been filled; an empty task with `ready` tells the thread to end.
struct WorkerPool::Worker {
  std::mutex mu;
  std::condition_variable cv;
  std::function<void()> task;
  std::atomic<bool> ready{false};
  bool sleeping = false;

  // Fills the slot; wakes the thread if it sleeps.
  void Give(std::function<void()> t) {
    bool wake;
    {
      std::lock_guard lock(mu);
      task = std::move(t);
      ready.store(true, std::memory_order_release);
      wake = sleeping;
    }
    if (wake) cv.notify_one();
  }
  std::function<void()> Take() {
    std::lock_guard lock(mu);
    ready.store(false, std::memory_order_relaxed);
    return std::move(task);
  }
};

WorkerPool::WorkerPool(size_t maxThreads) : max_(maxThreads ? maxThreads : 1) {}

WorkerPool::~WorkerPool() {
  std::vector<std::shared_ptr<Worker>> idle;
  std::unique_lock lock(mu_);
  stop_ = true;
  idle.swap(idle_);
  for (auto& w : spinners_) idle.push_back(std::move(w));
  spinners_.clear();
  lock.unlock();
  for (auto& w : idle) w->Give(nullptr);
  lock.lock();
  done_.wait(lock, [&] { return threads_ == 0; });
}

bool WorkerPool::OnWorker() { return onWorker; }

void WorkerPool::Post(std::function<void()> task) {
  std::unique_lock lock(mu_);
  if (!spinners_.empty() || !idle_.empty()) {
    std::shared_ptr<Worker> w;
    if (!spinners_.empty()) {
      w = std::move(spinners_.back());
      spinners_.pop_back();
    } else {
      w = std::move(idle_.back());
      idle_.pop_back();
    }
    lock.unlock();
    w->Give(std::move(task));
    return;
  }
  if (threads_ >= max_) {
    tasks_.push_back(std::move(task));
    return;
  }
  ++threads_;
  lock.unlock();
  std::thread([this, t = std::move(task)]() mutable { Run(std::move(t)); }).detach();
}

bool WorkerPool::Sleep(const std::shared_ptr<Worker>& worker) {
  Worker& self = *worker;
  std::unique_lock slot(self.mu);
  self.sleeping = true;
  bool got = self.cv.wait_for(slot, kIdleEnd, [&] { return self.ready.load(); });
  if (!got) {
    // Idle too long: leave the list, unless a poster has just taken this thread
    // from it; then its task is on the way.
    slot.unlock();
    {
      std::lock_guard lock(mu_);
      auto it = std::find(idle_.begin(), idle_.end(), worker);
      if (it != idle_.end()) {
        idle_.erase(it);
        return false;
      }
    }
    slot.lock();
    self.cv.wait(slot, [&] { return self.ready.load(); });
  }
  self.sleeping = false;
  return true;
}

bool WorkerPool::WaitForTask(const std::shared_ptr<Worker>& worker, std::function<void()>& task) {
  Worker& self = *worker;
  bool spin = false;
  {
    std::lock_guard lock(mu_);
    if (!tasks_.empty()) {
      task = std::move(tasks_.front());
      tasks_.pop_front();
      return true;
    }
    if (stop_) return false;
    spin = spinners_.size() < kSpinners;
    (spin ? spinners_ : idle_).push_back(worker);
  }
  if (spin) {
    const auto spinEnd = std::chrono::steady_clock::now() + kSpin;
    for (int i = 0; !self.ready.load(std::memory_order_acquire); ++i) {
      if ((i & 63) == 63 && std::chrono::steady_clock::now() >= spinEnd) {
        std::lock_guard lock(mu_);
        auto it = std::find(spinners_.begin(), spinners_.end(), worker);
        if (it != spinners_.end()) {  // not taken: sleep like the others
          spinners_.erase(it);
          idle_.push_back(worker);
        }
        break;
      }
      zel::CpuRelax();
    }
  }
  if (!self.ready.load(std::memory_order_acquire) && !Sleep(worker)) return false;
  task = self.Take();
  return task != nullptr;
}

void WorkerPool::Run(std::function<void()> task) {
  onWorker = true;
  auto self = std::make_shared<Worker>();
  do {
    try {
      task();
    } catch (...) {
      // Tasks catch their own failures; nothing may end the thread.
    }
    task = nullptr;
  } while (WaitForTask(self, task));
  std::lock_guard lock(mu_);
  --threads_;
  done_.notify_all();
}

}  // namespace platform::web::detail

// Handler runs on fibers: the per-thread worker, the pool of idle workers, and
// the switches in and out of a body.
#include "task.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/context/protected_fixedsize_stack.hpp>

#include <mutex>
#include <vector>

#include "runners.h"

namespace platform::web::detail {

namespace ctx = boost::context;
namespace net = boost::asio;

namespace {

constexpr std::size_t kStackSize = 1024 * 1024;
// Idle workers kept beside each thread's own one, over all threads; a worker
// beyond it ends (its stack is unmapped).
constexpr std::size_t kPoolMax = 64;

thread_local Task* tlsCurrent = nullptr;
// The task Start hands to the worker it switches to.
thread_local Task* tlsStarting = nullptr;
// The worker a thread's next Start switches to, once one body has run on it.
thread_local ctx::fiber tlsIdle;

// Read through a call, not inline: the worker reads it in a loop that may
// go on on another thread than the one where it last read it.
[[gnu::noinline]] Task* TakeStarting() {
  Task* t = tlsStarting;
  tlsStarting = nullptr;
  return t;
}

struct Pool {
  std::mutex mu;
  std::vector<ctx::fiber> idle;
};

Pool& SharedPool() {
  static Pool* pool = new Pool;  // left to the end of the process: threads give workers back until then
  return *pool;
}

}  // namespace

// A fiber that runs task bodies one after another: each Start that finds it
// idle switches to it with the task in tlsStarting; after a body it switches
// back to whoever resumed the body last.
struct Worker {
  static ctx::fiber Main(ctx::fiber&& caller) {
    for (;;) {
      Task* t = TakeStarting();
      t->caller_ = std::move(caller);
      t->body_(t->arg_);
      t->finished_ = true;
      caller = std::move(t->caller_).resume();
    }
  }

  static ctx::fiber Take() {
    if (tlsIdle) return std::move(tlsIdle);
    {
      Pool& pool = SharedPool();
      std::lock_guard lock(pool.mu);
      if (!pool.idle.empty()) {
        ctx::fiber f = std::move(pool.idle.back());
        pool.idle.pop_back();
        return f;
      }
    }
    return ctx::fiber(std::allocator_arg, ctx::protected_fixedsize_stack(kStackSize), &Main);
  }

  static void Give(ctx::fiber f) {
    if (!tlsIdle) {
      tlsIdle = std::move(f);
      return;
    }
    Pool& pool = SharedPool();
    std::unique_lock lock(pool.mu);
    if (pool.idle.size() < kPoolMax) {
      pool.idle.push_back(std::move(f));
      return;
    }
    lock.unlock();
    // `f` ends here: its loop unwinds and its stack is unmapped.
  }
};

Task::Task(net::any_io_executor strand) : strand_(std::move(strand)) {}

Task::~Task() {
  // A paused body's stack is not unwound (its frames point into objects that
  // are gone); it is left as it is.
  if (paused_) (void)new ctx::fiber(std::move(paused_));
}

Task* Task::Current() { return tlsCurrent; }

void Task::Start(void (*body)(void*), void (*then)(void*), std::shared_ptr<void> (*hold)(void*), void* arg) {
  body_ = body;
  then_ = then;
  hold_ = hold;
  arg_ = arg;
  finished_ = false;
  ctx::fiber f = Worker::Take();
  tlsStarting = this;
  Enter(std::move(f));
}

void Task::Enter(ctx::fiber f) {
  Task* outer = tlsCurrent;
  tlsCurrent = this;
  ctx::fiber back;
  {
    Runners::Busy busy;
    back = std::move(f).resume();
  }
  tlsCurrent = outer;
  if (!finished_) {
    paused_ = std::move(back);
    return;
  }
  Worker::Give(std::move(back));
  // Dropped once then() has run (then() may start the next run).
  std::shared_ptr<void> keep = std::move(held_);
  then_(arg_);
}

void Task::Pause() {
  if (!held_) held_ = hold_(arg_);
  caller_ = std::move(caller_).resume();
}

void Task::Wake() {
  net::dispatch(strand_, [this] { Enter(std::move(paused_)); });
}

struct TaskTimer::State {
  explicit State(const net::any_io_executor& strand) : timer(strand) {}
  net::steady_timer timer;
  void (*expire)(void*) = nullptr;
  void* arg = nullptr;
  bool ended = false;
};

TaskTimer::TaskTimer(Task& task, std::chrono::steady_clock::time_point at, void (*expire)(void*), void* arg)
    : s_(std::make_shared<State>(task.Strand())) {
  s_->expire = expire;
  s_->arg = arg;
  s_->timer.expires_at(at);
  s_->timer.async_wait([s = s_](boost::system::error_code ec) {
    if (ec || s->ended) return;
    s->expire(s->arg);
  });
}

TaskTimer::~TaskTimer() {
  s_->ended = true;
  s_->timer.cancel();
}

}  // namespace platform::web::detail

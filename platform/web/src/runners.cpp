// I/O threads, spare threads and the watcher that lends spares to contexts
// whose thread is held by a long-running handler.
#include "runners.h"

#include "forward_pool.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <fcntl.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iostream>

#include "zel/thread.h"

namespace platform::web::detail {

namespace net = boost::asio;

namespace {

// The watcher's look at the running handlers.
constexpr auto kTick = std::chrono::milliseconds(1);
// Ticks without any running handler before the watcher sleeps.
constexpr int kQuietTicks = 100;
// A lent spare that has been sent back but sits in a wait of its context
// notices within this time.
constexpr auto kSpareWait = std::chrono::milliseconds(50);
// An idle spare thread ends after this time.
constexpr auto kSpareIdle = std::chrono::seconds(30);
// A handler that computes this long gets a spare.
constexpr int64_t kLongRunNs = 20'000'000;
// A handler whose thread is seen asleep on every look for this long gets a
// spare; shorter sleeps are mostly a lock whose holder waits for a core.
constexpr int64_t kAsleepNs = 2'000'000;

// True when the thread `tid` of this process sleeps in the kernel (waits for
// a lock, a condition, a time, I/O); also when that cannot be read.
bool Sleeping(pid_t tid) {
  if (tid <= 0) return true;
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/task/%d/stat", static_cast<int>(tid));
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return true;
  char buf[512];
  const ssize_t n = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  if (n <= 0) return true;
  buf[n] = '\0';
  // "tid (name) S ...": the state follows the name's closing parenthesis.
  const char* end = std::strrchr(buf, ')');
  if (end == nullptr || end[1] != ' ') return true;
  return end[2] == 'S' || end[2] == 'D';
}

// CPU time the thread of `clock` has used, in ns; -1 when unknown.
int64_t CpuNs(clockid_t clock) {
  timespec ts{};
  if (clock == 0 || clock_gettime(clock, &ts) != 0) return -1;
  return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// A thread that runs a context: an I/O thread, or a spare while it is lent.
struct Runners::Slot final : zel::BlockingCover {
  Runners* owner = nullptr;
  std::atomic<net::io_context*> ctx{nullptr};
  std::atomic<zel::LogBatch*> batch{nullptr};  // ctx's
  // Start of the running handler (steady clock, ns); 0 outside handlers.
  std::atomic<int64_t> since{0};
  // The spare lent to ctx for the running handler.
  std::atomic<Spare*> lent{nullptr};
  // The thread running in this slot, for the watcher's look at its state.
  std::atomic<pid_t> tid{0};
  std::atomic<clockid_t> cpuClock{0};
  // Watcher only: the handler run (its `since`) seen asleep since
  // `asleepSince`, and the one last seen running with its thread's CPU time
  // then.
  int64_t seenAsleep = 0;
  int64_t asleepSince = 0;
  int64_t seenRunning = 0;
  int64_t cpuWhenSeen = 0;

  void SetThread() {
    tid = ::gettid();
    clockid_t clock{};
    cpuClock = pthread_getcpuclockid(pthread_self(), &clock) == 0 ? clock : 0;
  }

  void HandOver() noexcept override {
    if (zel::LogBatch* b = batch.load()) b->Flush();
    int64_t mark = since.load();
    if (mark != 0 && lent.load() == nullptr) (void)owner->Lend(*this, mark);
  }
};

struct Runners::Spare {
  Slot* slot = nullptr;  // its own, for handlers that block on it in turn
  size_t slotIndex = 0;  // of slot in slots_
  std::thread thread;
  std::condition_variable cv;
  net::io_context* assigned = nullptr;  // under mu_
  zel::LogBatch* assignedBatch = nullptr;  // assigned's, under mu_
  bool ended = false;                   // the thread ended idle (under mu_)
  std::atomic<bool> release{false};
};

namespace {
thread_local Runners::Slot* tlsSlot = nullptr;
}  // namespace

Runners::Runners(int ioThreads, int spareThreads, std::chrono::microseconds threshold)
    : threshold_(threshold) {
  size_t io = static_cast<size_t>(std::max(ioThreads, 1));
  size_t spare = static_cast<size_t>(std::max(spareThreads, 1));
  for (size_t i = 0; i < io + spare; ++i) {
    slots_.push_back(std::make_unique<Slot>());
    slots_.back()->owner = this;
  }
  for (size_t i = 0; i < io; ++i) {
    contexts_.push_back(std::make_unique<net::io_context>());
    guards_.push_back(net::make_work_guard(*contexts_.back()));
    net::io_context* ctx = contexts_.back().get();
    batches_.push_back(std::make_unique<zel::LogBatch>([ctx, this, i] {
      zel::LogBatch* batch = batches_[i].get();
      net::post(*ctx, [batch] { batch->Flush(); });
    }));
    slots_[i]->ctx = ctx;
    slots_[i]->batch = batches_.back().get();
  }
  watched_ = io;
  spares_.reserve(spare);
  for (size_t i = 0; i < spare; ++i) {
    spares_.push_back(std::make_unique<Spare>());
    spares_.back()->slot = slots_[io + i].get();
    spares_.back()->slotIndex = io + i;
    spares_.back()->ended = true;  // not started
  }
  for (auto& c : contexts_) JoinForwardContext(c.get(), this);
  for (size_t i = 0; i < io; ++i) ioThreads_.emplace_back([this, i] { IoThread(i); });
  watcher_ = std::thread([this] { Watch(); });
}

Runners::~Runners() {
  Stop();
  auto join = [](std::thread& t) {
    if (!t.joinable()) return;
    if (t.get_id() == std::this_thread::get_id()) {
      t.detach();
    } else {
      t.join();
    }
  };
  // A thread still inside a handler is waited for.
  for (auto& t : ioThreads_) join(t);
  join(watcher_);
  for (auto& s : spares_) join(s->thread);
  // Upstream connections of the forwarding client that run on these contexts.
  for (auto& c : contexts_) ForgetForwardConnections(c.get());
}

net::io_context& Runners::Next() {
  return *contexts_[next_.fetch_add(1, std::memory_order_relaxed) % contexts_.size()];
}

bool Runners::OnRunner() { return tlsSlot != nullptr; }

void Runners::IoThread(size_t i) {
  zel::NameThisThread("web-io");
  tlsSlot = slots_[i].get();
  tlsSlot->SetThread();
  zel::SetCurrentLogBatch(batches_[i].get());
  net::io_context& ctx = *contexts_[i];
  for (;;) {
    try {
      ctx.run();
      break;
    } catch (const std::exception& e) {
      std::cerr << "web: I/O thread: " << e.what() << "\n";
    }
  }
  // A stopped context drops the flushes still posted to it.
  batches_[i]->Flush();
  zel::SetCurrentLogBatch(nullptr);
}

void Runners::SpareThread(Spare* spare) {
  zel::NameThisThread("web-spare");
  Slot& slot = *spare->slot;
  slot.SetThread();
  std::unique_lock lock(mu_);
  for (;;) {
    if (!spare->cv.wait_for(lock, kSpareIdle, [&] { return stop_ || spare->assigned; })) {
      // Idle for long: end; a later lend starts the thread again.
      std::erase(idle_, spare);
      spare->ended = true;
      return;
    }
    if (stop_) return;
    net::io_context* ctx = spare->assigned;
    zel::LogBatch* batch = spare->assignedBatch;
    lock.unlock();
    slot.ctx = ctx;
    slot.batch = batch;
    tlsSlot = &slot;
    zel::SetCurrentLogBatch(batch);
    while (!spare->release.load() && !ctx->stopped()) {
      try {
        ctx->run_one_for(kSpareWait);
      } catch (const std::exception& e) {
        std::cerr << "web: I/O thread: " << e.what() << "\n";
      }
    }
    zel::SetCurrentLogBatch(nullptr);
    tlsSlot = nullptr;
    lock.lock();
    spare->assigned = nullptr;
    spare->assignedBatch = nullptr;
    idle_.push_back(spare);
  }
}

bool Runners::Lend(Slot& slot, int64_t mark) {
  Spare* spare = nullptr;
  {
    std::lock_guard lock(mu_);
    if (stop_) return false;
    if (slot.lent.load() != nullptr) return true;  // lent meanwhile
    if (!idle_.empty()) {
      spare = idle_.back();
      idle_.pop_back();
    } else {
      for (auto& s : spares_) {
        if (s->ended) {
          spare = s.get();
          break;
        }
      }
      if (spare == nullptr) return false;  // every spare is lent
      if (spare->thread.joinable()) spare->thread.join();  // ended idle, or never started
      spare->ended = false;
      // Its slot is looked at from now on.
      if (watched_.load() <= spare->slotIndex) watched_.store(spare->slotIndex + 1);
      spare->thread = std::thread([this, spare] { SpareThread(spare); });
    }
    spare->assigned = slot.ctx.load();
    spare->assignedBatch = slot.batch.load();
    spare->release = false;
    slot.lent = spare;
    spare->cv.notify_one();
  }
  // The handler may have returned before the spare was in place: then the
  // spare goes back at once (whoever takes it from the slot sends it back).
  if (slot.since.load() != mark) {
    if (Spare* back = slot.lent.exchange(nullptr)) Release(back);
  }
  return true;
}

void Runners::Release(Spare* spare) {
  net::io_context* ctx;
  {
    std::lock_guard lock(mu_);
    spare->release = true;
    ctx = spare->assigned;
  }
  // Wakes the spare if it waits in its context (another thread may take the
  // wake-up; the spare then notices within kSpareWait).
  if (ctx) net::post(*ctx, [] {});
}

// A handler past the threshold gets a spare when it waits (its thread is
// seen asleep on every look for kAsleepNs) or when it has computed for kLongRunNs
// since it was first seen running. One that waits for a core of a busy
// machine gets none: a spare would only compete for the same cores, and
// threads would come and go with the load of the machine.
bool Runners::Waits(Slot& s, int64_t mark, int64_t age) {
  if (Sleeping(s.tid.load())) {
    const int64_t now = mark + age;
    if (s.seenAsleep != mark) {
      s.seenAsleep = mark;
      s.asleepSince = now;
      return false;
    }
    return now - s.asleepSince >= kAsleepNs;
  }
  s.seenAsleep = 0;
  const int64_t cpu = CpuNs(s.cpuClock.load());
  if (cpu < 0) return age >= kLongRunNs;
  if (s.seenRunning != mark) {
    s.seenRunning = mark;
    s.cpuWhenSeen = cpu;
    return false;
  }
  return cpu - s.cpuWhenSeen >= kLongRunNs;
}

void Runners::WakeWatcher() {
  {
    std::lock_guard lock(mu_);
    watcherAsleep_ = false;
  }
  watchCv_.notify_one();
}

void Runners::Watch() {
  zel::NameThisThread("web-watch");
  // Its ticks need not take a core from a busy I/O thread at once: a
  // handler that blocks leaves its core idle for the watcher, and one that
  // computes for long gets its spare a few milliseconds later at most.
  zel::MarkBackgroundThread();
  std::unique_lock lock(mu_);
  int quiet = 0;
  auto scan = [this](bool lend) {
    bool busy = false;
    int64_t now = NowNs();
    const size_t watched = watched_.load();
    for (size_t i = 0; i < watched; ++i) {
      Slot& s = *slots_[i];
      int64_t mark = s.since.load();
      if (mark == 0) continue;
      busy = true;
      if (lend && now - mark >= threshold_.count() && s.lent.load() == nullptr &&
          Waits(s, mark, now - mark)) {
        // The lines its thread logged so far are not held up by the handler.
        if (zel::LogBatch* b = s.batch.load()) b->Flush();
        (void)Lend(s, mark);
      }
    }
    return busy;
  };
  while (!stop_) {
    lock.unlock();
    bool busy = scan(true);
    lock.lock();
    if (busy) {
      quiet = 0;
    } else if (++quiet >= kQuietTicks) {
      watcherAsleep_ = true;
      // A handler that started before the flag was visible has published
      // its start: look once more before sleeping.
      lock.unlock();
      busy = scan(false);
      lock.lock();
      if (!busy) watchCv_.wait(lock, [this] { return stop_ || !watcherAsleep_.load(); });
      watcherAsleep_ = false;
      quiet = 0;
      continue;
    }
    watchCv_.wait_for(lock, kTick, [this] { return stop_; });
  }
}

void Runners::Stop() {
  {
    std::lock_guard lock(mu_);
    if (stop_) return;
    stop_ = true;
    for (auto& s : spares_) s->cv.notify_all();
  }
  watchCv_.notify_all();
  for (auto& g : guards_) g.reset();
  for (auto& c : contexts_) c->stop();
}

Runners::Busy::Busy() noexcept : slot_(tlsSlot) {
  if (slot_ == nullptr || slot_->since.load(std::memory_order_relaxed) != 0) {
    slot_ = nullptr;  // not a runner thread, or nested
    return;
  }
  slot_->since.store(NowNs());
  zel::SetBlockingCover(slot_);
  if (slot_->owner->watcherAsleep_.load()) slot_->owner->WakeWatcher();
}

Runners::Busy::~Busy() {
  if (slot_ == nullptr) return;
  zel::SetBlockingCover(nullptr);
  slot_->since.store(0);
  if (slot_->lent.load() != nullptr) {
    if (Spare* spare = slot_->lent.exchange(nullptr)) slot_->owner->Release(spare);
  }
}

}  // namespace platform::web::detail

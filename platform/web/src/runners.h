// The threads of the server: one io_context per I/O thread, and a bounded set
// of spare threads that take over an I/O thread's context while a handler on
// it blocks. Private to platform/web.
//
// Handlers run in place on the thread that read their request (no thread
// change in the common case). A handler marks its run with a Busy scope: one
// clock read and one atomic store on entry. A watcher thread looks at the
// running handlers every millisecond; one that has run longer than the
// threshold and waits (its thread asleep on every look for 2 ms), or that has
// computed for 20 ms, gets a spare thread lent to its context, which runs the
// context's other work (other connections) until the handler returns, then
// goes back. A handler that only waits for a core of a busy machine gets
// none, so the threads do not grow with the load.
// Code that knows it will block hands over at once (zel::MayBlock). The
// watcher ticks only while handlers run and sleeps otherwise; a handler that
// starts while it sleeps wakes it. Nothing spins.
//
// Each context has a log batch (zel/log_batch.h) for the threads running it:
// the per-request lines wait there until the context has run the work that
// was ready when the first came, and go to the log writer together. A handler
// that blocks (hand-over, or found long-running by the watcher) flushes its
// context's batch first, and every batch is flushed when its thread stops.
#pragma once

#include <boost/asio/io_context.hpp>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "zel/blocking.h"
#include "zel/log_batch.h"

namespace platform::web::detail {

class Runners {
 public:
  struct Spare;
  struct Slot;

  // `ioThreads` contexts with one thread each; at most `spareThreads` spares.
  Runners(int ioThreads, int spareThreads, std::chrono::microseconds threshold);
  ~Runners();  // Stop(), then joins every thread
  Runners(const Runners&) = delete;
  Runners& operator=(const Runners&) = delete;

  size_t Size() const { return contexts_.size(); }
  boost::asio::io_context& Context(size_t i) { return *contexts_[i]; }
  // The contexts in turn, for spreading connections.
  boost::asio::io_context& Next();
  // Stops every context: each thread returns once out of its handler.
  void Stop();
  // True on an I/O thread or a spare while it runs a context.
  static bool OnRunner();

  // Marks a handler's run on a runner thread (elsewhere, and nested, it does
  // nothing). Inside it the thread has a zel::BlockingCover.
  class Busy {
   public:
    Busy() noexcept;
    ~Busy();
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

   private:
    Slot* slot_;
  };


 private:
  void IoThread(size_t i);
  void SpareThread(Spare* spare);
  void Watch();
  // Whether the handler run `mark` of `s`, running for `age` ns, gets a spare.
  bool Waits(Slot& s, int64_t mark, int64_t age);
  // Lends a spare to the slot's context for the handler run `mark`; false
  // when every spare is busy.
  bool Lend(Slot& slot, int64_t mark);
  void Release(Spare* spare);
  void WakeWatcher();

  std::vector<std::unique_ptr<boost::asio::io_context>> contexts_;
  std::vector<std::unique_ptr<zel::LogBatch>> batches_;  // one per context
  std::vector<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> guards_;
  std::vector<std::thread> ioThreads_;
  std::atomic<size_t> next_{0};
  const std::chrono::nanoseconds threshold_;

  // Slots: one per I/O thread, then one per spare (created on demand).
  std::vector<std::unique_ptr<Slot>> slots_;
  // The slots the watcher looks at: the I/O threads' and those of every
  // spare started so far (spares start lowest first, so these lead).
  std::atomic<size_t> watched_{0};

  std::mutex mu_;  // spares, the watcher's sleep
  std::condition_variable watchCv_;
  std::atomic<bool> watcherAsleep_{false};
  std::vector<std::unique_ptr<Spare>> spares_;
  std::vector<Spare*> idle_;
  bool stop_ = false;
  std::thread watcher_;
};

}  // namespace platform::web::detail

// A handler run that can pause: the handler chain of a request runs on a
// stackful coroutine (a fiber with its own stack), so code that waits for a
// peer (the forwarding client, a streamed write to the client) can let the
// I/O thread run its other connections meanwhile instead of holding it.
// Private to platform/web.
//
// Start switches to a fiber on the calling thread and runs the body there; a
// body that never pauses returns before Start does, and the fiber stays with
// the thread for the next request (two stack switches per request, no
// allocation). A body that pauses keeps its fiber: Start returns, and the
// completion that Wake()s it later resumes it on the task's strand, on
// whichever thread runs that strand then (an I/O thread, or a spare lent to
// its context). Every resumption is marked as a handler run
// (Runners::Busy), so the watcher still lends a spare thread to a context
// whose handler blocks while it runs. A paused body holds no thread.
//
// Code that runs across a pause must not keep the address of a thread-local
// object from before it: the body may go on on another thread.
//
// Stacks are 1 MiB each, with a guard page below (an overflow faults instead
// of writing over other memory); idle fibers are kept in a bounded pool.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/context/fiber.hpp>
#include <chrono>
#include <memory>

namespace platform::web::detail {

class Task {
 public:
  // Resumptions run on `strand` (the connection's).
  explicit Task(boost::asio::any_io_executor strand);
  // A task destroyed while its body is paused (its context went away with
  // the completion that would have resumed it) leaves the body's stack as it
  // is: nothing on it runs again.
  ~Task();
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;

  // Runs body(arg) on a fiber; then(arg) runs on the thread that saw the body
  // return, after it returned (inside Start when it never paused). When the
  // body first pauses, hold(arg) gives what keeps `arg` (and this task)
  // alive until then() has run. At most one run at a time per task.
  void Start(void (*body)(void*), void (*then)(void*), std::shared_ptr<void> (*hold)(void*), void* arg);

  // The task whose body runs on the calling thread now; null elsewhere.
  static Task* Current();

  // Called by the body only: pauses it until Wake(). Returns on the task's
  // strand.
  void Pause();
  // Resumes the paused body on the task's strand; any thread. One Wake per
  // Pause.
  void Wake();

  const boost::asio::any_io_executor& Strand() const { return strand_; }

 private:
  friend struct Worker;
  // Switches into the body until it pauses or returns.
  void Enter(boost::context::fiber f);

  boost::asio::any_io_executor strand_;
  void (*body_)(void*) = nullptr;
  void (*then_)(void*) = nullptr;
  std::shared_ptr<void> (*hold_)(void*) = nullptr;
  void* arg_ = nullptr;
  std::shared_ptr<void> held_;  // while paused
  // The paused body (while paused), and the side to switch back to (while
  // the body runs).
  boost::context::fiber paused_;
  boost::context::fiber caller_;
  bool finished_ = false;
};

// A deadline for what a task's body waits for: once `at` has passed,
// expire(arg) runs on the task's strand (so never while the body runs),
// unless the timer was destroyed first. Destroy it on the body's side.
class TaskTimer {
 public:
  TaskTimer(Task& task, std::chrono::steady_clock::time_point at, void (*expire)(void*), void* arg);
  ~TaskTimer();
  TaskTimer(const TaskTimer&) = delete;
  TaskTimer& operator=(const TaskTimer&) = delete;

 private:
  struct State;
  std::shared_ptr<State> s_;
};

}  // namespace platform::web::detail

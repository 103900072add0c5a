// Hand-over of a thread's queued work before it blocks.
//
// Some threads serve many clients from one queue (the web server's I/O threads
// run request handlers in place). While such a thread is inside a handler it
// has a cover: a watcher lends another thread to its queue when the handler
// runs long, so a handler that blocks stalls only its own request. Code that
// knows it is about to block or wait (a streamed write, a forwarded request, a
// command that waits on the console) calls MayBlock() to hand over at once;
// code that would move work to another thread only to wait for it can run it
// in place when the caller is covered.
#pragma once

namespace zel {

class BlockingCover {
 public:
  virtual ~BlockingCover() = default;
  // Lets another thread take over the caller's queue now; returns at once.
  virtual void HandOver() noexcept = 0;
};

namespace internal {
inline thread_local BlockingCover* tlsBlockingCover = nullptr;
}  // namespace internal

// The calling thread's cover, null when it has none.
inline BlockingCover* CurrentBlockingCover() noexcept { return internal::tlsBlockingCover; }
// Set by the owner of the thread for the time its cover holds; null ends it.
inline void SetBlockingCover(BlockingCover* cover) noexcept { internal::tlsBlockingCover = cover; }
// Hands the calling thread's queued work over when it has a cover.
inline void MayBlock() noexcept {
  if (BlockingCover* c = CurrentBlockingCover()) c->HandOver();
}

}  // namespace zel

// Log lines of a busy thread handed to the log writer in batches.
//
// A thread that serves many clients from one queue (a web server's I/O
// thread) logs a few lines per request. Handing each line to the log writer
// on its own costs a lock and often a wake-up of the writer per line. While
// such a thread has a current batch, the lines its loggers write with
// ILogger::WriteBatched wait in the batch and go to the writer as one record:
//  - once the owner's queue has run the work that was ready when the batch's
//    first line came (the owner's `schedule` function arranges that call);
//  - when the batch holds kFlushBytes;
//  - before a line of the same thread goes to the writer outside the batch,
//    so the thread's lines keep their order;
//  - when the owner knows its thread is about to block or stop (Flush);
//  - in FlushLoggers, TerminateLoggers and a logger's Flush (every batch);
//  - when the batch ends.
// Several threads may share one batch (a queue run by more than one thread):
// lines keep the order in which they were added.
//
// The records are the logger manager's own form; this part only keeps them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace zel {

class LogBatch {
 public:
  static constexpr size_t kFlushBytes = 32 * 1024;

  // `schedule` asks the owner to call Flush() once its queue has run the work
  // that is ready now; it is called (outside the batch's lock) when a line
  // goes into an empty batch. Empty: lines wait for a size or explicit flush.
  explicit LogBatch(std::function<void()> schedule);
  ~LogBatch();  // Flush()
  LogBatch(const LogBatch&) = delete;
  LogBatch& operator=(const LogBatch&) = delete;

  // Hands the kept lines to the log writer. Any thread.
  void Flush() noexcept;
  bool Empty() const noexcept;

  // The logger manager's side: adds one line's record (`head`, then `text`).
  // Records go together only with records of the same `group` (the writer
  // queue they belong to): a record of another group flushes the batch first.
  void Add(const void* group, std::string_view head, std::string_view text);

 private:
  void FlushLocked() noexcept;

  const std::function<void()> schedule_;
  mutable std::mutex mu_;
  std::string records_;
  const void* group_ = nullptr;
  std::atomic<uint32_t> lines_{0};  // changed under mu_; read without it by Empty
  bool scheduled_ = false;
};

namespace internal {
inline thread_local LogBatch* tlsLogBatch = nullptr;

// Installed by the logger manager: writes one batch of `lines` records of
// `group` as one record of the writer's queue.
using LogBatchWriter = void (*)(const void* group, std::string_view records, uint32_t lines);
void SetLogBatchWriter(LogBatchWriter writer);

// Flushes every batch alive (FlushLoggers and friends).
void FlushAllLogBatches() noexcept;
}  // namespace internal

// The calling thread's batch, null when it has none.
inline LogBatch* CurrentLogBatch() noexcept { return internal::tlsLogBatch; }
// Set by the owner of the thread while it runs the batch's queue; null ends it.
inline void SetCurrentLogBatch(LogBatch* batch) noexcept { internal::tlsLogBatch = batch; }

}  // namespace zel

#include "zel/log_batch.h"

#include <algorithm>
#include <atomic>
#include <vector>

namespace zel {
namespace {

std::atomic<internal::LogBatchWriter> g_writer{nullptr};

// Every batch alive, for the flushes of the whole process. Lock order: this
// lock, then a batch's.
std::mutex& RegistryMu() {
  static auto* mu = new std::mutex;
  return *mu;
}
std::vector<LogBatch*>& Registry() {
  static auto* batches = new std::vector<LogBatch*>;
  return *batches;
}

}  // namespace

LogBatch::LogBatch(std::function<void()> schedule) : schedule_(std::move(schedule)) {
  std::lock_guard lock(RegistryMu());
  Registry().push_back(this);
}

LogBatch::~LogBatch() {
  {
    std::lock_guard lock(RegistryMu());
    std::erase(Registry(), this);
  }
  Flush();
  if (internal::tlsLogBatch == this) internal::tlsLogBatch = nullptr;
}

// Without the lock: exact for the lines the calling thread added itself.
bool LogBatch::Empty() const noexcept { return lines_.load(std::memory_order_relaxed) == 0; }

void LogBatch::Flush() noexcept {
  std::lock_guard lock(mu_);
  FlushLocked();
}

// The lock is held while the batch goes to the writer, so two flushes of one
// batch (its thread and a watcher) hand their records over in order.
void LogBatch::FlushLocked() noexcept {
  scheduled_ = false;
  if (lines_ == 0) return;
  if (auto writer = g_writer.load(std::memory_order_acquire)) writer(group_, records_, lines_);
  lines_.store(0, std::memory_order_relaxed);
  group_ = nullptr;
  records_.clear();
  if (records_.capacity() > 4 * kFlushBytes) std::string().swap(records_);
}

void LogBatch::Add(const void* group, std::string_view head, std::string_view text) {
  bool schedule = false;
  {
    std::lock_guard lock(mu_);
    if (lines_ != 0 && group != group_) FlushLocked();
    group_ = group;
    records_.append(head);
    records_.append(text);
    lines_.store(lines_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    if (records_.size() >= kFlushBytes) {
      FlushLocked();
    } else if (!scheduled_ && schedule_) {
      scheduled_ = schedule = true;
    }
  }
  if (schedule) schedule_();
}

namespace internal {

void SetLogBatchWriter(LogBatchWriter writer) { g_writer.store(writer, std::memory_order_release); }

void FlushAllLogBatches() noexcept {
  std::lock_guard lock(RegistryMu());
  for (LogBatch* b : Registry()) b->Flush();
}

}  // namespace internal
}  // namespace zel

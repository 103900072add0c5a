// The logger manager on spdlog.
//
// Every logger handed out is a ManagedLogger: a stable front whose back end
// (spdlog logger and level) is swapped when the set-up changes, so components
// may keep the pointer they took at ready for their whole life.
//
// Configured loggers are asynchronous: a log call formats its line and puts it
// on one bounded queue; one writer thread (spdlog's thread pool) writes the
// lines to the appenders in queue order, so the lines of one logger keep the
// order in which they were logged. Nothing is flushed per line: a flusher
// thread flushes shortly after lines were written (it sleeps while nothing is
// written), lines at a logger's flush level are flushed at once, and
// FlushLoggers and TerminateLoggers return once every line queued before them
// is in its file. A full queue makes a line below error level wait briefly
// for room and then drops it (counted, and reported with the next line that
// gets in); error and fatal lines have room of their own and wait as long as
// it takes, so they are never lost.
//
// Lines written with WriteBatched on a thread that has a log batch (the web
// server's I/O threads) wait there and reach the queue as one record of many
// lines (zel/log_batch.h); the writer thread writes them one by one, each
// with its own time, to its own logger's sinks, in the order they were added.
//
// The appenders of one set-up that have the same pattern share its formatter:
// the writer formats a line once and hands the same bytes to each of them.
//
// Before the set-up is read and after TerminateLoggers, logging is
// synchronous, to the console.
#include "logger_manager.h"

#include <spdlog/async_logger.h>
#include <spdlog/details/fmt_helper.h>
#include <spdlog/details/thread_pool.h>
#include <spdlog/logger.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/rotating_file_sink.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "zel/log_batch.h"
#include "zel/logger.h"
#include "zel/thread.h"

namespace zel {
namespace {

using internal::AppenderConfig;
using internal::AsyncOptions;
using internal::LoggerConfig;

constexpr const char* kDefaultPattern = "[%Y-%m-%d %H:%M:%S.%e] [%L] [%n] %v";
constexpr std::string_view kDefaultName = "default";
// How long FlushLoggers and TerminateLoggers wait for the writer thread.
constexpr std::chrono::seconds kDrainTimeout{10};

spdlog::level::level_enum ToSpd(LogLevel level) {
  switch (level) {
    case LogLevel::Trace:
      return spdlog::level::trace;
    case LogLevel::Debug:
      return spdlog::level::debug;
    case LogLevel::Info:
      return spdlog::level::info;
    case LogLevel::Warn:
      return spdlog::level::warn;
    case LogLevel::Error:
      return spdlog::level::err;
    case LogLevel::Fatal:
      return spdlog::level::critical;
    case LogLevel::Off:
      break;
  }
  return spdlog::level::off;
}

LogLevel FromSpd(spdlog::level::level_enum level) {
  switch (level) {
    case spdlog::level::trace:
      return LogLevel::Trace;
    case spdlog::level::debug:
      return LogLevel::Debug;
    case spdlog::level::info:
      return LogLevel::Info;
    case spdlog::level::warn:
      return LogLevel::Warn;
    case spdlog::level::err:
      return LogLevel::Error;
    case spdlog::level::critical:
      return LogLevel::Fatal;
    default:
      return LogLevel::Off;
  }
}

// %L in patterns: the system's level names (fatal rather than critical).
class LevelFlag final : public spdlog::custom_flag_formatter {
 public:
  void format(const spdlog::details::log_msg& msg, const std::tm&,
              spdlog::memory_buf_t& dest) override {
    std::string_view name = LevelName(FromSpd(msg.level));
    dest.append(name.data(), name.data() + name.size());
  }
  std::unique_ptr<custom_flag_formatter> clone() const override {
    return std::make_unique<LevelFlag>();
  }
};

// A formatter of exactly `pattern` (an empty one gives empty lines).
std::unique_ptr<spdlog::pattern_formatter> MakeFormatter(const std::string& pattern,
                                                         std::string eol = spdlog::details::os::default_eol) {
  auto formatter = std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::local, std::move(eol));
  formatter->add_flag<LevelFlag>('L').set_pattern(pattern);
  return formatter;
}

// How the lines of a pattern that ends with a plain %v can reuse formatted
// text: when every flag before the %v depends only on the time, the level and
// the logger's name (the default pattern's do), that prefix is the same for
// the lines that share those. A prefix with one plain %e (milliseconds) is cut
// there: its two parts then depend on the time to the second only, and the
// milliseconds are written for each line.
struct ReusablePrefix {
  std::string head;           // the prefix, or its part before the %e
  std::string tail;           // after the %e
  bool millis = false;        // cut at a %e
  bool bySecond = true;       // the parts change with the second (else with the millisecond)
};

std::optional<ReusablePrefix> FindReusablePrefix(const std::string& pattern) {
  // Dates and times down to seconds, milliseconds (e), level names, the
  // logger's name, "%%".
  constexpr std::string_view kReusable = "aAbhBcCYDxmdHIMSeprRTXzElLn%";
  std::vector<std::pair<size_t, size_t>> millis;  // plain %e: start, end
  bool paddedMillis = false;
  size_t i = 0;
  while (i < pattern.size()) {
    if (pattern[i] != '%') {
      ++i;
      continue;
    }
    const size_t start = i++;
    // A padding spec: an alignment, a width, a cut.
    if (i < pattern.size() && (pattern[i] == '-' || pattern[i] == '=')) ++i;
    while (i < pattern.size() && std::isdigit(static_cast<unsigned char>(pattern[i]))) ++i;
    if (i < pattern.size() && pattern[i] == '!') ++i;
    if (i >= pattern.size()) return std::nullopt;
    const bool padded = i != start + 1;
    const char flag = pattern[i++];
    if (flag == 'v' && !padded && i == pattern.size()) {
      ReusablePrefix r;
      if (millis.size() == 1 && !paddedMillis) {
        r.head = pattern.substr(0, millis[0].first);
        r.tail = pattern.substr(millis[0].second, start - millis[0].second);
        r.millis = true;
      } else {
        r.head = pattern.substr(0, start);
        r.bySecond = millis.empty() && !paddedMillis;
      }
      return r;
    }
    if (kReusable.find(flag) == std::string_view::npos) return std::nullopt;
    if (flag == 'e') {
      if (padded) {
        paddedMillis = true;
      } else {
        millis.emplace_back(start, i);
      }
    }
  }
  return std::nullopt;  // no final plain %v
}

// Formats lines by a pattern. A pattern with a reusable prefix (see above)
// formats that prefix once for the lines that share its time, level and
// logger (a request's lines mostly do); each line is then that text, the
// message and the line end: the same bytes as the whole pattern gives.
class LineFormatter final : public spdlog::formatter {
 public:
  explicit LineFormatter(const std::string& pattern, bool reusePrefix = true)
      : pattern_(pattern.empty() ? kDefaultPattern : pattern), reusePrefix_(reusePrefix) {
    if (auto prefix = reusePrefix ? FindReusablePrefix(pattern_) : std::nullopt) {
      reusable_ = std::move(*prefix);
      head_ = MakeFormatter(reusable_.head, "");
      if (reusable_.millis) tail_ = MakeFormatter(reusable_.tail, "");
    } else {
      whole_ = MakeFormatter(pattern_);
    }
  }

  void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override {
    if (whole_) return whole_->format(msg, dest);
    namespace chrono = std::chrono;
    const auto since = msg.time.time_since_epoch();
    const int64_t at = reusable_.bySecond ? chrono::duration_cast<chrono::seconds>(since).count()
                                          : chrono::duration_cast<chrono::milliseconds>(since).count();
    const std::string_view name(msg.logger_name.data(), msg.logger_name.size());
    if (!made_ || at != madeAt_ || msg.level != madeLevel_ || name != madeName_) {
      made_ = false;  // stays unset if the formatting throws
      headText_.clear();
      head_->format(msg, headText_);
      if (tail_) {
        tailText_.clear();
        tail_->format(msg, tailText_);
      }
      madeAt_ = at;
      madeLevel_ = msg.level;
      madeName_.assign(name);
      made_ = true;
    }
    dest.append(headText_.data(), headText_.data() + headText_.size());
    if (tail_) {
      // As the pattern's own %e writes them.
      const auto millis = spdlog::details::fmt_helper::time_fraction<chrono::milliseconds>(msg.time);
      spdlog::details::fmt_helper::pad3(static_cast<uint32_t>(millis.count()), dest);
      dest.append(tailText_.data(), tailText_.data() + tailText_.size());
    }
    dest.append(msg.payload.data(), msg.payload.data() + msg.payload.size());
    const std::string_view eol = spdlog::details::os::default_eol;
    dest.append(eol.data(), eol.data() + eol.size());
  }

  std::unique_ptr<spdlog::formatter> clone() const override {
    return std::make_unique<LineFormatter>(pattern_, reusePrefix_);
  }

 private:
  const std::string pattern_;
  const bool reusePrefix_;
  std::unique_ptr<spdlog::pattern_formatter> whole_;  // without a reusable prefix
  ReusablePrefix reusable_;
  std::unique_ptr<spdlog::pattern_formatter> head_, tail_;  // its parts, no line end
  spdlog::memory_buf_t headText_, tailText_;
  bool made_ = false;
  int64_t madeAt_ = 0;
  spdlog::level::level_enum madeLevel_ = spdlog::level::off;
  std::string madeName_;
};

// On the writer thread: the serial of the line whose sinks are being written
// now, counted by the first sink of every queued logger (LineStartSink). 0:
// no line passed that sink on this thread.
thread_local uint64_t t_lineSerial = 0;

class LineStartSink final : public spdlog::sinks::sink {
 public:
  void log(const spdlog::details::log_msg&) override { ++t_lineSerial; }
  void flush() override {}
  void set_pattern(const std::string&) override {}
  void set_formatter(std::unique_ptr<spdlog::formatter>) override {}
};

// One pattern's formatting for the appenders of one set-up that share it (the
// console and the file of the same lines): a line is formatted once, and the
// next sink of the same line gets the same bytes.
class SharedPattern {
 public:
  explicit SharedPattern(const std::string& pattern) : formatter_(std::make_unique<LineFormatter>(pattern)) {}

  void Format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) {
    if (t_lineSerial == 0 || serial_ != t_lineSerial || line_ != &msg) {
      serial_ = 0;  // stays unset if the formatting throws
      text_.clear();
      formatter_->format(msg, text_);
      serial_ = t_lineSerial;
      line_ = &msg;
    }
    dest.append(text_.data(), text_.data() + text_.size());
  }

 private:
  std::unique_ptr<spdlog::formatter> formatter_;
  spdlog::memory_buf_t text_;
  uint64_t serial_ = 0;
  const spdlog::details::log_msg* line_ = nullptr;
};

class SharedPatternFormatter final : public spdlog::formatter {
 public:
  explicit SharedPatternFormatter(std::shared_ptr<SharedPattern> pattern)
      : pattern_(std::move(pattern)) {}
  void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override {
    pattern_->Format(msg, dest);
  }
  std::unique_ptr<spdlog::formatter> clone() const override {
    return std::make_unique<SharedPatternFormatter>(pattern_);
  }

 private:
  std::shared_ptr<SharedPattern> pattern_;
};

// Standard output or standard error, flushed only when asked (spdlog's own
// console sinks flush every line, under one lock of the whole process).
class ConsoleSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  explicit ConsoleSink(bool toStderr) : toStderr_(toStderr) {}

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    // One buffer for every line (under the sink's lock); an exceptionally
    // long line does not keep its size.
    line_.clear();
    formatter_->format(msg, line_);
    std::fwrite(line_.data(), 1, line_.size(), File());
    if (line_.capacity() > kKeptLine) line_ = spdlog::memory_buf_t();
  }
  void flush_() override { std::fflush(File()); }

 private:
  // Looked up per write: the program may point the streams elsewhere.
  std::FILE* File() const { return toStderr_ ? stderr : stdout; }
  static constexpr size_t kKeptLine = 64 * 1024;
  const bool toStderr_;
  spdlog::memory_buf_t line_;
};

spdlog::sink_ptr NewConsoleSink(bool toStderr) {
  auto sink = std::make_shared<ConsoleSink>(toStderr);
  sink->set_formatter(MakeFormatter(kDefaultPattern));
  return sink;
}

bool SameQueue(const AsyncOptions& a, const AsyncOptions& b) {
  return a.queueSize == b.queueSize && a.errorReserve == b.errorReserve &&
         a.fullWait == b.fullWait && a.flushDelay == b.flushDelay;
}

// What a ManagedLogger writes to. Never changed once made, and never freed
// (nor its queue): a log call may still be using the one it read when the
// set-up changes.
class Queue;

struct Backend {
  std::shared_ptr<spdlog::logger> impl;
  LogLevel level = LogLevel::Info;
  std::shared_ptr<Queue> queue;  // null: synchronous
};

// The head of one line's record in a batch; the line's text follows.
struct BatchHead {
  const Backend* backend;
  int64_t timeNs;  // log clock, since its epoch
  uint32_t size;   // of the text
  int32_t level;   // LogLevel
};

// On the writer thread: a batch record says "take the batches handed in, up to
// segment N" (N is its payload); each of their lines goes to the sinks of its
// own logger (the gate last, as for a line of its own), with its time. The
// gate is told once per take, with the number of lines, rather than once per
// line.
//
// Under load the batches are taken at most every kTakeGap: the writer then
// wakes about a thousand times a second however often the threads hand in
// their batches, and each take carries the lines of many requests. A take
// that comes later than that after the last one is not held back, so a line
// logged now and then is written at once.
class BatchSink final : public spdlog::sinks::sink {
 public:
  static constexpr auto kTakeGap = std::chrono::milliseconds(1);

  // `take(n, out)` puts the oldest segment not yet taken into `out` if its
  // number is at most n (false when there is none); `written` is told how
  // many lines went past the gate sink `gate`.
  BatchSink(std::function<bool(uint64_t, std::string&)> take, std::function<void(size_t)> written,
            const spdlog::sinks::sink* gate)
      : take_(std::move(take)), written_(std::move(written)), gate_(gate) {}

  void log(const spdlog::details::log_msg& msg) override {
    uint64_t upTo = 0;
    if (msg.payload.size() != sizeof upTo) return;
    std::memcpy(&upTo, msg.payload.data(), sizeof upTo);
    const auto due = lastTake_ + kTakeGap;
    if (std::chrono::steady_clock::now() < due) std::this_thread::sleep_until(due);
    lastTake_ = std::chrono::steady_clock::now();
    size_t lines = 0;
    while (take_(upTo, taken_)) lines += WriteLines();
    if (lines > 0) written_(lines);
  }
  void flush() override {}
  void set_pattern(const std::string&) override {}
  void set_formatter(std::unique_ptr<spdlog::formatter>) override {}

 private:
  // The lines of taken_; returns how many.
  size_t WriteLines() {
    size_t lines = 0;
    const char* p = taken_.data();
    const char* const end = p + taken_.size();
    while (end - p >= static_cast<std::ptrdiff_t>(sizeof(BatchHead))) {
      BatchHead head;
      std::memcpy(&head, p, sizeof head);
      p += sizeof head;
      const spdlog::string_view_t text(p, head.size);
      p += head.size;
      ++lines;
      spdlog::logger& impl = *head.backend->impl;
      const auto level = ToSpd(static_cast<LogLevel>(head.level));
      const spdlog::details::log_msg line(
          spdlog::log_clock::time_point(
              std::chrono::duration_cast<spdlog::log_clock::duration>(std::chrono::nanoseconds(head.timeNs))),
          spdlog::source_loc{}, impl.name(), level, text);
      for (auto& sink : impl.sinks()) {
        if (sink.get() == gate_ || !sink->should_log(level)) continue;
        try {
          sink->log(line);
        } catch (const std::exception& e) {
          std::fprintf(stderr, "log writer: %s\n", e.what());
        }
      }
      if (level >= impl.flush_level() && impl.flush_level() != spdlog::level::off) {
        for (auto& sink : impl.sinks()) {
          try {
            sink->flush();
          } catch (const std::exception& e) {
            std::fprintf(stderr, "log writer: %s\n", e.what());
          }
        }
      }
    }
    return lines;
  }

  std::function<bool(uint64_t, std::string&)> take_;
  std::function<void(size_t)> written_;
  const spdlog::sinks::sink* const gate_;
  std::string taken_;
  std::chrono::steady_clock::time_point lastTake_{};
};

// The queue of the asynchronous loggers, its writer thread and its flusher.
class Queue {
 public:
  explicit Queue(const AsyncOptions& options)
      : options_(options),
        softLimit_(options.queueSize > options.errorReserve
                       ? options.queueSize - options.errorReserve
                       : 1),
        lowWater_(softLimit_ - softLimit_ / 4),
        pool_(std::make_shared<spdlog::details::thread_pool>(
            std::max<size_t>(options.queueSize, softLimit_ + 1), 1,
            [] { NameThisThread("log-writer"); })),
        start_(std::make_shared<LineStartSink>()),
        gate_(std::make_shared<SignalSink>([this] { Written(); })),
        barrier_(std::make_shared<spdlog::async_logger>(
            "barrier", std::make_shared<SignalSink>([this] { BarrierPassed(); }), pool_)),
        batch_(std::make_shared<spdlog::async_logger>(
            "batch",
            std::make_shared<BatchSink>([this](uint64_t upTo, std::string& out) { return TakeBatch(upTo, out); },
                                        [this](size_t lines) { Written(lines); }, gate_.get()),
            pool_)) {
    flusher_ = std::thread([this] { FlushLoop(); });
  }

  // Every line queued before is written; the threads end.
  ~Queue() {
    {
      std::lock_guard lock(flushMu_);
      stop_ = true;
    }
    flushCv_.notify_all();
    flusher_.join();
    barrier_.reset();
    batch_.reset();
    pool_.reset();  // the last owner's release posts the end and joins
  }

  const AsyncOptions& options() const { return options_; }

  // An asynchronous logger on this queue; the line start is its first sink,
  // the gate its last.
  std::shared_ptr<spdlog::logger> NewLogger(const std::string& name,
                                            std::vector<spdlog::sink_ptr> sinks) {
    sinks.insert(sinks.begin(), start_);
    sinks.push_back(gate_);
    auto logger =
        std::make_shared<spdlog::async_logger>(name, sinks.begin(), sinks.end(), pool_);
    std::lock_guard lock(flushMu_);
    loggers_.push_back(logger);
    return logger;
  }

  // Takes room for one line. A line below error level waits up to fullWait
  // while the queue is full, then is dropped (false). An error line always
  // gets in: it uses the room kept for errors, or waits in the queue itself.
  // A batch of `lines` lines takes room for all of them at once (it gets in
  // also when it alone is larger than the room, once the queue is empty).
  bool Admit(LogLevel level, size_t lines = 1) {
    auto fits = [&] {
      const size_t now = pending_.load();
      return now == 0 || now + lines <= softLimit_;
    };
    if (level >= LogLevel::Error || fits()) {
      pending_.fetch_add(lines);
      return true;
    }
    waiters_.fetch_add(1);
    bool room;
    {
      std::unique_lock lock(roomMu_);
      room = roomCv_.wait_for(lock, options_.fullWait, fits);
    }
    waiters_.fetch_sub(1);
    if (!room) {
      dropped_.fetch_add(lines, std::memory_order_relaxed);
      return false;
    }
    pending_.fetch_add(lines);
    return true;
  }

  // Hands a batch's lines to the writer. Batches join the open segment, the
  // last one made, until the writer takes it or a line queued on its own
  // closes it (EndSegment); the thread that opens a segment queues a record
  // for it. Segments are numbered, and a record for segment N takes every
  // segment up to N not taken yet, so records may reach the queue in any
  // order: they are queued outside the lock, and a thread holding it is never
  // kept by the queue's lock or a wake-up of the writer. The order of one
  // thread's lines around a line of its own queued directly is kept by
  // SealBefore and EndSegment.
  void PostBatch(std::string_view records) {
    uint64_t opened = 0;
    {
      std::lock_guard lock(batchMu_);
      if (!segmentOpen_.load(std::memory_order_relaxed)) {
        if (spares_.empty()) {
          segments_.emplace_back();
        } else {
          segments_.push_back(std::move(spares_.back()));
          spares_.pop_back();
        }
        segmentOpen_.store(true, std::memory_order_relaxed);
        opened = ++segmentsMade_;
      }
      segments_.back().append(records);
    }
    if (opened != 0) PostTake(opened);
  }

  // Before a line is queued on its own: every segment made so far is taken
  // before that line (its opener may not have queued its record yet).
  void SealBefore() {
    uint64_t upTo;
    {
      std::lock_guard lock(batchMu_);
      if (segmentsMade_ == segmentsTaken_) return;
      upTo = segmentsMade_;
    }
    PostTake(upTo);
  }

  // After a line was queued on its own: later batches go behind it.
  void EndSegment() {
    if (!segmentOpen_.load(std::memory_order_relaxed)) return;
    std::lock_guard lock(batchMu_);
    segmentOpen_.store(false, std::memory_order_relaxed);
  }

  // Room for a line that must not be dropped (the drop report).
  void Force() { pending_.fetch_add(1); }

  // Lines dropped since the last call.
  uint64_t TakeDropped() {
    if (dropped_.load(std::memory_order_relaxed) == 0) return 0;
    return dropped_.exchange(0);
  }

  // Flushes every logger of the queue and waits until the writer thread has
  // done so and written every line queued before. False after `timeout`.
  bool Drain(std::chrono::milliseconds timeout) {
    SealBefore();
    PostFlushes();
    uint64_t target;
    {
      std::lock_guard lock(barrierMu_);
      target = ++barriersPosted_;
    }
    barrier_->info("");
    std::unique_lock lock(barrierMu_);
    return barrierCv_.wait_for(lock, timeout, [&] { return barriersPassed_ >= target; });
  }

 private:
  // A sink that only tells, on the writer thread, that a line came by: the
  // gate, last sink of every logger (the line has been written), and the
  // barrier's.
  class SignalSink final : public spdlog::sinks::sink {
   public:
    explicit SignalSink(std::function<void()> on) : on_(std::move(on)) {}
    void log(const spdlog::details::log_msg&) override { on_(); }
    void flush() override {}
    void set_pattern(const std::string&) override {}
    void set_formatter(std::unique_ptr<spdlog::formatter>) override {}

   private:
    std::function<void()> on_;
  };

  void PostTake(uint64_t upTo) {
    batch_->log(spdlog::level::info, spdlog::string_view_t(reinterpret_cast<const char*>(&upTo), sizeof upTo));
  }

  // On the writer thread, for a batch record: the oldest segment not taken,
  // if its number is at most upTo. The buffer `out` held before goes back
  // for a later segment.
  bool TakeBatch(uint64_t upTo, std::string& out) {
    std::lock_guard lock(batchMu_);
    if (segments_.empty() || segmentsTaken_ >= upTo) return false;
    std::string next = std::move(segments_.front());
    segments_.pop_front();
    ++segmentsTaken_;
    if (segments_.empty()) segmentOpen_.store(false, std::memory_order_relaxed);
    if (spares_.size() < kSpareSegments && out.capacity() <= kSpareCapacity) {
      out.clear();
      spares_.push_back(std::move(out));
    }
    out = std::move(next);
    return true;
  }

  void BarrierPassed() {
    {
      std::lock_guard lock(barrierMu_);
      ++barriersPassed_;
    }
    barrierCv_.notify_all();
  }

  // On the writer thread, once per line (or once for a batch's lines).
  // Callers waiting for room are woken together once a quarter of the queue
  // is free again, not one by one.
  void Written(size_t lines = 1) {
    const size_t left = pending_.fetch_sub(lines) - lines;
    if (left <= lowWater_ && waiters_.load() > 0) {
      std::lock_guard lock(roomMu_);
      roomCv_.notify_all();
    }
    if (!dirty_.load(std::memory_order_relaxed)) {
      {
        std::lock_guard lock(flushMu_);
        dirty_.store(true, std::memory_order_relaxed);
      }
      flushCv_.notify_one();
    }
  }

  void PostFlushes() {
    std::vector<std::shared_ptr<spdlog::logger>> live;
    {
      std::lock_guard lock(flushMu_);
      std::erase_if(loggers_, [](const auto& w) { return w.expired(); });
      for (const auto& w : loggers_) {
        if (auto l = w.lock()) live.push_back(std::move(l));
      }
    }
    for (const auto& l : live) l->flush();
  }

  void FlushLoop() {
    NameThisThread("log-flush");
    MarkBackgroundThread();
    std::unique_lock lock(flushMu_);
    for (;;) {
      flushCv_.wait(lock, [this] { return stop_ || dirty_.load(std::memory_order_relaxed); });
      if (stop_) return;
      // Lines written meanwhile go with this flush.
      flushCv_.wait_for(lock, options_.flushDelay, [this] { return stop_; });
      if (stop_) return;
      dirty_.store(false, std::memory_order_relaxed);
      lock.unlock();
      PostFlushes();
      lock.lock();
    }
  }

  const AsyncOptions options_;
  const size_t softLimit_;
  const size_t lowWater_;
  std::shared_ptr<spdlog::details::thread_pool> pool_;
  spdlog::sink_ptr start_;
  spdlog::sink_ptr gate_;

  std::atomic<size_t> pending_{0};  // lines queued, not yet written
  std::atomic<int> waiters_{0};
  std::atomic<uint64_t> dropped_{0};
  std::mutex roomMu_;
  std::condition_variable roomCv_;

  std::mutex barrierMu_;
  std::condition_variable barrierCv_;
  uint64_t barriersPosted_ = 0;
  uint64_t barriersPassed_ = 0;
  std::shared_ptr<spdlog::async_logger> barrier_;
  std::shared_ptr<spdlog::async_logger> batch_;
  // Segment buffers kept for reuse: at most this many, of this capacity.
  static constexpr size_t kSpareSegments = 4;
  static constexpr size_t kSpareCapacity = 1 << 20;
  std::mutex batchMu_;  // segments_, spares_, the counts, changes of segmentOpen_
  // Batches handed in, in segments not yet taken, oldest first.
  std::deque<std::string> segments_;
  std::vector<std::string> spares_;
  uint64_t segmentsMade_ = 0;
  uint64_t segmentsTaken_ = 0;
  // The last segment takes more batches (its record is not yet taken).
  std::atomic<bool> segmentOpen_{false};

  std::mutex flushMu_;  // loggers_, dirty_ changes, stop_
  std::condition_variable flushCv_;
  std::vector<std::weak_ptr<spdlog::logger>> loggers_;
  std::atomic<bool> dirty_{false};
  bool stop_ = false;
  std::thread flusher_;
};


std::atomic<uint64_t> g_droppedTotal{0};

class ManagedLogger final : public ILogger {
 public:
  ManagedLogger(std::string name, std::string objectName, const Backend* backend)
      : name_(std::move(name)), objectName_(std::move(objectName)) {
    Reset(backend);
  }

  bool Enabled(LogLevel level) const override {
    const int min = level_.load(std::memory_order_relaxed);
    return min != static_cast<int>(LogLevel::Off) && static_cast<int>(level) >= min &&
           level != LogLevel::Off;
  }
  void Write(LogLevel level, std::string_view text) override {
    // The thread's batched lines go first: its lines keep their order.
    if (LogBatch* batch = CurrentLogBatch(); batch != nullptr && !batch->Empty()) batch->Flush();
    const Backend* b = backend_.load(std::memory_order_acquire);
    if (b->queue) {
      if (!b->queue->Admit(level)) {
        g_droppedTotal.fetch_add(1, std::memory_order_relaxed);
        return;
      }
      if (const uint64_t dropped = b->queue->TakeDropped()) {
        b->queue->Force();
        b->impl->log(spdlog::level::warn,
                     Format("%d log lines dropped: the log queue was full", dropped));
      }
    }
    if (b->queue) b->queue->SealBefore();
    b->impl->log(ToSpd(level), spdlog::string_view_t(text.data(), text.size()));
    if (b->queue) b->queue->EndSegment();
  }
  void WriteBatched(LogLevel level, std::string_view text) override {
    LogBatch* batch = CurrentLogBatch();
    const Backend* b = backend_.load(std::memory_order_acquire);
    if (batch == nullptr || !b->queue || level >= LogLevel::Error) {
      Write(level, text);
      return;
    }
    const BatchHead head{
        b,
        std::chrono::duration_cast<std::chrono::nanoseconds>(
            spdlog::log_clock::now().time_since_epoch())
            .count(),
        static_cast<uint32_t>(text.size()), static_cast<int32_t>(level)};
    batch->Add(b->queue.get(), std::string_view(reinterpret_cast<const char*>(&head), sizeof head),
               text);
  }
  void Flush() override {
    const Backend* b = backend_.load(std::memory_order_acquire);
    if (b->queue) {
      internal::FlushAllLogBatches();
      b->queue->Drain(kDrainTimeout);
    } else {
      b->impl->flush();
    }
  }

  void Reset(const Backend* backend) {
    const Backend* old = backend_.exchange(backend, std::memory_order_acq_rel);
    level_.store(static_cast<int>(backend->level), std::memory_order_relaxed);
    if (old != nullptr && old->impl != backend->impl) old->impl->flush();
  }

 private:
  const std::string name_;
  const std::string objectName_;
  std::atomic<int> level_{static_cast<int>(LogLevel::Info)};
  std::atomic<const Backend*> backend_{nullptr};
};

// Hands a batch's records to their queue as one record (zel::LogBatch's
// writer). Room is taken for every line; a batch refused after the wait is
// dropped and counted like single lines.
void WriteBatch(const void* group, std::string_view records, uint32_t lines) {
  auto* queue = static_cast<Queue*>(const_cast<void*>(group));
  if (!queue->Admit(LogLevel::Info, lines)) {
    g_droppedTotal.fetch_add(lines, std::memory_order_relaxed);
    return;
  }
  if (const uint64_t dropped = queue->TakeDropped()) {
    BatchHead first;
    std::memcpy(&first, records.data(), sizeof first);
    queue->Force();
    queue->SealBefore();
    first.backend->impl->log(spdlog::level::warn,
                             Format("%d log lines dropped: the log queue was full", dropped));
    queue->EndSegment();
  }
  queue->PostBatch(records);
}

std::string Lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Log files are close-on-exec and get a buffer of kFileBuffer: written lines reach the file in few
// large writes (at a flush, or when the buffer is full), not one write per
// page of lines. The buffer belongs to the sink's file handlers: a sink has
// one file open at a time, closed before the next opens (rotation) and
// before the handlers go. The buffer is not cleared: its pages are taken only
// as lines fill it, so a quiet log does not hold the whole buffer.
constexpr size_t kFileBuffer = 64 * 1024;

spdlog::file_event_handlers FileBuffering() {
  spdlog::file_event_handlers handlers;
  auto buffer = std::make_shared<std::unique_ptr<char[]>>();
  handlers.after_open = [buffer](const spdlog::filename_t&, std::FILE* file) {
    // The log stays the program's own: a program it starts never gets it.
    (void)::fcntl(::fileno(file), F_SETFD, FD_CLOEXEC);
    *buffer = std::make_unique_for_overwrite<char[]>(kFileBuffer);
    std::setvbuf(file, buffer->get(), _IOFBF, kFileBuffer);
  };
  return handlers;
}

// A buffered file sink appending to `path`; with `maxSize` above 0 it
// rotates there, keeping `maxBackups` old files. Sizes are not negative.
// Throws spdlog's error when the file cannot be opened.
spdlog::sink_ptr NewFileSink(const std::string& path, int64_t maxSize, int64_t maxBackups) {
  if (maxSize > 0) {
    return std::make_shared<spdlog::sinks::rotating_file_sink_mt>(
        path, static_cast<size_t>(maxSize), static_cast<size_t>(maxBackups), false, FileBuffering());
  }
  return std::make_shared<spdlog::sinks::basic_file_sink_mt>(path, false, FileBuffering());
}

// Writes a record's text as it is (a pattern of "%v" without line end, with
// none of a pattern's per-record work): the line files' records carry their
// own line breaks.
class TextOnlyFormatter final : public spdlog::formatter {
 public:
  void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override {
    dest.append(msg.payload.data(), msg.payload.data() + msg.payload.size());
  }
  std::unique_ptr<spdlog::formatter> clone() const override {
    return std::make_unique<TextOnlyFormatter>();
  }
};

class LoggerManager {
 public:
  static LoggerManager& Get() {
    // Never destroyed: loggers may be used by threads still running at exit.
    static LoggerManager* manager = new LoggerManager();
    return *manager;
  }

  std::shared_ptr<ManagedLogger> Default() { return default_; }

  std::shared_ptr<ManagedLogger> Logger(std::string_view name, std::string_view objectName) {
    std::lock_guard lock(mu_);
    auto key = std::make_pair(std::string(name), std::string(objectName));
    auto it = loggers_.find(key);
    if (it != loggers_.end()) return it->second;
    const LoggerConfig* config = Find(name, objectName);
    if (config == nullptr) return default_;  // not configured: the default logger itself
    auto logger = std::make_shared<ManagedLogger>(key.first, key.second, BackendFor(config));
    loggers_.emplace(std::move(key), logger);
    return logger;
  }

  Error Configure(const std::vector<LoggerConfig>& loggers,
                  const std::vector<AppenderConfig>& appenders, const AsyncOptions& options) {
    std::map<std::string, spdlog::sink_ptr> sinks;
    std::map<std::string, std::shared_ptr<SharedPattern>> patterns;
    for (const auto& a : appenders) {
      if (a.name.empty()) return Error("appender without name");
      auto sink = MakeSink(a, options, patterns);
      if (!sink.ok()) return sink.error();
      sinks[a.name] = *sink;
    }
    struct Made {
      std::vector<spdlog::sink_ptr> sinks;
      LogLevel level;
      LogLevel flush;
    };
    std::vector<Made> made;
    for (const auto& l : loggers) {
      if (l.name.empty()) return Error("logger without name");
      auto m = MakeLogger(l, sinks);
      if (!m.ok()) return m.error();
      made.push_back({std::move(m->first), m->second.first, m->second.second});
    }

    std::lock_guard lock(mu_);
    std::shared_ptr<Queue> retired;
    if (!queue_ || !SameQueue(queue_->options(), options)) {
      retired = std::exchange(queue_, std::make_shared<Queue>(options));
    }
    configs_ = loggers;
    backends_.clear();
    for (size_t i = 0; i < loggers.size(); ++i) {
      auto impl = queue_->NewLogger(loggers[i].name, made[i].sinks);
      impl->set_level(spdlog::level::trace);
      impl->flush_on(ToSpd(made[i].flush));
      backends_.push_back(Keep(Backend{std::move(impl), made[i].level, queue_}));
    }
    const LoggerConfig* def = Find(kDefaultName, "");
    default_->Reset(def ? BackendFor(def) : stdoutFallback_);
    for (auto& [key, logger] : loggers_) {
      const LoggerConfig* config = Find(key.first, key.second);
      logger->Reset(config ? BackendFor(config) : DefaultBackend());
    }
    if (retired) {
      internal::FlushAllLogBatches();
      retired->Drain(kDrainTimeout);
    }
    return {};
  }

  Result<LoggerPtr> LineFile(const std::string& path, int64_t maxSize, int64_t maxBackups) {
    if (maxSize < 0 || maxBackups < 0) {
      return Errorf("open %s: maxSize and maxBackups must not be negative", path);
    }
    // Opened here first for the open's own error (and mode); spdlog would
    // make missing directories and word its errors its own way.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return Errorf("open %s: %s", path, std::strerror(errno));
    ::close(fd);
    spdlog::sink_ptr sink;
    try {
      sink = NewFileSink(path, maxSize, maxBackups);
    } catch (const std::exception& e) {
      return Errorf("open %s: %s", path, e.what());
    }
    return LineLogger(path, std::move(sink));
  }

  // Standard output through the stream the console appenders write to: one
  // file offset and one order with their lines, whatever fd 1 is (a socket,
  // a pipe of another user, a file opened without append).
  LoggerPtr StdoutLines() { return LineLogger("stdout", std::make_shared<ConsoleSink>(false)); }

  void Flush() {
    std::shared_ptr<Queue> queue;
    {
      std::lock_guard lock(mu_);
      queue = queue_;
    }
    internal::FlushAllLogBatches();
    if (queue) queue->Drain(kDrainTimeout);
    stdoutFallback_->impl->flush();
    stderrFallback_->impl->flush();
  }

  void Terminate() {
    std::shared_ptr<Queue> queue;
    {
      std::lock_guard lock(mu_);
      configs_.clear();
      backends_.clear();
      default_->Reset(stderrFallback_);
      for (auto& [key, logger] : loggers_) logger->Reset(stderrFallback_);
      queue = queue_;  // kept for a later set-up
    }
    // Lines still batched or queued are written and flushed.
    internal::FlushAllLogBatches();
    if (queue) queue->Drain(kDrainTimeout);
  }

 private:
  LoggerManager()
      : stdoutFallback_(Keep(FallbackBackend(false))),
        stderrFallback_(Keep(FallbackBackend(true))),
        default_(std::make_shared<ManagedLogger>(std::string(kDefaultName), "", stdoutFallback_)) {
    internal::SetLogBatchWriter(&WriteBatch);
  }

  // A queued logger writing each line as given to `sink`.
  LoggerPtr LineLogger(const std::string& name, spdlog::sink_ptr sink) {
    sink->set_formatter(std::make_unique<TextOnlyFormatter>());
    std::lock_guard lock(mu_);
    if (!queue_) queue_ = std::make_shared<Queue>(AsyncOptions{});
    auto impl = queue_->NewLogger(name, {sink});
    impl->set_level(spdlog::level::trace);
    impl->flush_on(spdlog::level::err);
    const Backend* backend = Keep(Backend{std::move(impl), LogLevel::Trace, queue_});
    return LoggerPtr(std::make_shared<ManagedLogger>(name, "", backend));
  }

  const Backend* Keep(Backend b) {
    std::lock_guard lock(keptMu_);
    kept_.push_back(std::make_unique<Backend>(std::move(b)));
    return kept_.back().get();
  }

  // Synchronous and flushed per line: used before the set-up and after the end.
  static Backend FallbackBackend(bool toStderr) {
    Backend b;
    b.impl = std::make_shared<spdlog::logger>(std::string(kDefaultName), NewConsoleSink(toStderr));
    b.impl->set_level(spdlog::level::trace);
    b.impl->flush_on(spdlog::level::trace);
    b.level = LogLevel::Info;
    return b;
  }

  // `patterns`: the formatting of each pattern, shared by the set-up's sinks.
  static Result<spdlog::sink_ptr> MakeSink(
      const AppenderConfig& a, const AsyncOptions& options,
      std::map<std::string, std::shared_ptr<SharedPattern>>& patterns) {
    if (auto it = options.testSinks.find(a.name); it != options.testSinks.end()) return it->second;
    const std::string type = Lower(a.type.empty() ? "console" : a.type);
    spdlog::sink_ptr sink;
    try {
      if (type == "console") {
        const std::string target = Lower(a.target);
        if (!target.empty() && target != "stdout" && target != "stderr") {
          return Errorf("appender %s: unknown console target %s", a.name, a.target);
        }
        sink = std::make_shared<ConsoleSink>(target == "stderr");
      } else if (type == "file") {
        if (a.path.empty()) return Errorf("appender %s: file appender without path", a.name);
        if (a.maxSize < 0 || a.maxBackups < 0) {
          return Errorf("appender %s: maxSize and maxBackups must not be negative", a.name);
        }
        sink = NewFileSink(a.path, a.maxSize, a.maxBackups);
      } else {
        return Errorf("appender %s: unknown type %s", a.name, a.type);
      }
    } catch (const std::exception& e) {
      return Errorf("appender %s: %s", a.name, e.what());
    }
    const std::string pattern = a.pattern.empty() ? kDefaultPattern : a.pattern;
    auto& shared = patterns[pattern];
    if (!shared) shared = std::make_shared<SharedPattern>(pattern);
    sink->set_formatter(std::make_unique<SharedPatternFormatter>(shared));
    return sink;
  }

  // The logger's sinks, its level and its flush level.
  static Result<std::pair<std::vector<spdlog::sink_ptr>, std::pair<LogLevel, LogLevel>>> MakeLogger(
      const LoggerConfig& l, const std::map<std::string, spdlog::sink_ptr>& sinks) {
    auto level = ParseLevel(l.level);
    if (!level.ok()) return Errorf("logger %s: %v", l.name, level.error());
    auto flush = ParseLevel(l.flushLevel.empty() ? "error" : l.flushLevel);
    if (!flush.ok()) return Errorf("logger %s: %v", l.name, flush.error());
    std::vector<spdlog::sink_ptr> chosen;
    for (const auto& name : l.appenders) {
      auto it = sinks.find(name);
      if (it == sinks.end()) return Errorf("logger %s: appender %s is not defined", l.name, name);
      chosen.push_back(it->second);
    }
    if (chosen.empty()) chosen.push_back(NewConsoleSink(false));
    return std::make_pair(std::move(chosen), std::make_pair(*level, *flush));
  }

  const LoggerConfig* Find(std::string_view name, std::string_view objectName) const {
    const LoggerConfig* any = nullptr;
    for (const auto& c : configs_) {
      if (c.name != name) continue;
      if (!objectName.empty() && c.objectName == objectName) return &c;
      if (c.objectName.empty() && any == nullptr) any = &c;
    }
    return any;
  }

  const Backend* BackendFor(const LoggerConfig* config) const {
    return backends_[static_cast<size_t>(config - configs_.data())];
  }

  // What an unconfigured name follows: the default logger's current backend.
  const Backend* DefaultBackend() const {
    const LoggerConfig* def = Find(kDefaultName, "");
    return def ? BackendFor(def) : stdoutFallback_;
  }

  std::mutex keptMu_;
  std::vector<std::unique_ptr<Backend>> kept_;  // every backend ever made
  const Backend* const stdoutFallback_;
  const Backend* const stderrFallback_;

  std::mutex mu_;
  std::vector<LoggerConfig> configs_;
  std::vector<const Backend*> backends_;  // parallel to configs_
  std::shared_ptr<Queue> queue_;
  std::shared_ptr<ManagedLogger> default_;
  std::map<std::pair<std::string, std::string>, std::shared_ptr<ManagedLogger>> loggers_;
};

}  // namespace

namespace internal {
std::unique_ptr<spdlog::formatter> NewLineFormatter(const std::string& pattern, bool reusePrefix) {
  return std::make_unique<LineFormatter>(pattern, reusePrefix);
}
}  // namespace internal

std::string_view LevelName(LogLevel level) {
  switch (level) {
    case LogLevel::Trace:
      return "trace";
    case LogLevel::Debug:
      return "debug";
    case LogLevel::Info:
      return "info";
    case LogLevel::Warn:
      return "warn";
    case LogLevel::Error:
      return "error";
    case LogLevel::Fatal:
      return "fatal";
    case LogLevel::Off:
      break;
  }
  return "off";
}

Result<LogLevel> ParseLevel(std::string_view text) {
  const std::string lower = Lower(text);
  for (int i = 0; i <= static_cast<int>(LogLevel::Off); ++i) {
    const auto level = static_cast<LogLevel>(i);
    if (lower == LevelName(level) || lower == std::to_string(i)) return level;
  }
  if (lower == "warning") return LogLevel::Warn;
  return Errorf("unknown log level %q", text);
}

ILogger& DefaultLogger() { return *LoggerManager::Get().Default(); }
LoggerPtr GetDefaultLogger() { return LoggerManager::Get().Default(); }

Result<LoggerPtr> GetLogger(std::string_view name, std::string_view objectName) {
  return LoggerPtr(LoggerManager::Get().Logger(name, objectName));
}

Result<LoggerPtr> OpenLineFile(const std::string& path, int64_t maxSize, int64_t maxBackups) {
  return LoggerManager::Get().LineFile(path, maxSize, maxBackups);
}

LoggerPtr OpenStdoutLines() { return LoggerManager::Get().StdoutLines(); }

void FlushLoggers() { LoggerManager::Get().Flush(); }
void TerminateLoggers() { LoggerManager::Get().Terminate(); }

namespace internal {
Error ConfigureLoggers(const std::vector<LoggerConfig>& loggers,
                       const std::vector<AppenderConfig>& appenders, const AsyncOptions& options) {
  return LoggerManager::Get().Configure(loggers, appenders, options);
}

uint64_t DroppedLogLines() { return g_droppedTotal.load(); }
}  // namespace internal

}  // namespace zel

// Stand-ins for the runtime's services that corvane's components are given
// in tests: an event dispatcher that records what is posted, an exception
// manager running each task on a thread of its own, loggers, and a data
// center over a plain map.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "corvane/plugin/datacenter/api/datacenter.h"
#include "zel/dispatcher.h"
#include "zel/exception.h"
#include "zel/logger.h"

namespace corvane::testing {

// Waits on a condition over data guarded by `mu`.
class Waitable {
 protected:
  template <class Pred>
  bool WaitUntil(std::chrono::milliseconds timeout, Pred pred) const {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, timeout, pred);
  }
  void Changed() const { cv.notify_all(); }
  mutable std::mutex mu;
  mutable std::condition_variable cv;
};

struct PostedEvent final : zel::IEvent {
  uint32_t code = 0;
  zel::Any data;
  std::string source;
  uint32_t GetCode() const override { return code; }
  const zel::Any& GetData() const override { return data; }
  const std::string& GetSource() const override { return source; }
};
using Event = PostedEvent;

// Keeps every event posted or sent. `postError`, when set, refuses them.
class EventRecorder final : public zel::IEventDispatcher, public Waitable {
 public:
  zel::Error postError;
  std::vector<uint32_t> registered;

  zel::Error RegisterHandler(uint32_t code, std::string_view) override {
    std::lock_guard lock(mu);
    registered.push_back(code);
    return {};
  }
  zel::Error UnregisterHandler(uint32_t, std::string_view) override { return {}; }
  zel::EventPtr AllocEvent(uint32_t code, zel::Any data, std::string source) override {
    auto e = std::make_shared<PostedEvent>();
    e->code = code;
    e->data = std::move(data);
    e->source = std::move(source);
    return e;
  }
  zel::Error PostEvent(const zel::EventPtr& event) override {
    std::lock_guard lock(mu);
    if (postError) return postError;
    posted_.push_back(std::static_pointer_cast<const PostedEvent>(event));
    Changed();
    return {};
  }
  zel::Error SendEvent(const zel::EventPtr& event, zel::DeliveryPolicy) override {
    return PostEvent(event);
  }
  std::vector<std::shared_ptr<const PostedEvent>> Posted() const {
    std::lock_guard lock(mu);
    return posted_;
  }
  // The first posted event of `code`, waiting up to `timeout`.
  std::shared_ptr<const PostedEvent> Wait(uint32_t code, std::chrono::milliseconds timeout) const {
    std::shared_ptr<const PostedEvent> found;
    WaitUntil(timeout, [&] {
      for (const auto& e : posted_) {
        if (e->code == code) {
          found = e;
          return true;
        }
      }
      return false;
    });
    return found;
  }
  bool WaitCount(size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const {
    return WaitUntil(timeout, [&] { return posted_.size() >= n; });
  }

 private:
  std::vector<std::shared_ptr<const PostedEvent>> posted_;
};

// Runs every task on its own thread and joins them in Join or when
// destroyed: the code under test must end its tasks first.
class TaskThreads final : public zel::IExceptionManager {
 public:
  ~TaskThreads() override { Join(); }
  zel::Error StartTask(std::function<void()> task) override {
    std::lock_guard lock(mu_);
    threads_.emplace_back(std::move(task));
    return {};
  }
  void Join() {
    std::vector<std::thread> ts;
    {
      std::lock_guard lock(mu_);
      ts.swap(threads_);
    }
    for (auto& t : ts) t.join();
  }

 private:
  std::mutex mu_;
  std::vector<std::thread> threads_;
};

// Keeps every line written, at every level.
class LineLogger final : public zel::ILogger, public Waitable {
 public:
  bool Enabled(zel::LogLevel) const override { return true; }
  void Write(zel::LogLevel, std::string_view text) override {
    std::lock_guard lock(mu);
    lines_.emplace_back(text);
    Changed();
  }
  void Flush() override {}
  std::vector<std::string> Lines() const {
    std::lock_guard lock(mu);
    return lines_;
  }
  void Clear() {
    std::lock_guard lock(mu);
    lines_.clear();
  }
  // Lines that contain `part`.
  size_t Count(std::string_view part) const {
    std::lock_guard lock(mu);
    return CountLocked(part);
  }
  bool WaitCount(std::string_view part, size_t n,
                 std::chrono::milliseconds timeout = std::chrono::seconds(5)) const {
    return WaitUntil(timeout, [&] { return CountLocked(part) >= n; });
  }

 private:
  size_t CountLocked(std::string_view part) const {
    return static_cast<size_t>(std::count_if(lines_.begin(), lines_.end(), [&](const auto& l) {
      return l.find(part) != std::string::npos;
    }));
  }
  std::vector<std::string> lines_;
};

// Writes nothing (benchmarks).
class QuietLogger final : public zel::ILogger {
 public:
  bool Enabled(zel::LogLevel) const override { return false; }
  void Write(zel::LogLevel, std::string_view) override {}
  void Flush() override {}
};

// A data center over a plain map (keys ignored). A missing tag answers
// `missing` (by default "not found"); a tag in `setErrors` refuses writes.
class MapDataCenter final : public datacenter::api::DataCenter {
 public:
  zel::Error missing{"not found"};
  std::map<datacenter::api::tag::DataTag, zel::Error> setErrors;

  zel::Result<zel::Any> GetData(datacenter::api::tag::DataTag t,
                                const datacenter::api::Keys&) override {
    std::lock_guard lock(mu_);
    auto it = values_.find(t);
    if (it == values_.end()) return missing;
    return it->second;
  }
  zel::Result<zel::Any> SetData(datacenter::api::tag::DataTag t, zel::Any value,
                                const datacenter::api::Keys&) override {
    std::lock_guard lock(mu_);
    if (auto e = setErrors.find(t); e != setErrors.end()) return e->second;
    values_[t] = std::move(value);
    ++writes_[t];
    return zel::Any();
  }
  zel::Error DeleteData(datacenter::api::tag::DataTag t, const datacenter::api::Keys&) override {
    std::lock_guard lock(mu_);
    values_.erase(t);
    return {};
  }
  template <class T>
  void Put(datacenter::api::tag::DataTag t, T v) {
    std::lock_guard lock(mu_);
    values_[t] = zel::Any(std::move(v));
  }
  template <class T>
  std::optional<T> Value(datacenter::api::tag::DataTag t) {
    std::lock_guard lock(mu_);
    auto it = values_.find(t);
    if (it == values_.end()) return std::nullopt;
    if (const T* v = zel::AnyCast<T>(it->second)) return *v;
    return std::nullopt;
  }
  int Writes(datacenter::api::tag::DataTag t) {
    std::lock_guard lock(mu_);
    return writes_[t];
  }

 private:
  std::mutex mu_;
  std::map<datacenter::api::tag::DataTag, zel::Any> values_;
  std::map<datacenter::api::tag::DataTag, int> writes_;
};

}  // namespace corvane::testing

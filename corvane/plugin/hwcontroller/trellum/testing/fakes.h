// Stand-ins for the collaborators of the hardware link's components in
// tests: the runtime's event dispatcher and exception manager, a logger that
// keeps its lines, the data center, and a scripted UDP transport.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "corvane/plugin/datacenter/api/datacenter.h"
#include "corvane/plugin/hwcontroller/trellum/udp/api/udp.h"
#include "zel/dispatcher.h"
#include "zel/exception.h"
#include "zel/logger.h"

namespace corvane::hwcontroller::trellum::testing {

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

class EventRecorder final : public zel::IEventDispatcher, public Waitable {
 public:
  zel::Error RegisterHandler(uint32_t, std::string_view) override { return {}; }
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
        if (e->code == code) found = e;
        if (found) return true;
      }
      return false;
    });
    return found;
  }

 private:
  std::vector<std::shared_ptr<const PostedEvent>> posted_;
};

// Runs every task on its own thread and joins them when destroyed: the code
// under test must end its tasks first.
class TaskThreads final : public zel::IExceptionManager {
 public:
  ~TaskThreads() override {
    for (auto& t : threads_) t.join();
  }
  zel::Error StartTask(std::function<void()> task) override {
    std::lock_guard lock(mu_);
    threads_.emplace_back(std::move(task));
    return {};
  }

 private:
  std::mutex mu_;
  std::vector<std::thread> threads_;
};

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
    return static_cast<size_t>(std::count_if(lines_.begin(), lines_.end(), [&](const auto& l) {
      return l.find(part) != std::string::npos;
    }));
  }
  bool WaitCount(std::string_view part, size_t n, std::chrono::milliseconds timeout) const {
    return WaitUntil(timeout, [&] {
      return static_cast<size_t>(std::count_if(lines_.begin(), lines_.end(), [&](const auto& l) {
               return l.find(part) != std::string::npos;
             })) >= n;
    });
  }

 private:
  std::vector<std::string> lines_;
};

// A data center over a plain map (keys ignored).
class MapDataCenter final : public datacenter::api::DataCenter {
 public:
  zel::Result<zel::Any> GetData(datacenter::api::tag::DataTag tag,
                                const datacenter::api::Keys&) override {
    std::lock_guard lock(mu_);
    auto it = values_.find(tag);
    if (it == values_.end()) return zel::Error("not found");
    return it->second;
  }
  zel::Result<zel::Any> SetData(datacenter::api::tag::DataTag tag, zel::Any value,
                     const datacenter::api::Keys&) override {
    std::lock_guard lock(mu_);
    values_[tag] = std::move(value);
    return {};
  }
  zel::Error DeleteData(datacenter::api::tag::DataTag tag, const datacenter::api::Keys&) override {
    std::lock_guard lock(mu_);
    values_.erase(tag);
    return {};
  }

 private:
  std::mutex mu_;
  std::map<datacenter::api::tag::DataTag, zel::Any> values_;
};

// One request as the command sets hand it to the transport.
struct SentRequest {
  protocol::udp::Header header;
  std::vector<protocol::udp::FrameRequestBody> bodies;
  std::vector<protocol::model::McuConnMechanism> mechanisms;
};

// A transport that records the requests and answers from a script: each
// request takes the next scripted result, or an echo of its bodies (error
// code 0) when the script is empty.
class ScriptedUDP final : public udp::api::IUDPHandler {
 public:
  using udp::api::IUDPHandler::SendMessage;
  zel::Result<protocol::udp::Frame> SendMessage(
      const protocol::udp::Header& header, std::vector<protocol::udp::FrameRequestBody> bodies,
      const std::vector<protocol::model::McuConnMechanism>& mechanisms) override {
    std::lock_guard lock(mu_);
    sent_.push_back({header, bodies, mechanisms});
    if (!script_.empty()) {
      auto next = std::move(script_.front());
      script_.pop_front();
      return next;
    }
    protocol::udp::Frame echo;
    echo.RequestBody = std::move(bodies);
    for (auto& b : echo.RequestBody) b.ErrorCode = 0;
    return echo;
  }
  zel::Error SendQuorinMessage(const protocol::model::TLVFrame&,
                               const protocol::model::Extra&) override {
    return zel::Error("no media-server sockets");
  }

  // The next results, in order.
  void Then(zel::Result<protocol::udp::Frame> result) {
    std::lock_guard lock(mu_);
    script_.push_back(std::move(result));
  }
  // A reply with one body per error code, the first carrying `data`.
  static protocol::udp::Frame Reply(std::vector<uint16_t> errorCodes,
                                    protocol::binary::Bytes data = {}) {
    protocol::udp::Frame f;
    for (size_t i = 0; i < errorCodes.size(); ++i) {
      protocol::udp::FrameRequestBody b;
      b.ErrorCode = errorCodes[i];
      if (i == 0) b.Data = data;
      b.UserDataLength = static_cast<uint16_t>(b.Data.size());
      f.RequestBody.push_back(std::move(b));
    }
    return f;
  }
  std::vector<SentRequest> Sent() const {
    std::lock_guard lock(mu_);
    return sent_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<SentRequest> sent_;
  std::deque<zel::Result<protocol::udp::Frame>> script_;
};

}  // namespace corvane::hwcontroller::trellum::testing
